/*
 * Checks the figures shown for a planned set without a window or a database. Short lists of keys,
 * artists, tempos and energies become a pool and a plan, from which computeStats derives harmony,
 * main key, means and variety. The two table tests skip the plan and call the scoring, formatting
 * and colour functions directly. Expected values sit mostly at edges: ties, missing keys, empty
 * plans and the limits between two words.
 */
#include "look/Tokens.h"
#include "setcreator/SetCreatorPanel.h"

#include <gtest/gtest.h>

namespace
{
struct Slot
{
    // The defaults let a test name just the key, as in {"Bm"}; tempo and energy then stay at
    // neutral values.
    Slot (const char* k, juce::String a = {}, double b = 124.0, double e = 0.5) : key (k), artist (a), bpm (b), energy (e) {}
    Slot (juce::String k, juce::String a) : key (k), artist (a) {}

    juce::String key, artist;
    double bpm = 124.0;
    double energy = 0.5;
};

/** A plan of the tracks in order, one pool entry per slot. */
struct Planned
{
    // Slot i points at pool entry i, so plan order and pool order are the same and poolIndex is
    // always in range. Ids start at 1.
    explicit Planned (const std::vector<Slot>& slots)
    {
        for (size_t i = 0; i < slots.size(); ++i)
        {
            setplanner::Track t;
            t.id = (long long) i + 1;
            t.key = slots[i].key;
            t.artist = slots[i].artist;
            t.bpm = slots[i].bpm;
            t.energy = slots[i].energy;
            // Three minutes each, so ten tracks make the 30 minutes expected below.
            t.lengthSec = 180.0;
            pool.push_back (t);
            setplanner::Slot s;
            s.poolIndex = (int) i;
            plan.slots.push_back (s);
        }
    }
    setcreator::Stats stats() const { return setcreator::computeStats (plan, pool); }

    std::vector<setplanner::Track> pool;
    setplanner::Result plan;
};
} // namespace

TEST (SetStats, HarmonyAndClashesOfTransitions)
{
    // Keys are note names as the analysis stores them: Am = 8A, C = 8B, G = 9B, F#m = 11A.
    struct Case
    {
        std::vector<juce::String> keys;
        int harmony, clashes;
        const char* word;
    };
    // A single track has no transition, so nothing lowers its 100. With n tracks there are n - 1
    // transitions: the keyless track in the middle of three spoils both of them, giving two
    // clashes and harmony 0.
    const Case cases[] = {
        {{"Am", "C"}, 67, 0, "Solide Harmonie"},
        {{"Am", "G"}, 17, 1, "Durchwachsen"},
        {{"Am", "F#m"}, 0, 1, "Durchwachsen"},
        {{"Am"}, 100, 0, "Sehr gute Harmonie"},
        {{"Am", "Am", "Am"}, 100, 0, "Sehr gute Harmonie"},
        {{"Am", "", "Am"}, 0, 2, "Durchwachsen"},  // a track without key clashes with both neighbours
        {{"Am", "8A"}, 0, 1, "Durchwachsen"},      // a code is no note name
    };
    for (const auto& c : cases)
    {
        std::vector<Slot> slots;
        // The current size gives each slot its own artist (A0, A1, ...), so no artist repeats.
        for (const auto& k : c.keys)
            slots.push_back (Slot (k, "A" + juce::String ((int) slots.size())));
        const auto s = Planned (slots).stats();
        SCOPED_TRACE (c.keys.front() + " .. " + c.keys.back());
        EXPECT_EQ (s.harmony, c.harmony);
        EXPECT_EQ (s.keyClashes, c.clashes);
        EXPECT_EQ (s.harmonyWord, c.word);
    }
}

TEST (SetStats, HarmonyWordsAtTheirEdges)
{
    // Each limit is tested at its value and one below: 85, 70 and 50 are the lowest scores that
    // earn their word.
    const std::pair<int, const char*> cases[] = {{85, "Sehr gute Harmonie"}, {84, "Gute Harmonie"}, {70, "Gute Harmonie"},
                                                 {69, "Solide Harmonie"},    {50, "Solide Harmonie"}, {49, "Durchwachsen"}};
    for (const auto& [score, word] : cases)
        EXPECT_EQ (setcreator::harmonyWord (score), word) << score;
}

TEST (SetStats, MainKeyCountsCodesAndBreaksTiesAsText)
{
    // Bm = 10A, Abm = 1A: twice each, "10A" sorts before "1A".
    EXPECT_EQ (Planned ({{"Bm"}, {"Abm"}, {"Bm"}, {"Abm"}}).stats().mainKey, "10A");
    EXPECT_EQ (Planned ({{"Dbm"}, {"Dbm"}, {"C"}}).stats().mainKey, "12A");
    EXPECT_EQ (Planned ({{"F#"}, {"F#"}, {"Am"}}).stats().mainKey, "2B");
    // Tracks without a readable key give "-", while a plan without tracks gives an empty text; the
    // two must stay distinct.
    EXPECT_EQ (Planned ({{""}, {"8A"}}).stats().mainKey, "-");
    EXPECT_EQ (Planned ({}).stats().mainKey, "");
}

