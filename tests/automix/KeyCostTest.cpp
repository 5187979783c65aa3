/*
 * Checks what it costs to follow one track with another, by key and by tempo, and which candidate
 * is then chosen. The key tests compare keyCost with a second calculation made here from a
 * hand-written wheel, so a slip in either shows as a difference. The choice tests use small pools
 * whose ranking can be worked out on paper, and steer the pick with a fixed number from 0 to 1.
 * chooseNextVaried returns a position in the pool, not a track id, and the expected values depend
 * on that.
 */
#include "automix/KeyCost.h"
#include "automix/NextTrackChoice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
// Every key with its place on the Camelot wheel, written out from the wheel itself.
struct WheelKey
{
    const char* key;
    int number;
    bool minor;
};
const WheelKey wheel[] = {
    {"C", 8, false},  {"G", 9, false},  {"D", 10, false}, {"A", 11, false},  {"E", 12, false},  {"B", 1, false},
    {"F#", 2, false}, {"Db", 3, false}, {"Ab", 4, false}, {"Eb", 5, false},  {"Bb", 6, false},  {"F", 7, false},
    {"Am", 8, true},  {"Em", 9, true},  {"Bm", 10, true}, {"F#m", 11, true}, {"C#m", 12, true}, {"G#m", 1, true},
    {"Ebm", 2, true}, {"Bbm", 3, true}, {"Fm", 4, true},  {"Cm", 5, true},   {"Gm", 6, true},   {"Dm", 7, true},
};

// The cost table by relation on the wheel.
double tableCost (const WheelKey& a, const WheelKey& b)
{
    int d = std::abs (a.number - b.number);
    // The wheel is a ring of 12, so the shorter way round counts: E at 12 and B at 1 differ by 11
    // but lie 1 apart. No distance exceeds 6, which makes 6 + 3 = 9 the highest cost.
    d = std::min (d, 12 - d);
    const bool same = a.minor == b.minor;
    if (d == 0)
        return same ? 0.0 : 1.0;
    if (d == 1)
        return same ? 1.0 : 2.5;
    if (d == 2)
        return same ? 2.0 : 5.0;
    return d + 3.0;
}
} // namespace

TEST (KeyCost, EveryPairOfKeysCostsWhatItsPlaceOnTheWheelSays)
{
    std::set<double> seen;
    for (const auto& a : wheel)
        for (const auto& b : wheel)
        {
            EXPECT_EQ (automix::keyCost (a.key, b.key), tableCost (a, b)) << a.key << " / " << b.key;
            EXPECT_EQ (automix::keyCost (a.key, b.key), automix::keyCost (b.key, a.key)) << a.key << " / " << b.key;
            seen.insert (automix::keyCost (a.key, b.key));
        }
    EXPECT_EQ (seen, (std::set<double>{0.0, 1.0, 2.0, 2.5, 5.0, 6.0, 7.0, 8.0, 9.0}));
}

