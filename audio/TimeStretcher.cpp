#include "audio/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
RubberBand::RubberBandStretcher::Options optionsFor (TimeStretcher::Engine engine)
{
    using RB = RubberBand::RubberBandStretcher;
    // Real-time mode on the caller's thread. The time ratio follows the transposition and
    // may change every block (sync, fader); the pitch scale stays at 1.
    RB::Options options = RB::OptionProcessRealTime | RB::OptionThreadingNever
                        | RB::OptionChannelsTogether | RB::OptionFormantShifted;
    switch (engine)
    {
        case TimeStretcher::Engine::faster:     options |= RB::OptionEngineFaster; break;
        case TimeStretcher::Engine::finer:      options |= RB::OptionEngineFiner; break;
        case TimeStretcher::Engine::finerShort: options |= RB::OptionEngineFiner | RB::OptionWindowShort; break;
    }
    return options;
}
} // namespace

TimeStretcher::TimeStretcher() = default;
TimeStretcher::~TimeStretcher() = default;

void TimeStretcher::configure (int numChannels, int blockSamples, int intervalSamples, double sampleRate, int maxBlockSize)
{
    channels = juce::jmax (1, numChannels);
    block = juce::jmax (0, blockSamples);
    interval = juce::jmax (1, intervalSamples);
    maxBlock = juce::jmax (1, maxBlockSize);

    stretchRatio = (double) transpose;
    stretcher = std::make_unique<RubberBand::RubberBandStretcher> ((size_t) juce::jmax (1.0, sampleRate), (size_t) channels,
                                                                   optionsFor (engine), stretchRatio, 1.0);
    // The resampler's output waits in `pending` until Rubber Band asks for a whole hop;
    // room for one input block's worth on top of the largest hop it may ask for.
    maxStretchInput = StreamingResampler::maxOutputsFor (maxBlock);
    stretcher->setMaxProcessSize ((size_t) maxStretchInput);
    resampler.prepare (channels, maxBlock);
    pending.setSize (channels, 2 * maxStretchInput + 16384, false, true);
    pendingPtrs.assign ((size_t) channels, nullptr);

    // Room for the fixed delay, one block, and what Rubber Band may hand out at once.
    ringSize = block + 4 * maxBlock + 16384;
    ring.setSize (channels, ringSize, false, true);
    scratch.setSize (channels, juce::jmax (maxBlock, 4096), false, true);
    silence.setSize (channels, maxStretchInput, false, true);
    sourcePtrs.assign ((size_t) channels, nullptr);
    outPtrs.assign ((size_t) channels, nullptr);
    // Hits that cannot be timed are moved by the lead Rubber Band gives them on average, measured
    // with clicks for the live engine: about 2 ms at a factor of 2/3, 1.3 ms at 3/4 or 4/3.
    aligner.prepare (sampleRate, block, engine == Engine::finerShort ? 196.0 * sampleRate / 48000.0 : 0.0);
    // The reads are compared over the fade and a few cycles of a mid tone before it, which ends
    // clear of the hit ahead. To find reads that agree the offset may land this far from the
    // aligner's: a quarter of the 2 ms a beat may be off.
    matchWindow = (int) std::lround (0.006 * sampleRate);
    matchReach = (int) std::lround (0.0005 * sampleRate);
    fadeBoost.assign ((size_t) channels, 0.0f);
    matchEnergy.assign ((size_t) channels, 0.0f);

    reset();
}

void TimeStretcher::feedStretcher (const float* const* inputs, int numSamples) noexcept
{
    stretcher->process (inputs, (size_t) numSamples, false);
    pullAvailable();
}

void TimeStretcher::feedPending() noexcept
{
    // Exactly as much as Rubber Band asks for, one hop at a time: handed blocks of other
    // sizes, its real-time mode places its output up to a few milliseconds off and the
    // error wanders with the block pattern.
    int read = 0;
    for (;;)
    {
        const int required = (int) stretcher->getSamplesRequired();
        const int wanted = required > 0 ? required : pendingFill - read;
        if (wanted <= 0 || wanted > pendingFill - read)
            break;
        const int n = juce::jmin (wanted, maxStretchInput);
        applyDueSwitches (n);
        for (int c = 0; c < channels; ++c)
            pendingPtrs[(size_t) c] = pending.getWritePointer (c, read);
        feedStretcher (pendingPtrs.data(), n);
        fedCount += n;
        read += n;
    }
    if (read > 0)
    {
        pendingFill -= read;
        for (int c = 0; c < channels; ++c)
        {
            float* p = pending.getWritePointer (c);
            std::memmove (p, p + read, sizeof (float) * (size_t) pendingFill);
        }
    }
}

