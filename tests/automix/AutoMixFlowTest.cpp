// The automatic DJ's set flow on real decks when first tracks fail and when tracks come from a
// plan.

#include "core/LoadedTrack.h"
#include "look/GeneralOptions.h"
#include "tests/automix/MixRig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
/** A short generated track: 24 bars, about 48 seconds at 120 BPM. */
mixtrack::Spec shortTrack (double bpm, double beatHz)
{
    mixtrack::Spec s;
    s.bpm = bpm;
    s.beatHz = beatHz;
    s.introBars = 4, s.bodyBars = 8, s.breakdownBars = 4, s.secondBodyBars = 4, s.outroBars = 4;
    return s;
}

void breakFile (const juce::File& file)
{
    juce::MemoryBlock garbage (100000);
    juce::Random noise (9);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) noise.nextInt (256);
    ASSERT_TRUE (file.replaceWithData (garbage.getData(), garbage.getSize()));
}
} // namespace

TEST (AutoMixFlow, FailedFirstTracksGiveWayAndThreeSwitchTheEngineOff)
{
    struct Case
    {
        int broken, good;
        juce::int64 seed; ///< one whose choice tries the broken tracks first
    };
    for (const auto& c : { Case { 3, 0, 1 }, Case { 2, 1, 1 } })
    {
        MixRig rig;
        std::vector<juce::File> files;
        for (int i = 0; i < c.broken + c.good; ++i)
            files.push_back (rig.writeTrack ("t" + juce::String (i) + ".wav", shortTrack (124.0 + i, 1800.0)));
        const auto ids = rig.importAndAnalyse (files);
        ASSERT_EQ (ids.size(), files.size());
        for (int i = 0; i < c.broken; ++i)
            breakFile (files[(size_t) i]);

        rig.automix->setRandomSeed (c.seed);
        rig.automix->setEnabled (true);
        rig.run (10.0, [&] { return ! rig.automix->enabled || rig.deck (0).getState() == Deck::State::Playing; });

        EXPECT_EQ (rig.log.count ("Erster Track nicht ladbar"), c.broken) << c.broken;
        if (c.good == 0)
        {
            EXPECT_TRUE (rig.log.contains ("Drei Starttracks nicht ladbar -> AutoMix aus"));
            EXPECT_FALSE (rig.automix->enabled);
            EXPECT_EQ (rig.automix->getState(), AutoMixEngine::Idle);
        }
        else
        {
            EXPECT_TRUE (rig.automix->enabled);
            EXPECT_EQ (rig.automix->getState(), AutoMixEngine::Playing);
            EXPECT_EQ (rig.deck (0).getLoadedTrack()->info.trackId, ids.back());
        }
    }
}

TEST (AutoMixFlow, APlannedSetPlaysItsOrderAndAUsedUpPlanIsRebuiltWithTheNextSeed)
{
    MixRig rig;
    const std::vector<juce::File> files { rig.writeTrack ("a.wav", shortTrack (124.0, 1800.0)),
                                          rig.writeTrack ("b.wav", shortTrack (126.0, 1100.0)) };
    const auto ids = rig.importAndAnalyse (files);
    ASSERT_EQ (ids.size(), 2u);

    automixplan::Options options;
    options.plan = true;
    options.minutes = 10.0;
    rig.automix->setPlanOptions (options);
    rig.automix->setRandomSeed (2);
    rig.automix->setEnabled (true);
    ASSERT_TRUE (rig.run (5.0, [&] { return rig.deck (0).getState() == Deck::State::Playing; }));

    // The first planned track plays on deck A, the second is the next one asked for.
    const auto plan = rig.automix->getPlan();
    ASSERT_EQ (plan.size(), 2u);
    const int seed = rig.automix->getPlanSeed();
    EXPECT_EQ (rig.deck (0).getLoadedTrack()->info.trackId, plan[0].trackId);
    ASSERT_TRUE (rig.run (30.0, [&] { return rig.automix->getIncomingTrackId() != 0; }));
    EXPECT_EQ (rig.automix->getIncomingTrackId(), plan[1].trackId);

    // After the mix the plan is used up: the next request plans again with the next seed.
    ASSERT_TRUE (rig.run (120.0, [&] { return rig.automix->getPlanSeed() != seed; }));
    EXPECT_EQ (rig.automix->getPlanSeed(), seed + 1);
    EXPECT_EQ (rig.automix->getMasterDeck(), 1);
    EXPECT_EQ (rig.automix->getPlan().size(), 2u);
}

