#include "audio/TimeStretcher.h"

#include "tests/audio/DeckTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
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

// Where the level, averaged over the last millisecond (at 48 kHz), first reaches half way from
// the floor before the hit to its peak.
double heardAt (const std::vector<float>& x, int from, int to)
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
}
// The largest step from one sample to the next, from `from` on: a click is a step many times
// the signal's own.
double largestStep (const std::vector<float>& x, int from)
{
    double worst = 0.0;
    for (size_t i = (size_t) std::max (from, 1); i < x.size(); ++i)
        worst = std::max (worst, (double) std::abs (x[i] - x[i - 1]));
    return worst;
}

// The level in dB over the window ending at each sample.
std::vector<double> levels (const std::vector<float>& x, int window)
{
    std::vector<double> level;
    double sum = 0.0;
    for (size_t k = 0; k < x.size(); ++k)
    {
        sum += (double) x[k] * x[k];
        if (k >= (size_t) window)
            sum -= (double) x[k - (size_t) window] * x[k - (size_t) window];
        level.push_back (10.0 * std::log10 (std::max (sum, 0.0) / window + 1.0e-12));
    }
    return level;
}

// The deepest the level of `heard` falls, between `from` and `to`, below the lowest of the same
// window of every reference read up to `reach` samples either way (a stretcher's own output
// swells and dips), where that is loud enough to be heard.
double deepestDip (const std::vector<float>& heard, std::initializer_list<const std::vector<float>*> references, int window,
                   int from, int to, int reach)
{
    const auto level = levels (heard, window);
    std::vector<std::vector<double>> without;
    for (const auto* r : references)
        without.push_back (levels (*r, window));
    // 50 dB under the loudest, a level is not heard beside it (a stretcher's smear of a hit's
    // tail into silence comes and goes down there).
    const double quietest = *std::max_element (level.begin(), level.end()) - 50.0;
    double deepest = 0.0;
    int compared = 0;
    for (int i = from; i + reach < to; i += window / 4)
    {
        double lowest = 1.0e9;
        for (const auto& w : without)
            lowest = std::min (lowest, *std::min_element (w.begin() + i - reach, w.begin() + i + reach + 1));
        if (lowest > quietest)
        {
            deepest = std::min (deepest, level[(size_t) i] - lowest);
            ++compared;
        }
    }
    EXPECT_GE (compared, 10) << "windows loud enough to compare";
    return deepest;
}