void TimeStretcher::applyDueSwitches (int nextChunk) noexcept
{
    // A switch due within the chunk about to go in is made before it when it falls in its
    // first half: Rubber Band analyses a hop at a time.
    bool changed = false;
    double ratio = 0.0;
    while (switchCount > 0 && switches[switchHead].at <= fedCount + nextChunk / 2)
    {
        ratio = switches[switchHead].ratio;
        switchHead = (switchHead + 1) % maxSwitches;
        --switchCount;
        changed = true;
    }
    if (changed)
        stretcher->setTimeRatio (ratio);
}

void TimeStretcher::feedSilence (int numSamples) noexcept
{
    const float* const* zeros = silence.getArrayOfReadPointers();
    while (numSamples > 0)
    {
        const int n = juce::jmin (numSamples, silence.getNumSamples());
        feedStretcher (zeros, n);
        numSamples -= n;
    }
}

void TimeStretcher::reset() noexcept
{
    if (stretcher == nullptr)
        return;

    stretcher->reset();
    resampler.reset();
    pendingFill = 0;

    ring.clear();
    ringRead = 0;
    ringFill = block;       // the fixed delay, as silence
    readIndex = 0;
    readShift = 0;
    fading = false;
    aligner.reset();
    deficit = 0;
    dropLeft = 0;
    fedCount = 0;
    switchHead = switchCount = 0;
    needsPriming = true;
}

void TimeStretcher::prime() noexcept
{
    // Rubber Band wants a little silence in front so that its first output sample lines up
    // with the first input sample once its start delay has been discarded. Both depend on
    // the transposition, so this waits for the first block after a reset.
    needsPriming = false;
    const int pad = (int) stretcher->getPreferredStartPad();
    feedSilence (pad);
    dropLeft = (int) stretcher->getStartDelay();
    // The frame Rubber Band analyses next lies about this far behind what it was given,
    // measured: switched two thirds of a pad after the first sample resampled at a new factor,
    // the hits after a step of it come out within 0.2 ms of where a run at the new factor puts
    // them (switched at once, 0.65 ms off; a whole pad late, 0.55 ms the other way).
    analysisLag = 2 * pad / 3;
}

void TimeStretcher::setTransposeFactor (float factor, float /*tonalityLimit*/) noexcept
{
    // Takes effect with the next input: process() resamples it by this factor and hands
    // Rubber Band the matching time ratio, so each stretch of audio keeps its own timing.
    transpose = juce::jlimit ((float) StreamingResampler::minStep, maxTransposeFactor, factor);
}

void TimeStretcher::pullAvailable() noexcept
{
    for (;;)
    {
        const int available = stretcher->available();
        if (available <= 0)
            return;

        const int n = juce::jmin (available, scratch.getNumSamples());
        for (int c = 0; c < channels; ++c)
            outPtrs[(size_t) c] = scratch.getWritePointer (c);
        const int got = (int) stretcher->retrieve (outPtrs.data(), (size_t) n);
        if (got <= 0)
            return;

        int start = 0;
        // Discard the start delay, and samples that were already handed out as silence
        // when Rubber Band fell behind, so the output keeps its exact delay.
        const int skip = juce::jmin (got, dropLeft + deficit);
        {
            const int fromDrop = juce::jmin (skip, dropLeft);
            dropLeft -= fromDrop;
            deficit -= skip - fromDrop;
            start = skip;
        }

        // Room is kept behind the read position for an aligned read that looks back, and for
        // the stretch before a fade that its reads are compared over.
        const int toStore = juce::jmin (got - start, ringSize - ringFill - aligner.maxShift() - matchWindow);
        for (int c = 0; c < channels; ++c)
            outPtrs[(size_t) c] = scratch.getWritePointer (c, start);
        if (aligning)
            aligner.pushOutput (readIndex + ringFill, outPtrs.data(), channels, toStore);
        int write = (ringRead + ringFill) % ringSize;
        for (int i = 0; i < toStore;)
        {
            const int run = juce::jmin (toStore - i, ringSize - write);
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::copy (ring.getWritePointer (c, write), scratch.getReadPointer (c, start + i), run);
            i += run;
            write = (write + run) % ringSize;
        }
        ringFill += toStore;
    }
}