TEST (AutoMixFlow, ThePlanAfterTheWholePoolHasPlayedIsAnotherOrder)
{
    MixRig rig;
    std::vector<juce::File> files;
    // Untagged tracks: the planner takes at most three of one artist, the empty one included.
    // Tempi far enough apart that the planner's seeded jitter alone never reorders them.
    for (int i = 0; i < 3; ++i)
        files.push_back (rig.writeTrack ("t" + juce::String (i) + ".wav", shortTrack (120.0 + 20.0 * i, 1100.0 + 500.0 * i)));
    const auto ids = rig.importAndAnalyse (files);
    ASSERT_EQ (ids.size(), 3u);

    automixplan::Options options;
    options.plan = true;
    options.minutes = 10.0;
    rig.automix->setPlanOptions (options);
    rig.automix->setTargetBpm (120.0);
    rig.automix->setRandomSeed (2);
    rig.automix->setEnabled (true);
    ASSERT_TRUE (rig.run (5.0, [&] { return rig.deck (0).getState() == Deck::State::Playing; }));
    const auto first = rig.automix->getPlan();
    ASSERT_EQ (first.size(), 3u);

    // The set plays the plan through; when the last track plays, a new plan over the whole
    // pool comes, in another order.
    const int seed = rig.automix->getPlanSeed();
    ASSERT_TRUE (rig.run (600.0, [&] { return rig.automix->getPlanSeed() != seed && rig.automix->getPlan().size() == 3; }));
    std::vector<std::int64_t> played;
    for (const auto& entry : first)
        played.push_back (entry.trackId);
    std::vector<std::int64_t> next;
    for (const auto& entry : rig.automix->getPlan())
        if (entry.trackId != first.back().trackId)
            next.push_back (entry.trackId);
    played.pop_back(); // the track playing now is skipped by the new plan
    EXPECT_NE (next, played);

    // What follows now is the new plan's order, not the old one's first track again.
    ASSERT_TRUE (rig.run (120.0, [&] { return rig.automix->getIncomingTrackId() != 0; }));
    EXPECT_EQ (rig.automix->getIncomingTrackId(), next.front());
}

namespace
{
/** Three short tracks a little apart in tempo, written for the rig. */
std::vector<juce::File> threeShortTracks (MixRig& rig)
{
    return { rig.writeTrack ("a.wav", shortTrack (120.0, 1800.0)),
             rig.writeTrack ("b.wav", shortTrack (121.0, 1100.0)),
             rig.writeTrack ("c.wav", shortTrack (122.0, 2600.0)) };
}

/** Deck A plays a short track from `startSec` with the engine on; the next track is loaded and
    prepared on deck B. Returns false when the set did not get that far. */
bool playUntilPrepared (MixRig& rig, const juce::File& first, double startSec)
{
    if (! rig.loadAndPlay (0, first, startSec))
        return false;
    rig.automix->setTargetBpm (120.0);
    rig.automix->setRandomSeed (1);
    rig.automix->setEnabled (true);
    // A prepared incoming deck holds the asked track with its fader down.
    return rig.run (20.0, [&]
    {
        const auto track = rig.deck (1).getLoadedTrack();
        return track != nullptr && track->info.trackId == rig.automix->getIncomingTrackId()
               && rig.deck (1).getState() == Deck::State::Loaded && rig.strip (1).fader.load() == 0.0f;
    });
}
} // namespace

