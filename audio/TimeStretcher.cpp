#include "audio/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Calls copy (position, offset, run) for each run of `count` samples from `position` on in a
// ring of `size`, wrapping round its end.
template <typename Copy>
void inRuns (int position, int size, int count, Copy&& copy)
{
    for (int i = 0; i < count;)
    {
        const int run = juce::jmin (count - i, size - position);
        copy (position, i, run);
        i += run;
        position = (position + run) % size;
    }
}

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
    // A fade may be placed anywhere within this much before the attack it clears: two cycles of
    // a chord on a 100 Hz root.
    fadeRoom = (int) std::lround (0.02 * sampleRate);
    // A cycle or two of what the fades sound across: up to a chord on a 100 Hz root.
    listenWindows[0] = (int) std::lround (0.005 * sampleRate);
    listenWindows[1] = (int) std::lround (0.01 * sampleRate);
    keptBehind = aligner.maxShift() + juce::jmax (matchWindow, listenWindows[1]);
    const int looked = fadeRoom + matchWindow + 4 * aligner.maxShift() + 2 * (int) std::lround (0.004 * sampleRate) + 16;
    levelSums.assign ((size_t) (channels * (looked + 1)), 0.0);
    riseSums.assign ((size_t) (channels * (looked + 1)), 0.0);
    cosSums.assign ((size_t) looked + 1, 0.0);
    cosTable.assign ((size_t) looked + 1, 0.0);
    sinTable.assign ((size_t) looked + 1, 0.0);
    tableFade = 0;
    sinSums.assign ((size_t) looked + 1, 0.0);
    channelLevel.assign ((size_t) channels, 0.0);
    leastEntering.assign ((size_t) channels, 0.0);
    heardSums.assign ((size_t) 3 * (size_t) (2 * listenWindows[std::size (listenWindows) - 1] + looked + 1), 0.0);
    placeLoss.assign ((size_t) looked + 1, 0.0);
    placeStart.assign ((size_t) looked + 1, 0);
    placeShift.assign ((size_t) looked + 1, 0);

    // Handing the input out as it is at a factor of 1: Rubber Band's live engine gives back what
    // it is given there. Leaving it, Rubber Band starts again on input kept from a warm-up and a
    // crossfade before the change, taking up to three times a block's input a block until it has
    // caught up; that must come out before the crossfade is due, a fixed delay later.
    crossLength = juce::jmax (1, (int) std::lround (0.01 * sampleRate));
    warmLength = (int) std::lround (0.032 * sampleRate);
    settleLength = (int) std::lround (0.5 * sampleRate);
    {
        const int pad = (int) stretcher->getPreferredStartPad(), delay = (int) stretcher->getStartDelay();
        const int lead = crossLength + warmLength + aligner.maxShift();
        directAllowed = passThroughAtUnity && engine == Engine::finerShort && pad + delay <= block && lead + maxBlock <= block
                        && pad + warmLength + delay + 2 * maxBlock <= 3 * (block - crossLength - aligner.maxShift() - maxBlock);
    }
    recentSize = block + warmLength + crossLength + 2 * aligner.maxShift() + 2 * maxBlock + 64;
    recent.setSize (channels, recentSize, false, true);
    recentCopy.setSize (channels, maxBlock + 2 * aligner.maxShift() + 1, false, true);

    reset();
}

void TimeStretcher::feedStretcher (const float* const* inputs, int numSamples) noexcept
{
    stretcher->process (inputs, (size_t) numSamples, false);
    pullAvailable();
}

void TimeStretcher::feedPending (int budget) noexcept
{
    // Exactly as much as Rubber Band asks for, one hop at a time: handed blocks of other
    // sizes, its real-time mode places its output up to a few milliseconds off and the
    // error wanders with the block pattern. Catching up, no more hops than the budget allows
    // go in at once; the rest waits for the next block.
    int read = 0;
    while (read < budget)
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

    recent.clear();
    inputCount = 0;
    path = Path::stretched;
    directShift = unityRun = agreeRun = agreedShift = searchWait = 0;
    crossFrom = 0;
    crossWeight = crossTarget = 0.0f;
}