void TimeStretcher::process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept
{
    if (stretcher == nullptr)
    {
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::clear (outputs[c], outputSamples);
        return;
    }

    if (needsPriming)
    {
        stretchRatio = (double) transpose;
        stretcher->setTimeRatio (stretchRatio);
        prime();
    }
    else if (stretchRatio != (double) transpose)
    {
        // The resampler takes the new factor from its next output on; Rubber Band once that
        // output reaches the frame it analyses.
        stretchRatio = (double) transpose;
        const RatioSwitch change { fedCount + pendingFill + analysisLag, stretchRatio };
        if (switchCount == maxSwitches)
            switches[(switchHead + switchCount - 1) % maxSwitches] = change;
        else
            switches[(switchHead + switchCount++) % maxSwitches] = change;
    }

    // Read faster or slower (pitch and length move together), then stretch back to length.
    for (int offset = 0; offset < inputSamples;)
    {
        const int n = juce::jmin (inputSamples - offset, maxBlock);
        for (int c = 0; c < channels; ++c)
        {
            sourcePtrs[(size_t) c] = inputs[c] + offset;
            pendingPtrs[(size_t) c] = pending.getWritePointer (c, pendingFill);
        }
        if (aligning)
            aligner.pushInput (sourcePtrs.data(), channels, n, (float) stretchRatio);
        pendingFill += resampler.process (sourcePtrs.data(), n, pendingPtrs.data(), pending.getNumSamples() - pendingFill, stretchRatio);
        feedPending();
        offset += n;
    }

    // Reading ahead needs that much more waiting in the ring; near the largest transposition
    // Rubber Band's own delay leaves little, and the read stays nearer its place.
    const int room = juce::jmax (0, ringFill - outputSamples);
    readShift = juce::jmin (readShift, room);
    fadeShift = juce::jmin (fadeShift, room);
    const int fromRing = juce::jmin (outputSamples, ringFill);
    readAligned (outputs, fromRing, room);
    ringRead = (ringRead + fromRing) % ringSize;
    readIndex += fromRing;
    ringFill -= fromRing;

    if (fromRing < outputSamples)
    {
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::clear (outputs[c] + fromRing, outputSamples - fromRing);
        deficit += outputSamples - fromRing;
    }
}

int TimeStretcher::ringPosition (std::int64_t index) const noexcept
{
    const auto pos = (int) (((std::int64_t) ringRead + (index - readIndex)) % ringSize);
    return pos < 0 ? pos + ringSize : pos;
}

void TimeStretcher::copyFromRing (std::int64_t index, float* const* outputs, int offset, int numSamples) const noexcept
{
    int pos = ringPosition (index);
    for (int i = 0; i < numSamples;)
    {
        const int run = juce::jmin (numSamples - i, ringSize - pos);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::copy (outputs[c] + offset + i, ring.getReadPointer (c, pos), run);
        i += run;
        pos = (pos + run) % ringSize;
    }
}

float TimeStretcher::ringSample (int channel, std::int64_t index) const noexcept
{
    return ring.getSample (channel, ringPosition (index));
}

namespace
{
// Two reads whose correlation reaches this sound as one through the fade; short of it, a
// tone's phase swings round within the fade.
constexpr float goodMatch = 0.7f;
// Below this share of the level that follows, what sounds before a hit (the shifter's own
// smear of it, a faint tail) is masked by the hit, and need not agree across the fade.
constexpr float maskedShare = 0.01f;
// The most the fade may raise its middle to keep the level of reads that cancel.
constexpr double mostBoost = 2.0;
} // namespace

int TimeStretcher::matchedShift (std::int64_t fadeFrom, int target, int room) noexcept
{
    // The offset nearest the aligner's, within matchReach, at which every channel that is heard
    // reads as it does at the current offset; where none agrees that well, the one that agrees
    // best. A channel that sounds alike at every offset (silence) takes the aligner's.
    const int lowest = juce::jmax (-aligner.maxShift(), target - matchReach), highest = juce::jmin (room, target + matchReach);
    const auto windowFrom = fadeFrom - matchWindow;
    const int spanFrom = juce::jmin (readShift, lowest), spanTo = juce::jmax (readShift, highest);
    const int length = (int) juce::jmin<std::int64_t> (matchWindow + fadeLength, readIndex + ringFill - windowFrom - spanTo);
    const int span = length + spanTo - spanFrom;
    if (lowest > highest || length < matchWindow / 2 || span > scratch.getNumSamples())
        return juce::jlimit (lowest, juce::jmax (lowest, highest), target);

    float loudest = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        float* x = scratch.getWritePointer (c);
        for (int i = 0; i < span; ++i)
            x[i] = ringSample (c, windowFrom + spanFrom + i);
        const float* a = x + (readShift - spanFrom);
        float energy = 0.0f;
        for (int i = 0; i < length; ++i)
            energy += a[i] * a[i];
        const auto aheadFrom = windowFrom + length + readShift;
        const int aheadLength = (int) juce::jmin<std::int64_t> (matchWindow, readIndex + ringFill - aheadFrom);
        float ahead = 0.0f;
        for (int i = 0; i < aheadLength; ++i)
            ahead += juce::square (ringSample (c, aheadFrom + i));
        if (aheadLength > 0 && energy / (float) length < maskedShare * ahead / (float) aheadLength)
            energy = 0.0f;
        matchEnergy[(size_t) c] = energy;
        loudest = juce::jmax (loudest, energy);
    }
    const auto matchAt = [&] (int shift)
    {
        float worst = 1.0f;
        for (int c = 0; c < channels; ++c)
        {
            const float energy = matchEnergy[(size_t) c];
            if (energy <= 1.0e-9f * (float) length || energy < 0.01f * loudest)
                continue;   // silent, masked, or too quiet beside the other channel to be heard
            const float* a = scratch.getReadPointer (c, readShift - spanFrom);
            const float* b = scratch.getReadPointer (c, shift - spanFrom);
            float ab = 0.0f, bb = 0.0f;
            for (int i = 0; i < length; ++i)
                ab += a[i] * b[i], bb += b[i] * b[i];
            worst = juce::jmin (worst, ab / std::sqrt (juce::jmax (1.0e-12f, energy * bb)));
        }
        return worst;
    };
    int best = target;
    float bestMatch = -2.0f;
    for (int d = 0; d <= matchReach; ++d)
        for (const int shift : { target - d, target + d })
            if (shift >= lowest && shift <= highest && (d > 0 || shift == target))
            {
                const float match = matchAt (shift);
                if (match >= goodMatch)
                    return shift;
                if (match > bestMatch)
                    best = shift, bestMatch = match;
            }
    return best;
}