TEST (AutoMixFlow, TroubleOnTheIncomingDeck)
{
    enum Trouble
    {
        userLoadsAnother, ///< the user loads a track of their own onto the prepared deck
        neverReady,       ///< the asked track never becomes ready (no tempo)
        failsInTheMix     ///< the incoming deck's load fails while the transition runs
    };
    for (const auto trouble : { userLoadsAnother, neverReady, failsInTheMix })
    {
        SCOPED_TRACE (trouble);
        MixRig rig;
        const auto files = threeShortTracks (rig);
        const auto ids = rig.importAndAnalyse (files);
        ASSERT_EQ (ids.size(), 3u);
        ASSERT_TRUE (playUntilPrepared (rig, files[0], 2.0));
        const auto asked = rig.automix->getIncomingTrackId();
        const auto& other = asked == ids[1] ? files[2] : files[1];
        const auto otherId = asked == ids[1] ? ids[2] : ids[1];

        if (trouble == userLoadsAnother)
        {
            // The user's track becomes the incoming track, prepared anew, and is mixed in.
            ASSERT_TRUE (rig.load (1, other));
            ASSERT_TRUE (rig.run (1.0, [&] { return rig.automix->getIncomingTrackId() == otherId; }));
            EXPECT_EQ (rig.strip (1).fader.load(), 0.0f);
            ASSERT_TRUE (rig.run (90.0, [&] { return rig.automix->getMasterDeck() == 1; }));
            EXPECT_EQ (rig.deck (1).getLoadedTrack()->info.trackId, otherId);
            EXPECT_EQ (rig.automix->getHistory().back(), otherId);
        }
        else if (trouble == neverReady)
        {
            // Load it once more, without a tempo: the deck is not ready. Ten seconds after the
            // request the track is given up and another is asked for.
            ASSERT_TRUE (rig.load (1, files[(size_t) (asked == ids[1] ? 1 : 2)]));
            auto noTempo = std::make_shared<LoadedTrack> (*rig.deck (1).getLoadedTrack());
            noTempo->info.bpm = 0.0;
            rig.deck (1).injectTrackForTesting (noTempo);
            const double askedAtMs = rig.clockMs;
            ASSERT_TRUE (rig.run (15.0, [&] { return rig.log.contains ("Eingehender Track nicht ladbar (ID " + juce::String (asked)); }));
            EXPECT_GT (rig.clockMs - askedAtMs, 10000.0);
            EXPECT_LT (rig.clockMs - askedAtMs, 10100.0);
            ASSERT_TRUE (rig.run (10.0, [&] { return rig.automix->getIncomingTrackId() != 0; }));
            EXPECT_EQ (rig.automix->getIncomingTrackId(), otherId);
        }
        else
        {
            // A file that turned to garbage lands on the incoming deck during the transition: the
            // transition is broken off, the master plays on at full level, one failure is counted.
            ASSERT_TRUE (rig.run (60.0, [&] { return rig.automix->getState() == AutoMixEngine::Mixing; }));
            rig.run (2.0);
            breakFile (other);
            EXPECT_FALSE (rig.load (1, other));
            ASSERT_TRUE (rig.run (1.0, [&] { return rig.automix->getState() == AutoMixEngine::Playing; }));
            EXPECT_EQ (rig.deck (1).getState(), Deck::State::LoadFailed);
            EXPECT_EQ (rig.automix->getMasterDeck(), 0);
            EXPECT_EQ (rig.deck (0).getState(), Deck::State::Playing);
            EXPECT_FLOAT_EQ (rig.strip (0).fader.load(), 1.0f);
            EXPECT_FLOAT_EQ (rig.strip (0).lowGain.load(), 1.0f);
            EXPECT_FLOAT_EQ (rig.strip (0).highGain.load(), 1.0f);
            EXPECT_EQ (rig.automix->getIncomingTrackId(), 0);
            EXPECT_EQ (rig.log.count ("[AutoMix] OUTCOME ABBRUCH"), 1);
            EXPECT_TRUE (rig.log.contains ("Watchdog NOTFALL"));
        }
    }
}

