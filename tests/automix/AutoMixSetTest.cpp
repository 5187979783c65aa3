// Whole sets of the automatic DJ through the engine's callback: what the audience hears over a
// source with tracks that cannot be played, after a restart, and over grids the analysis does
// not confirm.

#include "core/LoadedTrack.h"
#include "tests/automix/MixRig.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>

namespace
{
/** A generated track of 32 bars: about a minute at 120 BPM. */
mixtrack::Spec minuteTrack (double bpm, double beatHz)
{
    mixtrack::Spec s;
    s.bpm = bpm;
    s.beatHz = beatHz;
    s.introBars = 4, s.bodyBars = 12, s.breakdownBars = 4, s.secondBodyBars = 8, s.outroBars = 4;
    return s;
}

/** Runs SQL on the rig's library file beside the library's own connection. */
void changeLibrary (MixRig& rig, const juce::String& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ (sqlite3_open (rig.home.get().getChildFile ("KavroPro/library.db").getFullPathName().toRawUTF8(), &db), SQLITE_OK);
    sqlite3_busy_timeout (db, 10000);
    char* error = nullptr;
    EXPECT_EQ (sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, &error), SQLITE_OK) << (error != nullptr ? error : "");
    sqlite3_free (error);
    sqlite3_close (db);
}

/** SQL that moves a track's stored grid 105 ms beside its beats; the track's id follows. */
constexpr const char* gridBesideTheBeats =
    "UPDATE beatgrids SET first_beat = first_beat + 0.105, first_downbeat = first_downbeat + 0.105 WHERE track_id = ";

/** A planned set of ten minutes along an energy curve ("Energiewellen") instead of the free choice. */
void planAlongEnergyWaves (MixRig& rig)
{
    automixplan::Options options;
    options.plan = true;
    options.dramaturgy = 1;
    options.minutes = 10.0;
    rig.automix->setPlanOptions (options);
}

/** The longest run of 20 ms windows below -50 dBFS in samples [from, end), in seconds. */
double longestSilence (const std::vector<float>& samples, double rate, size_t from)
{
    const auto window = (size_t) (0.02 * rate);
    double longest = 0.0, run = 0.0;
    for (size_t start = from; start + window <= samples.size(); start += window)
    {
        double sum = 0.0;
        for (size_t i = start; i < start + window; ++i)
            sum += (double) samples[i] * samples[i];
        const double db = 10.0 * std::log10 (std::max (1.0e-20, sum / (double) window));
        run = db < -50.0 ? run + 0.02 : 0.0;
        longest = std::max (longest, run);
    }
    return longest;
}

/** The bursts of a track at its two marker tones in samples [from, to) of a recording. */
std::vector<double> burstsOf (const std::vector<float>& rec, double rate, const mixtrack::Spec& s, size_t from, size_t to)
{
    auto all = mixtrack::burstOnsets (rec, rate, s.beatHz, from, to);
    const auto downbeats = mixtrack::burstOnsets (rec, rate, s.downbeatHz, from, to);
    all.insert (all.end(), downbeats.begin(), downbeats.end());
    std::sort (all.begin(), all.end());
    return all;
}

size_t firstSound (const std::vector<float>& samples)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs (samples[i]) > 0.003f)
            return i;
    return samples.size();
}
} // namespace

// A whole set takes minutes: the free and the planned one run as tests of their own.
class AutoMixSetFreeOrPlanned : public ::testing::TestWithParam<bool>
{
};

