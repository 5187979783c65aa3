/*
 * Runs one of six effects in place on a stereo block. prepare sizes the delay line, wet buffer and
 * ramps and must come before process, which reads the controls once, clears old state when the
 * effect changes or the unit goes off, and hands the block to one effect routine. Reverb and
 * flanger render into the shared wet buffer piece by piece; the others work directly on the
 * samples. All of them blend through the same mix ramp, which each must advance by the whole
 * block.
 */
#include "audio/FxUnit.h"

#include <cmath>

namespace
{
constexpr double defaultRate = 48000.0;

// Echo divisions of a beat, selected by the TIME knob.
constexpr double echoFractions[] = { 1.0 / 16.0, 1.0 / 8.0, 1.0 / 4.0, 1.0 / 2.0, 3.0 / 4.0, 1.0 };
// Gater divisions of a beat, selected by the RATE knob.
constexpr double gaterFractions[] = { 1.0, 1.0 / 2.0, 1.0 / 4.0, 1.0 / 8.0 };

// The heavy effects rest once the mix has settled this close to dry.
constexpr float silentMix = 0.001f;

/** A knob 0..1 spread over `steps` + 1 divisions, rounded halves away from zero. */
int divisionIndex (float knob, int steps)
{
    const double scaled = (double) knob * steps;
    // The clamp below does not remove a NaN, so a non-finite knob value is caught here and selects
    // the first division.
    if (! std::isfinite (scaled))
        return 0;
    // The inner clamp keeps the value within what lround can return. With 5 steps a knob at 0.5
    // scales to 2.5 and rounds to 3, which is the half-beat echo.
    return (int) juce::jlimit<long> (0, steps, std::lround (juce::jlimit (-1.0e6, 1.0e6, scaled)));
}

struct Names
{
    const char* type;
    const char* param1;
    const char* param2;
};

// The row order must match the numbering of FxUnit::Effect, because the effect type is the index.
constexpr Names names[] = {
    { "ECHO", "TIME", "FEEDB" },  { "REVERB", "SIZE", "DAMP" }, { "FLANGER", "RATE", "DEPTH" },
    { "FILTER", "FREQ", "RES" }, { "CRUSH", "BITS", "DOWN" },  { "GATER", "RATE", "GATE" },
};

const Names* namesFor (int effectType)
{
    return juce::isPositiveAndBelow (effectType, FxUnit::numEffects) ? &names[effectType] : nullptr;
}
} // namespace

FxUnit::FxUnit()
{
    // Until the echo has run once its delay ramp starts from half a beat at 120 BPM, so the
    // first echo glides in from a musical time rather than from zero.
    echoTimeRamp.setCurrentAndTargetValue ((float) (0.25 * sampleRate));
    cutoffRamp.setCurrentAndTargetValue (1000.0f);
    gateRamp.setCurrentAndTargetValue (1.0f);
    mixRamp.setCurrentAndTargetValue (mix.load());
}

FxUnit::~FxUnit() = default;

const char* FxUnit::getTypeName (int effectType)
{
    const auto* n = namesFor (effectType);
    return n != nullptr ? n->type : "";
}

const char* FxUnit::getParam1Name (int effectType)
{
    const auto* n = namesFor (effectType);
    return n != nullptr ? n->param1 : "";
}

const char* FxUnit::getParam2Name (int effectType)
{
    const auto* n = namesFor (effectType);
    return n != nullptr ? n->param2 : "";
}