TEST (AutoMixFlow, ABusyLibraryAfterAMixNeverBringsBackTheTrackJustPlayed)
{
    // Right after a mix the next track is asked for, and while the library is busy (an import,
    // an analysis) the answer waits. The deck the set has just left still holds the old
    // master: no track the user loaded, so it is neither prepared nor mixed in again.
    MixRig rig;
    const auto files = threeShortTracks (rig);
    const auto ids = rig.importAndAnalyse (files);
    ASSERT_EQ (ids.size(), 3u);
    ASSERT_TRUE (playUntilPrepared (rig, files[0], 2.0));
    const auto third = rig.automix->getIncomingTrackId() == ids[1] ? ids[2] : ids[1];
    ASSERT_TRUE (rig.run (60.0, [&] { return rig.automix->getState() == AutoMixEngine::Mixing; }));

    rig.holdLibrary();
    ASSERT_TRUE (rig.run (90.0, [&] { return rig.automix->getMasterDeck() == 1; }));
    const int selections = rig.log.count ("[AutoMix] SELECT");
    EXPECT_FALSE (rig.run (5.0, [&] { return rig.automix->getIncomingTrackId() != 0; }));
    EXPECT_EQ (rig.log.count ("[AutoMix] SELECT"), selections);
    EXPECT_EQ (rig.automix->getState(), AutoMixEngine::Playing);
    EXPECT_FALSE (rig.deck (0).syncEnabled.load());

    // Once the library answers, the track asked for comes in.
    rig.releaseLibrary();
    ASSERT_TRUE (rig.run (90.0, [&] { return rig.automix->getMasterDeck() == 0; }));
    EXPECT_EQ (rig.deck (0).getLoadedTrack()->info.trackId, third);
    EXPECT_EQ (std::count (rig.automix->getHistory().begin(), rig.automix->getHistory().end(), ids[0]), 1);
}

TEST (AutoMixFlow, TheDeckTheSetHasJustLeftIsNoDeckPlayedByHand)
{
    // A sound card with long blocks takes up the pause of the old master a few ticks after
    // the swap; until then that deck still reports that it plays. The next track is asked
    // for as soon as it has stopped, not three seconds later as if the user played it.
    MixRig rig (44100.0, 4096);
    const auto files = threeShortTracks (rig);
    ASSERT_EQ (rig.importAndAnalyse (files).size(), 3u);
    ASSERT_TRUE (playUntilPrepared (rig, files[0], 2.0));
    double swappedMs = -1.0;
    ASSERT_TRUE (rig.run (120.0, [&]
    {
        if (swappedMs < 0.0 && rig.automix->getMasterDeck() == 1)
            swappedMs = rig.clockMs;
        return swappedMs >= 0.0 && rig.automix->getIncomingTrackId() != 0;
    }));
    EXPECT_LT (rig.clockMs - swappedMs, 500.0);
    EXPECT_FALSE (rig.log.contains ("spielt von Hand"));
}

