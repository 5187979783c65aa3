#include "library/PowerScore.h"

#include <gtest/gtest.h>

namespace
{
WaveformData waveform (std::vector<std::uint8_t> level, std::vector<float> beats = {}, double pps = 10.0)
{
    WaveformData w;
    w.pointsPerSecond = pps;
    w.low = w.mid = w.high = level;
    w.level = std::move (level);
    w.beats = std::move (beats);
    return w;
}
} // namespace

TEST (PowerScore, EmptyWaveformScoresZero)
{
    const auto s = power::analyze (WaveformData {}, 128.0, 100.0);
    EXPECT_EQ (s.score, 0.0);
    EXPECT_EQ (s.level, 0);
    EXPECT_EQ (s.confidence, 0.0f);
    EXPECT_EQ (s.contributors.energy, 0.0f);
    EXPECT_EQ (s.contributors.rise, 0.0f);
}

TEST (PowerScore, BeatValuesFromTempoOrFromMovement)
{
    // No tempo, no beats: beat density comes from the level band's movement.
    auto w = waveform ({ 0, 255, 0, 255, 0, 255, 0, 255 });
    auto s = power::analyze (w, 0.0, power::durationOf (w));
    EXPECT_FLOAT_EQ (s.contributors.beatDensity, 1.0f);
    EXPECT_FLOAT_EQ (s.contributors.danceability, 0.7f);
    EXPECT_FLOAT_EQ (s.confidence, 0.3f);
    EXPECT_FLOAT_EQ (power::analyze (w, 0.0, 0.0).confidence, 0.2f);

    // A perfectly even beat list at the promised tempo.
    std::vector<float> beats;
    for (int i = 0; i < 40; ++i)
        beats.push_back (0.5f * (float) i);
    auto even = waveform (std::vector<std::uint8_t> (200, 100), beats);
    s = power::analyze (even, 120.0, 20.0);
    EXPECT_FLOAT_EQ (s.contributors.danceability, 1.0f);
    EXPECT_FLOAT_EQ (s.contributors.beatDensity, 1.0f);
    EXPECT_FLOAT_EQ (s.confidence, 0.9f);

    // Intervals of two seconds or more are ignored: too few left for danceability.
    auto sparse = waveform (std::vector<std::uint8_t> (200, 100), { 0.0f, 2.0f, 4.0f, 6.0f, 6.5f });
    EXPECT_FLOAT_EQ (power::analyze (sparse, 120.0, 20.0).contributors.danceability, 0.0f);
}

TEST (PowerScore, ShortWaveformWithoutBeatsUsesSevenContributors)
{
    auto w = waveform ({ 200, 200, 200, 200 });
    const auto s = power::analyze (w, 0.0, power::durationOf (w));
    const auto& c = s.contributors;
    const double seven = 0.22 * c.energy + 0.18 * c.bass + 0.14 * c.treble + 0.10 * c.build + 0.10 * c.rise
                         + 0.05 * c.density + 0.02 * c.brilliance;
    EXPECT_NEAR (s.score, std::min (1.0, seven / 0.81), 1e-6);

    auto withBeat = waveform ({ 200, 200, 200, 200 }, { 0.1f });
    const auto b = power::analyze (withBeat, 0.0, power::durationOf (withBeat));
    const auto& d = b.contributors;
    const double nine = 0.22 * d.energy + 0.18 * d.bass + 0.14 * d.beatDensity + 0.14 * d.treble + 0.10 * d.build
                        + 0.10 * d.rise + 0.05 * d.danceability + 0.05 * d.density + 0.02 * d.brilliance;
    EXPECT_NEAR (b.score, std::min (1.0, nine), 1e-6);
}

TEST (PowerScore, QuantileAndLevelMapping)
{
    EXPECT_EQ (power::detail::quantile01 ({ 0, 255 }, 0.5), 0.0f);
    EXPECT_EQ (power::detail::quantile01 ({ 0, 255 }, 1.0), 1.0f);
    EXPECT_EQ (power::detail::quantile01 ({ 30, 10, 20 }, -3.0), 10.0f / 255.0f);
    EXPECT_EQ (power::detail::quantile01 ({ 30, 10, 20 }, 7.0), 30.0f / 255.0f);
    EXPECT_EQ (power::detail::quantile01 ({}, 0.5), 0.0f);

    // Silence scores low but never level 0; a full-scale rising track scores high.
    auto quiet = waveform (std::vector<std::uint8_t> (100, 0));
    EXPECT_EQ (power::analyze (quiet, 0.0, 10.0).level, 1 + (int) std::lround (power::analyze (quiet, 0.0, 10.0).score * 9));
}

TEST (PowerScore, RiseMeasuresTheJumpWithinTwoSeconds)
{
    // Quiet for 5 s, then loud: the rise sees the full jump against the quiet window.
    std::vector<std::uint8_t> level (100, 0);
    for (size_t i = 50; i < level.size(); ++i)
        level[i] = 255;
    auto w = waveform (level);
    EXPECT_FLOAT_EQ (power::analyze (w, 0.0, 10.0).contributors.rise, 1.0f); // 1.4 * 1.0, clamped

    // A slow ramp over the whole track rises little within any two seconds.
    std::vector<std::uint8_t> ramp (100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (std::uint8_t) (i * 255 / 99);
    auto slow = waveform (ramp);
    // Within the first 20 points the reference stays e[0]; after that it trails by 20 points.
    EXPECT_NEAR (power::analyze (slow, 0.0, 10.0).contributors.rise, 1.4 * 21.0 * 255.0 / 99.0 / 255.0, 0.02);
}
