/*
 * Checks how a DJ set is planned from a pool of tracks: how many slots it gets, which track fills
 * each, and which warnings tell of rules that were loosened or could not be met. The tests build
 * small pools, run the planner and, where the choice matters, map the chosen pool positions back
 * to track ids. Warnings are compared as full texts, so a change of wording breaks these tests
 * too. The planner's seeded jitter is recomputed here, which lets the exact choice be predicted.
 */
#include "automix/NextTrackChoice.h"
#include "automix/SetPlanner.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
// A null title gives "Track" plus the id, while an empty string stays an empty title. The distinct
// titles matter because tracks with the same artist and title are planned only once.
setplanner::Track track (std::int64_t id, const char* artist, const char* key, double bpm, double energy,
                         double lengthSec = 300.0, const char* title = nullptr)
{
    setplanner::Track t;
    t.id = id;
    t.title = title != nullptr ? juce::String (title) : "Track " + juce::String (id);
    t.artist = artist;
    t.key = key;
    t.bpm = bpm;
    t.energy = energy;
    t.lengthSec = lengthSec;
    return t;
}

// Each track has its own artist, so artist distance and cap cannot limit the plan. Energies rise
// in equal steps from 0 to just below 1, for ten tracks from 0.0 to 0.9.
std::vector<setplanner::Track> distinctPool (int count, double lengthSec = 300.0)
{
    std::vector<setplanner::Track> pool;
    // The pointer from toRawUTF8 belongs to a temporary that lives until the whole push_back
    // expression ends; by then the text has been copied into the track.
    for (int i = 0; i < count; ++i)
        pool.push_back (
            track (i + 1, juce::String ("Artist " + juce::String (i)).toRawUTF8 (), "Am", 126.0, (double) i / count, lengthSec));
    return pool;
}

// Slots hold positions, so the pool must be the one given to the planner, in the same order.
std::vector<std::int64_t> ids (const setplanner::Result& r, const std::vector<setplanner::Track>& pool)
{
    std::vector<std::int64_t> out;
    for (const auto& s : r.slots)
        out.push_back (pool[(size_t) s.poolIndex].id);
    return out;
}

// The planner's seeded jitter worked out independently: 64-bit arithmetic cut to 32 bits.
double jitter (int slot, int variant, int seed, int poolIndex)
{
    const std::uint64_t mask = 0xffffffffu;
    // The cast through a signed 64-bit value extends the sign, so cutting to 32 bits gives the
    // same result as wrapping 32-bit arithmetic. With variant 0 and seed -1 the middle term is
    // 2^32 - 73856093 = 4221111203.
    std::uint64_t k =
        (((std::uint64_t) (std::int64_t) slot * 19349663u) & mask) ^
        (((((std::uint64_t) (std::int64_t) variant * 101u) + (std::uint64_t) (std::int64_t) seed) * 73856093u) & mask) ^
        (((std::uint64_t) (std::int64_t) poolIndex * 83492791u) & mask);
    k &= mask;
    k ^= k >> 13;
    // The product can exceed 32 bits and must be cut before the next shift, or its upper bits
    // would move down into the result.
    k = (k * 1274126177u) & mask;
    k ^= k >> 16;
    return (double) k / 4294967295.0;
}
} // namespace

TEST (SetPlanner, SlotCountFollowsTheWantedLengthAndThePool)
{
    struct Case
    {
        int poolSize;
        double lengthSec, minutes;
        size_t slots;
        double plannedMinutes;
    };
    // The 30 s floor affects only the count: 5 minutes hold ten such slots, but the planned time
    // adds up the real 20 s each, about 3.33 minutes.
    const Case cases[] = {
        {20, 300.0, 60.0, 12, 60.0},           // 60 minutes of 300 s tracks
        {5, 300.0, 60.0, 5, 25.0},             // only five tracks
        {20, 20.0, 5.0, 10, 10 * 20.0 / 60.0}, // below 30 s a track counts as 30 s
        {20, 0.0, 30.0, 6, 30.0},              // no lengths: 300 s each, for the count and the length
        {20, 300.0, 0.0, 1, 5.0},              // nothing wanted still plans one
    };
    for (const auto& c : cases)
    {
        setplanner::Params p;
        p.minutes = c.minutes;
        const auto r = setplanner::generate (p, distinctPool (c.poolSize, c.lengthSec));
        EXPECT_EQ (r.slots.size (), c.slots) << c.poolSize << " " << c.lengthSec;
        EXPECT_NEAR (r.minutes, c.plannedMinutes, 1e-9) << c.poolSize << " " << c.lengthSec;
        EXPECT_TRUE (r.warnings.isEmpty ()) << r.warnings.joinIntoString ("|");
    }
}

