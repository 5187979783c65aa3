#include "audio/ChannelStrip.h"

#include "audio/MixMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A target that differs from the running one only by float rounding must not restart the
// ramp, or a knob that is written over and over with the same value would never settle.
void retarget (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& ramp, float target) noexcept
{
    const float current = ramp.getTargetValue();
    const float tolerance = std::numeric_limits<float>::epsilon() * std::max (std::abs (current), std::abs (target));
    if (std::abs (current - target) > tolerance)
        ramp.setTargetValue (target);
}

bool isSilence (const float* samples, int numSamples) noexcept
{
    return std::all_of (samples, samples + numSamples, [] (float x) { return x == 0.0f; });
}

void standAt (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& ramp, int length, float value) noexcept
{
    ramp.reset (length);
    ramp.setCurrentAndTargetValue (value);
}
} // namespace

void ChannelStrip::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (1, blockSize), 2 };

    lowSplit.prepare (spec);
    lowSplit.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
    lowSplit.setCutoffFrequency (250.0f);
    highSplit.prepare (spec);
    highSplit.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
    highSplit.setCutoffFrequency (2500.0f);
    lowAlign.prepare (spec);
    lowAlign.setType (juce::dsp::LinkwitzRileyFilterType::allpass);
    lowAlign.setCutoffFrequency (2500.0f);
    colourFilter.prepare (spec);
    colourFilter.setResonance (0.8f);
    lowSplit.reset();
    highSplit.reset();
    lowAlign.reset();
    colourFilter.reset();

    filterActive = false;
    filterSide = 0;
    // The band splits ring out below the snapping threshold within about 20 ms of silence
    // (the lowest of them, at 250 Hz, falls by e in under a millisecond).
    settleSamples = (int) std::ceil (0.25 * sampleRate);
    silentSamples = 0;

    const int gainLength = (int) std::floor (0.02 * sampleRate);
    for (auto* ramp : { &trimRamp, &lowRamp, &midRamp, &highRamp, &faderRamp })
        standAt (*ramp, gainLength, 1.0f);
    standAt (cutoffRamp, (int) std::floor (sampleRate / juce::jmax (1, blockSize) * 0.05), 1000.0f);
}

void ChannelStrip::updateFilterState() noexcept
{
    if (! filterOn.load (std::memory_order_relaxed))
    {
        filterSide = 0;
        filterActive = false;
        return;
    }

    const float k = filterKnob.load (std::memory_order_relaxed);
    int side = 0;
    float cutoff = 0.0f;
    if (k < -0.06f)
    {
        side = -1;
        cutoff = 20000.0f * std::pow (0.003f, (-0.06f - k) / 0.94f);
    }
    else if (k > 0.06f)
    {
        side = 1;
        cutoff = 20.0f * std::pow (400.0f, (k - 0.06f) / 0.94f);
    }
    else
    {
        filterSide = 0;
        filterActive = false;
        return;
    }

    // Entering a side (from the other side, from the dead zone or from "off") starts the
    // filter fresh at its cutoff; only moves within one side glide.
    if (side != filterSide)
    {
        filterSide = side;
        colourFilter.setType (side < 0 ? juce::dsp::StateVariableTPTFilterType::lowpass
                                       : juce::dsp::StateVariableTPTFilterType::highpass);
        colourFilter.reset();
        cutoffRamp.setCurrentAndTargetValue (cutoff);
    }
    filterActive = true;

    retarget (cutoffRamp, cutoff);
    const float glided = cutoffRamp.getNextValue();
    colourFilter.setCutoffFrequency (juce::jlimit (20.0f, (float) (0.45 * sampleRate), glided));
}

void ChannelStrip::process (float* left, float* right, int numSamples, float* cueLeft, float* cueRight) noexcept
{
    if (numSamples <= 0)
    {
        peak.store (0.0f);
        return;
    }

    retarget (trimRamp, trim.load (std::memory_order_relaxed));
    retarget (lowRamp, lowOn.load (std::memory_order_relaxed) ? lowGain.load (std::memory_order_relaxed) : 0.0f);
    retarget (midRamp, midOn.load (std::memory_order_relaxed) ? midGain.load (std::memory_order_relaxed) : 0.0f);
    retarget (highRamp, highOn.load (std::memory_order_relaxed) ? highGain.load (std::memory_order_relaxed) : 0.0f);
    retarget (faderRamp, fader.load (std::memory_order_relaxed));

    updateFilterState();

    // A paused or empty deck feeds exact silence. Once the band splits have rung out (and
    // been snapped to zero) silence in gives silence out, whatever the gains: the block is
    // left as it is and only the ramps move on. The colour filter, when in, is always run.
    const bool silent = isSilence (left, numSamples) && isSilence (right, numSamples);
    const bool settled = silent && silentSamples >= settleSamples;
    silentSamples = silent ? std::min (silentSamples + numSamples, settleSamples) : 0;
    if (settled && ! filterActive)
    {
        for (auto* ramp : { &trimRamp, &lowRamp, &midRamp, &highRamp, &faderRamp })
            ramp->skip (numSamples);
        for (auto* c : { cueLeft, cueRight })
            if (c != nullptr)
                std::fill (c, c + numSamples, 0.0f);
        peak.store (0.0f);
        return;
    }

    float* const io[2] = { left, right };
    float* const cue[2] = { cueLeft, cueRight };
    float blockPeak = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float t = trimRamp.getNextValue();
        const float gl = lowRamp.getNextValue();
        const float gm = midRamp.getNextValue();
        const float gh = highRamp.getNextValue();
        const float f = faderRamp.getNextValue();

        for (int ch = 0; ch < 2; ++ch)
        {
            // A non-finite input sample would live on in the filters' state and silence
            // the channel (and with it the whole master) until the next device start.
            const float in = io[ch][i];
            const float x = mixmath::finiteOrZero (in) * t;
            float low, rest, mid, high;
            lowSplit.processSample (ch, x, low, rest);
            highSplit.processSample (ch, rest, mid, high);
            low = lowAlign.processSample (ch, low);

            float y = low * gl + mid * gm + high * gh;
            if (filterActive)
                y = colourFilter.processSample (ch, y);
            if (cue[ch] != nullptr)
                cue[ch][i] = y;

            y *= f;
            io[ch][i] = y;
            blockPeak = std::max (blockPeak, std::abs (y));
        }
    }

    lowSplit.snapToZero();
    highSplit.snapToZero();
    lowAlign.snapToZero();
    peak.store (blockPeak);
}