TEST (AutoMixFlow, AMasterWithoutRoomForAMixIsLoopedOrMixedAtItsEnd)
{
    for (const bool loopAssist : { true, false })
    {
        SCOPED_TRACE (loopAssist);
        MixRig rig;
        automixopts::loopAssist = loopAssist;
        const std::vector<juce::File> files { rig.writeTrack ("a.wav", shortTrack (120.0, 1800.0)),
                                              rig.writeTrack ("b.wav", shortTrack (120.0, 1100.0)) };
        ASSERT_EQ (rig.importAndAnalyse (files).size(), 2u);

        // 24 bars of 2 s, the outro from 40.25 s: from 30 s on, 5 bars are left before the outro.
        ASSERT_TRUE (playUntilPrepared (rig, files[0], 30.0));
        const double length = rig.deck (0).lengthSeconds.load();
        ASSERT_TRUE (rig.run (30.0, [&] { return rig.automix->getState() == AutoMixEngine::Mixing; }));
        const double left = length - rig.deck (0).positionSeconds.load();

        std::vector<double> loopLengths;
        int phase = 0;
        ASSERT_TRUE (rig.run (60.0, [&]
        {
            auto& deck = rig.deck (0);
            const double loop = deck.loopOutSeconds.load() - deck.loopInSeconds.load();
            if (deck.loopActive.load() && (loopLengths.empty() || std::abs (loop - loopLengths.back()) > 0.01))
                loopLengths.push_back (loop);
            phase = std::max (phase, rig.automix->getAssistLoopPhase());
            return rig.automix->getMasterDeck() == 1;
        }));
        automixopts::loopAssist = true;

        if (loopAssist)
        {
            // The mix starts on the last bar that leaves room for 16 beats and half a bar; the
            // loop holds the track and is halved twice near the end of the transition.
            EXPECT_GE (left, 9.0);
            EXPECT_LE (left, 11.0);
            ASSERT_EQ (loopLengths.size(), 3u);
            EXPECT_NEAR (loopLengths[0], 8.0, 0.01);
            EXPECT_NEAR (loopLengths[1], 4.0, 0.01);
            EXPECT_NEAR (loopLengths[2], 2.0, 0.01);
            EXPECT_EQ (phase, 2);
            rig.run (0.1);
            EXPECT_FALSE (rig.deck (0).loopActive.load());
        }
        else
        {
            // Without it the mix waits for the track's last 0.3 s.
            EXPECT_LE (left, 0.3);
            EXPECT_GT (left, 0.15);
            EXPECT_TRUE (loopLengths.empty());
            EXPECT_EQ (phase, 0);
        }
    }
}

namespace
{
/** The longest run of 20 ms windows below -50 dBFS in samples [from, end), in seconds. */
double longestSilence (const std::vector<float>& samples, double rate, size_t from)
{
    const auto levels = mixtrack::windowLevelsDb (samples, rate);
    double longest = 0.0, run = 0.0;
    for (size_t i = from / (size_t) (0.02 * rate); i < levels.size(); ++i)
    {
        run = levels[i] < -50.0 ? run + 0.02 : 0.0;
        longest = std::max (longest, run);
    }
    return longest;
}
} // namespace