// A kick every half second and a hat every quarter, over `length` samples.
std::vector<float> drumLoop (int length)
{
    juce::Random noise (11);
    std::vector<float> drums ((size_t) length, 0.0f);
    const int beat = (int) (0.5 * rate);
    for (int at = beat / 2; at + beat < length; at += beat / 2)
    {
        const bool onBeat = (at / (beat / 2)) % 2 == 1;
        for (int k = 0; k < 4800; ++k)
        {
            const double t = k / rate;
            const double kick = onBeat ? 0.6 * std::exp (-t / 0.08)
                                             * std::sin (2.0 * juce::MathConstants<double>::pi * (50.0 + 80.0 * std::exp (-t / 0.02)) * t)
                                       : 0.0;
            const double hat = 0.25 * std::exp (-t / 0.01) * (2.0 * noise.nextDouble() - 1.0);
            drums[(size_t) (at + k)] += (float) (std::min (1.0, t / 0.0005) * (kick + hat));
        }
    }
    return drums;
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

TEST (TimeStretcher, PuttingHitsInPlaceIsNotHeardInWhatSoundsAcrossThem)
{
    // The read moves by up to 3.5 ms just before each hit. On the left a tone that sounds on
    // across the hits (a sine, a chord), on the right a drum loop whose hits make the read
    // move. Against the same stretcher without the alignment, neither may lose level in any
    // window around a move (Rubber Band's own output swells and dips, so each window is held
    // against the same window read up to 3.5 ms either way), and neither may step from sample
    // to sample much further than it does there or in the input: a click is a step many times
    // the signal's own, while a tone whose phase glides through the fade steepens by a quarter.
    constexpr int length = 10 * (int) rate;
    const auto drums = drumLoop (length);
    // Each tone, as it comes out transposed, repeats within its window, so that its level there
    // holds still on its own. A chord's period is longer than the read may stray from where
    // the aligner puts it (the beat must stay within 2 ms), so a move skips or repeats part of
    // it, which one period's level feels unless the move is placed where that costs nothing.
    struct Tone
    {
        const char* name;
        std::vector<double> hz;
        int window;
    };
    const Tone tones[] = { { "sine", { 400.0 }, 240 }, { "chord", { 200.0, 300.0, 400.0, 500.0 }, 480 } };
    const int from = 3840 + (int) rate, reach = (int) (0.0035 * rate);
    for (const auto& tone : tones)
        for (const float factor : { 0.75f, 4.0f / 3.0f, 0.68f })
        {
            SCOPED_TRACE (juce::String (tone.name) + " at " + juce::String (factor));
            std::vector<float> left ((size_t) length);
            for (size_t i = 0; i < left.size(); ++i)
            {
                double v = 0.0;
                for (const double hz : tone.hz)
                    v += std::sin (2.0 * juce::MathConstants<double>::pi * hz / factor * (double) i / rate);
                left[i] = (float) (0.4 * v / (double) tone.hz.size());
            }
            struct Heard
            {
                std::vector<float> left, right;
            };
            const auto stretch = [&] (bool aligning)
            {
                TimeStretcher s;
                s.setAligning (aligning);
                s.configure (2, 3840, 960, rate, 256);
                Heard h { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
                for (int i = 0; i + 256 <= length; i += 256)
                {
                    s.setTransposeFactor (factor);
                    const float* in[2] = { left.data() + i, drums.data() + i };
                    float* out[2] = { h.left.data() + i, h.right.data() + i };
                    s.process (in, 256, out, 256);
                }
                return h;
            };
            const auto aligned = stretch (true), plain = stretch (false);
            ASSERT_NE (aligned.right, plain.right) << "the read never moved";
            const double toneLost = deepestDip (aligned.left, { &plain.left }, tone.window, from, length - 256, reach);
            const double drumsLost = deepestDip (aligned.right, { &plain.right }, 240, from, length - 256, reach);
            std::cout << tone.name << " at " << factor << ": " << tone.name << " " << toneLost << " dB, drum loop " << drumsLost << " dB\n";
            EXPECT_GT (toneLost, -0.5) << "dB the tone lost";
            EXPECT_GT (drumsLost, -0.5) << "dB the drum loop lost";
            EXPECT_LE (largestStep (aligned.left, from), 1.5 * std::max (largestStep (plain.left, from), largestStep (left, 1)))
                << "the tone";
            EXPECT_LE (largestStep (aligned.right, from), 1.5 * std::max (largestStep (plain.right, from), largestStep (drums, 1)))
                << "the drums";
        }
}

TEST (TimeStretcher, AtAFactorOfOneTheInputIsHandedOutAsItIsAndNeitherWayIsHeard)
{
    // A key-locked deck at its own tempo needs no stretching: once the factor has held at 1 a
    // while the input itself comes out a block later and Rubber Band rests. Into it and out of
    // it the chord keeps its level and nothing steps from one sample to the next beyond what
    // the stretcher that never rests or the signals themselves do; every hat comes out where
    // the input had it. (That the hits after a step away from 1 land where Rubber Band running
    // all along puts them is AStepOfTheFactorLeavesTheHitsAfterItInTheirPlace's.) A pass
    // through 1 shorter than half a second changes nothing.
    constexpr int block = 256, length = 12 * (int) rate;
    const auto drums = drumLoop (length);
    std::vector<float> chord ((size_t) length);
    for (size_t i = 0; i < chord.size(); ++i)
    {
        double v = 0.0;
        for (const double hz : { 200.0, 300.0, 400.0, 500.0 })
            v += std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);
        chord[i] = (float) (0.1 * v);
    }
    // Seconds from which each factor holds.
    const std::pair<double, float> plan[] = { { 0.0, 1.0f / 1.06f }, { 1.0, 1.0f }, { 3.0, 1.25f }, { 4.5, 1.0f },
                                              { 6.5, 1.0f / 1.04f }, { 8.0, 1.0f }, { 8.2, 1.0f / 1.04f }, { 9.5, 1.0f },
                                              { 11.0, 0.8f } };
    const auto factorAt = [&] (int b)
    {
        float f = plan[0].second;
        for (const auto& [from, factor] : plan)
            if (b * block >= (int) (from * rate))
                f = factor;
        return f;
    };
    struct Heard
    {
        std::vector<float> chord, drums;
        std::vector<bool> direct;   // per block
    };
    const auto stretch = [&] (bool passThrough)
    {
        TimeStretcher s;
        s.setPassThroughAtUnity (passThrough);
        s.configure (2, 3840, 960, rate, block);
        Heard h { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length), {} };
        h.direct.reserve ((size_t) (length / block + 1));
        AllocationCounter counter;
        for (int i = 0, b = 0; i + block <= length; i += block, ++b)
        {
            s.setTransposeFactor (factorAt (b));
            const float* in[2] = { chord.data() + i, drums.data() + i };
            float* out[2] = { h.chord.data() + i, h.drums.data() + i };
            s.process (in, block, out, block);
            h.direct.push_back (s.isPassingThrough());
        }
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.deallocations(), 0);
        return h;
    };
    const auto heard = stretch (true), reference = stretch (false);

    // Passing through where the factor has held at 1 for a second (half a second, then until
    // Rubber Band's output agrees with its input), and only where it has held for half a second.
    const auto blockAt = [&] (double seconds) { return (size_t) (seconds * rate / block); };
    for (const auto& [from, to] : { std::pair { 2.0, 3.0 }, std::pair { 5.5, 6.5 }, std::pair { 10.5, 11.0 } })
        for (auto b = blockAt (from); b < blockAt (to); ++b)
            ASSERT_TRUE (heard.direct[b]) << "block at " << b * block / rate << " s";
    for (const auto& [from, to] : { std::pair { 0.0, 1.45 }, std::pair { 3.0, 4.95 }, std::pair { 6.5, 9.95 }, std::pair { 11.0, 12.0 } })
        for (auto b = blockAt (from) + 1; b < blockAt (to); ++b)
            ASSERT_FALSE (heard.direct[b]) << "block at " << b * block / rate << " s";
    EXPECT_FALSE (std::any_of (reference.direct.begin(), reference.direct.end(), [] (bool d) { return d; }));

    // What comes out while passing through is the input itself, a block later (read as far off
    // as Rubber Band's output stood as the path was taken).
    for (const auto& [from, to] : { std::pair { 2.1, 3.0 }, std::pair { 5.6, 6.5 } })
    {
        const int first = (int) (from * rate) + 3840, last = (int) (to * rate);
        const int most = (int) (0.0035 * rate);
        const auto apart = [&] (int offset)
        {
            float worst = 0.0f;
            for (int o = first; o < last; ++o)
                worst = std::max ({ worst, std::abs (heard.drums[(size_t) o] - drums[(size_t) (o - 3840 + offset)]),
                                    std::abs (heard.chord[(size_t) o] - chord[(size_t) (o - 3840 + offset)]) });
            return worst;
        };
        int offset = -most;
        while (offset < most && apart (offset) != 0.0f)
            ++offset;
        EXPECT_EQ (apart (offset), 0.0f) << "from " << from << " s";
    }

    // Around every change of path, where both paths give the input as it is, the chord (whose
    // level over its period holds still) keeps its level.
    const auto chordLevel = levels (chord, 480), heardChord = levels (heard.chord, 480);
    const int reach = (int) (0.0035 * rate);
    int changes = 0;
    for (size_t b = 1; b < heard.direct.size(); ++b)
    {
        if (heard.direct[b] == heard.direct[b - 1])
            continue;
        ++changes;
        // Into it the crossfade ends as the path is taken; out of it, as the input at the new
        // factor comes out a block later (a little earlier where the read stood off).
        const int end = heard.direct[b] ? (int) b * block : (int) b * block + 3840 - reach;
        const int first = end - 2 * 480, last = end + (heard.direct[b] ? 480 : 0);
        double chordLost = 0.0;
        for (int i = first; i < last; ++i)
            chordLost = std::min (chordLost, heardChord[(size_t) i] - chordLevel[(size_t) (i - 3840)]);
        SCOPED_TRACE ((heard.direct[b] ? "into it at " : "out of it at ") + juce::String (b * block / rate) + " s");
        EXPECT_GT (chordLost, -0.5) << "dB the chord lost";
    }
    EXPECT_EQ (changes, 6);
    const int from = (int) (0.5 * rate);
    EXPECT_LE (largestStep (heard.chord, from), 1.5 * std::max (largestStep (reference.chord, from), largestStep (chord, 1)));
    EXPECT_LE (largestStep (heard.drums, from), 1.5 * std::max (largestStep (reference.drums, from), largestStep (drums, 1)));

    // Every hat where the input had it (a kick's body, which the stretcher smears, can outweigh
    // its attack in this measure, in any stretcher).
    double worst = 0.0;
    for (int at = (int) rate; at + 3840 + (int) rate < length; at += (int) (0.5 * rate))
    {
        const double in = heardAt (drums, at - 480, at + 1440);
        worst = std::max (worst, std::abs (heardAt (heard.drums, at + 3840 - 480, at + 3840 + 1440) - 3840.0 - in));
    }
    EXPECT_LE (worst, 0.002 * rate);
}
