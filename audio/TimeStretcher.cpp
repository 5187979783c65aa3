#include "audio/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace
{
RubberBand::RubberBandStretcher::Options optionsFor (TimeStretcher::Engine engine)
{
    using RB = RubberBand::RubberBandStretcher;
    // Real-time mode on the caller's thread; the pitch follows a ratio that changes every
    // block (sync, fader), which wants the consistent pitch method.
    RB::Options options = RB::OptionProcessRealTime | RB::OptionThreadingNever
                        | RB::OptionPitchHighConsistency | RB::OptionChannelsTogether
                        | RB::OptionFormantShifted;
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

    stretcher = std::make_unique<RubberBand::RubberBandStretcher> ((size_t) juce::jmax (1.0, sampleRate), (size_t) channels,
                                                                   optionsFor (engine), 1.0, (double) transpose);
    stretcher->setMaxProcessSize ((size_t) maxBlock);

    // Room for the fixed delay, one block, and what Rubber Band may hand out at once.
    ringSize = block + 4 * maxBlock + 16384;
    ring.setSize (channels, ringSize, false, true);
    scratch.setSize (channels, juce::jmax (maxBlock, 4096), false, true);
    silence.setSize (channels, maxBlock, false, true);
    inPtrs.assign ((size_t) channels, nullptr);
    outPtrs.assign ((size_t) channels, nullptr);

    reset();
}

void TimeStretcher::feedSilence (int numSamples) noexcept
{
    for (int c = 0; c < channels; ++c)
        inPtrs[(size_t) c] = silence.getReadPointer (c);
    while (numSamples > 0)
    {
        const int n = juce::jmin (numSamples, maxBlock);
        stretcher->process (inPtrs.data(), (size_t) n, false);
        numSamples -= n;
        pullAvailable();
    }
}

void TimeStretcher::reset() noexcept
{
    if (stretcher == nullptr)
        return;

    stretcher->reset();
    stretcher->setPitchScale ((double) transpose);

    ring.clear();
    ringRead = 0;
    ringFill = block;       // the fixed delay, as silence
    deficit = 0;
    dropLeft = 0;
    needsPriming = true;
}

void TimeStretcher::prime() noexcept
{
    // Rubber Band wants a little silence in front so that its first output sample lines up
    // with the first input sample once its start delay has been discarded. Both depend on
    // the transposition, so this waits for the first block after a reset.
    needsPriming = false;
    feedSilence ((int) stretcher->getPreferredStartPad());
    dropLeft = (int) stretcher->getStartDelay();
}

void TimeStretcher::setTransposeFactor (float factor, float /*tonalityLimit*/) noexcept
{
    // Rubber Band's resampler rebuilds (and allocates) its filter tables whenever the
    // ratio changes. Holding the factor to whole cents (half a cent of error at most,
    // far below hearing) keeps those changes to real moves of the fader, not jitter.
    factor = juce::jlimit (0.0625f, 16.0f, factor);
    factor = std::exp2 (std::round (std::log2 (factor) * 1200.0f) / 1200.0f);
    if (factor == transpose)
        return;
    transpose = factor;
    if (stretcher != nullptr)
        stretcher->setPitchScale ((double) factor);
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

        const int toStore = juce::jmin (got - start, ringSize - ringFill);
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
        prime();

    int offset = 0;
    while (offset < inputSamples)
    {
        const int n = juce::jmin (inputSamples - offset, maxBlock);
        for (int c = 0; c < channels; ++c)
            inPtrs[(size_t) c] = inputs[c] + offset;
        stretcher->process (inPtrs.data(), (size_t) n, false);
        offset += n;
        pullAvailable();
    }

    const int fromRing = juce::jmin (outputSamples, ringFill);
    for (int i = 0; i < fromRing;)
    {
        const int run = juce::jmin (fromRing - i, ringSize - ringRead);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::copy (outputs[c] + i, ring.getReadPointer (c, ringRead), run);
        i += run;
        ringRead = (ringRead + run) % ringSize;
    }
    ringFill -= fromRing;

    if (fromRing < outputSamples)
    {
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::clear (outputs[c] + fromRing, outputSamples - fromRing);
        deficit += outputSamples - fromRing;
    }
}