TEST (AutoMixFlow, TheUsersHandsOnTheDecks)
{
    enum Hands
    {
        pausesIncoming,        ///< the user pauses the incoming deck in the transition
        pausesMasterBeforeMix, ///< the user pauses the master while the next track waits
        pausesMasterInMix,     ///< the user pauses the master in the transition
        startsTheOldDeck       ///< after a switch the user starts the old master again
    };
    for (const auto hands : { pausesIncoming, pausesMasterBeforeMix, pausesMasterInMix, startsTheOldDeck })
    {
        SCOPED_TRACE (hands);
        MixRig rig;
        const std::vector<juce::File> files { rig.writeTrack ("a.wav", shortTrack (120.0, 1800.0)),
                                              rig.writeTrack ("b.wav", shortTrack (121.0, 1100.0)) };
        const auto ids = rig.importAndAnalyse (files);
        ASSERT_EQ (ids.size(), 2u);
        ASSERT_TRUE (playUntilPrepared (rig, files[0], 2.0));
        ASSERT_EQ (rig.automix->getIncomingTrackId(), ids[1]);

        if (hands == pausesIncoming)
        {
            // The transition is broken off without a fault counted, and the paused track,
            // the only other one, is asked for again and mixed in.
            ASSERT_TRUE (rig.run (60.0, [&] { return rig.automix->getState() == AutoMixEngine::Mixing; }));
            rig.run (1.5);
            rig.deck (1).pushCommand ({ Deck::Command::pause });
            ASSERT_TRUE (rig.run (1.0, [&] { return rig.automix->getState() == AutoMixEngine::Playing; }));
            EXPECT_EQ (rig.automix->getMasterDeck(), 0);
            EXPECT_FLOAT_EQ (rig.strip (0).fader.load(), 1.0f);
            EXPECT_EQ (rig.log.count ("[AutoMix] OUTCOME"), 0);
            EXPECT_TRUE (rig.log.contains ("Eingehendes Deck angehalten"));
            ASSERT_TRUE (rig.run (10.0, [&] { return rig.automix->getIncomingTrackId() == ids[1]; }));
            ASSERT_TRUE (rig.run (60.0, [&] { return rig.automix->getMasterDeck() == 1; }));
            EXPECT_EQ (rig.deck (1).getLoadedTrack()->info.trackId, ids[1]);
            EXPECT_EQ (rig.log.count ("[AutoMix] OUTCOME OK"), 1);
            continue;
        }

        if (hands == pausesMasterInMix)
        {
            ASSERT_TRUE (rig.run (60.0, [&] { return rig.automix->getState() == AutoMixEngine::Mixing; }));
        }
        rig.run (1.0);
        const int startsLogged = rig.log.count ("[AutoMix] START MIX");
        const size_t pausedAt = rig.recorded (0).size();
        rig.deck (0).pushCommand ({ Deck::Command::pause });

        // The next track takes over at once, at full level, without a gap, and the log says
        // what happened: a switch at once, not a transition that completed.
        ASSERT_TRUE (rig.run (0.2, [&] { return rig.automix->getMasterDeck() == 1; }));
        rig.run (2.0);
        EXPECT_EQ (rig.deck (1).getState(), Deck::State::Playing);
        EXPECT_FLOAT_EQ (rig.strip (1).fader.load(), 1.0f);
        EXPECT_LT (longestSilence (rig.recorded (0), rig.sampleRate(), pausedAt), 0.1);
        EXPECT_EQ (rig.log.count ("[AutoMix] START MIX"), startsLogged);
        EXPECT_EQ (rig.log.count ("[AutoMix] START SOFORTWECHSEL"), hands == pausesMasterInMix ? 0 : 1);
        EXPECT_EQ (rig.log.count ("[AutoMix] OUTCOME SOFORTWECHSEL"), 1);
        EXPECT_EQ (rig.log.count ("[AutoMix] OUTCOME OK"), 0);
        EXPECT_EQ (rig.log.count ("[AutoMix] OUTCOME ABBRUCH"), 0);

        if (hands == startsTheOldDeck)
        {
            // The deck the user started is never loaded over while it plays; when the master
            // runs out first, the set goes on from the user's deck.
            const int generation = rig.deck (0).getLoadGeneration();
            rig.deck (0).pushCommand ({ Deck::Command::play, 1.0 });
            rig.deck (1).seekToProportion (1.0 - 10.0 / rig.deck (1).lengthSeconds.load());
            ASSERT_TRUE (rig.run (60.0, [&] { return rig.automix->getMasterDeck() == 0; }));
            EXPECT_EQ (rig.deck (0).getLoadGeneration(), generation);
            EXPECT_EQ (rig.deck (0).getState(), Deck::State::Playing);
            EXPECT_EQ (rig.deck (0).getLoadedTrack()->info.trackId, ids[0]);
            EXPECT_TRUE (rig.log.contains ("spielt von Hand -> kein Track darauf, warte"));
            // Then the next track goes onto the stopped deck and is mixed in.
            ASSERT_TRUE (rig.run (60.0, [&] { return rig.automix->getMasterDeck() == 1; }));
            EXPECT_EQ (rig.deck (1).getState(), Deck::State::Playing);
        }
    }
}