//==============================================================================
void FxUnit::prepare (double newSampleRate, int blockSize)
{
    // The old rate is saved before it is overwritten, because the echo delay below is still
    // counted in its samples.
    const double previousRate = sampleRate;
    sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultRate;
    const int maxBlock = juce::jmax (256, blockSize);
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlock, 2 };

    // Four seconds leave room above the 3.9 second limit that processEcho puts on the delay.
    echoLine.setMaximumDelayInSamples ((int) (4.0 * sampleRate) + 16);
    echoLine.prepare (spec);
    // The delay is kept in samples; carry it over to the new rate before snapping.
    const float echoSeconds = echoTimeRamp.getTargetValue() / (float) previousRate;
    echoTimeRamp.reset (sampleRate, 0.08);
    // A delay of 12000 samples at 48 kHz is 0.25 seconds and becomes 11025 at 44.1 kHz.
    echoTimeRamp.setCurrentAndTargetValue (echoSeconds * (float) sampleRate);

    reverb.setSampleRate (sampleRate);

    flanger.prepare (spec);
    flanger.setCentreDelay (2.5f);
    // The chorus delivers only its wet signal, since mixWetBuffer does the blending with the dry
    // one.
    flanger.setMix (1.0f);

    if (wetBuffer.getNumChannels() != 2 || wetBuffer.getNumSamples() != maxBlock)
        wetBuffer.setSize (2, maxBlock);

    fxFilter.prepare (spec);
    fxFilter.setResonance (0.9f);

    // This ramp advances once per block, so its length is counted in blocks: 48000 / 512 * 0.05
    // gives 4 steps. With large blocks it comes to 0 and the cutoff jumps straight to its target.
    cutoffRamp.reset ((int) std::floor (sampleRate / juce::jmax (1, blockSize) * 0.05));
    cutoffRamp.setCurrentAndTargetValue (1000.0f);
    gateRamp.reset (sampleRate, 0.003);
    gateRamp.setCurrentAndTargetValue (1.0f);
    mixRamp.reset (sampleRate, 0.02);
    mixRamp.setCurrentAndTargetValue (mix.load());

    // No effect has this number, so the next enabled block takes the change branch in process and
    // clears all state.
    activeType = -1;
}

void FxUnit::resetActiveEffect()
{
    echoLine.reset();
    echoTimeRamp.setCurrentAndTargetValue (echoTimeRamp.getTargetValue());
    reverb.reset();
    flanger.reset();
    fxFilter.reset();
    // Side 0 makes processFilterFx choose the filter type afresh and snap the cutoff instead of
    // gliding from an old value.
    filterSide = 0;
    heldLeft = heldRight = 0.0f;
    // The crusher counts down before it tests, so zero makes it capture a sample on its very first
    // frame.
    holdCounter = 0;
    gateRamp.setCurrentAndTargetValue (1.0f);
    gatePhase = 0.0;
}

void FxUnit::process (float* left, float* right, int numSamples, double bpm, double beatPhase) noexcept
{
    if (! enabled.load (std::memory_order_relaxed))
    {
        // State is cleared once, on the first block after switching off, so that switching on
        // again does not replay an old tail. The audio passes untouched.
        if (wasEnabled)
        {
            resetActiveEffect();
            wasEnabled = false;
        }
        return;
    }
    wasEnabled = true;

    // Feedback paths (echo, flanger, reverb, filter) decay into subnormal numbers after the
    // music stops; flushing them keeps a silent deck from costing many times a loud one.
    const juce::ScopedNoDenormals noDenormals;

    const int t = juce::jlimit (0, numEffects - 1, type.load (std::memory_order_relaxed));
    if (t != activeType)
    {
        activeType = t;
        resetActiveEffect();
    }

    // The target is set before the dispatch because the effect routines only advance this ramp.
    mixRamp.setTargetValue (mix.load (std::memory_order_relaxed));
    const float k1 = param1.load (std::memory_order_relaxed);
    const float k2 = param2.load (std::memory_order_relaxed);
    numSamples = juce::jmax (0, numSamples);

    switch ((Effect) t)
    {
        case Effect::echo:    processEcho (left, right, numSamples, k1, k2, bpm); break;
        case Effect::reverb:  processReverbFx (left, right, numSamples, k1, k2); break;
        case Effect::flanger: processFlanger (left, right, numSamples, k1, k2); break;
        case Effect::filter:  processFilterFx (left, right, numSamples, k1, k2); break;
        case Effect::crush:   processBitcrusher (left, right, numSamples, k1, k2); break;
        case Effect::gater:   processGater (left, right, numSamples, k1, k2, bpm, beatPhase); break;
    }
}

//==============================================================================
bool FxUnit::mixIsSilent() const noexcept
{
    // Both ends count: a mix being raised still has a low current value, and one being lowered
    // already has a low target.
    return mixRamp.getTargetValue() <= silentMix && mixRamp.getCurrentValue() <= silentMix;
}

void FxUnit::copyToWetBuffer (const float* left, const float* right, int numSamples)
{
    wetBuffer.copyFrom (0, 0, left, numSamples);
    wetBuffer.copyFrom (1, 0, right, numSamples);
}

void FxUnit::mixWetBuffer (float* left, float* right, int numSamples)
{
    const float* wetL = wetBuffer.getReadPointer (0);
    const float* wetR = wetBuffer.getReadPointer (1);
    for (int i = 0; i < numSamples; ++i)
    {
        const float m = mixRamp.getNextValue();
        left[i] = left[i] * (1.0f - m) + wetL[i] * m;
        right[i] = right[i] * (1.0f - m) + wetR[i] * m;
    }
}

