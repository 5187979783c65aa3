// The automatic DJ's set flow on real decks when first tracks fail and when tracks come from a
// plan.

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