TEST (SetPlanner, AnEmptyOrUnanalysedPoolPlansNothing)
{
    const auto expectNothing = [] (const std::vector<setplanner::Track>& pool, const setplanner::Params& p)
    {
        const auto r = setplanner::generate (p, pool);
        EXPECT_TRUE (r.slots.empty ());
        EXPECT_EQ (r.minutes, 0.0);
        EXPECT_EQ (r.warnings, juce::StringArray ("Keine passenden Tracks (Analyse/BPM-Fenster/Ausschluesse pruefen)."));
    };
    expectNothing ({}, {});
    // A tempo of zero or below marks a track as not analysed, so this pool counts as empty too.
    expectNothing ({track (1, "A", "Am", 0.0, 0.5), track (2, "B", "Am", -3.0, 0.5)}, {});

    setplanner::Params strict;
    strict.strictBpm = true;
    strict.bpmMin = 120.0;
    strict.bpmMax = 125.0;
    expectNothing ({track (1, "A", "Am", 126.0, 0.5), track (2, "B", "Am", 119.0, 0.5)}, strict);

    setplanner::Params blocked;
    // 8A is the Camelot name for A minor, so blocking it must also catch a key written as Am. The
    // other track is dropped by its id.
    blocked.blockedKeys.add ("8A");
    blocked.excludedIds = {2};
    expectNothing ({track (1, "A", "Am", 126.0, 0.5), track (2, "B", "C", 126.0, 0.5)}, blocked);
}

TEST (SetPlanner, TheSameSongTwiceIsPlannedOnce)
{
    // Tracks 1 and 2 are the same song, because case and spaces are ignored. Tracks 3 and 4 share
    // an artist but have empty titles, which are not taken as a match, so both stay.
    const std::vector<setplanner::Track> pool = {
        track (1, "DJ X", "Am", 126.0, 0.5, 300.0, "Song A"), track (2, "dj x", "Am", 126.0, 0.5, 300.0, "SongA "),
        track (3, "DJ X", "Am", 126.0, 0.5, 300.0, ""),       track (4, "DJ X", "Am", 126.0, 0.5, 300.0, ""),
        track (5, "DJ Y", "Am", 126.0, 0.5, 300.0, "Song A"),
    };
    setplanner::Params p;
    p.minutes = 60.0;
    // With no distance and a cap above the four DJ X tracks, the artist rules cannot be what
    // removes track 2.
    p.minArtistDistance = 0;
    p.maxPerArtist = 5;
    const auto planned = ids (setplanner::generate (p, pool), pool);
    EXPECT_EQ (planned.size (), 4u);
    EXPECT_EQ (std::count (planned.begin (), planned.end (), 2), 0);
    for (const std::int64_t id : {1, 3, 4, 5})
        EXPECT_EQ (std::count (planned.begin (), planned.end (), id), 1) << id;
}

TEST (SetPlanner, KeyRuleDependsOnTheHarmonyWeight)
{
    // From Am: G costs 2.5, Bm 2, an unreadable key 3. The first slot takes the opener (its
    // energy fits the curve's start); the second must choose among the rest.
    struct Case
    {
        const char* key;
        double harmonyWeight;
        bool allowClashes;
        bool relaxed;
    };
    // At weight 0.75 the limit lies between Bm's cost of 2, which passes, and G's 2.5, which does
    // not. Allowing clashes lifts it, and so does a weight of zero or less, even for an unreadable
    // key.
    const Case cases[] = {
        {"Bm", 0.75, false, false}, {"G", 0.75, false, true}, {"G", 0.75, true, false},
        {"", 0.75, false, true},    {"", 0.0, false, false},  {"", -1.0, false, false},
    };
    for (const auto& c : cases)
    {
        const std::vector<setplanner::Track> pool = {track (1, "A", "Am", 126.0, 0.35), track (2, "B", c.key, 126.0, 0.95)};
        setplanner::Params p;
        p.minutes = 10.0;
        p.harmonyWeight = c.harmonyWeight;
        p.allowKeyClashes = c.allowClashes;
        const auto r = setplanner::generate (p, pool);
        // The order is the same in each row: a clash does not shorten the set when no better track
        // is left, it only adds the warning.
        ASSERT_EQ (ids (r, pool), (std::vector<std::int64_t>{1, 2})) << c.key;
        EXPECT_EQ (r.warnings.contains ("Harmonie an einzelnen Uebergaengen gelockert (zu wenige passende Keys)."), c.relaxed)
            << "'" << c.key << "' " << c.harmonyWeight;
    }
    EXPECT_EQ (automix::tempoCost (70.0, 140.0, true), 0.0);
}