TEST (KeyCost, WorkedExamplesWrapEnharmonicsAndSpelling)
{
    struct Case
    {
        const char* a;
        const char* b;
        double cost;
    };
    // Am to G is one step with a change of mode (2.5), Am to D two steps with one (5). C to F# is
    // half the ring, 6 + 3 = 9.
    const Case cases[] = {
        {"Am", "C", 1.0},  {"Am", "Em", 1.0},   {"Am", "G", 2.5},    {"Am", "Bm", 2.0}, {"Am", "D", 5.0},
        {"C", "F#", 9.0},  {"E", "B", 1.0},     {"B", "E", 1.0},     {"Gb", "F#", 0.0}, {"Cb", "B", 0.0},
        {"C##", "D", 0.0}, {" am ", "Am", 0.0}, {"bbm", "Bbm", 0.0}, {"Fb", "E", 0.0},  {"B#m", "Cm", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ (automix::keyCost (c.a, c.b), c.cost) << c.a << " / " << c.b;
}

TEST (KeyCost, UnreadableKeysCostThreeEvenAgainstThemselves)
{
    // An upper-case M, a space inside the name or a Camelot number makes no key, whereas the
    // spaces around " am " were ignored above.
    for (const char* bad : {"", "A minor", "AM", "Amm", "8A", "H", "m", "A m", "  "})
    {
        EXPECT_EQ (automix::keyCost (bad, "Am"), 3.0) << "'" << bad << "'";
        EXPECT_EQ (automix::keyCost ("Am", bad), 3.0) << "'" << bad << "'";
        EXPECT_EQ (automix::keyCost (bad, bad), 3.0) << "'" << bad << "'";
    }
}

TEST (NextTrackChoice, TempoCostGrowsHalfAPointPerPercentBeyondSix)
{
    struct Case
    {
        double target, bpm;
        bool halfDouble;
        double cost;
    };
    // Up to 6 % each percent costs a third of a point: 124 is 1.59 % off 126 and costs 0.53. 140
    // is 11.11 % off and costs 2 + 0.5 x 5.11 = 4.56.
    const Case cases[] = {
        {126.0, 124.0, false, 0.53}, {126.0, 128.0, false, 0.53}, {126.0, 140.0, false, 4.56}, {90.0, 180.0, true, 0.0},
        {90.0, 45.0, true, 0.0},     {90.0, 180.0, false, 49.0},  {0.0, 128.0, false, 10.0},   {-5.0, 128.0, true, 10.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (automix::tempoCost (c.target, c.bpm, c.halfDouble), c.cost, 0.005) << c.target << " / " << c.bpm;
}

TEST (NextTrackChoice, PicksAmongTheCheapestAndNeverAnExcludedOrTempolessTrack)
{
    const std::vector<automix::Candidate> pool = {
        {1, "/a.wav", 140.0, "Am", 0}, // tempo cost 4.56
        {2, "/b.wav", 124.0, "Am", 0}, // 0.53
        {3, "/c.wav", 128.0, "Am", 0}, // 0.53, equal to 2: the earlier one ranks first
        {4, "/d.wav", 126.0, "Am", 0}, // the current track
        {5, "/e.wav", 0.0, "Am", 5},   // not analysed
        {6, "/f.wav", 126.0, "Am", 5}, // excluded
    };
    const std::vector<std::int64_t> exclude = {6};

    EXPECT_EQ (automix::chooseNextVaried (126.0, "Am", 4, pool, exclude, false, 0.0, 1), 1);
    // By cost the pool ranks as index 1, 2, 0, and 0.5 lands on the middle one. The limit of 4
    // exceeds the three that qualify and must not lead past them.
    EXPECT_EQ (automix::chooseNextVaried (126.0, "Am", 4, pool, exclude, false, 0.5, 4), 2);
    // Three qualify: 1.0 takes the most expensive of them.
    EXPECT_EQ (automix::chooseNextVaried (126.0, "Am", 4, pool, exclude, false, 1.0, 4), 0);

    std::set<int> returned;
    for (int i = 0; i <= 100; ++i)
        returned.insert (automix::chooseNextVaried (126.0, "Am", 4, pool, exclude, false, i / 100.0, 4));
    EXPECT_EQ (returned, (std::set<int>{0, 1, 2}));

    EXPECT_EQ (automix::chooseNextVaried (126.0, "Am", 4, {}, exclude, false, 0.5, 4), -1);
    // The current, the tempoless and the excluded track are all there is, so the answer is -1 as
    // for an empty pool.
    EXPECT_EQ (automix::chooseNextVaried (126.0, "Am", 4, {pool[3], pool[4], pool[5]}, exclude, false, 0.5, 4), -1);
}

TEST (NextTrackChoice, KeyAndRatingShiftTheRanking)
{
    // Equal tempo: the key decides (Am to C costs 1, to D 5); then a rating of 7 counts as 5.
    const std::vector<automix::Candidate> keys = {{1, "", 126.0, "D", 0}, {2, "", 126.0, "C", 0}};
    // The current id 0 matches no candidate, so none drops out.
    EXPECT_EQ (automix::chooseNextVaried (126.0, "Am", 0, keys, {}, false, 0.0, 1), 1);

    const std::vector<automix::Candidate> ratings = {
        {1, "", 126.0, "Am", 5}, {2, "", 126.0, "Am", 7}, {3, "", 126.0, "Am", -1}, {4, "", 126.0, "Am", 6}};
    EXPECT_EQ (automix::chooseNextVaried (126.0, "Am", 0, ratings, {}, false, 0.0, 1), 0);  // 5, 7 and 6 tie; earliest
    EXPECT_EQ (automix::chooseNextVaried (126.0, "Am", 0, ratings, {}, false, 0.99, 4), 2); // -1 counts as 0: dearest

    // A target of 0 costs every tempo 10, so the key decides alone.
    const std::vector<automix::Candidate> noTarget = {{1, "", 90.0, "D", 0}, {2, "", 170.0, "Am", 0}};
    EXPECT_EQ (automix::chooseNextVaried (0.0, "Am", 0, noTarget, {}, false, 0.0, 1), 1);
}
