/*
 * Tests the audio analyser at two levels. Some tests render through a device rig while the
 * analyser's own thread runs, and judge the settled snapshot; others leave that thread stopped,
 * push samples or deck values in by hand and call processPass themselves, which makes every step
 * predictable. Samples travel from the tap through whole windows into a published snapshot, and
 * the last test hammers that publication with concurrent readers.
 */
#include "tests/vfx/engine/EngineRig.h"
#include "vfx/engine/AudioMath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

using vfx::FeatureSnapshot;
using vfx::VfxAudioAnalyzer;
using vfxtest::EngineRig;

namespace
{
// Numbers the bands from 0 (lowest) to 5, in the order of the bin table below. The index is not
// checked, so it must stay in that range.
float bandValue (const FeatureSnapshot& s, int band)
{
    const float values[6] = { s.subBass, s.bass, s.lowMid, s.mid, s.highMid, s.treble };
    return values[band];
}

/** Pushes frames straight into the tap: left and right name their position in the stream. */
void pushRamp (vfx::VfxAudioTap& tap, int first, int frames)
{
    std::vector<float> left ((size_t) frames), right ((size_t) frames);
    // With each left sample equal to its stream position, a window shows by its values which
    // frames it holds. Floats carry whole numbers exactly up to 2^24, far above the positions used
    // here.
    std::iota (left.begin(), left.end(), (float) first);
    for (auto& r : right)
        r = -1.0f;
    tap.pushMasterBlock (left.data(), right.data(), frames);
}
} // namespace

TEST (VfxAudioAnalyzer, EachBandAnswersAToneInsideIt)
{
    // The first and the last bin of every band at both rates. The bands follow their own
    // peaks, so one pass of all tones sets the peaks before a second pass is judged.
    struct Rate
    {
        double hz;
        int bins[6][2];
    };
    // A bin is rate / 1024 wide: 46.875 Hz at 48000 and about 43.07 Hz at 44100. Bin 11 therefore
    // lies at 515.6 Hz or at 473.7 Hz, which is why it opens the fourth band at one rate and
    // closes the third at the other.
    const Rate rates[] = {
        { 48000.0, { { 1, 1 }, { 2, 2 }, { 3, 10 }, { 11, 42 }, { 43, 127 }, { 128, 426 } } },
        { 44100.0, { { 1, 1 }, { 2, 2 }, { 3, 11 }, { 12, 46 }, { 47, 139 }, { 140, 464 } } },
    };
    // Each tone lasts 24 windows, so the analyser has time to leave the previous tone behind
    // before the values are read.
    const int segment = 24 * VfxAudioAnalyzer::windowSize;

    for (const auto& rate : rates)
    {
        std::vector<std::pair<int, int>> tones; // band, bin
        for (int band = 0; band < 6; ++band)
            for (int edge = 0; edge < 2; ++edge)
                tones.emplace_back (band, rate.bins[band][edge]);

        // Twelve tones in two passes fill 24 segments, and one more segment of silence follows
        // them.
        juce::AudioBuffer<float> track (2, segment * (int) tones.size() * 2 + segment);
        track.clear();
        for (int pass = 0; pass < 2; ++pass)
            for (size_t t = 0; t < tones.size(); ++t)
            {
                // The frequency sits exactly on a bin, so a window holds a whole number of cycles.
                // Bin 3 at 48000 Hz gives 140.625 Hz, three cycles in 1024 frames.
                const double hz = tones[t].second * rate.hz / VfxAudioAnalyzer::windowSize;
                const int start = (pass * (int) tones.size() + (int) t) * segment;
                for (int i = 0; i < segment; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        track.setSample (ch, start + i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate.hz));
            }

        EngineRig rig (rate.hz);
        ASSERT_NE (rig.device, nullptr);
        rig.analyzer.startAnalysis();
        rig.play (track);
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& [band, bin] : tones)
            {
                // Each turn renders exactly one segment, which keeps this loop in step with the
                // track. The first pass must be rendered too, though its values are skipped.
                rig.pumpFrames (segment);
                const auto s = rig.settle();
                if (pass == 0)
                    continue;
                EXPECT_GT (bandValue (s, band), 0.9f) << rate.hz << " Hz, bin " << bin;
                for (int other = 0; other < 6; ++other)
                    EXPECT_TRUE (other == band || bandValue (s, other) < 0.7f)
                        << rate.hz << " Hz, bin " << bin << ", band " << other << ": " << bandValue (s, other);
            }
        // A dropped block would leave gaps in the tones, and the band values above would then say
        // little.
        EXPECT_EQ (rig.analyzer.getDroppedBlocks(), 0);
    }
}