TEST_P (AutoMixSetFreeOrPlanned, NeverSilentOverASourceWithTracksThatCannotBePlayed)
{
    // Freely chosen, or planned.
    const bool planned = GetParam();
    {
        MixRig rig;
        std::vector<juce::File> files;
        // The tracks that cannot be played sit nearest the target tempo, so the choice keeps
        // running into them.
        for (const double bpm : { 119.0, 121.0, 127.0, 129.0 })
            files.push_back (rig.writeTrack ("good" + juce::String (bpm) + ".wav", minuteTrack (bpm, 1100.0 + 5.0 * bpm)));
        // A track too short to mix into, with a tempo the choice would take it for.
        auto shortSpec = minuteTrack (124.0, 2000.0);
        shortSpec.introBars = 4, shortSpec.bodyBars = 4, shortSpec.breakdownBars = 0, shortSpec.secondBodyBars = 0, shortSpec.outroBars = 0;
        files.push_back (rig.writeTrack ("short.wav", shortSpec)); // about 16 s
        files.push_back (rig.writeTrack ("garbage.wav", minuteTrack (124.5, 2600.0)));
        files.push_back (rig.writeTrack ("empty.wav", minuteTrack (123.5, 2900.0)));
        // Cut to a fifth by a copy that failed: its header still claims the whole minute.
        files.push_back (rig.writeTrack ("cut.flac", minuteTrack (124.2, 3100.0)));
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (files[7].loadFileAsData (bytes));
            bytes.setSize (bytes.getSize() / 5);
            ASSERT_TRUE (files[7].replaceWithData (bytes.getData(), bytes.getSize()));
        }
        const auto ids = rig.importAndAnalyse (files);
        ASSERT_EQ (ids.size(), files.size());
        // Analysed while they were whole, then broken: the library still offers them.
        juce::MemoryBlock garbage (100000);
        juce::Random noise (9);
        for (size_t i = 0; i < garbage.getSize(); ++i)
            garbage[i] = (char) noise.nextInt (256);
        ASSERT_TRUE (files[5].replaceWithData (garbage.getData(), garbage.getSize()));
        ASSERT_TRUE (files[6].replaceWithData (nullptr, 0));
        ASSERT_GT (rig.row (ids[4]).bpm, 0.0);
        EXPECT_LT (rig.row (ids[7]).duration, 20.0) << "as long as what decodes";

        if (planned)
            planAlongEnergyWaves (rig);
        rig.automix->setTargetBpm (124.0);
        rig.automix->setRandomSeed (5);
        rig.automix->setEnabled (true);
        ASSERT_TRUE (rig.run (10.0, [&] { return rig.deck (0).getState() == Deck::State::Playing; }));
        const size_t from = rig.recorded (0).size();

        // Every hand-over logged as done leaves the new master playing. The tracks the engine
        // asks the library to load are noted after every tick.
        int okSeen = 0, okWhilePlaying = 0;
        std::map<long long, int> asked { { rig.automix->getHistory().front(), 1 } };
        long long lastAsked = 0;
        rig.run (420.0, [&]
        {
            const int ok = rig.log.count ("[AutoMix] OUTCOME OK");
            if (ok > okSeen)
            {
                okSeen = ok;
                okWhilePlaying += rig.deck (rig.automix->getMasterDeck()).getState() == Deck::State::Playing ? 1 : 0;
            }
            const auto id = rig.automix->getIncomingTrackId();
            if (id != 0 && id != lastAsked)
                ++asked[id];
            lastAsked = id;
            return ! rig.automix->enabled || okSeen >= 6;
        });

        EXPECT_TRUE (rig.automix->enabled);
        EXPECT_GE (okSeen, 5);
        EXPECT_EQ (okWhilePlaying, okSeen);
        const auto start = std::max (from, firstSound (rig.recorded (0)));
        EXPECT_LT (longestSilence (rig.recorded (0), rig.sampleRate(), start), 2.0);
        EXPECT_EQ (rig.log.count ("[AutoMix] OUTCOME ABBRUCH"), 0);
        // The short and the cut track are never asked for; the broken ones at most once each.
        EXPECT_EQ (asked.count (ids[4]), 0u);
        EXPECT_EQ (asked.count (ids[7]), 0u);
        EXPECT_LE (asked[ids[5]], 1);
        EXPECT_LE (asked[ids[6]], 1);
        if (::testing::Test::HasFailure() || std::getenv ("KAVRO_SHOW_SET") != nullptr)
            for (const auto& line : rig.log.lines())
                if (line.contains ("OUTCOME") || line.contains ("START MIX") || line.contains ("Track") || line.contains ("AutoMix aus"))
                    std::cout << line << std::endl;
    }
}

INSTANTIATE_TEST_SUITE_P (Sets, AutoMixSetFreeOrPlanned, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& p) { return p.param ? "Planned" : "Free"; });

