#include "audio/TimeStretcher.h"

#include "tests/audio/DeckTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
struct EngineCase
{
    TimeStretcher::Engine engine;
    const char* name;
    bool realTimeSafe;   // R2 reconfigures (allocating) when its time ratio moves
};

const EngineCase engines[] = { { TimeStretcher::Engine::faster, "R2", false },
                               { TimeStretcher::Engine::finerShort, "R3 short", true } };

constexpr double rate = 48000.0;

std::vector<float> tone (double frequency, int samples)
{
    std::vector<float> x ((size_t) samples);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / rate);
    return x;
}

// Runs a mono signal (copied to both channels) through the stretcher in 256-sample blocks,
// the factor for each block from factorAt. With a real-time safe engine, reset,
// transposition and processing must neither allocate nor free.
std::vector<float> runThrough (TimeStretcher& s, const EngineCase& e, const std::vector<float>& input,
                               const std::function<float (int)>& factorAt)
{
    constexpr int block = 256;
    std::vector<float> out (input.size()), outRight (input.size());
    AllocationCounter counter;
    s.reset();
    for (size_t i = 0; i + (size_t) block <= input.size(); i += (size_t) block)
    {
        s.setTransposeFactor (factorAt ((int) (i / block)), 8000.0f / (float) rate);
        const float* in[2] = { input.data() + i, input.data() + i };
        float* o[2] = { out.data() + i, outRight.data() + i };
        s.process (in, block, o, block);
    }
    if (e.realTimeSafe)
    {
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.deallocations(), 0);
    }
    return out;
}
} // namespace

TEST (TimeStretcher, DelaysByExactlyItsBlockLength)
{
    // Tone bursts every half second: the energy centre of each must come out one block
    // later. Unshifted the delay is exact; shifted, Rubber Band places a burst within a
    // couple of milliseconds, and that error must not grow over time.
    const int burst = 960, spacing = 24000;
    std::vector<float> input (10 * (int) rate, 0.0f);
    for (int i = spacing; i + spacing < (int) input.size(); i += spacing)
        for (int k = 0; k < burst; ++k)
            input[(size_t) (i + k)] = 0.8f * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / burst))
                                    * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * k / rate);

    for (const auto& e : engines)
    {
        TimeStretcher s;
        s.setEngine (e.engine);
        s.configure (2, 3840, 960, rate, 256);
        EXPECT_EQ (s.blockSamples(), 3840);
        EXPECT_EQ (s.inputLatency() + s.outputLatency(), 3840);

        for (float factor : { 0.85f, 0.97f, 1.0f, 1.15f, 1.3f })
        {
            SCOPED_TRACE (juce::String (e.name) + " at " + juce::String (factor));
            const auto out = runThrough (s, e, input, [=] (int) { return factor; });
            const double tolerance = factor == 1.0f ? 2.0 : 0.002 * rate;
            for (int i = 2 * spacing; i + spacing < (int) input.size(); i += spacing)
            {
                double energy = 0.0, moment = 0.0;
                for (int j = i + 3840 - spacing / 3; j < i + 3840 + spacing / 3; ++j)
                {
                    const double p = (double) out[(size_t) j] * out[(size_t) j];
                    energy += p;
                    moment += p * j;
                }
                EXPECT_NEAR (moment / energy, i + 3840 + burst / 2.0, tolerance) << "burst at " << i;
            }
        }
    }
}

TEST (TimeStretcher, TransposesWithoutChangingLength)
{
    TimeStretcher s;   // the engine the decks use
    const EngineCase& e = engines[1];
    s.configure (2, 3840, 960, rate, 256);
    const auto input = tone (440.0, 3 * (int) rate);

    const auto out = runThrough (s, e, input, [] (int) { return 1.5f; });
    EXPECT_NEAR (decktest::measureFrequency (out, rate, 48000, 96000), 660.0, 6.6);

    const auto again = runThrough (s, e, input, [] (int) { return 0.75f; });
    EXPECT_NEAR (decktest::measureFrequency (again, rate, 48000, 96000), 330.0, 3.3);
}

