// Whole transitions of the automatic DJ through the audio engine's callback, the master
// recorded: two generated tracks, the first playing on deck A when the engine is switched on.

#include "analysis/StemEngine.h"
#include "look/GeneralOptions.h"
#include "tests/automix/MixRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
struct MixCase
{
    const char* name;
    double bpmA, bpmB;
    bool stems;        ///< the tracks' parts are in the stem cache
    bool badIncoming;  ///< the first incoming track's file turns to garbage after its analysis
    bool safe;         ///< tempi too far apart: a plain crossfade, no preview render
    double targetBpm = 126.0;

    bool beatMatched() const { return ! safe; }
};

const MixCase mixCases[] = {
    { "EqBlend", 124.0, 128.0, false, false, false },
    { "StemBlend", 124.0, 128.0, true, false, false },
    { "SafeCrossfade", 100.0, 140.0, false, false, true },
    // At the first track's own tempo neither deck is stretched: what shows is how the bars
    // meet, not the stretcher's smearing of the bursts.
    { "HalfTime", 160.0, 80.0, false, false, false, 160.0 },
    { "BadIncoming", 124.0, 128.0, false, true, false },
};

/** Seconds of the first 20 ms window, from `fromSec` on, that falls 20 dB below the median of
    the two seconds before it; negative when there is none. */
double firstGap (const std::vector<float>& rec, double rate, double fromSec)
{
    const auto levels = mixtrack::windowLevelsDb (rec, rate);
    const size_t span = 100;
    for (size_t i = std::max ((size_t) (fromSec / 0.02), span); i < levels.size(); ++i)
    {
        std::vector<double> before (levels.begin() + (long) (i - span), levels.begin() + (long) i);
        std::nth_element (before.begin(), before.begin() + (long) span / 2, before.end());
        if (levels[i] < before[span / 2] - 20.0)
            return (double) i * 0.02;
    }
    return -1.0;
}

} // namespace

