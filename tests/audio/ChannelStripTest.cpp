#include "audio/ChannelStrip.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
constexpr int irLength = 16384;

/** The strip's response to a unit impulse on both channels, in one block. */
std::vector<float> impulseResponse (ChannelStrip& strip, float* cueOut = nullptr)
{
    std::vector<float> left ((size_t) irLength, 0.0f), right ((size_t) irLength, 0.0f);
    left[0] = right[0] = 1.0f;
    std::vector<float> cueRight ((size_t) irLength);
    strip.process (left.data(), right.data(), irLength, cueOut, cueOut != nullptr ? cueRight.data() : nullptr);
    return left;
}

double magnitudeAt (const std::vector<float>& ir, double frequency, double sampleRate)
{
    std::complex<double> sum;
    for (size_t n = 0; n < ir.size(); ++n)
        sum += (double) ir[n] * std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency * (double) n / sampleRate);
    return std::abs (sum);
}

double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1e-12)); }

// Both filter kinds are bilinear transforms prewarped at their cutoff: the analogue
// prototype evaluated at Ω = tan(πf/fs) / tan(πfc/fs).
double warped (double f, double cutoff, double sampleRate)
{
    return std::tan (juce::MathConstants<double>::pi * f / sampleRate) / std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
}

double svfMagnitude (bool highPass, double f, double cutoff, double sampleRate, double resonance = 0.8)
{
    const double w = warped (f, cutoff, sampleRate);
    const double denominator = std::hypot (1.0 - w * w, w / resonance);
    return (highPass ? w * w : 1.0) / denominator;
}

double linkwitzRileyHighPass (double f, double cutoff, double sampleRate)
{
    const double r4 = std::pow (warped (f, cutoff, sampleRate), 4.0);
    return r4 / (1.0 + r4);
}
} // namespace

TEST (ChannelStrip, DefaultsPassEveryFrequencyAtUnchangedLevel)
{
    ChannelStrip strip;
    strip.prepare (48000.0, irLength);
    const auto ir = impulseResponse (strip);
    for (double f : { 30.0, 250.0, 1000.0, 2500.0, 8000.0, 18000.0 })
        EXPECT_NEAR (toDb (magnitudeAt (ir, f, 48000.0)), 0.0, 0.05) << f << " Hz";
}

TEST (ChannelStrip, ColourFilterFollowsTheKnobLaw)
{
    struct Case
    {
        double sampleRate;
        float primeKnob; // the knob before the measured block (a side change must not glide)
        float knob;
        bool highPass;
        double cutoff;
    };
    const Case cases[] = {
        { 48000.0, 0.0f, -1.0f, false, 60.0 },
        { 48000.0, 0.0f, -0.5f, false, 20000.0 * std::pow (0.003, 0.44 / 0.94) },
        { 48000.0, -1.0f, 1.0f, true, 8000.0 },
        { 48000.0, 0.0f, 0.3f, true, 20.0 * std::pow (400.0, 0.24 / 0.94) },
        { 32000.0, 0.0f, -0.061f, false, 0.45 * 32000.0 }, // never above 0.45 × rate
        { 48000.0, 0.0f, 0.07f, true, 20.0 * std::pow (400.0, 0.01 / 0.94) },
        { 48000.0, 0.0f, 3.0f, true, 0.45 * 48000.0 },      // knob beyond +1: still clamped
    };

    for (const auto& c : cases)
    {
        ChannelStrip strip;
        strip.prepare (c.sampleRate, irLength);
        strip.filterKnob = c.primeKnob;
        impulseResponse (strip);
        strip.filterKnob = c.knob;
        const auto ir = impulseResponse (strip);

        for (double factor : { 0.25, 0.7, 1.0, 1.4, 4.0 })
        {
            const double f = c.cutoff * factor;
            if (f >= c.sampleRate * 0.49 || f < 5.0)
                continue;
            EXPECT_NEAR (toDb (magnitudeAt (ir, f, c.sampleRate)), toDb (svfMagnitude (c.highPass, f, c.cutoff, c.sampleRate)), 0.1)
                << "knob " << c.knob << " at " << f << " Hz";
        }
    }
}