void FxUnit::processEcho (float* left, float* right, int numSamples, float k1, float k2, double bpm)
{
    const double fraction = echoFractions[divisionIndex (k1, 5)];
    // Without a usable tempo a beat lasts half a second, as at 120 BPM.
    const double beatSeconds = bpm > 1.0 ? 60.0 / bpm : 0.5;
    // At 120 BPM three quarters of a beat is 0.375 seconds, or 18000 samples at 48 kHz. At 200 BPM
    // a sixteenth would be 0.01875 seconds and is raised to 0.02.
    const double delaySeconds = juce::jlimit (0.02, 3.9, beatSeconds * fraction);
    echoTimeRamp.setTargetValue ((float) (delaySeconds * sampleRate));

    // Feedback stays below one, so each repeat is quieter than the last and the echo dies out.
    const float feedback = juce::jlimit (0.0f, 0.9f, k2 * 0.9f);

    for (int i = 0; i < numSamples; ++i)
    {
        echoLine.setDelay (echoTimeRamp.getNextValue());
        const float m = mixRamp.getNextValue();

        const float inL = left[i];
        const float echoL = echoLine.popSample (0);
        // The line is fed whatever the mix, so echoes are already there when the mix is raised
        // from zero.
        echoLine.pushSample (0, inL + feedback * echoL);
        left[i] = inL * (1.0f - m) + echoL * m;

        const float inR = right[i];
        const float echoR = echoLine.popSample (1);
        echoLine.pushSample (1, inR + feedback * echoR);
        right[i] = inR * (1.0f - m) + echoR * m;
    }
}

void FxUnit::processReverbFx (float* left, float* right, int numSamples, float k1, float k2)
{
    if (mixIsSilent())
    {
        // The ramp still has to move on by the block. The reverb itself is not run, so its tail
        // stands still meanwhile.
        mixRamp.skip (numSamples);
        return;
    }

    juce::Reverb::Parameters p;
    p.roomSize = juce::jlimit (0.0f, 1.0f, 0.2f + 0.8f * k1);
    p.damping = k2;
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    reverb.setParameters (p);

    for (int offset = 0; offset < numSamples;)
    {
        // The wet buffer limits each piece, so a block longer than it is handled in several
        // rounds.
        const int n = juce::jmin (numSamples - offset, wetBuffer.getNumSamples());
        copyToWetBuffer (left + offset, right + offset, n);
        reverb.processStereo (wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), n);
        mixWetBuffer (left + offset, right + offset, n);
        offset += n;
    }
}

void FxUnit::processFlanger (float* left, float* right, int numSamples, float k1, float k2)
{
    if (mixIsSilent())
    {
        mixRamp.skip (numSamples);
        return;
    }

    flanger.setRate (juce::jlimit (0.05f, 4.0f, 0.05f + 2.0f * k1));
    // The second knob drives depth and feedback together: 0.2 to 1 for the depth, 0 to 0.85 for
    // the feedback.
    flanger.setDepth (juce::jlimit (0.05f, 1.0f, 0.2f + 0.8f * k2));
    flanger.setFeedback (juce::jlimit (-0.9f, 0.9f, 0.85f * k2));

    for (int offset = 0; offset < numSamples;)
    {
        const int n = juce::jmin (numSamples - offset, wetBuffer.getNumSamples());
        copyToWetBuffer (left + offset, right + offset, n);
        // Only the first n frames belong to this piece; the rest of the wet buffer may hold older
        // audio.
        auto block = juce::dsp::AudioBlock<float> (wetBuffer).getSubBlock (0, (size_t) n);
        flanger.process (juce::dsp::ProcessContextReplacing<float> (block));
        mixWetBuffer (left + offset, right + offset, n);
        offset += n;
    }
}