TEST (AutoMixMixTracks, GridsSitOnTheBurstsFromFirstToLastBeat)
{
    // Mixes match the tracks by their grids: a grid a few milliseconds off its bursts, or one
    // whose tempo drifts off them through the track, puts the two tracks' beats apart.
    MixRig rig;
    struct Case
    {
        double bpm, beatHz, downbeatHz;
        int keyRoot;
    };
    const Case cases[] = { { 124.0, 1800.0, 2400.0, 9 }, { 128.0, 1100.0, 3100.0, 4 }, { 160.0, 1800.0, 2400.0, 9 },
                           { 80.0, 1100.0, 3100.0, 4 } };
    std::vector<mixtrack::Spec> specs;
    std::vector<juce::File> files;
    for (const auto& c : cases)
    {
        mixtrack::Spec s;
        s.bpm = c.bpm;
        s.beatHz = c.beatHz;
        s.downbeatHz = c.downbeatHz;
        s.keyRoot = c.keyRoot;
        specs.push_back (s);
        files.push_back (rig.writeTrack (juce::String (c.bpm) + ".wav", s));
    }
    ASSERT_EQ (rig.importAndAnalyse (files).size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
    {
        ASSERT_TRUE (rig.load (0, files[i]));
        const auto& d = rig.deck (0);
        const double beat = 60.0 / d.trackBpm.load(), anchor = d.gridAnchorSeconds.load();
        const double first = specs[i].firstBeatSec, last = first + (specs[i].totalBars() * 4 - 1) * 60.0 / specs[i].bpm;
        for (const double t : { first, last })
        {
            const double line = anchor + std::round ((t - anchor) / beat) * beat;
            EXPECT_NEAR (line, t, 0.001) << specs[i].bpm << " BPM, analysed " << d.trackBpm.load();
        }
        const double bar = specs[i].barSec(), off = std::fmod (d.downbeatSeconds.load() - first + 100.0 * bar, bar);
        EXPECT_LT (std::min (off, bar - off), 0.001) << specs[i].bpm << " BPM, downbeat " << d.downbeatSeconds.load();
    }
}

class AutoMixMix : public ::testing::TestWithParam<MixCase>
{
};

TEST_P (AutoMixMix, MixesTheNextTrackInWithoutGapOrClip)
{
    const auto& c = GetParam();
    MixRig rig;
    if (c.stems)
        automixopts::blendMode = 2;

    mixtrack::Spec a;
    a.bpm = c.bpmA;
    a.beatHz = 1800.0;
    a.downbeatHz = 2400.0;
    mixtrack::Spec b = a;
    b.bpm = c.bpmB;
    b.beatHz = 1100.0;
    b.downbeatHz = 3100.0;
    b.keyRoot = 4; // E minor: a fifth away, a clean harmonic step

    std::vector<juce::File> files { rig.writeTrack ("a.wav", a, c.stems), rig.writeTrack ("b.wav", b, c.stems) };
    if (c.badIncoming)
    {
        auto spare = b;
        spare.bpm = 122.0;
        files.push_back (rig.writeTrack ("c.wav", spare));
    }
    const auto ids = rig.importAndAnalyse (files);
    ASSERT_EQ (ids.size(), files.size());
    if (c.badIncoming)
    {
        juce::MemoryBlock garbage (200000);
        juce::Random noise (7);
        for (size_t i = 0; i < garbage.getSize(); ++i)
            garbage[i] = (char) noise.nextInt (256);
        ASSERT_TRUE (files[1].replaceWithData (garbage.getData(), garbage.getSize()));
    }

    // Deck A plays the first track near its end, so the set soon asks for the next one.
    ASSERT_TRUE (rig.loadAndPlay (0, files[0], 20.0));
    rig.automix->setRandomSeed (3);
    rig.automix->setTargetBpm (c.targetBpm);
    rig.automix->setEnabled (true);
    ASSERT_EQ (rig.automix->getState(), AutoMixEngine::Playing);
    ASSERT_EQ (rig.automix->getMasterDeck(), 0);

    const std::int64_t expectedIn = c.badIncoming ? ids[2] : ids[1];
    if (c.badIncoming)
    {
        // The choice is seeded: the broken track is asked for first.
        ASSERT_TRUE (rig.run (30.0, [&] { return rig.automix->getIncomingTrackId() != 0; }));
        ASSERT_EQ (rig.automix->getIncomingTrackId(), ids[1]);
    }

    bool stemBlend = false;
    size_t mixFrom = 0;
    const bool swapped = rig.run (200.0, [&]
    {
        stemBlend = stemBlend || rig.automix->transitionUsesStems;
        if (mixFrom == 0 && rig.automix->getState() == AutoMixEngine::Mixing)
            mixFrom = rig.recorded (0).size();
        return rig.automix->getMasterDeck() == 1 && rig.automix->getState() == AutoMixEngine::Playing;
    });
    ASSERT_TRUE (swapped);
    const size_t mixTo = rig.recorded (0).size();

    // Right after the swap: roles changed, both ids in the history, both channels neutral.
    const auto history = rig.automix->getHistory();
    EXPECT_NE (std::find (history.begin(), history.end(), ids[0]), history.end());
    EXPECT_NE (std::find (history.begin(), history.end(), expectedIn), history.end());
    EXPECT_EQ (rig.deck (1).getLoadedTrack()->info.trackId, expectedIn);
    EXPECT_EQ (rig.automix->getIncomingDeck(), 0);
    EXPECT_FLOAT_EQ (rig.strip (1).fader.load(), 1.0f);
    EXPECT_FLOAT_EQ (rig.strip (1).lowGain.load(), 1.0f);
    EXPECT_FLOAT_EQ (rig.strip (1).midGain.load(), 1.0f);
    EXPECT_FLOAT_EQ (rig.strip (1).highGain.load(), 1.0f);
    EXPECT_FALSE (rig.deck (1).stemPlaybackEnabled.load());
    EXPECT_FLOAT_EQ (rig.strip (0).fader.load(), 0.0f) << "the old master silenced until it is";
    rig.run (3.0);
    EXPECT_EQ (rig.deck (1).getState(), Deck::State::Playing);
    EXPECT_NE (rig.deck (0).getState(), Deck::State::Playing);
    // The old master's channel and stems were reset once it was silent (its fader and low band
    // are down again where the next track is prepared on it).
    EXPECT_FLOAT_EQ (rig.strip (0).midGain.load(), 1.0f);
    EXPECT_FLOAT_EQ (rig.strip (0).highGain.load(), 1.0f);
    EXPECT_FLOAT_EQ (rig.strip (0).trim.load(), 1.0f);
    EXPECT_FALSE (rig.deck (0).stemPlaybackEnabled.load());

    // The recording: never at full scale, no clip latched, no gap.
    const double rate = rig.sampleRate();
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& rec = rig.recorded (ch);
        float peak = 0.0f;
        for (const float v : rec)
            peak = std::max (peak, std::abs (v));
        EXPECT_LT (peak, 1.0f) << ch;
    }
    EXPECT_FALSE (rig.engine.masterClip.load());
    EXPECT_LT (firstGap (rig.recorded (0), rate, 1.0), 0.0);

    // Both decks' stems came from the cache, and the blend mixes them.
    if (c.stems)
    {
        EXPECT_TRUE (rig.log.contains ("STEM-REQUEST Deck 2 (Modus 2, Cache)"));
    }
    EXPECT_EQ (stemBlend, c.stems);

    // While both tracks sound, their beats fall together, downbeat on downbeat.
    if (c.beatMatched())
    {
        const auto offsets = mixtrack::beatOffsets (rig.recorded (0), rate, a, b, mixFrom, mixTo);
        std::cout << c.name << ": " << offsets.pairs << " beats together, " << offsets.within5ms << " within 5 ms, offset worst " << 1000.0 * offsets.worst
                  << " ms, mean " << 1000.0 * offsets.sum / std::max (1, offsets.pairs) << " ms\n";
        EXPECT_GE (offsets.pairs, 16);
        if (c.badIncoming)
        {
            // The spare track comes in on the same grid: never a beat off.
            EXPECT_LT (offsets.worst, 0.02);
        }
        else
        {
            EXPECT_EQ (offsets.within5ms, offsets.pairs);
            for (const double t : offsets.farApart)
                ADD_FAILURE() << "bursts more than 5 ms apart at " << t << " s";
        }
    }
    if (c.badIncoming)
    {
        EXPECT_TRUE (rig.log.contains ("Eingehender Track nicht ladbar"));
    }

    // The log tells the transition; its plan is valid JSON; the outcome was counted.
    for (const auto* tag : { "[AutoMix] SELECT", "[AutoMix] START MIX", "[AutoMix] PLAN ", "[AutoMix] OUTCOME OK" })
        EXPECT_TRUE (rig.log.contains (tag)) << tag;
    EXPECT_EQ (rig.log.contains ("[AutoMix] RENDER-SCORE"), ! c.safe);
    // The log names the blend that plays: stems, EQ bands on the beat, or the timed crossfade.
    for (const auto& line : rig.log.lines())
        if (line.contains ("[AutoMix] START MIX: "))
        {
            const auto mode = line.fromFirstOccurrenceOf ("START MIX: ", false, false).upToFirstOccurrenceOf (" beatSync", false, false);
            const char* playing = line.contains ("stemBlend=1")  ? "Stem-Beatmatch"
                                  : line.contains ("beatSync=1") ? "EQ-Beatmatch"
                                                                 : "Sicherer Crossfade";
            EXPECT_EQ (mode, playing) << line;
        }
    for (const auto& line : rig.log.lines())
        if (line.contains ("[AutoMix] PLAN "))
        {
            const auto plan = juce::JSON::parse (line.fromFirstOccurrenceOf ("[AutoMix] PLAN ", false, false));
            EXPECT_TRUE (plan.isObject()) << line;
            EXPECT_EQ ((bool) plan.getProperty ("stem_blend", false), stemBlend) << line;
        }
    const auto outcomes = juce::JSON::parse (AutoMixEngine::outcomesFile());
    int total = 0;
    if (const auto* counts = outcomes.getProperty ("total", {}).getArray())
        for (const auto& n : *counts)
            total += (int) n;
    EXPECT_EQ (total, 1);

    if (HasFailure())
        for (const auto& line : rig.log.lines())
            if (line.contains ("[AutoMix]"))
                std::cout << line << "\n";
}