TEST (VfxAudioAnalyzer, RightChannelOnlyFileIsFullyRightAndFullyWide)
{
    EngineRig rig (44100.0);
    ASSERT_NE (rig.device, nullptr);
    TempFolder folder;
    const auto file = folder.file ("rechts.wav");
    // A step of 0.05 radians per frame is about 351 Hz at 44100 Hz. Amplitude 0.4 gives an RMS
    // near 0.28, so the limits of 0.3 for the peak and 0.2 for the RMS leave room for the window's
    // position in the wave.
    const auto tone = signals::generate (2, 44100 * 2, [] (int ch, int i) { return ch == 0 ? 0.0f : 0.4f * (float) std::sin (0.05 * i); });
    ASSERT_TRUE (signals::writeFile (file, tone, 44100.0));

    auto& deck = rig.engine.getDeck (0);
    deck.loadTrack (file, rig.engine.trackLoader, {});
    // Loading finishes with the help of the message thread, so messages are pumped until the deck
    // reports Loaded. Only then is play sent.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return deck.getState() == Deck::State::Loaded; }));
    deck.pushCommand ({ Deck::Command::play, 1.0 });
    rig.analyzer.startAnalysis();
    rig.pumpFrames (8 * VfxAudioAnalyzer::windowSize);
    const auto s = rig.settle();

    // Balance runs from the centre at 0.5 to 1 for fully right. The exact comparison works because
    // the left channel is digital silence.
    EXPECT_EQ (s.stereoBalance, 1.0f);
    EXPECT_EQ (s.stereoWidth, 1.0f);
    EXPECT_EQ (s.peakLeft, 0.0f);
    EXPECT_GT (s.peakRight, 0.3f);
    EXPECT_GT (s.rmsRight, 0.2f);
    EXPECT_TRUE (s.transportPlaying);
}

TEST (VfxAudioAnalyzer, SilenceGivesAnEmptySpectrumAndACentredBalance)
{
    EngineRig rig (48000.0);
    ASSERT_NE (rig.device, nullptr);
    rig.analyzer.startAnalysis();
    rig.pumpFrames (4 * VfxAudioAnalyzer::windowSize);
    const auto s = rig.settle();

    // Silence has no energy to divide by, so balance, width, centroid and rolloff need defined
    // results instead of a quotient of zeros.
    EXPECT_EQ (s.stereoBalance, 0.5f);
    EXPECT_EQ (s.stereoWidth, 0.0f);
    EXPECT_EQ (s.masterRms, 0.0f);
    EXPECT_EQ (s.spectralCentroid, 0.0f);
    EXPECT_EQ (s.spectralRolloff, 0.0f);
    for (int row = 0; row < 2; ++row)
        for (int k = 0; k < VfxAudioAnalyzer::numBins; ++k)
            ASSERT_EQ (s.fft[row][k], 0.0f) << row << " " << k;
    // Shows that passes really ran; without it the zeros above could come from a snapshot that was
    // never updated.
    EXPECT_GT (s.frameIndex, 0);
}

TEST (VfxAudioAnalyzer, CutsTheStreamIntoWholeConsecutiveWindows)
{
    EngineRig rig;
    EXPECT_EQ (rig.analyzer.getSnapshot().frameIndex, 0);
    EXPECT_EQ (rig.analyzer.getSnapshot().stereoBalance, 0.5f); // neutral before the first pass

    // 1000 frames are not a window yet: the pass publishes the old features anew.
    pushRamp (rig.tap, 0, 1000);
    EXPECT_EQ (rig.analyzer.processPass(), 0);
    EXPECT_EQ (rig.analyzer.getSnapshot().frameIndex, 0);
    EXPECT_EQ (rig.analyzer.getSnapshot().waveform[0][0], 0.0f);

    // 2000 more: two windows in one pass, only the second one's samples are visible, and
    // 952 frames wait for the next window.
    pushRamp (rig.tap, 1000, 2000);
    EXPECT_EQ (rig.analyzer.processPass(), 2);
    auto s = rig.analyzer.getSnapshot();
    // frameIndex numbers the passes from 0, not the windows. This is the second pass, hence 1,
    // although it analysed two windows.
    EXPECT_EQ (s.frameIndex, 1);
    EXPECT_EQ (s.waveform[0][0], 1024.0f);
    EXPECT_EQ (s.waveform[0][1023], 2047.0f);
    EXPECT_EQ (s.waveform[1][0], -1.0f);
    // The 952 left-over frames have already been taken out of the tap. The analyser holds them
    // itself until the window is full.
    EXPECT_EQ (rig.tap.getNumReady(), 0);

    // 952 + 71 = 1023 frames, one short of a window; the single frame pushed next completes it.
    pushRamp (rig.tap, 3000, 71);
    EXPECT_EQ (rig.analyzer.processPass(), 0);
    pushRamp (rig.tap, 3071, 1);
    EXPECT_EQ (rig.analyzer.processPass(), 1);
    s = rig.analyzer.getSnapshot();
    // The fourth pass, after only three windows in total. Its window covers frames 2048 to 3071,
    // without a gap or an overlap to the one before.
    EXPECT_EQ (s.frameIndex, 3);
    EXPECT_EQ (s.waveform[0][0], 2048.0f);
    EXPECT_EQ (s.waveform[0][1023], 3071.0f);
    EXPECT_EQ (s.masterPeak, 3071.0f); // peaks are not clamped
}