void TimeStretcher::prime (bool queued) noexcept
{
    // Rubber Band wants a little silence in front so that its first output sample lines up
    // with the first input sample once its start delay has been discarded. Both depend on
    // the transposition, so this waits for the first block after a reset. Queued, the silence
    // waits in `pending` ahead of what follows and goes in with it, a budget at a time.
    needsPriming = false;
    const int pad = (int) stretcher->getPreferredStartPad();
    if (queued)
    {
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::clear (pending.getWritePointer (c, pendingFill), pad);
        pendingFill += pad;
    }
    else
    {
        feedSilence (pad);
    }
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
        const int toStore = juce::jmin (got - start, ringSize - ringFill - keptBehind);
        for (int c = 0; c < channels; ++c)
            outPtrs[(size_t) c] = scratch.getWritePointer (c, start);
        if (aligning)
            aligner.pushOutput (readIndex + ringFill, outPtrs.data(), channels, toStore);
        inRuns ((ringRead + ringFill) % ringSize, ringSize, toStore, [&] (int pos, int i, int run) {
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::copy (ring.getWritePointer (c, pos), scratch.getReadPointer (c, start + i), run);
        });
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

    const std::int64_t firstOutput = readIndex;
    keepRecentInput (inputs, inputSamples);
    choosePath (inputSamples);
    if (path == Path::direct)
        readIndex += outputSamples;
    else
        processStretched (inputs, inputSamples, outputs, outputSamples);
    if (path == Path::stretched && unityRun > 0)
        measureAgreement (outputs, firstOutput, outputSamples);
    mixDirect (outputs, firstOutput, outputSamples);
    inputCount += inputSamples;
}