TEST (SetPlanner, ArtistsAreSpreadAndCapped)
{
    // Ten untagged tracks: three at most; the fourth slot ends the set.
    std::vector<setplanner::Track> untagged;
    // Tracks without an artist share one count. Forty minutes ask for eight slots, but the cap of
    // three ends the set; unlike the distance, it is not loosened.
    for (int i = 0; i < 10; ++i)
        untagged.push_back (track (i + 1, "", "Am", 126.0, 0.5));
    setplanner::Params p;
    p.minutes = 40.0;
    const auto r = setplanner::generate (p, untagged);
    EXPECT_EQ (r.slots.size (), 3u);
    EXPECT_EQ (r.warnings, juce::StringArray ("Set vorzeitig beendet: keine Kandidaten mehr ab Slot 4 (Pool erschoepft)."));

    // Two artists with two tracks each and a distance of 4: the rule has to give way.
    const std::vector<setplanner::Track> pool = {track (1, "A", "Am", 126.0, 0.3), track (2, "A", "Am", 126.0, 0.5),
                                                 track (3, "B", "Am", 126.0, 0.4), track (4, "B", "Am", 126.0, 0.6)};
    setplanner::Params q;
    q.minutes = 20.0;
    const auto spread = setplanner::generate (q, pool);
    EXPECT_EQ (spread.slots.size (), 4u);
    EXPECT_EQ (spread.warnings, juce::StringArray ("Artist-Abstand an einzelnen Stellen gelockert (Pool zu klein)."));
    const auto order = ids (spread, pool);
    // Ids run from 1 in pool order, so id minus 1 is the index. From the third slot on both
    // artists have just played, so a distance of 4 can no longer hold.
    EXPECT_NE (pool[(size_t) order[1] - 1].artist, pool[(size_t) order[0] - 1].artist); // the rule held while it could
}

TEST (SetPlanner, MustIncludeTracksAndTheirWarnings)
{
    auto pool = distinctPool (10);
    pool[9].energy = 0.95; // fits the peak
    setplanner::Params p;
    p.minutes = 25.0;
    // Id 3 is also excluded, which wins over including it, and 99 is not in the pool, so only 10
    // can be placed.
    p.mustIncludeIds = {10, 3, 99, 3};
    p.excludedIds = {3};
    const auto r = setplanner::generate (p, pool);
    ASSERT_EQ (r.slots.size (), 5u);
    const auto planned = ids (r, pool);
    EXPECT_EQ (std::count (planned.begin (), planned.end (), 10), 1);
    EXPECT_EQ (planned[3], 10); // the slot whose target lies closest to 0.95
    // The warnings come in two passes, each in list order: first the ids that cannot be used, then
    // those not placed. Id 3 appears twice in each, since repeated ids are not merged.
    EXPECT_EQ (r.warnings,
               juce::StringArray (
                   {"Pflicht-Track nicht verwendbar (Regelkonflikt): 3", "Pflicht-Track nicht verwendbar (Regelkonflikt): 99",
                    "Pflicht-Track nicht verwendbar (Regelkonflikt): 3", "Pflicht-Track konnte nicht platziert werden: 3",
                    "Pflicht-Track konnte nicht platziert werden: 99", "Pflicht-Track konnte nicht platziert werden: 3"}));
}