TEST (ChannelStrip, DeadZoneAndSwitchLeaveTheFilterOut)
{
    for (const auto& [knob, on] : { std::pair { 0.06f, true }, std::pair { -0.06f, true }, std::pair { -1.0f, false } })
    {
        ChannelStrip strip;
        strip.prepare (48000.0, irLength);
        strip.filterKnob = knob;
        strip.filterOn = on;
        const auto ir = impulseResponse (strip);
        for (double f : { 40.0, 1000.0, 15000.0 })
            EXPECT_NEAR (toDb (magnitudeAt (ir, f, 48000.0)), 0.0, 0.05) << knob << " " << on << " at " << f;
    }
}

TEST (ChannelStrip, KilledBandsAreRemoved)
{
    // Killing the low band leaves the rest of the crossover, whose magnitude is that of the
    // 250 Hz Linkwitz-Riley high-pass.
    {
        ChannelStrip strip;
        strip.prepare (48000.0, irLength);
        strip.lowOn = false;
        impulseResponse (strip); // let the 20 ms ramp finish
        const auto ir = impulseResponse (strip);
        for (double f : { 40.0, 100.0, 250.0, 600.0, 5000.0 })
            EXPECT_NEAR (toDb (magnitudeAt (ir, f, 48000.0)), toDb (linkwitzRileyHighPass (f, 250.0, 48000.0)), 0.1) << f;
    }

    struct Case { const char* band; double killedAt; double keptAt; };
    for (const auto& c : { Case { "mid", 790.0, 60.0 }, Case { "high", 12000.0, 100.0 }, Case { "mid", 790.0, 12000.0 } })
    {
        ChannelStrip strip;
        strip.prepare (48000.0, irLength);
        (juce::String (c.band) == "mid" ? strip.midOn : strip.highOn) = false;
        impulseResponse (strip);
        const auto ir = impulseResponse (strip);
        EXPECT_LT (toDb (magnitudeAt (ir, c.killedAt, 48000.0)), -25.0) << c.band;
        EXPECT_NEAR (toDb (magnitudeAt (ir, c.keptAt, 48000.0)), 0.0, 0.5) << c.band;
    }
}

TEST (ChannelStrip, GainsRampOverTwentyMillisecondsAndCueIsPreFader)
{
    ChannelStrip strip;
    strip.prepare (48000.0, 2048);
    strip.fader = 0.0f;
    strip.trim = 0.5f;

    // DC passes the crossover unchanged once it has settled.
    std::vector<float> left (2048, 0.4f), right (2048, 0.4f), cueLeft (2048), cueRight (2048);
    for (int block = 0; block < 4; ++block)
    {
        std::fill (left.begin(), left.end(), 0.4f);
        std::fill (right.begin(), right.end(), 0.4f);
        AllocationCounter counter;
        strip.process (left.data(), right.data(), 2048, cueLeft.data(), cueRight.data());
        EXPECT_EQ (counter.allocations() + counter.deallocations(), 0);
        if (block == 0)
        {
            EXPECT_GT (std::abs (left[10]), 0.01f);            // the fader starts at unity and falls
            EXPECT_NEAR (left[960 + 200], 0.0f, 1e-6f);        // gone after 20 ms
        }
    }
    EXPECT_NEAR (cueLeft.back(), 0.2f, 1e-3f);  // trimmed, not faded
    EXPECT_NEAR (cueRight.back(), 0.2f, 1e-3f);
    EXPECT_EQ (left.back(), 0.0f);
    EXPECT_EQ (strip.peak.load(), 0.0f);

    strip.fader = 1.0f;
    strip.process (left.data(), right.data(), 0, nullptr, nullptr);
    EXPECT_EQ (strip.peak.load(), 0.0f);
    std::fill (left.begin(), left.end(), 0.4f);
    std::fill (right.begin(), right.end(), 0.4f);
    strip.process (left.data(), right.data(), 2048, nullptr, nullptr);
    EXPECT_NEAR (strip.peak.load(), 0.2f, 2e-3f);
}