void TimeStretcher::processStretched (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept
{
    const int budget = path == Path::outOfDirect ? 3 * inputSamples : std::numeric_limits<int>::max();
    if (needsPriming)
    {
        stretchRatio = (double) transpose;
        stretcher->setTimeRatio (stretchRatio);
        prime (false);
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
        feedPending (budget);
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
        // Handed out as silence; the ring's next sample is that much further on, and the
        // samples Rubber Band owes for the gap are dropped as they come.
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::clear (outputs[c] + fromRing, outputSamples - fromRing);
        deficit += outputSamples - fromRing;
        readIndex += outputSamples - fromRing;
    }
}

void TimeStretcher::keepRecentInput (const float* const* inputs, int numSamples) noexcept
{
    inRuns ((int) (inputCount % recentSize), recentSize, numSamples, [&] (int pos, int i, int run) {
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::copy (recent.getWritePointer (c, pos), inputs[c] + i, run);
    });
}

float TimeStretcher::directWeight (std::int64_t outputIndex) const noexcept
{
    const auto t = juce::jlimit (0.0f, 1.0f, (float) (outputIndex - crossFrom) / (float) crossLength);
    return crossWeight + (crossTarget - crossWeight) * t;
}

void TimeStretcher::startCrossfade (std::int64_t from, float target) noexcept
{
    crossWeight = directWeight (from);
    crossTarget = target;
    crossFrom = from;
}

void TimeStretcher::choosePath (int numSamples) noexcept
{
    // readIndex is the output index of this block's first sample, inputCount the input index:
    // equal, the output being the input a fixed delay later.
    if (readIndex >= crossFrom + crossLength)
        crossWeight = crossTarget;
    const bool unity = transpose == 1.0f;
    switch (path)
    {
        case Path::stretched:
        {
            if (! directAllowed)
                break;
            if (needsPriming)
            {
                // Nothing went in since the reset: nothing to fade from.
                if (unity)
                {
                    path = Path::direct;
                    directShift = 0;
                    crossWeight = crossTarget = 1.0f;
                }
                break;
            }
            // Taken once the factor has stayed at 1 a while (a fader passing through 1 does not
            // start Rubber Band again), where Rubber Band's output agrees with the input and the
            // aligned read holds still.
            unityRun = unity && stretchRatio == 1.0 && switchCount == 0 ? unityRun + numSamples : 0;
            TransientAligner::Change change;
            if (unityRun >= settleLength && agreeRun >= crossLength && ! fading && crossWeight == 0.0f
                && ! (aligning && aligner.nextChange (change)))
            {
                unityRun = 0;
                directShift = agreedShift;
                path = Path::intoDirect;
                startCrossfade (readIndex, 1.0f);
            }
            break;
        }
        case Path::intoDirect:
            if (! unity)
            {
                path = Path::stretched;
                startCrossfade (readIndex, 0.0f);
            }
            else if (readIndex >= crossFrom + crossLength)
            {
                path = Path::direct;
            }
            break;
        case Path::direct:
            if (! unity)
            {
                // The input until now went in at 1 and comes out as it is for one fixed delay more;
                // Rubber Band takes over in a crossfade that ends before this block's input is due.
                restartFromRecent();
                path = Path::outOfDirect;
                crossWeight = 1.0f;
                crossTarget = 0.0f;
                crossFrom = inputCount + block - crossLength - std::abs (directShift);
            }
            break;
        case Path::outOfDirect:
            if (readIndex >= crossFrom + crossLength && pendingFill <= 2 * numSamples)
                path = Path::stretched;
            break;
    }
}

void TimeStretcher::restartFromRecent() noexcept
{
    const std::int64_t from = juce::jmax<std::int64_t> (0, inputCount - crossLength - warmLength - std::abs (directShift));

    stretcher->reset();
    resampler.reset();
    stretchRatio = 1.0;
    stretcher->setTimeRatio (stretchRatio);
    fedCount = 0;
    switchHead = switchCount = 0;
    deficit = 0;
    fading = false;

    // Rubber Band's lead-in of silence, then the kept input; they go in with what follows, a
    // budget at a time, rather than all in this block.
    pendingFill = 0;
    prime (true);

    // Its first output belongs a fixed delay after the first kept sample; what is handed out
    // before that is the direct input's alone.
    ring.clear();
    ringRead = 0;
    ringFill = (int) (from + block - readIndex);
    readShift = fadeShift = directShift;
    if (aligning)
        aligner.restartAt (from, directShift, inputCount - crossLength - std::abs (directShift));

    for (auto at = from; at < inputCount;)
    {
        const int n = (int) juce::jmin<std::int64_t> (inputCount - at, maxBlock);
        copyRecent (at, n, scratch.getArrayOfWritePointers());
        for (int c = 0; c < channels; ++c)
        {
            sourcePtrs[(size_t) c] = scratch.getReadPointer (c);
            pendingPtrs[(size_t) c] = pending.getWritePointer (c, pendingFill);
        }
        if (aligning)
            aligner.pushInput (sourcePtrs.data(), channels, n, 1.0f);
        pendingFill += resampler.process (sourcePtrs.data(), n, pendingPtrs.data(), pending.getNumSamples() - pendingFill, 1.0);
        at += n;
    }
}

void TimeStretcher::copyRecent (std::int64_t firstInput, int numSamples, float* const* destinations) const noexcept
{
    // Input from before the reset is silence; it was cleared then and not written since.
    auto pos = (int) (firstInput % recentSize);
    if (pos < 0)
        pos += recentSize;
    inRuns (pos, recentSize, numSamples, [&] (int from, int i, int run) {
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::copy (destinations[c] + i, recent.getReadPointer (c, from), run);
    });
}

double TimeStretcher::disagreement (const float* const* outputs, int numSamples, int offset) const noexcept
{
    // The energy of the difference from the input laid out in recentCopy from `offset` on,
    // against the input's (a whisper added to both, so that silence agrees with silence).
    double difference = 1.0e-12 * numSamples, level = 1.0e-10 * numSamples;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = recentCopy.getReadPointer (c, offset);
        for (int i = 0; i < numSamples; ++i)
        {
            const double d = outputs[c][i] - x[i];
            difference += d * d;
            level += (double) x[i] * x[i];
        }
    }
    return difference / level;
}