TEST (TimeStretcher, FollowsAMovingTranspositionWithoutAllocating)
{
    // A pitch fader swept with key lock on: the factor changes every block for two
    // seconds, then holds. The tone must arrive at the final pitch.
    const auto input = tone (440.0, 4 * (int) rate);
    const int sweep = 2 * (int) rate / 256;
    for (const auto& e : engines)
    {
        SCOPED_TRACE (e.name);
        TimeStretcher s;
        s.setEngine (e.engine);
        s.configure (2, 3840, 960, rate, 256);
        const auto out = runThrough (s, e, input, [=] (int b) { return b < sweep ? 0.8f + 0.5f * (float) b / (float) sweep : 1.3f; });
        EXPECT_NEAR (decktest::measureFrequency (out, rate, 3 * 48000, 4 * 48000), 572.0, 5.7);
    }
}
TEST (TimeStretcher, ExtremeTranspositionsKeepSounding)
{
    // From two octaves down to far past an octave up (key lock at a quarter speed): the
    // tone must keep coming, never a gap, let alone silence.
    const auto input = tone (440.0, 4 * (int) rate);
    const EngineCase& e = engines[1];
    for (float factor : { 0.25f, 0.5f, 2.0f, 4.0f })
    {
        SCOPED_TRACE (factor);
        TimeStretcher s;
        s.configure (2, 3840, 960, rate, 256);
        const auto out = runThrough (s, e, input, [=] (int) { return factor; });
        int run = 0, longest = 0;
        for (size_t i = 3840 + 256; i < out.size(); ++i)
        {
            run = out[i] == 0.0f ? run + 1 : 0;
            longest = std::max (longest, run);
        }
        EXPECT_LT (longest, 8);
    }
}

TEST (TimeStretcher, AttacksComeOutOneBlockAfterTheyWentIn)
{
    // Hits at a spacing that walks them through Rubber Band's hops, each of which it lays down
    // at a different place in its frame, up to 4.4 ms off at a factor of 1.5: every hit must
    // still come out within 2 ms of one block after it went in. Drum-like hits (a tone struck
    // hard and dying away), over a low pad and bare, and clicks, whose low end Rubber Band
    // smears more than their top; and hits with a faint hiss 25 or 10 ms before them (a hat
    // ahead of the beat), which must not keep the hit from being put in place. Those only from
    // 0.8 to 4/3: beyond, Rubber Band spreads a hit 10 ms after the hiss up to 5 ms into it,
    // more than the read moves.
    struct Hit
    {
        const char* name;
        double hz;       // 0: a click
        double padLevel;
        double within;   // seconds
        bool faintBefore = false;
    };
    const Hit hits[] = { { "tone hit over a pad", 2500.0, 0.1, 0.002 }, { "bare tone hit", 1200.0, 0.0, 0.002 },
                         { "click", 0.0, 0.0, 0.0022 }, { "tone hit after a faint one", 2500.0, 0.1, 0.002, true } };
    const int spacing = 24007;
    // Where the level, averaged over the last millisecond, first reaches half way from the
    // floor before the hit to its peak.
    const auto heardAt = [] (const std::vector<float>& x, int from, int to)
    {
        std::vector<double> level;
        for (int j = from; j < to; ++j)
        {
            double sum = 0.0;
            for (int k = j - 48; k < j; ++k)
                sum += std::abs (x[(size_t) k]);
            level.push_back (sum / 48.0);
        }
        const auto peak = (size_t) (std::max_element (level.begin(), level.end()) - level.begin());
        const double floor = *std::min_element (level.begin(), level.begin() + (long) peak + 1);
        auto k = peak;
        while (k > 0 && level[k - 1] >= 0.5 * (floor + level[peak]))
            --k;
        return from + (double) k;
    };
    for (const auto& hit : hits)
    {
        std::vector<float> input (12 * (int) rate, 0.0f);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = (float) (hit.padLevel * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * (double) i / rate));
        const auto toneHit = [&] (int at, double level)
        {
            for (int k = 0; k < 1200; ++k)
            {
                const double t = k / rate;
                input[(size_t) (at + k)] += (float) (level * std::min (1.0, t / 0.001) * std::exp (-t / 0.012)
                                                     * std::sin (2.0 * juce::MathConstants<double>::pi * hit.hz * t));
            }
        };
        juce::Random noise (7);
        for (int i = spacing, n = 0; i + spacing < (int) input.size(); i += spacing, ++n)
        {
            if (hit.faintBefore)
                for (int k = 0, at = i - (n % 2 == 0 ? 1200 : 480); k < 480; ++k)
                    input[(size_t) (at + k)] += 0.06f * std::exp (-(float) k / 240.0f) * (2.0f * noise.nextFloat() - 1.0f);
            if (hit.hz > 0.0)
                toneHit (i, 0.8);
            else
                for (int k = 0; k < 240; ++k)
                    input[(size_t) (i + k)] += 0.9f * std::exp (-4.0f * (float) k / 240.0f);
        }
        for (const float factor : { 2.0f / 3.0f, 0.8f, 0.9f, 1.0f, 1.25f, 4.0f / 3.0f, 172.0f / 126.0f, 1.5f })
        {
            if (hit.faintBefore && (factor < 0.75f || factor > 1.34f))
                continue;
            SCOPED_TRACE (juce::String (hit.name) + " at " + juce::String (factor));
            TimeStretcher s;
            s.configure (2, 3840, 960, rate, 256);
            const auto out = runThrough (s, engines[1], input, [=] (int) { return factor; });
            double worst = 0.0;
            for (int i = spacing; i + spacing < (int) input.size(); i += spacing)
            {
                const double in = heardAt (input, i - 480, i + 1440);
                const double outAt = heardAt (out, i + 3840 - 480, i + 3840 + 1440);
                worst = std::max (worst, std::abs (outAt - 3840.0 - in));
            }
            EXPECT_LE (worst, hit.within * rate);
        }
    }
}

