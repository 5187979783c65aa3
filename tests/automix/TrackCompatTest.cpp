/*
 * Tests the analysis that finds where a track's intro ends and its outro starts, and the check
 * that decides whether two tracks can be mixed. The structure tests use generated tracks and small
 * waveforms of one bar per second, so bar numbers and seconds coincide. The compatibility tests
 * start from a track without flaws and spoil single properties, so that each reason or lost point
 * can be traced to its cause.
 */
#include "DjTrack.h"

#include "automix/TrackCompat.h"
#include "automix/TrackStructure.h"

#include <gtest/gtest.h>

namespace
{
// A waveform of one point per 0.25 s whose low band holds the given level per bar at 240 BPM
// (one bar a second).
WaveformData lowBandBars (const std::vector<int>& barLevels)
{
    // Four points make a bar, so 8 levels give 32 points, or 8 s. Levels are cut to 8 bits and
    // have to stay within 0 to 255.
    WaveformData w;
    w.pointsPerSecond = 4.0;
    for (const int level : barLevels)
        for (int i = 0; i < 4; ++i)
        {
            w.low.push_back ((std::uint8_t) level);
            w.level.push_back ((std::uint8_t) level);
        }
    return w;
}

// Full confidence, a downbeat at 0 and a known intro and outro: two of these with matching tempo
// and key give no reasons and a score of 1.
trackcompat::Track beatTrack (double bpm, const char* key)
{
    trackcompat::Track t;
    t.bpm = bpm;
    t.gridConfidence = 1.0;
    t.downbeatSec = 0.0;
    t.downbeatConfidence = 1.0;
    t.key = key;
    t.outroStartSec = 200.0;
    t.introEndSec = 30.0;
    t.introBars = 16.0;
    return t;
}
} // namespace

TEST (TrackStructure, FindsIntroEndAndOutroOfADjTrack)
{
    for (const double rate : {44100.0, 48000.0})
    {
        const auto t = djtrack::make (rate, 0.0);
        const auto r = trackstructure::analyze (t.waveform.get (), t.bpm, t.gridAnchorSec, t.downbeatSec, t.durationSec);
        ASSERT_TRUE (r.valid) << rate;
        EXPECT_EQ (r.firstAudibleSec, 0.0);
        // A bar of 1.875 s is four beats at 128 BPM, so the intro ends at 30 s and the outro
        // starts at 105 s.
        EXPECT_DOUBLE_EQ (r.introEndSec, 16 * 1.875);
        EXPECT_DOUBLE_EQ (r.outroStartSec, 56 * 1.875);
        EXPECT_DOUBLE_EQ (r.introBars, 16.0);
    }

    // With the first beat later, everything is counted from that downbeat (the beat list
    // holds it as a float, hence the looser bar count).
    const auto late = djtrack::make (48000.0, 0.37);
    // The grid anchor stays at 0 here, so only the downbeat can shift the results by 0.37 s.
    const auto r = trackstructure::analyze (late.waveform.get (), late.bpm, 0.0, late.downbeatSec, late.durationSec);
    EXPECT_NEAR (r.introEndSec, 0.37 + 16 * 1.875, 1e-9);
    EXPECT_NEAR (r.outroStartSec, 0.37 + 56 * 1.875, 1e-9);
    EXPECT_NEAR (r.introBars, 16.0, 1e-6);
}

TEST (TrackStructure, ShortOrQuietTracksHaveNoStructure)
{
    const auto w = lowBandBars (std::vector<int> (8, 200));
    // At one bar per second 7.9 s holds seven whole bars and 8.0 s holds eight, which is just
    // enough.
    EXPECT_FALSE (trackstructure::analyze (&w, 240.0, 0.0, -1.0, 7.9).valid);
    EXPECT_TRUE (trackstructure::analyze (&w, 240.0, 0.0, -1.0, 8.0).valid);

    // Forty bars are long enough, so it is the low level of 7 that leaves this track without a
    // structure.
    const auto quiet = lowBandBars (std::vector<int> (40, 7));
    EXPECT_FALSE (trackstructure::analyze (&quiet, 240.0, 0.0, -1.0, 40.0).valid);

    // Without a waveform the result still carries usable defaults: an intro of 32 bars, and -1 for
    // an outro that was not found.
    const auto defaults = trackstructure::analyze (nullptr, 120.0, 0.0, 0.0, 100.0);
    EXPECT_FALSE (defaults.valid);
    EXPECT_EQ (defaults.introBars, 32.0);
    EXPECT_EQ (defaults.outroStartSec, -1.0);
    EXPECT_FALSE (trackstructure::analyze (&w, 0.0, 0.0, 0.0, 8.0).valid);
}

