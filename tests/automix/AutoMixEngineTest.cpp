// The automatic DJ engine's rules on real decks: switching on and off, when it asks for the
// next track, the learned gate, the mix-in point and the pitch profiles of its track context.

#include "automix/PitchProfile.h"
#include "look/GeneralOptions.h"
#include "core/BoundedJson.h"
#include "core/LoadedTrack.h"
#include "tests/automix/MixRig.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** A rig with two generated tracks imported and analysed, the first as given. */
struct TwoTracks
{
    explicit TwoTracks (bool cacheStems = false, const mixtrack::Spec& first = {})
        : a (first)
    {
        mixtrack::Spec b = a;
        b.bpm = 126.0;
        b.beatHz = 1100.0;
        files = { rig.writeTrack ("a.wav", a, cacheStems), rig.writeTrack ("b.wav", b, cacheStems) };
        ids = rig.importAndAnalyse (files);
    }

    MixRig rig;
    mixtrack::Spec a;
    std::vector<juce::File> files;
    std::vector<long long> ids;
};

int requestsLogged (const LogCapture& log)
{
    int n = 0;
    for (const auto& line : log.lines())
        n += line.contains ("STEM-REQUEST") ? 1 : 0;
    return n;
}
} // namespace

TEST (AutoMixEngine, StartsOffAtTargetTempo126AndClampsTheTarget)
{
    MixRig rig;
    int changes = 0;
    rig.automix->onStateChanged = [&] { ++changes; };
    EXPECT_FALSE (rig.automix->enabled);
    EXPECT_EQ (rig.automix->getState(), AutoMixEngine::Idle);
    EXPECT_DOUBLE_EQ (rig.automix->targetBpm, 126.0);

    const std::pair<double, double> targets[] = { { 30.0, 60.0 }, { 250.0, 200.0 }, { 128.5, 128.5 } };
    for (const auto& [asked, stored] : targets)
    {
        rig.automix->setTargetBpm (asked);
        EXPECT_DOUBLE_EQ (rig.automix->targetBpm, stored);
    }
    EXPECT_EQ (changes, 3);
}

