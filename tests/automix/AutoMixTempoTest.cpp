// The speed the automatic DJ gives a track, with the deck panels following the decks as in the
// program: what the engine sets is what plays, through a transition and after the hand-over.

#include "look/ZelLookAndFeel.h"
#include "tests/automix/MixRig.h"
#include "ui/deck/DeckPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
/** The median distance in seconds between the track's bursts (beats and downbeats) in
    samples [from, to) of the recording: its beat period as heard. */
double heardBeatSeconds (const std::vector<float>& rec, double rate, const mixtrack::Spec& spec, size_t from, size_t to)
{
    // Key lock keeps the bursts at their own pitch.
    auto onsets = mixtrack::burstOnsets (rec, rate, spec.beatHz, from, to);
    const auto downbeats = mixtrack::burstOnsets (rec, rate, spec.downbeatHz, from, to);
    onsets.insert (onsets.end(), downbeats.begin(), downbeats.end());
    std::sort (onsets.begin(), onsets.end());
    std::vector<double> gaps;
    for (size_t i = 1; i < onsets.size(); ++i)
        gaps.push_back (onsets[i] - onsets[i - 1]);
    if (gaps.size() < 4)
        return 0.0;
    std::nth_element (gaps.begin(), gaps.begin() + (long) gaps.size() / 2, gaps.end());
    return gaps[gaps.size() / 2];
}
} // namespace