TEST (TimeStretcher, AStepOfTheFactorLeavesTheHitsAfterItInTheirPlace)
{
    // A tempo fader moved at once under key lock: the hits after the step must come out with
    // the same delay as those before it, else one deck's beats slide off the other's. Rubber
    // Band takes a new ratio at the frame it analyses next, which holds audio resampled at the
    // old factor.
    const int spacing = 24007;
    std::vector<float> input (16 * (int) rate, 0.0f);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) (0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * (double) i / rate));
    for (int i = spacing; i + spacing < (int) input.size(); i += spacing)
        for (int k = 0; k < 1200; ++k)
        {
            const double t = k / rate;
            input[(size_t) (i + k)] += (float) (0.8 * std::min (1.0, t / 0.001) * std::exp (-t / 0.012)
                                                * std::sin (2.0 * juce::MathConstants<double>::pi * 2500.0 * t));
        }
    const auto heardAt = [] (const std::vector<float>& x, int from, int to)
    {
        std::vector<double> level;
        for (int j = from; j < to; ++j)
        {
            double sum = 0.0;
            for (int k = j - 48; k < j; ++k)
                sum += std::abs (x[(size_t) k]);
            level.push_back (sum / 48.0);
        }
        const auto peak = (size_t) (std::max_element (level.begin(), level.end()) - level.begin());
        const double floor = *std::min_element (level.begin(), level.begin() + (long) peak + 1);
        auto k = peak;
        while (k > 0 && level[k - 1] >= 0.5 * (floor + level[peak]))
            --k;
        return from + (double) k;
    };
    struct Step
    {
        float from, to;
    };
    // Near 1, where hits are left where Rubber Band puts them and the step alone could move them.
    for (const auto step : { Step { 1.0f / 1.092f, 1.0f / 1.05f }, Step { 1.0f / 1.05f, 1.0f / 1.092f },
                             Step { 1.0f, 1.0f / 1.04f }, Step { 1.0f / 1.04f, 1.0f } })
    {
        SCOPED_TRACE (juce::String (step.from) + " to " + juce::String (step.to));
        // Where the hits after the step come out, against a run at the new factor all along.
        const auto meanLagAfterTheStep = [&] (float first)
        {
            TimeStretcher s;
            s.configure (2, 3840, 960, rate, 256);
            const int stepBlock = (int) (8.1 * rate / 256);
            const auto out = runThrough (s, engines[1], input, [=] (int b) { return b < stepBlock ? first : step.to; });
            double sum = 0.0;
            int counted = 0;
            for (int i = (9 * (int) rate / spacing + 1) * spacing; i + spacing < (int) input.size(); i += spacing, ++counted)
                sum += heardAt (out, i + 3840 - 480, i + 3840 + 1440) - 3840.0 - heardAt (input, i - 480, i + 1440);
            EXPECT_GE (counted, 10);
            return sum / std::max (1, counted);
        };
        const double moved = meanLagAfterTheStep (step.from) - meanLagAfterTheStep (step.to);
        EXPECT_LT (std::abs (moved), 0.00025 * rate) << "samples the hits moved";
    }
}