void TimeStretcher::measureAgreement (const float* const* outputs, std::int64_t firstOutput, int numSamples) noexcept
{
    // At 1 Rubber Band gives back its input; after other factors it may stand a few samples off
    // the input's exact delay (where the aligner left the read, or where the ratio's steps left
    // Rubber Band). The input is taken over read as far off, where the two differ by no more
    // than 20 dB under the level: a crossfade between two reads that far apart moves the
    // level by hundredths of a decibel. Where the agreed offset no longer holds, each offset
    // within the aligner's reach is tried, a tenth of a second apart.
    constexpr double agreeing = 0.01;
    const int reach = aligner.maxShift();
    if (agreeRun == 0 && (unityRun < settleLength / 2 || (searchWait -= numSamples) > 0))
        return;
    copyRecent (firstOutput - block - reach, numSamples + 2 * reach, recentCopy.getArrayOfWritePointers());
    if (agreeRun > 0 && disagreement (outputs, numSamples, reach + agreedShift) <= agreeing)
    {
        agreeRun += numSamples;
        return;
    }
    agreeRun = 0;
    searchWait = crossLength * 10;
    double best = agreeing;
    for (int shift = -reach; shift <= reach; ++shift)
        if (const double d = disagreement (outputs, numSamples, reach + shift); d <= best)
        {
            best = d;
            agreedShift = shift;
            agreeRun = numSamples;
        }
}

void TimeStretcher::mixDirect (float* const* outputs, std::int64_t firstOutput, int numSamples) noexcept
{
    if (crossWeight == 0.0f && crossTarget == 0.0f)
        return;
    if (crossWeight >= 1.0f && crossTarget >= 1.0f)
    {
        copyRecent (firstOutput - block + directShift, numSamples, outputs);
        return;
    }
    float* const* direct = recentCopy.getArrayOfWritePointers();
    copyRecent (firstOutput - block + directShift, numSamples, direct);
    for (int i = 0; i < numSamples; ++i)
    {
        const float w = directWeight (firstOutput + i);
        for (int c = 0; c < channels; ++c)
            outputs[c][i] += w * (direct[c][i] - outputs[c][i]);
    }
}

int TimeStretcher::ringPosition (std::int64_t index) const noexcept
{
    // Every index read lies within the ring's length of the read position (what is kept behind
    // it, what waits ahead), so one wrap either way finds it: no division in the sample loops.
    auto pos = ringRead + (int) (index - readIndex);
    if (pos >= ringSize)
        pos -= ringSize;
    else if (pos < 0)
        pos += ringSize;
    return pos;
}

void TimeStretcher::copyFromRing (std::int64_t index, float* const* outputs, int offset, int numSamples) const noexcept
{
    inRuns (ringPosition (index), ringSize, numSamples, [&] (int pos, int i, int run) {
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::copy (outputs[c] + offset + i, ring.getReadPointer (c, pos), run);
    });
}

float TimeStretcher::ringSample (int channel, std::int64_t index) const noexcept
{
    return ring.getSample (channel, ringPosition (index));
}

namespace
{
// Below this share of the loudest channel's level a channel is not heard beside it, and its
// own level need not be kept.
constexpr double quietShare = 0.01;
// A loss of level this small (a twentieth of a decibel) is not heard.
constexpr double inaudibleDip = 0.012;
// The most the fade may raise its middle to keep the level of reads that cancel.
constexpr double mostBoost = 2.0;
} // namespace