TEST (AutoMixTempo, AFastTrackHandedOverFromASafeCrossfadeKeepsTheSetsTempoUnderThePanels)
{
    MixRig rig;
    ZelLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    juce::AudioThumbnailCache thumbnails { 8 };

    mixtrack::Spec a;
    a.bpm = 126.0;
    mixtrack::Spec b = a;
    b.bpm = 170.0;
    b.beatHz = 1100.0;
    b.downbeatHz = 3100.0;
    b.keyRoot = 4;
    const std::vector<juce::File> files { rig.writeTrack ("a.wav", a), rig.writeTrack ("b.wav", b) };
    const auto ids = rig.importAndAnalyse (files);
    ASSERT_EQ (ids.size(), 2u);
    const double analysedB = rig.row (ids[1]).bpm;
    ASSERT_NEAR (analysedB, 170.0, 1.0);

    {
        // Both decks' panels, refreshed after every tick of the automatic DJ (their own timers
        // would run on the wall clock, which the rig does not follow).
        std::vector<std::unique_ptr<DeckPanel>> panels;
        for (int d = 0; d < 2; ++d)
        {
            panels.push_back (std::make_unique<DeckPanel> (rig.engine, *rig.library, d, thumbnails));
            panels.back()->stopTimer();
            panels.back()->setSize (1000, 400);
        }
        const auto refresh = [&panels]
        {
            for (auto& p : panels)
                p->timerCallback();
        };

        ASSERT_TRUE (rig.loadAndPlay (0, files[0], 20.0));
        rig.automix->setRandomSeed (3);
        rig.automix->setTargetBpm (126.0);
        rig.automix->setEnabled (true);
        ASSERT_EQ (rig.automix->getMasterDeck(), 0);

        // A set at 126 and a track at 170: too far apart to match, the safe crossfade.
        const double wanted = 126.0 / analysedB;
        double worstInMix = 0.0;
        const bool swapped = rig.run (200.0, [&]
        {
            refresh();
            if (rig.automix->getState() == AutoMixEngine::Mixing && rig.automix->getMasterDeck() == 0
                && rig.deck (1).getState() == Deck::State::Playing)
                worstInMix = std::max (worstInMix, std::abs (rig.deck (1).appliedRatio.load() - wanted));
            return rig.automix->getMasterDeck() == 1 && rig.automix->getState() == AutoMixEngine::Playing;
        });
        ASSERT_TRUE (swapped);
        EXPECT_TRUE (rig.log.contains ("beatSync=0"));
        // Not synced in the crossfade: the track came in at the speed it keeps as master.
        EXPECT_LT (worstInMix, 1.0e-9);
        EXPECT_FALSE (rig.deck (1).syncEnabled.load());

        // The new master after the panels' refreshes: the engine's speed holds.
        const auto mixEnd = rig.recorded (0).size();
        rig.run (2.0, [&] { refresh(); return false; });
        EXPECT_NEAR (rig.deck (1).pitchRatio.load(), wanted, 1.0e-9);
        EXPECT_NEAR (rig.deck (1).appliedRatio.load(), wanted, 1.0e-9);
        EXPECT_NEAR (rig.deck (1).currentBpm.load(), 126.0, 1.0e-6);
        const double fader = (wanted - 1.0) * 100.0 / rig.deck (1).pitchRangePercent.load();
        EXPECT_NEAR (panels[1]->pitchSlider.getValue(), juce::jlimit (-1.0, 1.0, fader), 1.0e-9);

        // And as heard: the track's beats come every 60/126 s, not every 60/252 s.
        const double fromPos = rig.deck (1).positionSeconds.load();
        rig.run (8.0, [&] { refresh(); return false; });
        const double played = rig.deck (1).positionSeconds.load() - fromPos;
        EXPECT_NEAR (played / 8.0, wanted, 0.01);
        const double heard = heardBeatSeconds (rig.recorded (0), rig.sampleRate(), b, mixEnd + (size_t) (2.0 * rig.sampleRate()),
                                               rig.recorded (0).size());
        EXPECT_NEAR (heard, 60.0 / 126.0, 0.005);

        // The engine says what it set.
        const auto said = "[AutoMix] TEMPO Deck B: " + juce::String (analysedB, 1) + " BPM x " + juce::String (wanted, 3);
        EXPECT_TRUE (rig.log.contains (said)) << said;
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (AutoMixTempo, ATrackAnOctaveFromTheSetComesInAtTheSpeedItKeepsOnTheMastersBeats)
{
    // In a set at 126: 82 and 172 are matched on the octave and blended on the beat; 174 and 80
    // are too far apart for that and crossfaded, their grids laid beat on beat. Either way the
    // incoming track plays from its first beat at the speed it keeps as master.
    struct Case
    {
        double outBpm, inBpm;
        bool beatSynced;
    };
    const Case cases[] = { { 82.0, 172.0, true }, { 172.0, 82.0, true }, { 174.0, 80.0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.outBpm) + " into " + juce::String (c.inBpm));
        MixRig rig;
        mixtrack::Spec a;
        a.bpm = c.outBpm;
        mixtrack::Spec b = a;
        b.bpm = c.inBpm;
        b.beatHz = 1100.0;
        b.downbeatHz = 3100.0;
        b.keyRoot = 4;
        const std::vector<juce::File> files { rig.writeTrack ("a.wav", a), rig.writeTrack ("b.wav", b) };
        ASSERT_EQ (rig.importAndAnalyse (files).size(), 2u);

        ASSERT_TRUE (rig.loadAndPlay (0, files[0], 0.45 * a.lengthSec()));
        rig.automix->setRandomSeed (3);
        rig.automix->setTargetBpm (126.0);
        rig.automix->setEnabled (true);

        size_t bothFrom = 0, bothTo = 0;
        double lowestRatio = 1.0e9, highestRatio = 0.0;
        const bool swapped = rig.run (300.0, [&]
        {
            auto& in = rig.deck (1);
            if (rig.automix->getState() == AutoMixEngine::Mixing && rig.automix->getMasterDeck() == 0
                && in.getState() == Deck::State::Playing)
            {
                lowestRatio = std::min (lowestRatio, in.appliedRatio.load());
                highestRatio = std::max (highestRatio, in.appliedRatio.load());
                if (rig.strip (0).fader.load() > 0.05f && rig.strip (1).fader.load() > 0.05f)
                {
                    bothFrom = bothFrom == 0 ? rig.recorded (0).size() : bothFrom;
                    bothTo = rig.recorded (0).size();
                }
            }
            return rig.automix->getMasterDeck() == 1 && rig.automix->getState() == AutoMixEngine::Playing;
        });
        ASSERT_TRUE (swapped);
        EXPECT_EQ (rig.log.contains ("beatSync=1"), c.beatSynced);
        const auto handOver = rig.recorded (0).size();
        rig.run (10.0);

        // The ratio it came in at is the one it keeps, from its first block.
        const double kept = rig.deck (1).appliedRatio.load();
        EXPECT_NEAR (kept * rig.deck (1).trackBpm.load(), 126.0, 1.0e-6);
        EXPECT_NEAR (lowestRatio, kept, 1.0e-9);
        EXPECT_NEAR (highestRatio, kept, 1.0e-9);

        // As heard: the incoming track's beats come as often in the mix as after it.
        const double rate = rig.sampleRate();
        ASSERT_GT (bothTo, bothFrom + (size_t) (4.0 * rate));
        const double inMix = heardBeatSeconds (rig.recorded (0), rate, b, bothFrom, bothTo);
        const double after = heardBeatSeconds (rig.recorded (0), rate, b, handOver + (size_t) rate, rig.recorded (0).size());
        EXPECT_GT (inMix, 0.0);
        EXPECT_NEAR (inMix, after, 0.001);

        // And on the master's beats, or on every other one, through the whole overlap, though
        // both decks play through key lock's stretcher. Its beat aligner may end a move up to
        // half a millisecond short where the whole move would dip what sounds across the hit,
        // so the mean may sit a little above that; no beat may stray beyond 2 ms.
        const auto offsets = mixtrack::beatOffsets (rig.recorded (0), rate, a, b, bothFrom, bothTo);
        EXPECT_GE (offsets.pairs, 8);
        EXPECT_LE (offsets.sum / std::max (1, offsets.pairs), 0.00075);
        EXPECT_LE (offsets.worst, 0.002);
        if (::testing::Test::HasFailure())
            for (const auto& line : rig.log.lines())
                if (line.contains ("START MIX") || line.contains ("Entscheidung") || line.contains ("TEMPO"))
                    std::cout << line << std::endl;
    }
}
