// The automatic DJ's set flow on real decks when tracks fail, come late, come from the user or
// from a plan, and when the master runs out before the mix.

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

int linesWith (const LogCapture& log, const char* text)
{
    int n = 0;
    for (const auto& line : log.lines())
        n += line.contains (text) ? 1 : 0;
    return n;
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

        EXPECT_EQ (linesWith (rig.log, "Erster Track nicht ladbar"), c.broken) << c.broken;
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

TEST (AutoMixFlow, AnIncomingDeckNotReadyTenSecondsAfterTheRequestIsGivenUp)
{
    MixRig rig;
    const std::vector<juce::File> files { rig.writeTrack ("a.wav", shortTrack (124.0, 1800.0)),
                                          rig.writeTrack ("b.wav", shortTrack (126.0, 1100.0)) };
    const auto ids = rig.importAndAnalyse (files);
    ASSERT_EQ (ids.size(), 2u);
    ASSERT_TRUE (rig.loadAndPlay (0, files[0], 16.0));
    rig.automix->setEnabled (true);

    // The incoming track arrives but never becomes ready: its tempo is taken away as it lands.
    double askedMs = -1.0;
    ASSERT_TRUE (rig.run (5.0, [&]
    {
        if (askedMs < 0.0 && rig.automix->getIncomingTrackId() != 0)
            askedMs = rig.clockMs;
        const auto track = rig.deck (1).getLoadedTrack();
        if (track != nullptr && track->info.trackId == ids[1])
            rig.deck (1).trackBpm = 0.0;
        return track != nullptr;
    }));
    ASSERT_GE (askedMs, 0.0);
    ASSERT_TRUE (rig.run (12.0, [&] { return rig.log.contains ("Eingehender Track nicht ladbar"); }));
    const double waited = rig.clockMs - askedMs;
    EXPECT_GE (waited, 10000.0);
    EXPECT_LE (waited, 10100.0);
    const auto& history = rig.automix->getHistory();
    EXPECT_NE (std::find (history.begin(), history.end(), ids[1]), history.end());

    // The engine chooses again: the only other track, once more.
    EXPECT_TRUE (rig.run (5.0, [&] { return rig.automix->getIncomingTrackId() == ids[1]; }));
}

TEST (AutoMixFlow, ATrackTheUserLoadsOntoThePreparedIncomingDeckBecomesTheIncomingTrack)
{
    MixRig rig;
    const std::vector<juce::File> files { rig.writeTrack ("a.wav", shortTrack (124.0, 1800.0)),
                                          rig.writeTrack ("b.wav", shortTrack (126.0, 1100.0)),
                                          rig.writeTrack ("c.wav", shortTrack (125.0, 1400.0)) };
    const auto ids = rig.importAndAnalyse (files);
    ASSERT_EQ (ids.size(), 3u);
    ASSERT_TRUE (rig.loadAndPlay (0, files[0], 16.0));
    rig.automix->setEnabled (true);
    ASSERT_TRUE (rig.run (5.0, [&] { return rig.log.contains ("[AutoMix] SELECT"); }));
    const auto chosen = rig.automix->getIncomingTrackId();
    ASSERT_NE (chosen, 0);

    const size_t user = chosen == ids[1] ? 2 : 1;
    rig.strip (1).fader = 1.0f;
    rig.deck (1).syncEnabled = false;
    rig.library->loadIntoDeck (1, files[user]);
    ASSERT_TRUE (rig.run (5.0, [&] { return linesWith (rig.log, "[AutoMix] SELECT") == 2; }));

    // Prepared like one the engine asked for: the incoming id, silent, synced, chosen anew.
    EXPECT_EQ (rig.automix->getIncomingTrackId(), ids[user]);
    EXPECT_EQ (rig.deck (1).getLoadedTrack()->info.trackId, ids[user]);
    EXPECT_FLOAT_EQ (rig.strip (1).fader.load(), 0.0f);
    EXPECT_TRUE (rig.deck (1).syncEnabled.load());
    EXPECT_EQ (rig.automix->getState(), AutoMixEngine::Playing);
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

TEST (AutoMixFlow, AMasterWithoutRoomWaitsForItsLastMomentAndItsLoopIsHalvedTwiceOnly)
{
    MixRig rig;
    automixopts::loopAssist = true;
    const auto a = shortTrack (120.0, 1800.0);
    const std::vector<juce::File> files { rig.writeTrack ("a.wav", a), rig.writeTrack ("b.wav", shortTrack (120.0, 1100.0)) };
    const auto ids = rig.importAndAnalyse (files);
    ASSERT_EQ (ids.size(), 2u);

    // Five bars left: too little room for a mix, so it starts 0.3 s before the end.
    ASSERT_TRUE (rig.loadAndPlay (0, files[0], a.lengthSec() - 5.0 * a.barSec()));
    rig.automix->setEnabled (true);
    auto& master = rig.deck (0);
    double leftAtStart = -1.0, leftAtLoop = -1.0;
    std::vector<double> loopLengths;
    const bool swapped = rig.run (120.0, [&]
    {
        const double left = master.lengthSeconds.load() - master.positionSeconds.load();
        if (leftAtStart < 0.0 && rig.automix->getState() == AutoMixEngine::Mixing)
            leftAtStart = left;
        if (rig.automix->isAssistLoopActive())
        {
            if (leftAtLoop < 0.0)
                leftAtLoop = left;
            const double length = master.loopOutSeconds.load() - master.loopInSeconds.load();
            if (loopLengths.empty() || std::abs (loopLengths.back() - length) > 1e-6)
                loopLengths.push_back (length);
        }
        return rig.automix->getMasterDeck() == 1;
    });
    ASSERT_TRUE (swapped);
    EXPECT_GT (leftAtStart, 0.0);
    EXPECT_LE (leftAtStart, 0.3);
    EXPECT_GE (leftAtLoop, 0.0);
    EXPECT_LE (leftAtLoop, 4.5 * a.barSec());

    // 16 beats, then 8, then 4: halved twice and no more.
    const double beat = a.barSec() / 4.0;
    ASSERT_EQ (loopLengths.size(), 3u);
    EXPECT_NEAR (loopLengths[0], 16.0 * beat, 0.01);
    EXPECT_NEAR (loopLengths[1], 8.0 * beat, 0.01);
    EXPECT_NEAR (loopLengths[2], 4.0 * beat, 0.01);
    EXPECT_TRUE (rig.log.contains ("[AutoMix] OUTCOME OK"));
}