TEST (VfxAudioAnalyzer, CountsBeatsAndBarsOfTheMasterDeck)
{
    struct Step
    {
        double beat, bar;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        float beatPhase, beatPulse, barPhase;
        std::int64_t beats, bars;
    };
    // A phase of -1 means that the deck has no grid. The pulse is (1 - beat phase) cubed, so 0.05
    // gives 0.95^3 = 0.857375. A fall from 0.95 to 0.05 counts as a wrap, one from 0.5 to 0.25
    // does not. The last valid phase outlives a gap: 0.95, none, 0.05 still counts one beat.
    // Without a bar phase the beat phase is shown in its place, but its wrap adds no bar.
    const Case cases[] = {
        { "a beat wraps", { { 0.95, -1 }, { 0.05, -1 } }, 0.05f, 0.857375f, 0.05f, 1, 0 },
        { "a small step back", { { 0.5, -1 }, { 0.25, -1 } }, 0.25f, 0.421875f, 0.25f, 0, 0 },
        { "a bar wraps", { { 0.5, 0.9 }, { 0.6, 0.1 } }, 0.6f, 0.064f, 0.1f, 0, 1 },
        { "both wrap", { { 0.9, 0.95 }, { 0.1, 0.02 } }, 0.1f, 0.729f, 0.02f, 1, 1 },
        { "no grid freezes the counters", { { 0.95, 0.95 }, { -1, -1 }, { -1, -1 } }, 0.0f, 1.0f, 0.0f, 0, 0 },
        { "grid lost and found", { { 0.95, 0.95 }, { -1, -1 }, { 0.05, 0.2 } }, 0.05f, 0.857375f, 0.2f, 1, 1 },
        { "a bar without a beat", { { -1, 0.7 } }, 0.0f, 1.0f, 0.7f, 0, 0 },
    };
    for (const auto& c : cases)
    {
        // A new rig per case, because counters and remembered phases live on in the analyser from
        // pass to pass.
        EngineRig rig;
        auto& deck = rig.engine.getDeck (2);
        rig.engine.setMasterDeck (2);
        for (const auto& step : c.steps)
        {
            // The phases are written straight into the deck and no audio is pushed. A pass reads
            // the transport even when no window is complete.
            deck.beatPhase = step.beat;
            deck.barPhase = step.bar;
            rig.analyzer.processPass();
        }
        const auto s = rig.analyzer.getSnapshot();
        EXPECT_FLOAT_EQ (s.beatPhase, c.beatPhase) << c.name;
        EXPECT_FLOAT_EQ (s.beatPulse, c.beatPulse) << c.name;
        EXPECT_FLOAT_EQ (s.barPhase, c.barPhase) << c.name;
        EXPECT_EQ (s.beatCount, c.beats) << c.name;
        EXPECT_EQ (s.barCount, c.bars) << c.name;
    }
}

TEST (VfxAudioAnalyzer, TransportAndMixerValuesComeFromTheEngine)
{
    EngineRig rig;
    rig.engine.setMasterDeck (3);
    auto& deck = rig.engine.getDeck (3);
    // No track is loaded; the test sets the fields that the analyser reads. 127.5 has an exact
    // float form, so the double survives the conversion and can be compared for equality.
    deck.currentBpm = 127.5;
    deck.state = Deck::State::Playing;
    rig.engine.crossfader = 0.25f;
    rig.engine.masterVolume = 0.8f;
    rig.analyzer.processPass();
    auto s = rig.analyzer.getSnapshot();
    EXPECT_EQ (s.bpm, 127.5f);
    EXPECT_TRUE (s.transportPlaying);
    EXPECT_EQ (s.crossfader, 0.25f);
    EXPECT_EQ (s.masterVolume, 0.8f);

    // A second pass with other values shows that the snapshot follows the engine and does not hold
    // on to the last tempo or playing state.
    deck.currentBpm = 0.0;
    deck.state = Deck::State::Paused;
    rig.analyzer.processPass();
    s = rig.analyzer.getSnapshot();
    EXPECT_EQ (s.bpm, 0.0f);
    EXPECT_FALSE (s.transportPlaying);
}