void TimeStretcher::measureFade() noexcept
{
    // Crossfaded as they are, two reads of a tone out of phase cancel in part. The fade's
    // middle is raised (by a bump that is 0 at both ends) just so far that each channel's
    // energy over the fade is that of its two reads weighted by the fade: no dip, whatever the
    // tone, and no swell where they agree.
    const int length = (int) juce::jmin<std::int64_t> (fadeLength, readIndex + ringFill - fadeStart - juce::jmax (readShift, fadeShift));
    for (int c = 0; c < channels; ++c)
    {
        double kept = 0.0, s0 = 0.0, s1 = 0.0, s2 = 0.0;
        for (int t = 0; t < length; ++t)
        {
            const auto x = fadeStart + t;
            const double w = fadeWeight (t), bump = fadeBump (t);
            const double a = ringSample (c, x + readShift), b = ringSample (c, x + fadeShift);
            const double y = (1.0 - w) * a + w * b;
            kept += (1.0 - w) * a * a + w * b * b;
            s0 += y * y, s1 += bump * y * y, s2 += bump * bump * y * y;
        }
        // The boost k for which the sum over the fade of ((1 + k bump) y)^2 equals kept.
        double k = 0.0;
        if (s2 > 1.0e-12 * (double) juce::jmax (1, length))
        {
            const double d = s1 * s1 - s2 * (s0 - kept);
            k = d > 0.0 ? (-s1 + std::sqrt (d)) / s2 : -s1 / s2;
        }
        fadeBoost[(size_t) c] = (float) juce::jlimit (-0.5, mostBoost, k);
    }
}

void TimeStretcher::readAligned (float* const* outputs, int numSamples, int room) noexcept
{
    // The ring holds the output at its nominal place; the aligner asks for it to be read a
    // little ahead or behind from each attack on, reaching the new offset in a short fade.
    for (int done = 0; done < numSamples;)
    {
        const std::int64_t at = readIndex + done;
        const int left = numSamples - done;
        if (! fading)
        {
            TransientAligner::Change change;
            if (aligner.nextChange (at, change) && change.fadeFrom < at + left)
            {
                const int run = (int) (change.fadeFrom - at);
                copyFromRing (at + readShift, outputs, done, run);
                done += run;
                aligner.popChange();
                fadeStart = change.fadeFrom;
                fadeLength = change.fadeLength;
                fadeShift = matchedShift (change.fadeFrom, juce::jmin (change.shift, room), room);
                fading = fadeShift != readShift;
                if (fading)
                    measureFade();
                continue;
            }
            copyFromRing (at + readShift, outputs, done, left);
            done = numSamples;
            continue;
        }

        const int run = (int) juce::jmin<std::int64_t> (left, fadeStart + fadeLength - at);
        for (int i = 0; i < run; ++i)
        {
            const auto x = at + i;
            const float w = fadeWeight ((int) (x - fadeStart)), bump = fadeBump ((int) (x - fadeStart));
            for (int c = 0; c < channels; ++c)
            {
                const float g = 1.0f + bump * fadeBoost[(size_t) c];
                outputs[c][done + i] = g * ((1.0f - w) * ringSample (c, x + readShift) + w * ringSample (c, x + fadeShift));
            }
        }
        done += run;
        if (at + run >= fadeStart + fadeLength)
        {
            readShift = fadeShift;
            fading = false;
        }
    }
}