TEST (AutoMixSet, AfterARestartTheFirstTrackPlaysWithinTwoSeconds)
{
    enum Restored
    {
        bothDecks,   ///< the session put a track on each deck
        deckAOnly,   ///< deck B was ejected before the switch-on
        sameTrackOnA ///< deck A holds the very track the engine will ask for
    };
    for (const auto restored : { bothDecks, deckAOnly, sameTrackOnA })
    {
        SCOPED_TRACE (restored);
        MixRig rig;
        const std::vector<juce::File> files { rig.writeTrack ("a.wav", minuteTrack (124.0, 1800.0)),
                                              rig.writeTrack ("b.wav", minuteTrack (126.0, 1100.0)) };
        const auto ids = rig.importAndAnalyse (files);
        ASSERT_EQ (ids.size(), 2u);
        // Find the track a seeded engine asks for first, then restart with the session's decks.
        juce::int64 firstId = 0;
        {
            rig.automix->setRandomSeed (4);
            rig.automix->setEnabled (true);
            ASSERT_TRUE (rig.run (5.0, [&] { return rig.deck (0).getState() == Deck::State::Playing; }));
            firstId = rig.automix->getHistory().front();
            rig.automix->setEnabled (false);
            rig.deck (0).pushCommand ({ Deck::Command::pause });
            rig.run (0.1);
        }
        const auto& firstFile = firstId == ids[0] ? files[0] : files[1];
        const auto& otherFile = firstId == ids[0] ? files[1] : files[0];
        ASSERT_TRUE (rig.load (0, restored == sameTrackOnA ? firstFile : otherFile));
        ASSERT_TRUE (rig.load (1, restored == sameTrackOnA ? otherFile : firstFile));
        if (restored == deckAOnly)
        {
            rig.deck (1).ejectTrack();
            rig.run (0.1);
        }

        rig.automix->setRandomSeed (4);
        rig.automix->setEnabled (true);
        const double onMs = rig.clockMs;
        ASSERT_TRUE (rig.run (2.0, [&] { return rig.deck (0).getState() == Deck::State::Playing; }));
        EXPECT_LE (rig.clockMs - onMs, 2000.0);
        // It is the asked track that plays, and it goes on playing.
        rig.run (3.0);
        EXPECT_EQ (rig.deck (0).getState(), Deck::State::Playing);
        EXPECT_EQ (rig.deck (0).getLoadedTrack()->info.trackId, firstId);
        EXPECT_EQ (rig.automix->getState(), AutoMixEngine::Playing);
    }
}