void FxUnit::processFilterFx (float* left, float* right, int numSamples, float k1, float k2)
{
    const float x = 2.0f * k1 - 1.0f;
    int side = 0;
    float cutoff = 0.0f;
    if (x < -0.05f)
    {
        side = -1;
        // Turning left lowers a lowpass from 20 kHz at the edge of the dead zone to 20000 * 0.003
        // = 60 Hz at the stop.
        cutoff = 20000.0f * std::pow (0.003f, (-0.05f - x) / 0.95f);
    }
    else if (x > 0.05f)
    {
        side = 1;
        // Turning right raises a highpass from 20 Hz at the edge to 20 * 400 = 8 kHz at the stop.
        cutoff = 20.0f * std::pow (400.0f, (x - 0.05f) / 0.95f);
    }
    else
    {
        // The dead zone in the knob's middle passes the audio untouched.
        filterSide = 0;
        mixRamp.skip (numSamples);
        return;
    }

    // On entering a side the filter memory is cleared and the cutoff snapped, because the other
    // side's values would make an audible sweep.
    if (side != filterSide)
    {
        filterSide = side;
        fxFilter.setType (side < 0 ? juce::dsp::StateVariableTPTFilterType::lowpass
                                   : juce::dsp::StateVariableTPTFilterType::highpass);
        fxFilter.reset();
        cutoffRamp.setCurrentAndTargetValue (cutoff);
    }

    fxFilter.setResonance (juce::jlimit (0.5f, 4.0f, 0.7f + 3.0f * k2));
    cutoffRamp.setTargetValue (cutoff);
    // The upper limit keeps the cutoff below half the sample rate; at 44.1 kHz it is 19845 Hz.
    fxFilter.setCutoffFrequency (juce::jlimit (20.0f, (float) (0.45 * sampleRate), cutoffRamp.getNextValue()));

    for (int i = 0; i < numSamples; ++i)
    {
        const float m = mixRamp.getNextValue();
        const float filteredL = fxFilter.processSample (0, left[i]);
        const float filteredR = fxFilter.processSample (1, right[i]);
        left[i] = filteredL * m + left[i] * (1.0f - m);
        right[i] = filteredR * m + right[i] * (1.0f - m);
    }
    fxFilter.snapToZero();
}

void FxUnit::processBitcrusher (float* left, float* right, int numSamples, float k1, float k2)
{
    // The first knob goes from 4096 steps per unit of amplitude down to 4. At 4 steps a sample of
    // 0.3 becomes round(1.2) / 4 = 0.25.
    const float levels = std::pow (2.0f, 12.0f - 10.0f * k1);
    // Each captured sample is held for 1 to 41 frames, 21 with the knob at the middle. The limit
    // is applied before the cast so that the conversion stays in range.
    const int holdLength = (int) juce::jlimit (-1.0e6f, 1.0e6f, 40.0f * k2) + 1;

    for (int i = 0; i < numSamples; ++i)
    {
        const float m = mixRamp.getNextValue();
        if (--holdCounter <= 0)
        {
            holdCounter = holdLength;
            heldLeft = std::round (left[i] * levels) / levels;
            heldRight = std::round (right[i] * levels) / levels;
        }
        left[i] = left[i] * (1.0f - m) + heldLeft * m;
        right[i] = right[i] * (1.0f - m) + heldRight * m;
    }
}

void FxUnit::processGater (float* left, float* right, int numSamples, float k1, float k2, double bpm, double beatPhase)
{
    const double fraction = gaterFractions[divisionIndex (k1, 3)];
    const double duty = juce::jlimit (0.15, 0.85, 0.2 + 0.6 * (double) k2);

    const double beatsPerSample = (bpm > 1.0 ? bpm / 60.0 : 2.0) / sampleRate;

    // A deck with a beat grid drives the gate from its own phase every block; without one
    // the gate free-runs from where it stopped. The deck has already rendered this block when
    // the unit runs, so its phase is that of the block's end: step back to the first frame,
    // or the gate would open a whole block ahead of the beat.
    double beat = beatPhase >= 0.0 ? beatPhase - beatsPerSample * numSamples : gatePhase;

    for (int i = 0; i < numSamples; ++i)
    {
        const double q = beat / fraction;
        // Subtracting the floor also works for the negative beats that stepping back can give:
        // beat -0.01 with a quarter division gives q = -0.04 and p = 0.96, the end of the previous
        // cycle.
        const double p = q - std::floor (q);
        gateRamp.setTargetValue (p < duty ? 1.0f : 0.0f);
        const float g = gateRamp.getNextValue();
        const float m = mixRamp.getNextValue();
        // The gate acts on the wet share only: with the mix at 0.5 a closed gate still lets half
        // the level through.
        const float gain = 1.0f - m + m * g;
        left[i] *= gain;
        right[i] *= gain;
        beat += beatsPerSample;
    }

    // 1024 beats is a whole number of cycles for every gater division, so wrapping causes no jump
    // in the pattern.
    gatePhase = std::fmod (beat, 1024.0);
    // A non-finite phase would otherwise carry over into each later free-running block.
    if (! std::isfinite (gatePhase))
        gatePhase = 0.0;
}
