/*
 * Plays one voice per pad and adds the result to a stereo output. trigger and stop only queue
 * commands; renderAdd drains them, starts or fades voices, sums them in segments and applies
 * filter, volume and pan. Each pad's sample is shared by reference under a short spin lock, so a
 * voice can outlive a replacement. Buffers that voices give up go into a ring, which
 * collectRetiredBuffers must empty regularly so that they are freed away from the audio thread.
 */
#include "audio/OneShotSampler.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double defaultRate = 44100.0;

bool isValidPad (int bank, int pad)
{
    // As unsigned numbers negative indices become huge, so one comparison per index rejects both
    // ends.
    return (unsigned) bank < (unsigned) OneShotSampler::numBanks && (unsigned) pad < (unsigned) OneShotSampler::padsPerBank;
}
} // namespace

OneShotSampler::OneShotSampler()
{
    for (auto& p : padPlaying)
        p.store (false);
}

OneShotSampler::~OneShotSampler() = default;

//==============================================================================
void OneShotSampler::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultRate;
    // Each filter is prepared for one channel, because left and right have a filter of their own
    // and both use channel 0.
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) (blockSize > 0 ? blockSize : 1), 1 };
    for (auto* f : { &filterL, &filterR })
    {
        f->reset();
        f->prepare (spec);
        f->setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    }
}

void OneShotSampler::trigger (int pad)
{
    if ((unsigned) pad >= (unsigned) padsPerBank)
        return;
    // The bank is resolved now, so changing it before the command is drained does not redirect the
    // trigger.
    pushCmd ({ Cmd::trigger, currentBank.load() * padsPerBank + pad });
}

void OneShotSampler::stop (int pad)
{
    if ((unsigned) pad >= (unsigned) padsPerBank)
        return;
    // This reaches the pad in the current bank only; one started from another bank plays on.
    pushCmd ({ Cmd::stop, currentBank.load() * padsPerBank + pad });
}

void OneShotSampler::pushCmd (const Cmd& cmd)
{
    cmdQueue.push (cmd);
}

void OneShotSampler::setPadSample (int bank, int pad, SampleBuffer buffer, double padSampleRate)
{
    if (! isValidPad (bank, pad))
        return;

    auto& slot = pads[(size_t) (bank * padsPerBank + pad)];
    if (padSampleRate > 0.0)
    {
        slot.sampleRate.store (padSampleRate);
        // The length is in seconds at the sample's own rate, before any pitch change: 22050 frames
        // at 44.1 kHz give 0.5.
        slot.lengthSeconds.store (buffer != nullptr ? buffer->getNumSamples() / padSampleRate : 0.0);
    }
    else
    {
        slot.sampleRate.store (defaultRate);
        slot.lengthSeconds.store (0.0);
    }

    {
        // Only the pointers are swapped under the lock, so the audio thread waits briefly at most.
        // A voice already playing holds its own reference and goes on with the old sample until it
        // is triggered again.
        const juce::SpinLock::ScopedLockType lock (slot.lock);
        std::swap (slot.buffer, buffer);
    }
    // `buffer` now holds the replaced sample and is released here, outside the lock.
}

bool OneShotSampler::hasPadSample (int bank, int pad) const
{
    if (! isValidPad (bank, pad))
        return false;
    const auto& slot = pads[(size_t) (bank * padsPerBank + pad)];
    const juce::SpinLock::ScopedLockType lock (slot.lock);
    return slot.buffer != nullptr;
}

bool OneShotSampler::isPadPlaying (int pad) const
{
    const int bank = currentBank.load();
    if (! isValidPad (bank, pad))
        return false;
    // The flag is set when the audio thread handles the trigger, not when it is queued, and
    // cleared when the voice ends, after any fade.
    return padPlaying[(size_t) (bank * padsPerBank + pad)].load();
}

double OneShotSampler::getPadLengthSeconds (int bank, int pad) const
{
    if (! isValidPad (bank, pad))
        return 0.0;
    return pads[(size_t) (bank * padsPerBank + pad)].lengthSeconds.load();
}