TEST (AutoMixEngine, AdoptsAPlayingDeckBAndAsksForTheNextTrackAtAQuarterOrFifteenSeconds)
{
    // The next track is asked for at the sooner of a quarter of the master's length and 15 s
    // of its time.
    struct Case
    {
        const char* name;
        int bars;     ///< the master's length in bars at 124 BPM
        bool quarter; ///< asked for at a quarter of its length, not at 15 s
    };
    const Case cases[] = {
        { "NinetySeconds", 48, false },
        { "FortySeconds", 20, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        mixtrack::Spec first;
        first.introBars = 4, first.bodyBars = c.bars - 16, first.breakdownBars = 4, first.secondBodyBars = 4, first.outroBars = 4;
        TwoTracks t (false, first);
        ASSERT_EQ (t.ids.size(), 2u);
        auto& rig = t.rig;
        ASSERT_TRUE (rig.loadAndPlay (1, t.files[0], 1.0));
        rig.automix->setEnabled (true);

        // Deck B plays: it becomes the master, pitched to the target, and deck A the incoming deck.
        EXPECT_EQ (rig.automix->getState(), AutoMixEngine::Playing);
        EXPECT_EQ (rig.automix->getMasterDeck(), 1);
        EXPECT_EQ (rig.automix->getIncomingDeck(), 0);
        EXPECT_FLOAT_EQ (rig.engine.crossfader.load(), 0.5f);
        ASSERT_EQ (rig.automix->getHistory().size(), 1u);
        EXPECT_EQ (rig.automix->getHistory()[0], t.ids[0]);
        EXPECT_NEAR (rig.deck (1).pitchRatio.load(), 126.0 / t.a.bpm, 1e-3);

        // The request is answered on deck A; one tick of 1/30 s at the master's pitch may pass.
        const double length = rig.deck (1).lengthSeconds.load();
        ASSERT_EQ (length / 4.0 < 15.0, c.quarter) << "a master of " << length << " s";
        const double askAt = c.quarter ? length / 4.0 : 15.0;
        double askedAt = -1.0;
        ASSERT_TRUE (rig.run (30.0, [&]
        {
            if (askedAt < 0.0 && rig.automix->getIncomingTrackId() != 0)
                askedAt = rig.deck (1).positionSeconds.load();
            return rig.deck (0).getLoadedTrack() != nullptr;
        }));
        EXPECT_GE (askedAt, askAt);
        EXPECT_LT (askedAt, askAt + 0.2);
        EXPECT_EQ (rig.automix->getIncomingTrackId(), t.ids[1]);
        EXPECT_EQ (rig.deck (0).getLoadedTrack()->info.trackId, t.ids[1]);

        // Switching off leaves the decks as they are and stops answering.
        rig.automix->setEnabled (false);
        EXPECT_EQ (rig.automix->getState(), AutoMixEngine::Idle);
        EXPECT_EQ (rig.deck (1).getState(), Deck::State::Playing);
    }
}

TEST (AutoMixEngine, SwitchingOffInTheMixRecordsNoOutcome)
{
    TwoTracks t;
    ASSERT_EQ (t.ids.size(), 2u);
    auto& rig = t.rig;
    ASSERT_TRUE (rig.loadAndPlay (0, t.files[0], 40.0));
    rig.automix->setEnabled (true);
    ASSERT_TRUE (rig.run (120.0, [&] { return rig.automix->getState() == AutoMixEngine::Mixing; }));
    rig.run (1.0);
    rig.automix->setEnabled (false);
    rig.run (2.0);
    EXPECT_FALSE (AutoMixEngine::outcomesFile().exists());
    EXPECT_FALSE (rig.log.contains ("[AutoMix] OUTCOME"));
}

TEST (AutoMixEngine, TwoStemCallsForOneTrackMakeOneRequest)
{
    TwoTracks t (true);
    ASSERT_EQ (t.ids.size(), 2u);
    auto& rig = t.rig;
    automixopts::blendMode = 0;
    ASSERT_TRUE (rig.loadAndPlay (0, t.files[0], 1.0));
    rig.automix->setEnabled (true);
    // Switching on asks once for the master's stems, served from the cache; the checks every
    // 2 seconds ask nothing more for the same track.
    rig.run (25.0);
    EXPECT_TRUE (rig.automix->isStemsReady (0));
    EXPECT_EQ (requestsLogged (rig.log), 2) << "one for the master, one for the incoming track\n"
                                            << rig.log.lines().joinIntoString ("\n");

    // Blend mode 1 never asks for stems.
    rig.automix->setEnabled (false);
    automixopts::blendMode = 1;
    rig.automix->setEnabled (true);
    rig.run (3.0);
    EXPECT_EQ (requestsLogged (rig.log), 2);
    EXPECT_FALSE (rig.automix->isStemsReady (0));
}

TEST (AutoMixEngine, MixInPointIsTheCueOrFirstBeatSnappedToTheBar)
{
    TwoTracks t;
    ASSERT_EQ (t.ids.size(), 2u);
    auto& rig = t.rig;
    ASSERT_TRUE (rig.loadAndPlay (0, t.files[0], 1.0));
    auto& deck = rig.deck (0);
    const double bar = 240.0 / deck.trackBpm.load();
    const double downbeat = deck.downbeatSeconds.load();
    ASSERT_NEAR (downbeat, t.a.firstBeatSec, 0.03);

    // A cue off the grid goes to the nearest downbeat.
    for (const double cue : { 20.3, 31.0 })
    {
        deck.cueSeconds = cue;
        EXPECT_NEAR (rig.automix->mixInSeconds (deck), downbeat + bar * std::round ((cue - downbeat) / bar), 1e-6) << cue;
    }
    // No cue (0.5 s or less): the first beat or first loud point, on the bar grid as well.
    deck.cueSeconds = 0.0;
    const double bars = (rig.automix->mixInSeconds (deck) - downbeat) / bar;
    EXPECT_NEAR (bars, std::round (bars), 1e-6);
    EXPECT_GE (bars, -1e-6);
}

TEST (AutoMixEngine, OutcomeBucketsAndLearnedGates)
{
    const std::pair<double, int> buckets[] = { { 0.2, 1 }, { 1.0, 4 }, { -0.1, 0 }, { 1.3, 4 }, { 0.19, 0 }, { 0.79, 3 } };
    for (const auto& [score, bucket] : buckets)
        EXPECT_EQ (AutoMixEngine::outcomeBucket (score), bucket) << score;

    struct Gate
    {
        int total[5], ok[5];
        double gate;
    };
    const Gate gates[] = {
        { { 3, 0, 0, 8, 0 }, { 3, 0, 0, 8, 0 }, 0.45 }, // 11 samples: not learned yet
        { { 3, 0, 0, 9, 0 }, { 3, 0, 0, 2, 0 }, 0.30 }, // bucket 0 three of three
        { { 2, 0, 4, 6, 0 }, { 2, 0, 3, 6, 0 }, 0.40 }, // bucket 2 at 75 %
        { { 0, 4, 0, 8, 0 }, { 0, 2, 0, 8, 0 }, 0.45 }, // bucket 1 at 50 %
    };
    for (const auto& g : gates)
        EXPECT_DOUBLE_EQ (AutoMixEngine::gateFor (g.total, g.ok), g.gate);
}

TEST (AutoMixEngine, OutcomeFileCountsAreReadInRangeAndAFullBucketStaysFull)
{
    struct Case
    {
        const char* json;
        int total[5], ok[5];
    };
    constexpr int full = AutoMixEngine::maxOutcomeCount;
    const Case cases[] = {
        { R"({"total":[3,0,0,9,0],"ok":[3,0,0,2,0]})", { 3, 0, 0, 9, 0 }, { 3, 0, 0, 2, 0 } },
        { R"({"total":[1e300,-1e300,2147483647,-2147483648,4e8],"ok":[1e300,0,2147483647,0,4e8]})",
          { 0, 0, 0, 0, full }, { 0, 0, 0, 0, full } },
        { R"({"total":[-1,"7",2.75,null,[1]],"ok":[0,"7x",9,true,0]})", { 0, 7, 2, 0, 0 }, { 0, 0, 2, 0, 0 } },
        { R"({"total":[5,5,5,5,5,5,5],"ok":"many"})", { 5, 5, 5, 5, 5 }, { 0, 0, 0, 0, 0 } },
        { R"([1,2,3])", {}, {} },
    };
    for (const auto& c : cases)
    {
        int total[5], ok[5];
        AutoMixEngine::readOutcomes (boundedjson::parse (juce::String (c.json)), total, ok);
        for (int b = 0; b < 5; ++b)
        {
            EXPECT_EQ (total[b], c.total[b]) << c.json << " bucket " << b;
            EXPECT_EQ (ok[b], c.ok[b]) << c.json << " bucket " << b;
        }
    }

    // Counting on from the largest count a file may hold neither wraps nor lets ok pass total.
    int total[5] = { full, 0, 0, 0, 0 }, ok[5] = { full - 1, 0, 0, 0, 0 };
    for (int i = 0; i < 3; ++i)
        AutoMixEngine::countOutcome (total, ok, 0, true);
    EXPECT_EQ (total[0], full);
    EXPECT_EQ (ok[0], full);
    AutoMixEngine::countOutcome (total, ok, 3, false);
    EXPECT_EQ (total[3], 1);
    EXPECT_EQ (ok[3], 0);
    EXPECT_GT (AutoMixEngine::gateFor (total, ok), 0.0);
}

TEST (AutoMixEngine, PitchProfileOfAnATone)
{
    const double rate = 44100.0;
    auto track = std::make_shared<LoadedTrack>();
    track->buffer = signals::generate (2, (int) (4 * rate), [rate] (int, int i)
    {
        const double t = i / rate;
        return (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                        + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t));
    });
    track->sampleRate = rate;
    track->lengthSamples = track->buffer.getNumSamples();
    track->lengthSeconds = 4.0;

    const auto chroma = pitchprofile::chromaOf (track.get(), 0.5, 3.5, 2.0);
    EXPECT_EQ (pitchprofile::strongest (chroma), 9);
    EXPECT_GT (chroma[9], 0.8);
    EXPECT_EQ (pitchprofile::bassNoteOf (track.get(), 0.5, 3.5, 2.0), 9);

    // Silence measures nothing.
    track->buffer.clear();
    EXPECT_EQ (pitchprofile::strongest (pitchprofile::chromaOf (track.get(), 0.5, 3.5, 2.0)), -1);
    EXPECT_EQ (pitchprofile::bassNoteOf (track.get(), 0.5, 3.5, 2.0), -1);

    // An A minor pad over the bass range with a tone burst on every beat has no bass note,
    // wherever the passage starts (what leaks into the bass range changes with every few
    // milliseconds); under it a quiet A bass, 12 dB below the pad, is heard.
    for (const double bass : { 0.0, 0.1 })
    {
        track->buffer = signals::generate (2, (int) (6 * rate), [rate, bass] (int, int i)
        {
            const double t = i / rate, twoPi = juce::MathConstants<double>::twoPi;
            const double u = std::fmod (t, 0.48);
            return (float) (0.14 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 261.63 * t) + std::sin (twoPi * 329.63 * t))
                            + 0.5 * std::exp (-u / 0.012) * std::sin (twoPi * 1800.0 * u) + bass * std::sin (twoPi * 110.0 * t));
        });
        for (const double start : { 0.5, 0.51, 0.52, 0.53, 0.54 })
            EXPECT_EQ (pitchprofile::bassNoteOf (track.get(), start, start + 2.0, 3.0), bass > 0.0 ? 9 : -1) << bass << " from " << start;
    }
}