TEST (TrackStructure, ALoudTrackHasNoIntroAndNoOutro)
{
    // Loud from the first bar to the last; the level envelope never passes 18 and there are
    // no beat times, so the track is audible from the origin.
    auto w = lowBandBars (std::vector<int> (32, 200));
    // Only the level curve drops; the low band stays at 200. This keeps the test for audibility
    // apart from the test for loud bars.
    std::fill (w.level.begin (), w.level.end (), 10);
    const auto r = trackstructure::analyze (&w, 240.0, 0.0, -1.0, 32.0);
    ASSERT_TRUE (r.valid);
    EXPECT_EQ (r.firstAudibleSec, 0.0);
    EXPECT_EQ (r.introEndSec, 0.0);
    EXPECT_EQ (r.introBars, 0.0);
    EXPECT_EQ (r.outroStartSec, -1.0);

    // Audible first at point 9 (2.25 s): the intro ends at the start of that bar.
    w.level[9] = 100;
    // Point 9 belongs to bar 2 (points 8 to 11), so 2.25 s goes back to 2.0 s. The low band is
    // loud from the start, and the intro still counts no bars.
    const auto later = trackstructure::analyze (&w, 240.0, 0.0, -1.0, 32.0);
    EXPECT_EQ (later.firstAudibleSec, 2.25);
    EXPECT_EQ (later.introEndSec, 2.0);
    EXPECT_EQ (later.introBars, 0.0);
}

TEST (TrackCompat, ReasonsComeInTheirOrderAndHardOnesRuleTheMixOut)
{
    using R = trackcompat::Reason;
    struct Case
    {
        const char* name;
        trackcompat::Track a, b;
        // Compared as a list, so the order of the reasons matters as well as which ones are given.
        std::vector<R> reasons;
        bool compatible;
    };
    // A tempo of 0 stands for a missing grid.
    auto noGrid = beatTrack (0.0, "Am");
    auto unsure = beatTrack (128.0, "Am");
    unsure.gridConfidence = 0.2;
    auto noDownbeat = beatTrack (128.0, "Am");
    noDownbeat.downbeatSec = -1.0;
    auto shakyDownbeat = beatTrack (128.0, "Am");
    shakyDownbeat.downbeatConfidence = 0.2;
    // The key D clashes with the Am of the other tracks, but not with itself, so one track serves
    // both the case with a key clash and the case without.
    auto noStructure = beatTrack (128.0, "D");
    noStructure.outroStartSec = -1.0;
    noStructure.introEndSec = 0.0;
    noStructure.introBars = 0.0;

    // One hard reason makes a pair incompatible with score 0, while soft reasons leave it
    // compatible. For the tempo case, 120 against 128 BPM is 6.25 % off, just over the limit of 6
    // %. An empty key counts as a clash.
    const Case cases[] = {
        {"clean", beatTrack (128.0, "Am"), beatTrack (124.0, "C"), {}, true},
        {"no grids", noGrid, noGrid, {R::NoGridA, R::NoGridB}, false},
        {"unsure and no downbeat", unsure, noDownbeat, {R::GridUnsureA, R::NoDownbeatB}, false},
        {"tempo", beatTrack (128.0, "Am"), beatTrack (120.0, "Am"), {R::TempoOutOfRange}, false},
        {"soft only", noStructure, beatTrack (128.0, "Am"), {R::KeyClash, R::NoStructureA}, true},
        {"no structure", noStructure, noStructure, {R::NoStructureA, R::NoStructureB}, true},
        {"shaky downbeat", shakyDownbeat, beatTrack (128.0, ""), {R::KeyClash, R::DownbeatUnsure}, true},
        {"hard hides unsure downbeat", shakyDownbeat, noDownbeat, {R::NoDownbeatB}, false},
    };
    for (const auto& c : cases)
    {
        const auto r = trackcompat::check (c.a, c.b, 0.06, true, 0.5);
        EXPECT_EQ (r.reasons, c.reasons) << c.name;
        EXPECT_EQ (r.compatible, c.compatible) << c.name;
        if (!c.compatible)
        {
            EXPECT_EQ (r.score, 0.0) << c.name;
        }
    }

    // The text has a letter outside ASCII, so it must go through fromUTF8; juce::String takes a
    // plain char literal as ASCII.
    EXPECT_EQ (trackcompat::reasonText (R::TempoOutOfRange), juce::String::fromUTF8 ("BPM außerhalb Pitch-Limit"));
    EXPECT_EQ (trackcompat::reasonText (R::NoStructureB), "B: keine Struktur");
    EXPECT_TRUE (trackcompat::isHard (R::NoDownbeatA));
    EXPECT_FALSE (trackcompat::isHard (R::DownbeatUnsure));
}