void OneShotSampler::collectRetiredBuffers()
{
    const int ready = retireFifo.getNumReady();
    if (ready <= 0)
        return;
    int start1, size1, start2, size2;
    // The ready entries may wrap round the end of the ring, hence two ranges. Resetting each one
    // matters: tryRetire relies on finding its slot empty.
    retireFifo.prepareToRead (ready, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        retireBuffer[(size_t) (start1 + i)].reset();
    for (int i = 0; i < size2; ++i)
        retireBuffer[(size_t) (start2 + i)].reset();
    retireFifo.finishedRead (size1 + size2);
}

//==============================================================================
bool OneShotSampler::tryRetire (SampleBuffer& buffer)
{
    if (buffer == nullptr)
        return true;
    int start1, size1, start2, size2;
    retireFifo.prepareToWrite (1, start1, size1, start2, size2);
    // On a full ring the caller keeps its reference and must decide what happens to it.
    if (size1 <= 0)
        return false;
    // The slot was emptied by collectRetiredBuffers, so this move frees nothing.
    retireBuffer[(size_t) start1] = std::move (buffer);
    retireFifo.finishedWrite (1);
    return true;
}

void OneShotSampler::endVoice (Voice& voice)
{
    voice.active = false;
    if ((unsigned) voice.pad < (unsigned) numPads)
        padPlaying[(size_t) voice.pad].store (false);
    // With a full ring the voice keeps the reference until its next trigger.
    tryRetire (voice.buffer);
}

void OneShotSampler::renderVoice (Voice& voice, float* sumL, float* sumR, int numSamples, double step, float fadeStep)
{
    const auto& buffer = *voice.buffer;
    // Interpolation needs a right neighbour, so playback ends at the last frame. A sample of a
    // single frame ends at once and is silent.
    const int last = buffer.getNumSamples() - 1;
    const float* dataL = buffer.getReadPointer (0);
    // A mono sample feeds both sides.
    const float* dataR = buffer.getNumChannels() >= 2 ? buffer.getReadPointer (1) : dataL;

    // Kept in locals for the loop. Below `last` a read and its right neighbour are inside the
    // buffer, so the linear interpolation needs no bounds checks.
    double position = voice.position;
    float gain = voice.gain;
    bool ended = false;

    for (int i = 0; i < numSamples; ++i)
    {
        if (position >= last)
        {
            ended = true;
            break;
        }

        // At position 10.25 the result is three quarters of frame 10 and one quarter of frame 11.
        const int index = (int) position;
        const float fraction = (float) (position - index);
        const float sL = dataL[index] + fraction * (dataL[index + 1] - dataL[index]);
        const float sR = dataR[index] + fraction * (dataR[index + 1] - dataR[index]);
        position += step;

        sumL[i] += sL * gain;
        sumR[i] += sR * gain;

        if (voice.stopping)
        {
            gain -= fadeStep;
            if (gain <= 0.0f)
            {
                ended = true; // the frame on which the fade ends is still heard
                break;
            }
        }
    }

    voice.position = position;
    // Position and gain are stored before the voice may end, so the next segment or block
    // continues exactly here.
    voice.gain = gain;
    if (ended)
        endVoice (voice);
}

void OneShotSampler::handleCommand (const Cmd& cmd)
{
    if ((unsigned) cmd.pad >= (unsigned) numPads)
        return;
    auto& voice = voices[(size_t) cmd.pad];

    if (cmd.type == Cmd::stop)
    {
        // The voice stays active and renderVoice fades it out, since cutting it off at once would
        // click.
        if (voice.active)
            voice.stopping = true;
        return;
    }
    if (cmd.type != Cmd::trigger)
        return;

    auto& slot = pads[(size_t) cmd.pad];
    SampleBuffer sample;
    {
        const juce::SpinLock::ScopedLockType lock (slot.lock);
        // The copied reference keeps the sample alive even if the pad is given another one right
        // after the lock is released.
        sample = slot.buffer;
    }

    if (sample == nullptr || sample->getNumSamples() < 1)
    {
        // A zero-length sample may have been replaced since the copy, leaving this the last
        // reference: hand it to the message thread rather than free it here.
        tryRetire (sample);
        return;
    }

    // Triggering a pad again with the same sample needs no retirement; the voice just restarts
    // from the beginning at full gain.
    if (voice.buffer != nullptr && voice.buffer != sample)
        tryRetire (voice.buffer);
    voice.buffer = std::move (sample); // only when the ring was full does this drop a reference here
    voice.sampleRate = slot.sampleRate.load();
    voice.position = 0.0;
    voice.gain = 1.0f;
    voice.stopping = false;
    voice.active = true;
    voice.pad = cmd.pad;
    padPlaying[(size_t) cmd.pad].store (true);
}

void OneShotSampler::renderAdd (float* left, float* right, int numSamples) noexcept
{
    // Commands are handled first, so a pad triggered before this call is heard from the first
    // frame of the block.
    cmdQueue.drain ([this] (const Cmd& cmd) { handleCommand (cmd); });

    const float vol = juce::jlimit (0.0f, 2.0f, volume.load());

    const float p = pan.load();
    float leftGain, rightGain;
    if (p < -1.0f)
    {
        leftGain = 1.0f;
        rightGain = 0.0f;
    }
    else if (p > 1.0f)
    {
        // This is the value the formula below gives at a pan of exactly 1, so going past the end
        // changes nothing.
        leftGain = std::cos (juce::MathConstants<float>::halfPi);
        rightGain = 1.0f;
    }
    else
    {
        // A NaN pan lands here too and is heard centred.
        const float theta = (std::isnan (p) ? 1.0f : p + 1.0f) * 0.5f * juce::MathConstants<float>::halfPi;
        // The gains follow a constant-power law: a centred pan gives an angle of π/4 and about
        // 0.707 on both sides.
        leftGain = std::cos (theta);
        rightGain = std::sin (theta);
    }

    // Pitch is in semitones: 12 doubles the speed, and the limits of ±24 give a quarter to four
    // times.
    const double rateFactor = std::pow (2.0, juce::jlimit (-24.0, 24.0, (double) pitch.load()) / 12.0);
    const float c = juce::jlimit (0.0f, 1.0f, cutoff.load());
    const float reso = juce::jlimit (0.0f, 1.0f, resonance.load());

    const double top = 0.45 * sampleRate;
    const double ratio = top < 20000.0 ? top / 40.0 : 500.0;
    // The knob moves the cutoff exponentially from 40 Hz. At a device rate of 48 kHz the middle
    // gives 40 * sqrt(500), about 894 Hz, and the top 20 kHz.
    const float frequency = 40.0f * std::pow ((float) ratio, c);
    const float q = reso * 6.0f + 0.707f;
    for (auto* f : { &filterL, &filterR })
    {
        f->setCutoffFrequency (frequency);
        f->setResonance (q);
    }
    // With the knob fully open the filters are bypassed and cost nothing per sample.
    const bool filtering = c < 0.999f;

    const float fadeLength = 0.015f * (float) sampleRate;
    // A stop fades over 15 ms, 720 frames at 48 kHz. The fallback of 1 ends the fade after a
    // single frame when the rate is too low for that.
    const float fadeStep = fadeLength > 1.0f ? 1.0f / fadeLength : 1.0f;

    // Voices only start at the commands above, so the ones to visit are known for the chunk.
    std::array<std::uint8_t, numPads> playing;
    int numPlaying = 0;
    for (int v = 0; v < numPads; ++v)
        if (voices[(size_t) v].active && voices[(size_t) v].buffer != nullptr)
            playing[(size_t) numPlaying++] = (std::uint8_t) v;

    // Each voice runs through a whole segment at a time into the sums; voices are still added
    // in pad order for every frame, so the result is the same as a frame-by-frame walk.
    constexpr int segment = 256;
    float sumL[segment], sumR[segment];

    for (int offset = 0; offset < numSamples; offset += segment)
    {
        const int n = juce::jmin (segment, numSamples - offset);
        std::fill (sumL, sumL + n, 0.0f);
        std::fill (sumR, sumR + n, 0.0f);

        for (int k = 0; k < numPlaying; ++k)
        {
            auto& voice = voices[playing[(size_t) k]];
            // A voice may have ended in an earlier segment and given its buffer away, so it is
            // tested again. The step combines both rates and the pitch: a 44.1 kHz sample on a 48
            // kHz device an octave up advances 1.8375 frames at a time.
            if (voice.active)
                renderVoice (voice, sumL, sumR, n, voice.sampleRate / sampleRate * rateFactor, fadeStep);
        }

        float* outL = left + offset;
        float* outR = right + offset;
        for (int i = 0; i < n; ++i)
        {
            float l = sumL[i], r = sumR[i];
            if (filtering)
            {
                l = filterL.processSample (0, l);
                r = filterR.processSample (0, r);
            }
            // The output is added to, not replaced, so whatever the caller has already mixed there
            // remains.
            outL[i] += l * vol * leftGain;
            outR[i] += r * vol * rightGain;
        }
    }

    if (filtering)
    {
        // Clearing tiny leftovers in the filter state keeps a decaying tail from turning into slow
        // subnormal arithmetic.
        filterL.snapToZero();
        filterR.snapToZero();
    }
}