TEST (AutoMixEngine, WithNothingToChooseTheNextTrackIsAskedForAgainEveryThreeSeconds)
{
    MixRig rig;
    mixtrack::Spec b;
    b.bpm = 126.0;
    b.beatHz = 1100.0;
    const std::vector<juce::File> files { rig.writeTrack ("a.wav", {}), rig.writeTrack ("b.wav", b) };
    ASSERT_EQ (rig.importAndAnalyse ({ files[0] }).size(), 1u);
    ASSERT_TRUE (rig.loadAndPlay (0, files[0], 14.0));
    rig.automix->setEnabled (true);

    // At 15 s the library holds nothing but the master's own track: nothing is chosen.
    double firstAskMs = 0.0;
    ASSERT_TRUE (rig.run (5.0, [&]
    {
        firstAskMs = rig.clockMs;
        return rig.deck (0).positionSeconds.load() >= 15.0;
    }));
    EXPECT_EQ (rig.automix->getIncomingTrackId(), 0);

    // A track imported meanwhile is found by the request three seconds later.
    const auto added = rig.importAndAnalyse ({ files[1] });
    ASSERT_EQ (added.size(), 1u);
    ASSERT_TRUE (rig.run (10.0, [&] { return rig.automix->getIncomingTrackId() != 0; }));
    EXPECT_EQ (rig.automix->getIncomingTrackId(), added[0]);
    EXPECT_GE (rig.clockMs - firstAskMs, 3000.0);
    EXPECT_LT (rig.clockMs - firstAskMs, 3000.0 + 1000.0 / 30.0 + 12.0);
}