TEST (ChannelStrip, RecoversAtOnceFromNonFiniteInput)
{
    ChannelStrip strip;
    strip.prepare (48000.0, 512);
    strip.filterKnob = -0.5f;
    std::vector<float> left (512, std::numeric_limits<float>::quiet_NaN()), right (512, std::numeric_limits<float>::infinity());
    std::vector<float> cueLeft (512), cueRight (512);
    strip.process (left.data(), right.data(), 512, cueLeft.data(), cueRight.data());
    for (size_t i = 0; i < 512; ++i)
        ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i]) && std::isfinite (cueLeft[i]) && std::isfinite (cueRight[i]));

    for (int block = 0; block < 20; ++block)
    {
        std::fill (left.begin(), left.end(), 0.3f);
        std::fill (right.begin(), right.end(), 0.3f);
        strip.process (left.data(), right.data(), 512, nullptr, nullptr);
    }
    EXPECT_NEAR (left.back(), 0.3f, 1e-3f);
}

// A paused deck feeds the strip silence for as long as it rests. What the strip gives back
// must be what running its filters would give: the tail of what came before, then silence,
// and, when the music comes back, exactly what a strip that never heard the first part gives,
// with every gain where it was moved to in the meantime.
TEST (ChannelStrip, SilenceAfterMusicRingsOutAndTheMusicAfterItIsUntouched)
{
    constexpr int block = 512;
    constexpr double rate = 48000.0;
    const auto tone = [] (std::vector<float>& l, std::vector<float>& r, int start) {
        for (int i = 0; i < block; ++i)
        {
            const double t = (start + i) / rate;
            l[(size_t) i] = r[(size_t) i] = (float) (0.6 * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t) + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 5000.0 * t));
        }
    };
    std::vector<float> left (block), right (block), cueLeft (block), cueRight (block);

    ChannelStrip heard, fresh;
    for (auto* s : { &heard, &fresh })
        s->prepare (rate, block);
    for (int b = 0; b < 40; ++b) // 0.4 s of music for the first strip only
    {
        tone (left, right, b * block);
        heard.process (left.data(), right.data(), block, cueLeft.data(), cueRight.data());
    }

    // A second of silence, during which the fader and the low band are turned down.
    for (int b = 0; b < 94; ++b)
    {
        if (b == 60)
        {
            heard.fader = 0.5f;
            heard.lowGain = 0.2f;
        }
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        std::fill (cueLeft.begin(), cueLeft.end(), 1.0f);
        heard.process (left.data(), right.data(), block, cueLeft.data(), cueRight.data());
        const auto loudest = std::max (juce::findMaximum (left.data(), block), -juce::findMinimum (left.data(), block));
        if (b == 0)
        {
            EXPECT_GT (loudest, 1e-4f) << "the filters ring out what was playing";
        }
        if (b >= 50)
        {
            ASSERT_EQ (loudest, 0.0f) << b;
            ASSERT_EQ (juce::findMaximum (cueLeft.data(), block), 0.0f) << b;
            EXPECT_EQ (heard.peak.load(), 0.0f);
        }
    }
    // The other strip has its gains there from the start and rests only as long as they ramp.
    fresh.fader = 0.5f;
    fresh.lowGain = 0.2f;
    for (int b = 0; b < 4; ++b)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        fresh.process (left.data(), right.data(), block, nullptr, nullptr);
    }

    std::vector<float> freshLeft (block), freshRight (block);
    for (int b = 0; b < 20; ++b)
    {
        tone (left, right, b * block);
        tone (freshLeft, freshRight, b * block);
        heard.process (left.data(), right.data(), block, nullptr, nullptr);
        fresh.process (freshLeft.data(), freshRight.data(), block, nullptr, nullptr);
        ASSERT_EQ (left, freshLeft) << "block " << b;
        ASSERT_EQ (right, freshRight) << "block " << b;
    }
}