TEST (SetStats, MeansLengthArtistsAndVariety)
{
    std::vector<Slot> slots;
    // Ten tracks that share the given number of artists in turn. Tempos run from 120 to 129, mean
    // 124.5, and energies from 0.0 to 0.9, mean 0.45.
    auto artistsOf = [] (int distinct) {
        std::vector<Slot> s;
        for (int i = 0; i < 10; ++i)
            s.push_back (Slot ("Am", "Artist " + juce::String (i % distinct), 120.0 + i, i / 10.0));
        return s;
    };
    const auto seven = Planned (artistsOf (7)).stats();
    EXPECT_EQ (seven.varietyWord, "Hoch");
    EXPECT_EQ (seven.trackCount, 10);
    EXPECT_DOUBLE_EQ (seven.totalMinutes, 30.0);
    EXPECT_DOUBLE_EQ (seven.avgBpm, 124.5);
    // Tenths have no exact binary form, so the sum is compared with a tolerance.
    EXPECT_NEAR (seven.avgEnergy, 0.45, 1e-9);
    // With ten tracks, seven artists count as high variety, four as medium and three as low.
    EXPECT_EQ (Planned (artistsOf (4)).stats().varietyWord, "Mittel");
    EXPECT_EQ (Planned (artistsOf (3)).stats().varietyWord, "Niedrig");

    // Artists are compared without regard to case, so the second track repeats the first.
    const auto repeats = Planned ({{"Am", "Artist"}, {"Am", "ARTIST"}, {"Am", ""}, {"Am", ""}}).stats();
    EXPECT_EQ (repeats.artistRepeats, 1); // empty artists never repeat
    EXPECT_EQ (repeats.varietyWord, "Niedrig");

    // An empty plan scores 0 and has no words, unlike a single track, which scores 100.
    const auto none = Planned ({}).stats();
    EXPECT_EQ (none.trackCount, 0);
    EXPECT_EQ (none.harmony, 0);
    EXPECT_TRUE (none.harmonyWord.isEmpty() && none.varietyWord.isEmpty());
}

TEST (SetTable, TransitionScoreAndColour)
{
    struct Case
    {
        const char *from, *to;
        double bpmFrom, bpmTo;
        int score;
        juce::Colour colour;
    };
    // Key distance and tempo gap both count. The colour follows the score: 100 is good, 80 and 70
    // warn, 40 and 0 are in the danger colour.
    const Case cases[] = {
        {"Am", "Am", 124.0, 124.0, 100, setcreator::kGood},
        {"Am", "C", 124.0, 124.0, 80, tokens::accentWarning},      // cost 1
        {"Am", "F#m", 120.0, 132.0, 0, tokens::accentDanger},      // cost >= 3, 12 BPM apart
        {"Am", "", 124.0, 124.0, 40, tokens::accentDanger},        // unreadable key
        {"Am", "Em", 124.0, 127.0, 70, tokens::accentWarning},
    };
    for (const auto& c : cases)
    {
        setplanner::Track a, b;
        a.key = c.from;
        b.key = c.to;
        a.bpm = c.bpmFrom;
        b.bpm = c.bpmTo;
        const auto s = setcreator::transitionScore (a, b);
        EXPECT_EQ (s.score, c.score) << c.from << " " << c.to;
        EXPECT_EQ (s.colour, c.colour) << c.from << " " << c.to;
    }
}

TEST (SetTable, DurationsLevelsAndColours)
{
    // Seconds are rounded before they are split, so 59.5 becomes 1:00 and not 0:60. Minutes run
    // past 60 without an hours part: 3720 s is 62:00.
    const std::pair<double, const char*> durations[] = {{59.5, "1:00"}, {0.0, "0:00"}, {187.0, "3:07"}, {3720.0, "62:00"}, {45.4 * 60, "45:24"}};
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ (setcreator::fmtDuration (seconds), text) << seconds;

    // The levels fit 1 + round (energy * 9), held within 1 to 10: 0.05 gives 0.45, rounded to 0,
    // so level 1; 0.06 gives 0.54, rounded to 1, so level 2.
    const std::pair<double, int> levels[] = {{-0.5, 1}, {0.0, 1}, {0.5, 6}, {1.0, 10}, {3.0, 10}, {0.05, 1}, {0.06, 2}};
    for (const auto& [energy, level] : levels)
        EXPECT_EQ (setcreator::energyLevel (energy), level) << energy;

    // getHue runs from 0 to 1, hence the factor 360. The scale goes from blue at level 1 to red at
    // level 10, and levels below 1 take the colour of level 1.
    EXPECT_NEAR (setcreator::levelColour (1).getHue() * 360.0f, 210.0f, 1.0f);
    EXPECT_NEAR (setcreator::levelColour (10).getHue() * 360.0f, 0.0f, 1.0f);
    EXPECT_EQ (setcreator::levelColour (-3), setcreator::levelColour (1));
    EXPECT_EQ (setcreator::levelWord (6), "Treibend");
}