TEST (VfxAudioAnalyzer, StopWaitsUntilTheThreadHasEnded)
{
    EngineRig rig;
    // Repeated rounds show that the analyser can be started again after each stop, and give a
    // start followed at once by a stop several chances to go wrong.
    for (int i = 0; i < 20; ++i)
    {
        rig.analyzer.startAnalysis();
        EXPECT_TRUE (rig.analyzer.isAnalysing());
        rig.analyzer.stopAnalysis();
        EXPECT_FALSE (rig.analyzer.isAnalysing());
    }
    // Stopped, it still answers, and a pass driven from outside still analyses.
    EXPECT_EQ (rig.analyzer.getSnapshot().stereoBalance, 0.5f);
    // Pushing and processing from the test thread needs the analyser thread to be gone, since both
    // would otherwise take frames from the same tap.
    pushRamp (rig.tap, 0, VfxAudioAnalyzer::windowSize);
    EXPECT_EQ (rig.analyzer.processPass(), 1);
}

TEST (VfxAudioAnalyzer, ReadersNeverSeeATornSnapshot)
{
    // The test thread publishes as the analyser would, every field carrying one counter;
    // four readers copy snapshots meanwhile and check that all fields agree.
    EngineRig rig;
    auto s = FeatureSnapshot::neutral();
    const auto fillWith = [&s] (std::int64_t n)
    {
        // The counter stays below 4000000, under the 2^24 up to which a float holds each whole
        // number. Two different counters therefore never look alike in the float fields.
        const auto v = (float) n;
        s.rmsLeft = s.rmsRight = s.masterRms = s.peakLeft = s.peakRight = s.masterPeak = v;
        s.subBass = s.bass = s.lowMid = s.mid = s.highMid = s.treble = v;
        s.spectralCentroid = s.spectralFlux = s.spectralRolloff = s.onset = s.transient = v;
        s.stereoBalance = s.stereoWidth = s.bpm = s.beatPhase = s.beatPulse = s.barPhase = v;
        s.crossfader = s.masterVolume = v;
        s.beatCount = s.barCount = s.frameIndex = n;
        s.transportPlaying = (n & 1) != 0;
        // The rows of a two-dimensional array lie one behind the other, so one fill over 2 * 512
        // values covers both channels.
        std::fill (&s.fft[0][0], &s.fft[0][0] + 2 * 512, v);
        std::fill (&s.waveform[0][0], &s.waveform[0][0] + 2 * 1024, v);
    };
    // Published before any reader starts, so the very first copy already carries one counter
    // throughout.
    fillWith (0);
    rig.analyzer.publish (s);

    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    std::atomic<long> reads { 0 };
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back ([&]
        {
            // Each reader remembers the counter it saw last. An older snapshot after a newer one
            // counts as a failure too, even if it is whole in itself.
            std::int64_t last = 0;
            while (! done.load())
            {
                const auto copy = rig.analyzer.getSnapshot();
                const auto n = copy.frameIndex;
                const auto v = (float) n;
                bool whole = copy.masterRms == v && copy.crossfader == v && copy.beatCount == n && copy.barCount == n
                             && copy.transportPlaying == ((n & 1) != 0) && n >= last;
                for (int row = 0; row < 2; ++row)
                {
                    for (int k = 0; k < 512; ++k)
                        whole = whole && copy.fft[row][k] == v;
                    for (int k = 0; k < 1024; ++k)
                        whole = whole && copy.waveform[row][k] == v;
                }
                if (! whole)
                    ++torn;
                last = n;
                ++reads;
            }
        });

    // At least 20000 publications, and on until the readers have copied as many.
    for (std::int64_t n = 1; (n <= 20000 || reads.load() < 20000) && n < 4000000; ++n)
    {
        // Only this thread touches s. The readers see nothing but what publish hands over.
        fillWith (n);
        rig.analyzer.publish (s);
    }
    // The flag must be set before the joins, as the readers loop until they see it. The cap on the
    // counter ends the publishing even if the readers hardly get to run, and the check on reads
    // then reports it.
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ (torn.load(), 0);
    EXPECT_GE (reads.load(), 20000);
}