INSTANTIATE_TEST_SUITE_P (Transitions, AutoMixMix, ::testing::ValuesIn (mixCases),
                          [] (const ::testing::TestParamInfo<MixCase>& param) { return std::string (param.param.name); });

TEST (AutoMixHandOver, NoStepInTheAudioBeyondWhatTheTracksHold)
{
    // What the hand-over switches while the decks play: the new master goes over from its stems
    // to its track, the old one is paused and its channel and stems reset, the new master's
    // fader and EQ go to full, sync lets go of it. The tracks hold low tones only and no step
    // of their own, so that a click stands far above them; their cached stems are a few per
    // cent off the track, as separated stems are. Both decks are key-locked, as the automatic
    // DJ sets them; on the tempo fold (126 into 82, taken for 164) far from their own speed.
    struct Case
    {
        const char* name;
        double bpmA, bpmB;
        bool stems;     ///< both tracks' stems are ready, and the blend may use them
        bool stemBlend; ///< the mix is a stem blend
    };
    const Case cases[] = { { "EQ blend", 124.0, 128.0, false, false },
                           { "stem blend", 124.0, 128.0, true, true },
                           { "timed crossfade", 100.0, 140.0, false, false },
                           { "crossfade on the tempo fold, stems ready", 126.0, 82.0, true, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MixRig rig;
        if (c.stems)
            automixopts::blendMode = 2;
        const double rate = rig.sampleRate();
        mixtrack::Spec a;
        a.bpm = c.bpmA;
        a.beatHz = 500.0;
        a.downbeatHz = 600.0;
        a.bassFadesOut = true;
        mixtrack::Spec b = a;
        b.bpm = c.bpmB;
        b.beatHz = 700.0;
        b.downbeatHz = 800.0;
        b.keyRoot = 4;
        std::vector<juce::File> files { rig.writeTrack ("a.wav", a, c.stems), rig.writeTrack ("b.wav", b, c.stems) };
        if (c.stems)
            for (size_t i = 0; i < files.size(); ++i)
            {
                auto spec = i == 0 ? a : b;
                spec.sampleRate = rate;
                mixtrack::Parts parts;
                const auto audio = mixtrack::render (spec, &parts);
                parts.drums.applyGain (1.06f);
                parts.other.applyGain (0.94f);
                ASSERT_TRUE (StemEngine::saveCache (StemEngine::cacheFileForSource (files[i], rate, audio.getNumSamples()),
                                                    mixtrack::stemsOf (parts), rate));
            }
        ASSERT_EQ (rig.importAndAnalyse (files).size(), 2u);
        ASSERT_TRUE (rig.loadAndPlay (0, files[0], 20.0));
        rig.automix->setRandomSeed (3);
        rig.automix->setTargetBpm (126.0);
        rig.automix->setEnabled (true);

        size_t mixFrom = 0, handOver = 0;
        bool stemBlend = false;
        ASSERT_TRUE (rig.run (200.0, [&]
        {
            stemBlend = stemBlend || rig.automix->transitionUsesStems;
            if (mixFrom == 0 && rig.automix->getState() == AutoMixEngine::Mixing)
                mixFrom = rig.recorded (0).size();
            if (handOver == 0 && rig.log.contains ("[AutoMix] OUTCOME"))
                handOver = rig.recorded (0).size();
            return handOver > 0;
        }));
        rig.run (4.0);
        EXPECT_EQ (stemBlend, c.stemBlend);
        EXPECT_TRUE (rig.deck (0).keyLockEnabled.load() && rig.deck (1).keyLockEnabled.load());
        ASSERT_GT (mixFrom, (size_t) (7.0 * rate));

        // Each track alone, as it plays through the decks: the master before the mix, the new
        // master well after the hand-over. Together they may add up, never more. What the
        // hand-over switches is heard from the block after the tick that logs it, and the old
        // master's stretcher sounds for 80 ms after its pause.
        const auto second = (size_t) rate;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& rec = rig.recorded (ch);
            const double alone = mixtrack::roughness (rec, mixFrom - 7 * second, mixFrom - second)
                                 + mixtrack::roughness (rec, handOver + 2 * second, handOver + 4 * second);
            size_t at = 0;
            const double across = mixtrack::roughness (rec, handOver - second / 10, handOver + 2 * second, &at);
            std::cout << c.name << " channel " << ch << ": the tracks alone " << alone << ", across the hand-over " << across
                      << " at " << ((double) at - (double) handOver) / rate << " s after it\n";
            EXPECT_GT (alone, 0.0);
            EXPECT_LE (across, 1.2 * alone);
        }
    }
}