TEST (SetPlanner, RolesFollowTheCurve)
{
    setplanner::Params p;
    p.minutes = 5.0;
    const auto one = setplanner::generate (p, distinctPool (10));
    ASSERT_EQ (one.slots.size (), 1u);
    EXPECT_EQ (one.slots[0].role, "Opener");
    EXPECT_DOUBLE_EQ (one.slots[0].targetEnergy, 0.35);

    p.minutes = 10.0;
    const auto two = setplanner::generate (p, distinctPool (10));
    ASSERT_EQ (two.slots.size (), 2u);
    EXPECT_EQ (two.slots[0].role, "Opener");
    EXPECT_EQ (two.slots[1].role, "Closing");
    EXPECT_DOUBLE_EQ (two.slots[1].targetEnergy, 0.7);

    // Linear build over 20 slots: a foundation, builders, drivers, the peak, and the move
    // down to the end value.
    p.minutes = 100.0;
    // 100 minutes of 300 s tracks make 20 slots, and a pool of 40 does not limit them. Driver
    // comes up before the peak and again on the way down.
    const auto set = setplanner::generate (p, distinctPool (40));
    ASSERT_EQ (set.slots.size (), 20u);
    juce::StringArray roles;
    for (const auto& s : set.slots)
        roles.add (s.role);
    EXPECT_EQ (roles.joinIntoString (","),
               "Opener,Foundation,Foundation,Foundation,Foundation,Builder,Builder,Builder,Driver,Pre-Peak,Pre-Peak,Pre-Peak,"
               "Pre-Peak,Pre-Peak,Pre-Peak,Pre-Peak,Anthem,Driver,Driver,Closing");
}

TEST (SetPlanner, EnergyCurvesMeetTheirCornerValues)
{
    struct Case
    {
        int curve;
        double first, last;
    };
    // Curve 9 climbs to the maximum energy and ends there, not at 0.7; the jitter test relies on
    // this to get a flat curve.
    for (const auto& c : {Case{0, 0.35, 0.7}, Case{1, 0.35 - 0.15, 0.7}, Case{2, 0.35, 0.7}, Case{3, 0.35, 0.62},
                          Case{4, 0.35, 0.35}, Case{9, 0.35, 0.95}})
    {
        setplanner::Params p;
        p.curve = c.curve;
        p.minutes = 100.0;
        const auto r = setplanner::generate (p, distinctPool (40));
        ASSERT_EQ (r.slots.size (), 20u);
        EXPECT_NEAR (r.slots.front ().targetEnergy, c.first, 1e-12) << c.curve;
        EXPECT_NEAR (r.slots.back ().targetEnergy, c.last, 1e-12) << c.curve;
    }
}

TEST (SetPlanner, JitterIsSeededInUnsignedArithmetic)
{
    // Identical tracks: only the jitter tells them apart, so each slot takes the track with
    // the smallest jitter among those left.
    for (const int seed : {0, 1, 77, -1, -2147483647 - 1, 2147483647})
        for (const int variant : {0, 2})
        {
            // The seeds reach both ends of the int range: variant 2 adds 202 to the largest int,
            // which would overflow in signed arithmetic but wraps in unsigned.
            std::vector<setplanner::Track> pool;
            for (int i = 0; i < 6; ++i)
                pool.push_back (track (i + 1, juce::String ("Artist " + juce::String (i)).toRawUTF8 (), "Am", 126.0, 0.35));
            setplanner::Params p;
            p.curve = 9;
            p.energyMax = 0.35; // a flat curve
            p.minutes = 20.0;
            p.seed = seed;
            p.variant = variant;
            const auto r = setplanner::generate (p, pool);
            ASSERT_EQ (r.slots.size (), 4u);

            std::vector<bool> used (6, false);
            for (int slot = 0; slot < 4; ++slot)
            {
                int expected = -1;
                // The strict comparison keeps the lower index on a tie. With seed, variant and
                // slot all 0, index 0 has jitter 0, the lowest possible value, and is expected
                // first.
                for (int i = 0; i < 6; ++i)
                    if (!used[(size_t) i] &&
                        (expected < 0 || jitter (slot, variant, seed, i) < jitter (slot, variant, seed, expected)))
                        expected = i;
                // The expected track is marked, not the planner's, so one wrong pick can make
                // later slots fail too; start with the first failure.
                used[(size_t) expected] = true;
                EXPECT_EQ (r.slots[(size_t) slot].poolIndex, expected) << "seed " << seed << " slot " << slot;
            }

            // The same input must give the same plan again, so nothing may carry over from the
            // first run.
            const auto again = setplanner::generate (p, pool);
            EXPECT_EQ (ids (again, pool), ids (r, pool));
        }
}