void TimeStretcher::placeFade (std::int64_t firstStart, std::int64_t lastStart, int target, int room) noexcept
{
    // Moving the read skips a stretch of what would have sounded, or repeats one. The level
    // over any window across the move changes by what enters at the window's end (a stretch of
    // the move's length, wherever the window ends) less what the fade skipped: so where the
    // fade skips the quietest stretch at hand, or repeats the loudest, no window loses level.
    // A tone whose cycle is longer than the move has such stretches within each cycle. Offsets
    // from the aligner's to matchReach short of it and starts from firstStart to lastStart are
    // weighed; of equal loss, the offset nearest the aligner's is taken.
    // A move goes no further than the aligner asks, only less far: further, it would add its
    // reach to how far the shifter's smear of the attack comes early or late.
    const int lowest = juce::jmax (-aligner.maxShift(), target < readShift ? target : juce::jmax (readShift, target - matchReach));
    const int highest = juce::jmin (room, target > readShift ? target : juce::jmin (readShift, target + matchReach));
    fadeStart = lastStart;
    fadeShift = juce::jlimit (lowest, juce::jmax (lowest, highest), target);
    const int shiftFrom = juce::jmin (readShift, lowest), shiftTo = juce::jmax (readShift, highest);
    // The stretch looked at: from a little before the first start to the end of the last fade
    // at either offset, clear of the attack ahead.
    const auto from = firstStart - matchWindow + shiftFrom;
    const auto newest = readIndex + ringFill;
    lastStart = juce::jmin (lastStart, newest - fadeLength - shiftTo);
    const auto to = lastStart + fadeLength + shiftTo;
    const int length = (int) (to - from);
    if (lowest > highest || lastStart < firstStart || length + 1 > (int) levelSums.size() / channels)
        return;

    // Per channel, running sums of the level (energy[q] over the first q samples) and of the
    // level weighted by the fade's rise, as each start would weigh it.
    if (tableFade != fadeLength)
    {
        tableFade = fadeLength;
        const double theta = juce::MathConstants<double>::pi / fadeLength;
        for (size_t q = 0; q < cosTable.size(); ++q)
            cosTable[q] = std::cos (theta * (double) q), sinTable[q] = std::sin (theta * (double) q);
    }
    const double halfCos = std::cos (0.5 * juce::MathConstants<double>::pi / fadeLength);
    const double halfSin = std::sin (0.5 * juce::MathConstants<double>::pi / fadeLength);
    double loudest = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double* energy = levelSums.data() + (size_t) c * (size_t) (length + 1);
        double* rising = riseSums.data() + (size_t) c * (size_t) (length + 1);
        double e = 0.0, ec = 0.0, es = 0.0;
        energy[0] = 0.0;
        for (int q = 0; q < length; ++q)
        {
            const double y = juce::square ((double) ringSample (c, from + q));
            e += y, ec += cosTable[(size_t) q] * y, es += sinTable[(size_t) q] * y;
            energy[q + 1] = e;
            cosSums[(size_t) q + 1] = ec;
            sinSums[(size_t) q + 1] = es;
        }
        // rising[u]: the sum over the fade of w(t) times the level at u + t, w(t) being
        // 1/2 - 1/2 cos (theta (t + 1/2)).
        for (int u = 0; u + fadeLength <= length; ++u)
        {
            // cos (theta (q - u + 1/2)) = cos (theta q) cos (theta (1/2 - u)) - sin (theta q) sin (theta (1/2 - u)),
            // and theta (1/2 - u) = theta / 2 - theta u.
            const double cosPart = cosSums[(size_t) (u + fadeLength)] - cosSums[(size_t) u];
            const double sinPart = sinSums[(size_t) (u + fadeLength)] - sinSums[(size_t) u];
            const double cosB = halfCos * cosTable[(size_t) u] + halfSin * sinTable[(size_t) u];
            const double sinB = halfSin * cosTable[(size_t) u] - halfCos * sinTable[(size_t) u];
            rising[u] = 0.5 * (energy[u + fadeLength] - energy[u]) - 0.5 * (cosB * cosPart - sinB * sinPart);
        }
        channelLevel[(size_t) c] = e / length;
        loudest = juce::jmax (loudest, e / length);
    }
    for (auto& level : channelLevel)
        if (level <= 1.0e-12 || level < quietShare * loudest)
            level = 0.0;

    // That measure holds for windows holding the whole fade; a window holding part of it may
    // lose more where the two reads cancel. So the best by the measure, one per stretch of
    // starts and of offsets, are kept, and the best few of those are heard as they would sound.
    const int bucket = juce::jmax (1, fadeLength / 24);
    // Starts a few samples apart differ little in what the fade skips; a coarser look keeps the
    // search short on the audio thread.
    const int startStep = juce::jmax (1, bucket / 2);
    const int shiftBuckets = (highest - lowest) / bucket + 1;
    const int candidates = juce::jmin ((int) placeLoss.size(), ((int) (lastStart - firstStart) / bucket + 1) * shiftBuckets);
    if (((int) (lastStart - firstStart) / bucket + 1) * shiftBuckets > candidates)
        return;
    std::fill (placeLoss.begin(), placeLoss.begin() + candidates, std::numeric_limits<double>::max());
    for (int shift = lowest; shift <= highest; ++shift)
    {
        const int move = shift - readShift;
        // For each channel, the least a stretch of the move's length adds (or the most it
        // takes away, moving back) wherever a window ends.
        for (int c = 0; c < channels; ++c)
        {
            const double* energy = levelSums.data() + (size_t) c * (size_t) (length + 1);
            double least = std::numeric_limits<double>::max();
            for (int q = juce::jmax (0, -move); q + juce::jmax (0, move) <= length; ++q)
                least = juce::jmin (least, energy[q + move] - energy[q]);
            leastEntering[(size_t) c] = least;
        }
        const double distance = 0.01 * std::abs (shift - target) / juce::jmax (1, matchReach);
        for (auto start = firstStart; start <= lastStart; start += startStep)
        {
            double loss = distance;
            for (int c = 0; c < channels; ++c)
            {
                const double level = channelLevel[(size_t) c];
                if (level <= 0.0)
                    continue;
                const double* energy = levelSums.data() + (size_t) c * (size_t) (length + 1);
                const double* rising = riseSums.data() + (size_t) c * (size_t) (length + 1);
                const auto at = (int) (start - from);
                const int end = at + fadeLength;
                const double skipped = (energy[end + shift] - energy[end + readShift]) - (rising[at + shift] - rising[at + readShift]);
                loss = juce::jmax (loss, (skipped - leastEntering[(size_t) c]) / level + distance);
            }
            const auto slot = (size_t) ((int) (start - firstStart) / bucket * shiftBuckets + (shift - lowest) / bucket);
            if (loss < placeLoss[slot])
                placeLoss[slot] = loss, placeStart[slot] = start, placeShift[slot] = shift;
        }
    }
    // Heard: the best by the measure first, then for each stretch of offsets in turn the best of
    // it not yet heard (a smaller move may lose less where the reads cancel).
    double best = -std::numeric_limits<double>::max(), bestLoss = 0.0;
    int bestDistance = 0;
    for (int tried = 0; tried < maxHeard; ++tried)
    {
        const bool anyOffset = tried < maxHeard / 2;
        const int column = tried % shiftBuckets;
        int pick = -1;
        for (int i = anyOffset ? 0 : column; i < candidates; i += anyOffset ? 1 : shiftBuckets)
            if (placeLoss[(size_t) i] < std::numeric_limits<double>::max() && (pick < 0 || placeLoss[(size_t) i] < placeLoss[(size_t) pick]))
                pick = i;
        if (pick < 0)
            continue;
        // Dips too small to hear count alike; of those, the offset nearest the aligner's, so
        // that beats land where it asks wherever the level allows, then the measure decides.
        const double heard = heardDip (placeStart[(size_t) pick], placeShift[(size_t) pick]);
        const double dip = heard < -inaudibleDip ? heard : 0.0;
        const int distance = std::abs (placeShift[(size_t) pick] - target);
        if (dip > best || (dip == best && (distance < bestDistance || (distance == bestDistance && placeLoss[(size_t) pick] < bestLoss))))
            best = dip, bestLoss = placeLoss[(size_t) pick], bestDistance = distance, fadeStart = placeStart[(size_t) pick],
            fadeShift = placeShift[(size_t) pick];
        placeLoss[(size_t) pick] = std::numeric_limits<double>::max();
    }
}