TEST (AutoMixSet, AGridTheAnalysisDoesNotConfirmIsNeverBlendedOnTheBeat)
{
    struct Case
    {
        const char* name;
        const char* change; ///< SQL on the incoming track's stored grid
        bool beatSynced;
    };
    const Case cases[] = {
        { "the analysis's grid", "", true },
        { "a grid 105 ms beside the beats",
          gridBesideTheBeats, false },
        { "a grid the analysis marked weak", "UPDATE beatgrids SET confidence = 0.4 WHERE track_id = ", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MixRig rig;
        const std::vector<juce::File> files { rig.writeTrack ("a.wav", minuteTrack (120.0, 1800.0)),
                                              rig.writeTrack ("b.wav", minuteTrack (120.0, 1100.0)) };
        const auto ids = rig.importAndAnalyse (files);
        ASSERT_EQ (ids.size(), 2u);
        if (juce::String (c.change).isNotEmpty())
            changeLibrary (rig, c.change + juce::String (ids[1]) + ";");

        ASSERT_TRUE (rig.loadAndPlay (0, files[0], 2.0));
        rig.automix->setTargetBpm (120.0);
        rig.automix->setEnabled (true);
        ASSERT_TRUE (rig.run (90.0, [&] { return rig.log.contains ("[AutoMix] START MIX"); }));
        EXPECT_EQ (rig.log.contains ("beatSync=1"), c.beatSynced);
        EXPECT_EQ (rig.log.contains (juce::String::fromUTF8 ("Grid nicht bestätigt")), ! c.beatSynced);
    }
}

TEST (AutoMixSet, TheLastPlayableTrackIsMixedIntoItselfAndWithoutOneTheEngineSwitchesOff)
{
    // Beside the only track lies one too short to mix into: it is never asked for, whether the
    // set is chosen freely or planned.
    for (const bool planned : { false, true })
        for (const bool playable : { true, false })
        {
            SCOPED_TRACE (juce::String (planned ? "planned" : "free") + (playable ? ", playable" : ", not playable"));
            MixRig rig;
            auto spec = minuteTrack (124.0, 1800.0);
            spec.bodyBars = 24; // about 90 s
            const auto file = rig.writeTrack ("only.wav", spec);
            auto shortSpec = minuteTrack (124.0, 2000.0);
            shortSpec.introBars = 4, shortSpec.bodyBars = 4, shortSpec.breakdownBars = 0, shortSpec.secondBodyBars = 0, shortSpec.outroBars = 0;
            const auto shortFile = rig.writeTrack ("short.wav", shortSpec); // about 16 s
            const auto ids = rig.importAndAnalyse ({ file, shortFile });
            ASSERT_EQ (ids.size(), 2u);
            ASSERT_TRUE (rig.loadAndPlay (0, file, spec.lengthSec() - 75.0));
            if (! playable)
            {
                ASSERT_TRUE (file.replaceWithData (nullptr, 0)); // it plays from memory, but cannot be loaded again
            }
            if (planned)
                planAlongEnergyWaves (rig);
            rig.automix->setTargetBpm (124.0);
            rig.automix->setEnabled (true);
            const size_t from = rig.recorded (0).size();
            bool shortAsked = false;
            rig.run (120.0, [&]
            {
                shortAsked = shortAsked || rig.automix->getIncomingTrackId() == ids[1];
                return ! rig.automix->enabled || rig.log.contains ("[AutoMix] OUTCOME");
            });

            EXPECT_FALSE (shortAsked);
            if (playable)
            {
                EXPECT_TRUE (rig.automix->enabled);
                EXPECT_TRUE (rig.log.contains ("[AutoMix] OUTCOME OK"));
                rig.run (3.0);
                EXPECT_EQ (rig.deck (rig.automix->getMasterDeck()).getState(), Deck::State::Playing);
                EXPECT_LT (longestSilence (rig.recorded (0), rig.sampleRate(), from), 2.0);
            }
            else
            {
                EXPECT_FALSE (rig.automix->enabled);
                EXPECT_TRUE (rig.log.contains ("Kein spielbarer Track kann folgen -> AutoMix aus"));
                EXPECT_FALSE (rig.log.contains ("[AutoMix] OUTCOME OK"));
            }
        }
}

TEST (AutoMixSet, RightGridsAreBlendedOnTheBeatAndAWrongOneIsFaded)
{
    // Generated tracks whose first kick sounds at 0 s, in the formats a DJ's folder holds, each
    // with bursts of its own; one more whose stored grid lies 105 ms beside its beats.
    struct Track
    {
        double bpm;
        const char* format;
        bool gridRight;
    };
    const Track tracks[] = { { 120.0, "wav", true }, { 124.0, "mp3", true },  { 126.0, "flac", true },
                             { 128.0, "ogg", true }, { 130.0, "wav", true }, { 125.0, "wav", false } };
    MixRig rig;
    std::vector<juce::File> files;
    std::vector<mixtrack::Spec> specs;
    for (size_t i = 0; i < std::size (tracks); ++i)
    {
        auto spec = minuteTrack (tracks[i].bpm, 1000.0 + 1400.0 * (double) i);
        spec.downbeatHz = spec.beatHz + 700.0;
        spec.firstBeatSec = 0.0;
        spec.keyRoot = 9;
        specs.push_back (spec);
        files.push_back (rig.writeTrack ("t" + juce::String (tracks[i].bpm) + "." + tracks[i].format, spec));
    }
    const auto ids = rig.importAndAnalyse (files);
    ASSERT_EQ (ids.size(), files.size());
    changeLibrary (rig, gridBesideTheBeats + juce::String (ids.back()) + ";");
    const auto indexOf = [&] (long long id) { return (size_t) (std::find (ids.begin(), ids.end(), id) - ids.begin()); };

    struct Transition
    {
        size_t from, to; ///< tracks
        size_t start = 0, end = 0; ///< recording samples
        bool beatSynced = false;
    };
    std::vector<Transition> transitions;
    rig.automix->setTargetBpm (125.0);
    rig.automix->setRandomSeed (11);
    rig.automix->setEnabled (true);
    int state = rig.automix->getState(), okSeen = 0, okWhilePlaying = 0;
    rig.run (900.0, [&]
    {
        const int now = rig.automix->getState();
        if (state != AutoMixEngine::Mixing && now == AutoMixEngine::Mixing)
        {
            const auto trackOn = [&] (int d) { return indexOf (rig.deck (d).getLoadedTrack()->info.trackId); };
            transitions.push_back ({ trackOn (rig.automix->getMasterDeck()), trackOn (rig.automix->getIncomingDeck()),
                                     rig.recorded (0).size() });
            const auto lines = rig.log.lines();
            for (int i = lines.size(); --i >= 0;)
                if (lines[i].contains ("[AutoMix] START "))
                {
                    transitions.back().beatSynced = lines[i].contains ("beatSync=1");
                    break;
                }
        }
        if (state == AutoMixEngine::Mixing && now != AutoMixEngine::Mixing)
            transitions.back().end = rig.recorded (0).size();
        state = now;
        if (const int ok = rig.log.count ("[AutoMix] OUTCOME OK"); ok > okSeen)
        {
            okSeen = ok;
            okWhilePlaying += rig.deck (rig.automix->getMasterDeck()).getState() == Deck::State::Playing ? 1 : 0;
        }
        const bool wrongSeen = std::any_of (transitions.begin(), transitions.end(),
                                            [&] (const Transition& t) { return ! tracks[t.from].gridRight || ! tracks[t.to].gridRight; });
        return transitions.size() >= 6 && wrongSeen && state != AutoMixEngine::Mixing;
    });

    ASSERT_GE (transitions.size(), 6u);
    int synced = 0, wrong = 0;
    for (const auto& t : transitions)
    {
        const auto& a = tracks[t.from];
        const auto& b = tracks[t.to];
        SCOPED_TRACE (juce::String (a.bpm) + " " + a.format + " -> " + juce::String (b.bpm) + " " + b.format);
        const bool tempoAllows = std::abs (a.bpm - b.bpm) / a.bpm <= 0.06;
        EXPECT_EQ (t.beatSynced, a.gridRight && b.gridRight && tempoAllows && t.from != t.to);
        wrong += a.gridRight && b.gridRight ? 0 : 1;
        if (! t.beatSynced)
            continue;
        ++synced;
        // Measured in the audio, by each track's own bursts.
        const auto offsets = mixtrack::beatOffsets (rig.recorded (0), rig.sampleRate(), specs[t.from], specs[t.to], t.start, t.end);
        EXPECT_GT (offsets.pairs, 8);
        EXPECT_LE (offsets.worst, 0.005);
    }
    EXPECT_GE (synced, 3);
    EXPECT_GE (wrong, 1);
    // Every transition logged as completed left its new track playing.
    EXPECT_EQ (okWhilePlaying, okSeen);
    EXPECT_GE (okSeen, (int) transitions.size() - 1);
    if (::testing::Test::HasFailure() || std::getenv ("KAVRO_SHOW_SET") != nullptr)
        for (const auto& line : rig.log.lines())
            if (line.contains ("OUTCOME") || line.contains ("START MIX") || line.contains ("Entscheidung"))
                std::cout << line << std::endl;
}

TEST (AutoMixSet, ACrossfadeLaysTrustedGridsBeatOnBeatAndKeepsUntrustedOnesFromClashing)
{
    // 128 into 82 in a set at 126: too far apart to blend, so the tracks are crossfaded. With
    // grids the analysis confirms the kicks meet through the whole fade; with a grid 105 ms
    // beside the incoming track's beats the fade is too short for two tracks' beats to sound
    // in it apart.
    struct Case
    {
        const char* name;
        const char* change; ///< SQL on the incoming track's stored grid
        bool trusted;
    };
    const Case cases[] = {
        { "confirmed grids", "", true },
        { "a grid 105 ms beside the beats",
          gridBesideTheBeats, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MixRig rig;
        auto a = minuteTrack (128.0, 1800.0);
        a.breakdownBars = 0; // beats all through the fade
        auto b = minuteTrack (82.0, 1100.0);
        b.downbeatHz = 3100.0;
        b.keyRoot = 4;
        const std::vector<juce::File> files { rig.writeTrack ("a.wav", a), rig.writeTrack ("b.wav", b) };
        const auto ids = rig.importAndAnalyse (files);
        ASSERT_EQ (ids.size(), 2u);
        if (juce::String (c.change).isNotEmpty())
            changeLibrary (rig, c.change + juce::String (ids[1]) + ";");

        ASSERT_TRUE (rig.loadAndPlay (0, files[0], 2.0));
        rig.automix->setTargetBpm (126.0);
        rig.automix->setEnabled (true);
        size_t bothFrom = 0, bothTo = 0;
        ASSERT_TRUE (rig.run (150.0, [&]
        {
            if (rig.automix->getState() == AutoMixEngine::Mixing && rig.automix->getMasterDeck() == 0
                && rig.strip (0).fader.load() > 0.05f && rig.strip (1).fader.load() > 0.05f)
            {
                bothFrom = bothFrom == 0 ? rig.recorded (0).size() : bothFrom;
                bothTo = rig.recorded (0).size();
            }
            return rig.automix->getMasterDeck() == 1 && rig.automix->getState() == AutoMixEngine::Playing;
        }));
        EXPECT_TRUE (rig.log.contains ("beatSync=0"));
        const double rate = rig.sampleRate();
        if (c.trusted)
        {
            ASSERT_GT (bothTo, bothFrom + (size_t) (4.0 * rate));
            const auto offsets = mixtrack::beatOffsets (rig.recorded (0), rate, a, b, bothFrom, bothTo);
            EXPECT_GE (offsets.pairs, 8);
            EXPECT_LE (offsets.worst, 0.005);
        }
        else
        {
            // Around the fade, every incoming burst either meets an outgoing one within 5 ms or
            // sounds where no outgoing one does (a burst lasts 40 ms): two tracks' beats never
            // flam. The fade must have played the outgoing track's last bursts and the incoming
            // one's first ones, or nothing was checked.
            ASSERT_GT (bothTo, 0u);
            const auto from = bothFrom - (size_t) (2.0 * rate), to = bothTo + (size_t) (2.0 * rate);
            const auto outgoing = burstsOf (rig.recorded (0), rate, a, from, to), incoming = burstsOf (rig.recorded (0), rate, b, from, to);
            int checked = 0;
            for (const double t : incoming)
                for (const double u : outgoing)
                    if (std::abs (t - u) < 0.5)
                    {
                        ++checked;
                        EXPECT_TRUE (std::abs (t - u) <= 0.005 || std::abs (t - u) >= 0.04)
                            << "an incoming beat at " << t << " s and an outgoing one at " << u << " s";
                    }
            EXPECT_GE (checked, 2);
            EXPECT_TRUE (rig.log.contains ("Beats auf beiden Seiten"));
        }
    }
}

TEST (AutoMixSet, ABeatTrackIsFadedOverTheWholeTimedFadeIntoATrackWithoutABeat)
{
    // A crossfade from a beat track into a track that sounds no beat where it comes in: a drone
    // of two sines beating 124.5 times a minute (which the analysis takes for a tempo), speech, a
    // track at 100 BPM whose intro is its pad alone. No beats can flam there, so the fade takes
    // its whole 12 s, unsynced, whether the incoming grid can be trusted or not: the drone's
    // beating is regular enough for its own grid to come out confirmed.
    enum Next
    {
        drone,
        speech,
        beatlessIntro
    };
    struct Case
    {
        const char* name;
        Next next;
        bool weakGrid; ///< the incoming track's stored grid marked weak
    };
    const Case cases[] = {
        { "a drone on a weak grid", drone, true },
        { "a drone on the grid its analysis confirms", drone, false },
        { "speech", speech, false },
        { "a beatless intro on a weak grid", beatlessIntro, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto next = c.next;
        MixRig rig;
        const double rate = rig.sampleRate();
        auto a = minuteTrack (126.0, 1800.0);
        a.breakdownBars = 0; // beats all through the fade
        auto b = minuteTrack (100.0, 1100.0);
        b.downbeatHz = 3100.0;
        b.introBars = 16;
        b.introBursts = false;
        std::vector<juce::File> files { rig.writeTrack ("a.wav", a) };
        if (next == drone)
        {
            juce::AudioBuffer<float> audio (2, (int) (90.0 * rate));
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const double t = i / rate;
                const auto v = (float) (0.15 * (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                                + std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 124.5 / 60.0) * t)));
                audio.setSample (0, i, v);
                audio.setSample (1, i, v);
            }
            files.push_back (rig.music.file ("drone.wav"));
            ASSERT_TRUE (signals::writeFile (files.back(), audio, rate));
        }
        else if (next == speech)
        {
            // Read slowly enough to last a minute, at -12 dBFS beside the beat track's -9.
            juce::String text;
            for (int i = 0; i < 8; ++i)
                text << "Guten Abend, hier spricht der Sprecher der Nachrichten. Das Wetter bleibt morgen trocken und mild. ";
            const auto raw = rig.music.file ("speech-raw.wav");
            files.push_back (rig.music.file ("speech.wav"));
            ASSERT_EQ (signals::run ("espeak-ng -v de -s 120 -w '" + raw.getFullPathName() + "' '" + text + "'"), 0);
            ASSERT_EQ (signals::run ("sox '" + raw.getFullPathName() + "' -r 44100 -c 2 '" + files.back().getFullPathName()
                                     + "' gain -n -12"),
                       0);
            raw.deleteFile();
        }
        else
            files.push_back (rig.writeTrack ("b.wav", b));
        const auto ids = rig.importAndAnalyse (files);
        ASSERT_EQ (ids.size(), 2u);
        ASSERT_GT (rig.row (ids[1]).bpm, 0.0) << "a track without a tempo is never chosen to follow";
        const auto id = juce::String (ids[1]);
        if (c.weakGrid)
            changeLibrary (rig, "UPDATE beatgrids SET confidence = 0.4 WHERE track_id = " + id + ";");
        if (next == beatlessIntro)
        {
            // The DJ's cue on the intro's second bar, where the track is to come in.
            changeLibrary (rig, "DELETE FROM cue_points WHERE track_id = " + id + "; INSERT INTO cue_points (track_id, idx, position) VALUES ("
                                    + id + ", 0, " + juce::String (b.firstBeatSec + b.barSec()) + ");");
        }

        ASSERT_TRUE (rig.loadAndPlay (0, files[0], 2.0));
        rig.automix->setTargetBpm (126.0);
        rig.automix->setEnabled (true);
        size_t mixFrom = 0;
        ASSERT_TRUE (rig.run (150.0, [&]
        {
            if (mixFrom == 0 && rig.automix->getState() == AutoMixEngine::Mixing)
                mixFrom = rig.recorded (0).size();
            return rig.automix->getMasterDeck() == 1 && rig.automix->getState() == AutoMixEngine::Playing;
        }));
        EXPECT_TRUE (rig.log.contains (juce::String::fromUTF8 ("Kein Beat im Übergang")));
        EXPECT_TRUE (rig.log.contains ("beatSync=0 bars="));
        EXPECT_TRUE (rig.log.contains ("sec=12.0"));
        if (next == drone && ! c.weakGrid)
        {
            // The fixture must reach the case: a drone whose grid the pair analysis confirms,
            // taken for a beat-matched blend before its attacks are asked.
            EXPECT_TRUE (rig.log.contains ("Entscheidung: EQ-Beatmatch"));
            EXPECT_FALSE (rig.log.contains (juce::String::fromUTF8 ("Grid nicht bestätigt")));
        }

        // The outgoing beats go on through the fade, fainter and fainter: on its beat grid
        // (from its last burst before the mix on, at the set's tempo, its own) the bursts of
        // the first 11 s are all heard.
        const auto& rec = rig.recorded (0);
        const auto before = burstsOf (rec, rate, a, mixFrom - (size_t) (4.0 * rate), mixFrom);
        ASSERT_GE (before.size(), 4u);
        const double beat = 60.0 / a.bpm, last = before.back();
        const auto during = burstsOf (rec, rate, a, mixFrom, mixFrom + (size_t) (11.0 * rate));
        int expected = 0, heard = 0;
        for (double t = last + beat; t < (double) mixFrom / rate + 11.0; t += beat)
        {
            ++expected;
            heard += std::any_of (during.begin(), during.end(), [t] (double u) { return std::abs (u - t) < 0.003; }) ? 1 : 0;
        }
        EXPECT_GE (expected, 20);
        EXPECT_GE (heard, expected - 1) << "of the beats at " << beat << " s from " << last << " s";
        if (HasFailure())
            for (const auto& line : rig.log.lines())
                if (line.contains ("[AutoMix]"))
                    std::cout << line << std::endl;
    }
}