TEST (AutoMixEngine, PairAnalysisOfTheLiveDecks)
{
    struct Case
    {
        const char* name;
        int keyRootB;       ///< the incoming track's key and bass note; A minor outgoing
        int withoutWaveform; ///< the deck whose track comes without waveform data, -1 none
        double harmonyFrom, harmonyTo;
        double bpmB = 124.0;
    };
    const Case cases[] = {
        { "SameKey", 9, -1, 0.2, 1.0 },
        { "SameKeySlower", 9, -1, 0.2, 1.0, 97.0 },
        { "TritoneRoots", 3, -1, 0.0, 0.0, 152.0 }, // the bass clash of 1.17 alone rules it out
        { "OutgoingGridUnconfirmed", 9, 0, 0.0, 1.0 },
        { "IncomingGridUnconfirmed", 9, 1, 0.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MixRig rig;
        mixtrack::Spec a, b;
        b.keyRoot = c.keyRootB;
        b.bpm = c.bpmB;
        b.beatHz = 1100.0;
        const std::vector<juce::File> files { rig.writeTrack ("a.wav", a), rig.writeTrack ("b.wav", b) };
        ASSERT_EQ (rig.importAndAnalyse (files).size(), 2u);
        ASSERT_TRUE (rig.loadAndPlay (0, files[0], 20.0)); // in the body: bass and bursts
        ASSERT_TRUE (rig.loadAndPlay (1, files[1], 1.0));
        rig.deck (1).cueSeconds = 20.0; // mixed in at the body: the bass plays there
        if (c.withoutWaveform >= 0)
        {
            auto& deck = rig.deck (c.withoutWaveform);
            auto bare = std::make_shared<LoadedTrack> (*deck.getLoadedTrack());
            bare->info.waveform = nullptr;
            deck.injectTrackForTesting (bare);
            ASSERT_EQ (deck.getWaveform(), nullptr);
        }

        const auto in = rig.automix->analysePair (rig.deck (0), rig.deck (1));
        // The grids of generated tracks are confirmed by the level rises and the kicks; without
        // waveform data a deck's grid is not, and the pair's beats do not agree.
        EXPECT_EQ (in.beatsAgree, c.withoutWaveform < 0);
        EXPECT_TRUE (in.downbeatsAgree);
        EXPECT_GE (in.mixHarmony, c.harmonyFrom);
        EXPECT_LE (in.mixHarmony, c.harmonyTo);
    }
}

TEST (AutoMixEngine, TheMixStartsOnAPhraseThatLeavesItsLengthBeforeTheOutro)
{
    // Bars of 2 s from 0 s, phrases of 32 s; the incoming intro asks 32 bars when forced.
    struct Case
    {
        double position, outroStart, length;
        int bars;
        bool loopAssist, playing;
        int expected; ///< 0: wait
    };
    const Case cases[] = {
        { 30.0, 72.0, 200.0, 64, true, true, 0 },     // 20 bars of room from the phrase at 32 s
        { 32.01, 72.0, 200.0, 64, true, true, 16 },   // ... so 64 bars are cut to 16
        { 32.01, 112.0, 200.0, 64, true, true, 32 },  // 40 bars of room: 32
        { 32.01, 192.0, 200.0, 64, true, true, 0 },   // 64 fit later: the phrase at 64 s
        { 64.01, 192.0, 200.0, 64, true, true, 64 },
        { 40.0, 42.0, 50.0, 32, false, true, 0 },     // 5 bars of room: wait ...
        { 49.65, 42.0, 50.0, 32, false, true, 0 },
        { 49.75, 42.0, 50.0, 32, false, true, 32 },   // ... for the last 0.3 s
        { 39.9, 42.0, 50.0, 32, true, true, 0 },      // with the loop assist: for the last bar
        { 40.0, 42.0, 50.0, 32, true, true, 32 },     // with 16 beats and half a bar after it
        { 36.0, 42.0, 50.0, 32, false, false, 32 },   // a master that stopped: at once
    };
    for (const auto& c : cases)
    {
        AutoMixEngine::MixPoint p;
        p.position = c.position;
        p.length = c.length;
        p.bar = 2.0;
        p.outroStart = c.outroStart;
        p.bars = c.bars;
        p.fallbackBars = 32;
        p.masterPlaying = c.playing;
        p.loopAssist = c.loopAssist;
        EXPECT_EQ (AutoMixEngine::mixStartBars (p), c.expected) << c.position << " " << c.outroStart << " " << c.loopAssist;
    }
}

TEST (AutoMixEngine, TheTransitionIsFittedToWhatBothTracksHaveLeft)
{
    // The incoming track keeps 15 s after the mix. With a tempo (bars of 2 s from 0.25 s) a
    // mix needs 8 bars, so a late cue moves back onto a bar and the bars shrink to the room;
    // without one a timed crossfade needs 12 s and ends with the outgoing track.
    struct Case
    {
        double lengthI, cueWanted, barI;
        int bars;
        double masterLeft;
        double cueIn;
        int fittedBars;
        double timedSeconds;
    };
    const Case cases[] = {
        { 300.0, 16.25, 2.0, 32, 100.0, 16.25, 32, 12.0 },
        { 300.0, 16.25, 2.0, 96, 100.0, 16.25, 96, 12.0 },
        { 60.0, 16.25, 2.0, 32, 100.0, 16.25, 8, 12.0 },  // 14.4 bars of room
        { 60.0, 16.25, 2.0, 8, 100.0, 16.25, 8, 12.0 },
        { 60.0, 40.25, 2.0, 16, 100.0, 28.25, 8, 12.0 },  // entered 16 s + 15 s before its end, on a bar
        { 30.0, 2.25, 2.0, 16, 100.0, 0.0, 7, 12.0 },     // from its start: 7.5 bars of room
        { 20.0, 0.0, 2.0, 32, 100.0, 0.0, 2, 5.0 },
        { 300.0, 10.0, 0.0, 32, 100.0, 10.0, 32, 12.0 },
        { 300.0, 10.0, 0.0, 32, 9.0, 10.0, 32, 9.0 },     // the outgoing track ends after 9 s
        { 25.0, 10.0, 0.0, 32, 100.0, 0.0, 32, 10.0 },
        { 16.0, 0.0, 0.0, 32, 100.0, 0.0, 32, 2.0 },
        { 16.0, 0.0, 0.0, 32, 0.0, 0.0, 32, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lengthI) + " s from " + juce::String (c.cueWanted) + " s, bar " + juce::String (c.barI)
                      + ", " + juce::String (c.bars) + " bars, outgoing " + juce::String (c.masterLeft) + " s");
        const auto fit = AutoMixEngine::fitTransition (c.lengthI, c.cueWanted, c.barI, 0.25, c.bars, c.masterLeft);
        EXPECT_DOUBLE_EQ (fit.cueInSeconds, c.cueIn);
        EXPECT_EQ (fit.bars, c.fittedBars);
        EXPECT_DOUBLE_EQ (fit.timedSeconds, c.timedSeconds);
    }
}