TEST (TrackCompat, TempoRelationHalfAndDouble)
{
    // 64 BPM is taken as 128, which leaves no tempo error at all.
    const auto half = trackcompat::check (beatTrack (128.0, "Am"), beatTrack (64.0, "Am"), 0.06, true, 0.5);
    EXPECT_EQ (half.tempoRatio, 1.0);
    EXPECT_EQ (half.tempoError, 0.0);
    EXPECT_TRUE (half.reasons.empty ());

    // With half and double tempo switched off, the same pair is (128 - 64) / 128 = 0.5 apart.
    const auto straight = trackcompat::check (beatTrack (128.0, "Am"), beatTrack (64.0, "Am"), 0.06, false, 0.5);
    EXPECT_EQ (straight.tempoError, 0.5);
    EXPECT_EQ (straight.reasons, (std::vector<trackcompat::Reason>{trackcompat::TempoOutOfRange}));

    const auto dbl = trackcompat::check (beatTrack (64.0, "Am"), beatTrack (128.0, "Am"), 0.06, true, 0.5);
    EXPECT_EQ (dbl.tempoRatio, 1.0);

    // The error is relative to the first track's tempo: 4 / 128 here and 8 / 128 below. Both are
    // exact in binary, so they can be compared without a tolerance.
    EXPECT_EQ (trackcompat::check (beatTrack (128.0, "Am"), beatTrack (124.0, "Am"), 0.06, true, 0.5).tempoError, 0.03125);
    EXPECT_EQ (trackcompat::check (beatTrack (128.0, "Am"), beatTrack (120.0, "Am"), 0.06, true, 0.5).tempoError, 0.0625);
}

TEST (TrackCompat, ScoreFallsWithTempoKeyAndDownbeatDoubt)
{
    struct Case
    {
        double tempoB;
        const char* keyB;
        double downbeatConfidence;
        double score;
    };
    // Tempo weighs 0.5, key 0.3 and downbeat 0.2. At 124 BPM the error uses up 0.52 of the 6 %
    // limit, which costs 0.26 and leaves about 0.74.
    const Case cases[] = {
        {128.0, "Am", 1.0, 1.0},
        {124.0, "Am", 1.0, 1.0 - 0.5 * (0.03125 / 0.06)},
        {128.0, "D", 1.0, 1.0 - 0.3}, // cost 5, held to 1 of 3
        {128.0, "C", 1.0, 1.0 - 0.3 * (1.0 / 3.0)},
        {128.0, "", 1.0, 1.0 - 0.3}, // unreadable: cost 3
        {128.0, "Am", 0.25, 1.0 - 0.2 * 0.75},
    };
    for (const auto& c : cases)
    {
        auto a = beatTrack (128.0, "Am"), b = beatTrack (c.tempoB, c.keyB);
        // Only one track becomes doubtful; the other's full confidence does not make up for it.
        a.downbeatConfidence = c.downbeatConfidence;
        const auto r = trackcompat::check (a, b, 0.06, true, 0.5);
        EXPECT_NEAR (r.score, c.score, 1e-12) << c.keyB << " " << c.tempoB;
    }
    // The reported key cost is the full 5, although the score counts at most 3.
    EXPECT_EQ (trackcompat::check (beatTrack (128.0, "Am"), beatTrack (128.0, "D"), 0.06, true, 0.5).keyCost, 5.0);
    EXPECT_EQ (trackcompat::check (beatTrack (128.0, "Am"), beatTrack (128.0, "G"), 0.06, true, 0.5).reasons.size (), 0u);
}