float TimeStretcher::boostFor (int channel, std::int64_t start, int from, int to) const noexcept
{
    // Crossfaded as they are, two reads of a tone out of phase cancel in part. The fade's
    // middle is raised (by a bump that is 0 at both ends) just so far that the channel's
    // energy over the fade is that of its two reads weighted by the fade: no dip over the
    // whole fade, whatever the tone, and no swell where they agree.
    const int length = (int) juce::jmin<std::int64_t> (fadeLength, readIndex + ringFill - start - juce::jmax (from, to));
    double kept = 0.0, s0 = 0.0, s1 = 0.0, s2 = 0.0;
    for (int t = 0; t < length; ++t)
    {
        const auto x = start + t;
        const double w = fadeWeight (t), bump = fadeBump (t);
        const double a = ringSample (channel, x + from), b = ringSample (channel, x + to);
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
    return (float) juce::jlimit (-0.5, mostBoost, k);
}

void TimeStretcher::measureFade() noexcept
{
    for (int c = 0; c < channels; ++c)
        fadeBoost[(size_t) c] = boostFor (c, fadeStart, readShift, fadeShift);
}

double TimeStretcher::heardDip (std::int64_t start, int shift) noexcept
{
    // The fade as it would sound, against each of its two reads alone: the deepest that the
    // level over a listening window across it falls below both, as a share of the lower.
    double deepest = 0.0;
    const int reach = listenWindows[std::size (listenWindows) - 1];
    const int span = 2 * reach + fadeLength;
    const auto first = start - reach;
    if (first + juce::jmin (readShift, shift) < readIndex - keptBehind || first + span + juce::jmax (readShift, shift) > readIndex + ringFill
        || span + 1 > (int) heardSums.size() / 3)
        return 0.0;
    for (int c = 0; c < channels; ++c)
    {
        if (channelLevel[(size_t) c] <= 0.0)
            continue;   // silent, or not heard beside the other channel
        const float boost = boostFor (c, start, readShift, shift);
        double* ya = heardSums.data();
        double* yb = ya + span + 1;
        double* yy = yb + span + 1;
        ya[0] = yb[0] = yy[0] = 0.0;
        for (int i = 0; i < span; ++i)
        {
            const auto x = first + i;
            const double a = ringSample (c, x + readShift), b = ringSample (c, x + shift);
            const auto t = (int) (x - start);
            double y = t < 0 ? a : b;
            if (t >= 0 && t < fadeLength)
            {
                const double w = fadeWeight (t);
                y = (1.0 + boost * fadeBump (t)) * ((1.0 - w) * a + w * b);
            }
            ya[i + 1] = ya[i] + a * a, yb[i + 1] = yb[i] + b * b, yy[i + 1] = yy[i] + y * y;
        }
        for (const int window : listenWindows)
            for (int e = juce::jmax (window, reach + 1); e <= juce::jmin (span, reach + fadeLength + window - 1); ++e)
            {
                const double heard = yy[e] - yy[e - window];
                const double alone = juce::jmin (ya[e] - ya[e - window], yb[e] - yb[e - window]);
                if (alone > 1.0e-12 * window)
                    deepest = juce::jmin (deepest, heard / alone - 1.0);
            }
    }
    return deepest;
}

std::int64_t TimeStretcher::fadeOpensAt (const TransientAligner::Change& change) const noexcept
{
    // A fade that ends where the change must be made may start up to fadeRoom before that end,
    // not before the attack ahead of it has sounded.
    return juce::jmin (change.fadeFrom, juce::jmax (change.notBefore, change.fadeFrom - fadeRoom));
}

void TimeStretcher::takeChange (const TransientAligner::Change& change, std::int64_t at, int room) noexcept
{
    // One measured too late for its attack still moves the read, from now on.
    aligner.popChange();
    fadeLength = change.fadeLength;
    const int target = juce::jmin (change.shift, room);
    const auto latest = juce::jmax (at, change.fadeFrom);
    // Moving ahead, the fade ends where it must: ended earlier, the new read would bring the
    // shifter's smear in front of the attack that much earlier, at full level.
    placeFade (target > readShift ? latest : at, latest, target, room);
    fading = fadeShift != readShift;
    if (fading)
        measureFade();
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
            int run = left;
            if (TransientAligner::Change change; aligner.nextChange (change))
            {
                const auto opens = fadeOpensAt (change);
                if (opens <= at)
                {
                    takeChange (change, at, room);
                    continue;
                }
                run = (int) juce::jmin<std::int64_t> (left, opens - at);
            }
            copyFromRing (at + readShift, outputs, done, run);
            done += run;
            continue;
        }

        if (at < fadeStart)
        {
            const int run = (int) juce::jmin<std::int64_t> (left, fadeStart - at);
            copyFromRing (at + readShift, outputs, done, run);
            done += run;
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
