#include "audio/TimeStretcher.h"

#include "tests/audio/DeckTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct EngineCase
{
    TimeStretcher::Engine engine;
    const char* name;
};

const EngineCase engines[] = { { TimeStretcher::Engine::faster, "R2" }, { TimeStretcher::Engine::finerShort, "R3 short" } };

// Runs a mono signal (copied to both channels) through the stretcher in blocks.
// Reset, transposition and processing are counted: none of them may allocate or free.
std::vector<float> runThrough (TimeStretcher& s, const std::vector<float>& input, int block, float factor)
{
    std::vector<float> out (input.size()), outRight (input.size());
    AllocationCounter counter;
    s.reset();
    s.setTransposeFactor (factor, 8000.0f / 48000.0f);
    for (size_t i = 0; i + (size_t) block <= input.size(); i += (size_t) block)
    {
        const float* in[2] = { input.data() + i, input.data() + i };
        float* o[2] = { out.data() + i, outRight.data() + i };
        s.process (in, block, o, block);
    }
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
    return out;
}
} // namespace

TEST (TimeStretcher, DelaysByExactlyItsBlockLength)
{
    for (const auto& e : engines)
    {
        SCOPED_TRACE (e.name);
        TimeStretcher s;
        s.setEngine (e.engine);
        s.configure (2, 3840, 960, 48000.0, 256);
        EXPECT_EQ (s.blockSamples(), 3840);
        EXPECT_EQ (s.inputLatency() + s.outputLatency(), 3840);

        // A tone that starts at a known sample: its onset must come out 3840 samples later.
        const int onset = 10000;
        std::vector<float> input (48000, 0.0f);
        for (int i = onset; i < (int) input.size(); ++i)
            input[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (i - onset) / 48000.0);
        const auto out = runThrough (s, input, 256, 1.0f);

        int firstLoud = -1;
        for (int i = 0; i < (int) out.size() && firstLoud < 0; ++i)
            if (std::abs (out[(size_t) i]) > 0.25f)
                firstLoud = i;
        EXPECT_NEAR (firstLoud, onset + 3840, 64);
    }
}

TEST (TimeStretcher, TransposesWithoutChangingLength)
{
    {
        TimeStretcher s;   // the engine the decks use
        s.configure (2, 3840, 960, 48000.0, 256);
        std::vector<float> input (3 * 48000);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) i / 48000.0);

        const auto out = runThrough (s, input, 256, 1.5f);
        EXPECT_NEAR (decktest::measureFrequency (out, 48000.0, 48000, 96000), 660.0, 6.6);

        const auto again = runThrough (s, input, 256, 0.75f);
        EXPECT_NEAR (decktest::measureFrequency (again, 48000.0, 48000, 96000), 330.0, 3.3);
    }
}
