/*
 * Drives AudioEngine on a test audio device, block by block, and compares the rendered samples
 * with gains worked out by hand. EngineRig holds the engine and opens the device in its device
 * manager; play() hands a deck a track and a play command, run() renders blocks, and last() reads
 * the value once ramps have settled. Tracks of constant level turn an output into a product of
 * known gains, and the limiter's make-up gain belongs in that product for master outputs.
 * RecordingSink receives the mix on whichever thread pumps the device, so its results are atomics.
 * A test that installs a sink has to take it out of masterSink before the sink is destroyed.
 */
#include "audio/AudioEngine.h"
#include "audio/MixMath.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <thread>

namespace
{
// Below -10 dBFS the master limiter's compressors do nothing and only its make-up gain
// acts: (10 dB × (1 - 1/4)) / 2 from the first stage plus the 0.3 dB threshold.
const float limiterMakeUp = (float) (std::pow (10.0, 7.5 / 40.0) * std::pow (10.0, 0.3 / 20.0));

// Builds a two-channel track in memory, with no file or decoder involved; sample is given the
// channel and the frame index. The length in seconds follows from the frames, so 480000 frames at
// 48000 Hz make 10 s.
std::shared_ptr<LoadedTrack> makeTrack (double rate, int frames, const std::function<float (int, int)>& sample)
{
    auto t = std::make_shared<LoadedTrack>();
    t->buffer = signals::generate (2, frames, sample);
    t->sampleRate = rate;
    t->lengthSamples = frames;
    t->lengthSeconds = frames / rate;
    t->title = "test";
    return t;
}

/** Constant levels per channel, ten seconds long: after the crossover has settled a
    deck's output is exactly these levels, so every gain of the chain can be read off. */
std::shared_ptr<LoadedTrack> dcTrack (float left, float right, double rate = 48000.0)
{
    // The frame index is ignored, which keeps each channel flat. A test that renders more than ten
    // seconds would run off the track's end and no longer read the level.
    return makeTrack (rate, (int) (rate * 10), [=] (int ch, int) { return ch == 0 ? left : right; });
}

/** An engine on the test device, with decks playing the given tracks. */
struct EngineRig
{
    // Four outputs are the default because channels 2 and 3 then carry the headphones. The tests
    // that depend on the opening assert that device is not null.
    explicit EngineRig (int outputs = 4, double rate = 48000.0, int block = 256)
    {
        device = testdevice::open (engine.deviceManager, outputs, rate, block);
    }

    // The track goes in before the play command, so the command finds something to play. Nothing
    // is heard until blocks are pumped.
    void play (int deck, std::shared_ptr<LoadedTrack> track)
    {
        engine.getDeck (deck).injectTrackForTesting (std::move (track));
        engine.getDeck (deck).pushCommand ({ Deck::Command::play, 1.0 });
    }

    /** Pumps the given seconds of device blocks; the last block stays in device->output. */
    void run (double seconds)
    {
        // Rounds up to whole blocks and renders at least one: 0.15 s at 48000 Hz with 256 frames
        // is 28.125, so 29 blocks. Rate and block size are asked of the device each time, so this
        // still holds after a restart with another setup.
        const int blocks = juce::jmax (1, (int) std::ceil (seconds * device->getCurrentSampleRate() / device->getCurrentBufferSizeSamples()));
        device->pumpBlocks (blocks);
    }

    // The final sample of the latest block, where a ramp that ended within the run has reached its
    // target.
    float last (int channel) const { return device->output (channel).back(); }

    // The device manager inside the engine owns the device; the pointer beside it is only borrowed
    // and has to be fetched again after a change of the device setup.
    AudioEngine engine { nullptr };
    TestAudioDevice* device = nullptr;
};

// Keeps only a summary of what it is handed, so it allocates nothing and can also be used where
// allocations are counted.
struct RecordingSink : AudioEngine::MasterAudioSink
{
    void pushMasterBlock (const float* left, const float* right, int numFrames) override
    {
        // Set for the whole call, the delay included, so another thread can tell whether the
        // engine is still in here.
        inside = true;
        // Latches: one NaN or infinity in either channel leaves it false for the rest of the test.
        // Load and store are separate steps, which is enough with a single thread writing.
        for (int i = 0; i < numFrames; ++i)
            allFinite = allFinite && std::isfinite (left[i]) && std::isfinite (right[i]);
        // Needs a block of at least one frame.
        lastLeft = left[numFrames - 1];
        frames += numFrames;
        // Stretches the call, so that a removal from another thread reliably falls into the middle
        // of it.
        if (delayMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        inside = false;
    }

    std::atomic<bool> inside { false }, allFinite { true };
    std::atomic<float> lastLeft { 0.0f };
    std::atomic<int> frames { 0 };
    // Not atomic, so it has to be set before the sink is given to the engine.
    int delayMs = 0;
};
} // namespace

// Two different rules apply to a bad index. The getters fall back to deck 0 (7 and -1 both give
// deck 0), while the setters clamp to the nearest end.
TEST (AudioEngine, GetterAndMasterIndicesAreClamped)
{
    EngineRig rig;
    auto& e = rig.engine;
    EXPECT_EQ (&e.getDeck (7), &e.getDeck (0));
    EXPECT_EQ (&e.getDeck (-1), &e.getDeck (0));
    EXPECT_EQ (&e.getChannelStrip (9), &e.getChannelStrip (0));
    EXPECT_NE (&e.getDeck (3), &e.getDeck (0));

    // 9 clamps to 3 and, below, -2 to 0. Every deck's own master pointer has to follow, the master
    // deck's included.
    e.setMasterDeck (9);
    EXPECT_EQ (e.masterDeckIndex.load(), 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (e.getDeck (i).masterDeck.load(), &e.getDeck (3));
    e.setMasterDeck (-2);
    EXPECT_EQ (e.masterDeckIndex.load(), 0);
    // 12 clamps to the last deck, so the cue is found on deck 3.
    e.setCueEnabled (12, true);
    EXPECT_TRUE (e.isCueEnabled (3));
}

// No block is pumped here: the decks' fields are set by hand and maintainSyncMaster() is called
// directly, so each step sees exactly the state in its row.
TEST (AudioEngine, SyncMasterPassesToAPlayingDeckWhenTheMasterRunsOut)
{
    EngineRig rig;
    auto& e = rig.engine;
    auto& oldMaster = e.getDeck (1);
    auto& next = e.getDeck (3);
    e.setMasterDeck (1);
    // With a length of 200 s, position 199.85 leaves 0.15 s and 199.95 leaves 0.05 s, one on each
    // side of the 0.1 s limit.
    oldMaster.lengthSeconds = 200.0;
    next.state = Deck::State::Playing;
    next.trackBpm = 125.0;
    next.currentBpm = 128.0;

    // The first three rows each miss one condition for the handover and leave deck 1 as master;
    // only the last meets them all. As the master stays put until then, the rows don't disturb
    // each other.
    struct Step { bool sync; Deck::State masterState; double position; int expectedMaster; };
    const Step steps[] = {
        { false, Deck::State::Paused, 199.95, 1 },  // nobody syncs
        { true, Deck::State::Playing, 199.95, 1 },  // the master still plays
        { true, Deck::State::Paused, 199.85, 1 },   // stopped more than 0.1 s before its end
        { true, Deck::State::Paused, 199.95, 3 },
    };
    for (const auto& s : steps)
    {
        e.getDeck (0).syncEnabled = s.sync;
        oldMaster.state = s.masterState;
        oldMaster.positionSeconds = s.position;
        e.maintainSyncMaster();
        EXPECT_EQ (e.masterDeckIndex.load(), s.expectedMaster);
    }
    // The new master keeps the tempo it was playing at: 128 / 125 = 1.024 of its track's own
    // tempo.
    EXPECT_NEAR (next.pitchRatio.load(), 1.024, 1e-12);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (e.getDeck (i).masterDeck.load(), &next);
}

TEST (AudioEngine, CrossfaderCurvesGiveTheirGainsAtFixedPositions)
{
    // Deck 1 (side A) only on the left, deck 2 (side B) only on the right.
    EngineRig rig;
    ASSERT_NE (rig.device, nullptr);
    rig.play (0, dcTrack (0.1f, 0.0f));
    rig.play (1, dcTrack (0.0f, 0.1f));

    // The cosine of a rounded half pi is a tiny value, not exactly zero, so the expected gain is
    // computed in the same way instead of being written as 0.
    const float closed = std::cos (mixmath::halfPi);
    struct Case { int curve; float x; float gainA, gainB; };
    // At the centre, curves 0 and 2 leave both sides at full gain, while curve 1 gives each
    // 0.7071. Curve 0 is linear up to the centre: at 0.25 side B has 2 × 0.25 = 0.5.
    const Case cases[] = {
        { 0, 0.5f, 1.0f, 1.0f }, { 1, 0.5f, 0.70710677f, 0.70710677f }, { 2, 0.5f, 1.0f, 1.0f },
        { 2, 0.8f, 0.95105654f, 1.0f }, { 0, 0.0f, 1.0f, 0.0f }, { 1, 0.0f, 1.0f, 0.0f },
        { 2, 0.0f, 1.0f, 0.0f }, { 1, 1.0f, closed, 1.0f }, { 0, 0.25f, 1.0f, 0.5f },
        { 7, 0.5f, 0.70710677f, 0.70710677f }, // unknown curves act as constant power
    };
    // One engine runs through all the cases, so 0.15 s is rendered after each change to let the
    // ramp from the previous position end before the level is read.
    for (const auto& c : cases)
    {
        rig.engine.crossfaderCurve = c.curve;
        rig.engine.crossfader = c.x;
        rig.run (0.15);
        EXPECT_NEAR (rig.last (0), 0.1f * c.gainA * limiterMakeUp, 2e-6f) << "curve " << c.curve << " at " << c.x;
        EXPECT_NEAR (rig.last (1), 0.1f * c.gainB * limiterMakeUp, 2e-6f) << "curve " << c.curve << " at " << c.x;
        const auto gains = mixmath::crossfaderGains (c.x, c.curve);
        EXPECT_EQ (gains.a, c.gainA == closed ? closed : gains.a);
    }
}

// With the crossfader fully at side B, a deck on side A would be closed. Both decks are still
// heard in full and simply add up: 0.1 + 0.02 on the left, 0.1 + 0.04 on the right.
TEST (AudioEngine, ThruDecksAndSamplersIgnoreTheCrossfader)
{
    EngineRig rig;
    rig.play (0, dcTrack (0.1f, 0.1f));
    rig.play (2, dcTrack (0.02f, 0.04f)); // deck 3 is thru by default
    rig.engine.crossfaderAssign[0] = 5;   // an unknown side is thru as well
    rig.engine.crossfader = 1.0f;
    rig.run (0.15);
    EXPECT_NEAR (rig.last (0), 0.12f * limiterMakeUp, 2e-6f);
    EXPECT_NEAR (rig.last (1), 0.14f * limiterMakeUp, 2e-6f);

    // Back on side A the same crossfader position closes deck 1, which leaves practically only
    // deck 3's 0.02. This shows that the level above came from the assignment.
    rig.engine.crossfaderAssign[0] = 0;
    rig.run (0.15);
    EXPECT_NEAR (rig.last (0), (0.1f * std::cos (mixmath::halfPi) + 0.02f) * limiterMakeUp, 2e-6f);
}

// Reads single frames inside one block, where a gain that jumped at the block's start would show
// at once.
TEST (AudioEngine, CrossfaderAndBoostRampBetweenChunks)
{
    EngineRig rig;
    rig.play (1, dcTrack (0.0f, 0.1f));
    rig.engine.crossfader = 0.0f;
    rig.run (0.15);
    EXPECT_NEAR (rig.last (1), 0.0f, 1e-6f);

    // Additive curve: gB = 2x, and x rises by 1/480 per frame over 10 ms at 48 kHz.
    rig.engine.crossfader = 1.0f;
    // The pumped block has 256 frames and side B is fully open after 240, so one block holds the
    // slope and its end. At index 100 the gain is 2 × 101 / 480 = 0.42.
    rig.device->pump();
    for (int t : { 0, 100, 200 })
        EXPECT_NEAR (rig.device->output (1)[(size_t) t], 0.1f * std::min (1.0f, 2.0f * (float) (t + 1) / 480.0f) * limiterMakeUp, 1e-5f) << t;
    EXPECT_NEAR (rig.last (1), 0.1f * limiterMakeUp, 1e-5f);

    // +3 dB: 1.0 to 1.4125 over 20 ms.
    rig.engine.masterBoost = true;
    rig.device->pump();
    // 20 ms are 960 frames and index 99 is the 100th of them, so the boost stands at 1 + 0.4125 ×
    // 100 / 960 = 1.043.
    EXPECT_NEAR (rig.device->output (1)[99], 0.1f * (1.0f + 0.4125f * 100.0f / 960.0f) * limiterMakeUp, 1e-5f);
    rig.run (0.05);
    EXPECT_NEAR (rig.last (1), 0.1f * 1.4125f * limiterMakeUp, 1e-5f);
}

TEST (AudioEngine, StripKillsReachTheOutputs)
{
    EngineRig rig;
    rig.engine.crossfaderAssign[0] = 1;
    rig.play (0, makeTrack (48000.0, 480000, [] (int, int i) { return 0.2f * (float) std::sin (0.0078539816 * i); })); // 60 Hz
    rig.run (0.2);
    // Measures from an empty recording, so nothing rendered before the call counts. 0.1 s rounds
    // up to 4864 frames, about six periods of 60 Hz, and the small remainder of a period stays
    // within the tolerance.
    const auto rms = [&] {
        rig.device->clearRecorded();
        rig.run (0.1);
        double sum = 0;
        for (float s : rig.device->recorded (0))
            sum += (double) s * s;
        return std::sqrt (sum / (double) rig.device->recorded (0).size());
    };
    EXPECT_NEAR (rms(), 0.2 / std::sqrt (2.0) * limiterMakeUp, 0.01);
    rig.engine.getChannelStrip (0).lowOn = false;
    // Rendered outside the measurement, so the fading bass is not counted. What is left must be
    // under 0.002, a hundredth of the tone's peak.
    rig.run (0.05);
    EXPECT_LT (rms(), 0.2 * 0.01);
}

TEST (AudioEngine, ColourFilterSweepShapesTheMaster)
{
    // An impulse on a deck comes out of the master as the strip's impulse response (the
    // limiter only adds its make-up gain at this level); its spectrum is compared with the
    // state-variable filter's, a bilinear transform prewarped at the cutoff.
    const auto svf = [] (bool highPass, double f, double cutoff) {
        // w is the frequency relative to the cutoff, both warped by the tangent as the bilinear
        // transform does. At the cutoff w is 1 and both shapes give 0.8, about -1.9 dB.
        const double w = std::tan (juce::MathConstants<double>::pi * f / 48000.0) / std::tan (juce::MathConstants<double>::pi * cutoff / 48000.0);
        return (highPass ? w * w : 1.0) / std::hypot (1.0 - w * w, w / 0.8);
    };
    // Negative knob values are low-pass and positive ones high-pass, with a cutoff that moves
    // exponentially. At half travel the exponent is 0.44 / 0.94 = 0.468, which gives about 1319 Hz
    // for the low-pass and 330 Hz for the high-pass; at full travel it is 1, giving 60 and 8000
    // Hz.
    struct Case { float knob; bool highPass; double cutoff; };
    for (const auto& c : { Case { -1.0f, false, 60.0 }, Case { -0.5f, false, 20000.0 * std::pow (0.003, 0.44 / 0.94) },
                           Case { 0.5f, true, 20.0 * std::pow (400.0, 0.44 / 0.94) }, Case { 1.0f, true, 8000.0 } })
    {
        // A fresh engine for each case, so no filter state or ramp from the previous knob position
        // leaks into the response.
        EngineRig rig;
        rig.engine.crossfaderAssign[0] = 1;
        rig.engine.getChannelStrip (0).filterKnob = c.knob;
        // The impulse comes 0.1 s into the track, after the chain has had time to settle, and
        // leaves most of the recorded second for its tail.
        rig.play (0, makeTrack (48000.0, 96000, [] (int, int i) { return i == 4800 ? 0.1f : 0.0f; }));
        rig.device->clearRecorded();
        rig.run (1.0);

        const auto& out = rig.device->recorded (0);
        for (double factor : { 0.3, 1.0, 3.0 })
        {
            const double f = c.cutoff * factor;
            // Concerns 8000 Hz × 3 = 24000 Hz, half the sample rate, where the tangent in the
            // reference has its pole.
            if (f > 20000.0)
                continue;
            // One Fourier sum at just this frequency. The impulse's position in the recording
            // changes only the phase, which the absolute value below drops.
            std::complex<double> sum;
            for (size_t n = 0; n < out.size(); ++n)
                sum += (double) out[n] * std::polar (1.0, -juce::MathConstants<double>::twoPi * f * (double) n / 48000.0);
            // An unfiltered impulse would have a flat spectrum of its own height, so dividing by
            // that height and the make-up gain leaves the filter's gain.
            const double gain = std::abs (sum) / (0.1 * limiterMakeUp);
            EXPECT_NEAR (20.0 * std::log10 (gain), 20.0 * std::log10 (svf (c.highPass, f, c.cutoff)), 0.1) << "knob " << c.knob << " at " << f << " Hz";
        }
    }
}

// Deck 1 is cued with its fader down and deck 2 plays uncued, so the master holds only deck 2 and
// the two parts of the headphone mix can be told apart.
TEST (AudioEngine, HeadphonesBlendCuedDecksWithTheMaster)
{
    EngineRig rig;
    rig.play (0, dcTrack (0.1f, 0.05f));
    rig.play (1, dcTrack (0.02f, 0.02f));
    rig.engine.crossfaderAssign[0] = rig.engine.crossfaderAssign[1] = 1;
    rig.engine.getChannelStrip (0).fader = 0.0f; // the cue copy is taken before the fader
    rig.engine.setCueEnabled (0, true);
    rig.engine.headphoneLevel = 0.5f;
    EXPECT_TRUE (rig.engine.monitorAvailable.load());

    const float masterL = 0.02f * limiterMakeUp;
    // -3 has to act like 0. At 0.5 both parts get 0.7071: (0.1 + 0.0319) × 0.7071 × 0.5 = 0.0466
    // on the left. The master part includes the limiter's make-up gain, the cue part does not.
    for (float mix : { 0.0f, 0.5f, 1.0f, -3.0f })
    {
        rig.engine.cueMix = mix;
        rig.run (0.15);
        const float k = juce::jlimit (0.0f, 1.0f, mix);
        EXPECT_NEAR (rig.last (0), masterL, 1e-6f);
        EXPECT_NEAR (rig.last (2), (0.1f * std::cos (mixmath::halfPi * k) + masterL * std::sin (mixmath::halfPi * k)) * 0.5f, 1e-6f) << mix;
        EXPECT_NEAR (rig.last (3), (0.05f * std::cos (mixmath::halfPi * k) + masterL * std::sin (mixmath::halfPi * k)) * 0.5f, 1e-6f) << mix;
    }

    rig.engine.setCueEnabled (0, false);
    rig.engine.cueMix = 0.0f;
    rig.run (0.15);
    // Exactly zero: no deck is cued, and at mix 0 the master's share is the sine of 0.
    EXPECT_EQ (rig.last (2), 0.0f);
}

// The headphones need a full second pair, so three outputs count as none. The deck is cued in each
// case, which would expose a cue that reached a channel it should not.
TEST (AudioEngine, OutputCountsDecideMasterMonoFoldAndCue)
{
    struct Case { int outputs; bool monitor; };
    for (const auto& c : { Case { 1, false }, Case { 2, false }, Case { 3, false }, Case { 4, true }, Case { 6, true } })
    {
        EngineRig rig (c.outputs);
        ASSERT_NE (rig.device, nullptr);
        ASSERT_EQ (rig.device->getNumActiveOutputs(), c.outputs);
        EXPECT_EQ (rig.engine.monitorAvailable.load(), c.monitor) << c.outputs;
        rig.play (0, dcTrack (0.1f, 0.04f));
        rig.engine.crossfaderAssign[0] = 1;
        rig.engine.setCueEnabled (0, true);
        rig.run (0.15);

        if (c.outputs == 1)
        {
            // A single output gets the mean of both sides, (0.1 + 0.04) / 2 = 0.07, so neither
            // side is lost.
            EXPECT_NEAR (rig.last (0), 0.07f * limiterMakeUp, 2e-6f);
            continue;
        }
        EXPECT_NEAR (rig.last (0), 0.1f * limiterMakeUp, 2e-6f) << c.outputs;
        EXPECT_NEAR (rig.last (1), 0.04f * limiterMakeUp, 2e-6f) << c.outputs;
        for (int ch = 2; ch < c.outputs; ++ch)
        {
            // Only channels 2 and 3 carry the cue. The third output of a three-channel device and
            // channels 4 and 5 of a six-channel one must stay silent.
            const bool cue = c.monitor && ch < 4;
            EXPECT_NEAR (rig.last (ch), cue ? (ch == 2 ? 0.1f : 0.04f) : 0.0f, 2e-6f) << c.outputs << " outputs, channel " << ch;
        }
    }
    EngineRig stereo (2);
    EXPECT_NEAR (stereo.engine.masterPeakLeft.load(), 0.0f, 0.0f);
}

TEST (AudioEngine, BlocksLargerThanAChunkAreRenderedInPieces)
{
    EngineRig rig (2, 48000.0, 128);
    // The engine's chunk is larger than this device's 128-frame block, so ordinary blocks fit into
    // one chunk and only the oversized one below is split.
    EXPECT_EQ (rig.engine.getChunkSize(), 256);
    rig.play (0, makeTrack (48000.0, 480000, [] (int, int i) { return 0.1f * (float) std::sin (0.013 * i); }));
    rig.engine.crossfaderAssign[0] = 1;
    rig.run (0.1);

    // The same stretch of the track through one big block and through device-sized ones.
    rig.device->clearRecorded();
    // 1000 frames are more than three chunks of 256, so chunk borders fall inside the block.
    ASSERT_TRUE (rig.device->pump (1000));
    const auto big = rig.device->recorded (0);
    for (float s : big)
        EXPECT_LT (std::abs (s), 1.0f); // nothing of the device's garbage left
    float largestStep = 0.0f;
    for (size_t i = 1; i < big.size(); ++i)
        largestStep = std::max (largestStep, std::abs (big[i] - big[i - 1]));
    // A sine's steepest step is its amplitude times its phase step, here 0.0013 before the make-up
    // gain, plus 1 % margin. A chunk left out, repeated or misplaced would jump further.
    EXPECT_LT (largestStep, 0.1f * 0.013f * limiterMakeUp * 1.01f); // continuous across the chunk borders
}

TEST (AudioEngine, LimiterHoldsTheCeilingAndLatchesTheClip)
{
    EngineRig rig;
    TempFolder folder;
    rig.play (0, makeTrack (48000.0, 480000, [] (int, int i) { return 0.9f * (float) std::sin (0.05 * i); }));
    rig.engine.crossfaderAssign[0] = 1;
    // 0.9 × 2.0 = 1.8 drives the mix well over full scale, so the limiter has to work and the clip
    // flag has to be set.
    rig.engine.masterVolume = 2.0f;
    ASSERT_EQ (rig.engine.recorder.startRecording (folder.file ("loud.wav"), 48000.0), "");
    rig.run (0.5);
    rig.engine.recorder.stopRecording();

    EXPECT_TRUE (rig.engine.masterClip.load());
    for (float s : rig.device->recorded (0))
        ASSERT_LE (std::abs (s), 1.0f);
    EXPECT_LE (rig.engine.masterPeakLeft.load(), 1.0f);
    EXPECT_GT (rig.engine.masterPeakLeft.load(), 0.5f);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (folder.file ("loud.wav")));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> recorded (2, (int) reader->lengthInSamples);
    reader->read (&recorded, 0, (int) reader->lengthInSamples, 0, true, true);
    EXPECT_GT (reader->lengthInSamples, 20000);
    EXPECT_LE (recorded.getMagnitude (0, recorded.getNumSamples()), 1.0f);

    // The clip flag stays set until the mixer clears it.
    rig.engine.masterVolume = 0.1f;
    rig.run (0.2);
    EXPECT_TRUE (rig.engine.masterClip.load());
}

// NaN on the left and infinity on the right would spoil any sum they enter, master and headphones
// alike. Deck 3 plays beside them and must arrive at its exact level on both paths.
TEST (AudioEngine, ABrokenTrackSilencesOnlyItsOwnDeck)
{
    EngineRig rig;
    // Declared after the rig and so destroyed before it, which is why the engine has to give the
    // pointer back at the end of the test.
    RecordingSink sink;
    rig.engine.masterSink.exchange (&sink);
    rig.play (0, dcTrack (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()));
    rig.play (2, dcTrack (0.02f, 0.03f));
    rig.engine.crossfaderAssign[0] = 1;
    rig.engine.setCueEnabled (0, true);
    rig.engine.setCueEnabled (2, true);
    rig.device->clearRecorded();
    rig.run (0.15);

    for (int ch = 0; ch < 4; ++ch)
        for (float s : rig.device->recorded (ch))
            ASSERT_TRUE (std::isfinite (s)) << "channel " << ch;
    EXPECT_NEAR (rig.last (0), 0.02f * limiterMakeUp, 2e-6f);
    EXPECT_NEAR (rig.last (2), 0.02f, 2e-6f);
    EXPECT_NEAR (rig.last (3), 0.03f, 2e-6f);
    EXPECT_FALSE (rig.engine.masterClip.load());
    EXPECT_TRUE (sink.allFinite.load());
    EXPECT_EQ (rig.engine.masterSink.exchange (nullptr), &sink);
}

TEST (AudioEngine, NonFiniteMixReachesNeitherMasterNorHeadphonesNorTheSink)
{
    // A pad sample full of NaN enters the mix after every channel strip.
    EngineRig rig;
    RecordingSink sink;
    rig.engine.masterSink.exchange (&sink);
    auto broken = std::make_shared<juce::AudioBuffer<float>> (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (broken->getWritePointer (ch), std::numeric_limits<float>::quiet_NaN(), 48000);
    // The strips can't catch this sample, so here the finished mix has to be guarded. The whole
    // output is then expected to be exact silence, and no clip is reported.
    rig.engine.samplers[1].setPadSample (0, 0, broken, 48000.0);
    rig.engine.samplers[1].trigger (0);
    rig.engine.cueMix = 0.5f;
    rig.device->clearRecorded();
    rig.run (0.1);

    for (int ch = 0; ch < 4; ++ch)
        for (float s : rig.device->recorded (ch))
            ASSERT_EQ (s, 0.0f) << "channel " << ch;
    EXPECT_FALSE (rig.engine.masterClip.load());
    EXPECT_TRUE (sink.allFinite.load());
    // Without this, allFinite would also hold for a sink that was never called.
    EXPECT_GT (sink.frames.load(), 0);
    rig.engine.masterSink.exchange (nullptr);
}

// One deck level is read at two points: 0.1 at the sink, and 0.1 × 0.5 times the make-up gain at
// the output.
TEST (AudioEngine, SinkGetsThePreMasterMix)
{
    EngineRig rig;
    RecordingSink sink;
    rig.engine.masterSink.exchange (&sink);
    rig.play (0, dcTrack (0.1f, 0.1f));
    rig.engine.crossfaderAssign[0] = 1;
    rig.engine.masterVolume = 0.5f;
    rig.run (0.15);
    EXPECT_NEAR (sink.lastLeft.load(), 0.1f, 1e-6f); // before master gain and limiter
    EXPECT_NEAR (rig.last (0), 0.05f * limiterMakeUp, 1e-6f);
    rig.engine.masterSink.exchange (nullptr);
}

// Plays the audio thread with a real second thread, because exchange() must not return while that
// thread is still inside the sink it has just removed.
TEST (AudioEngine, RemovingTheSinkWaitsUntilTheAudioThreadHasLeftIt)
{
    EngineRig rig;
    auto sink = std::make_unique<RecordingSink>();
    sink->delayMs = 20;
    rig.engine.masterSink.exchange (sink.get());

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        while (! stop.load())
        {
            rig.device->pump();
            ++blocks;
        }
    });
    // Starts the removal only once the other thread is inside the sink, where its 20 ms sleep
    // keeps it long enough for the two to overlap.
    while (! sink->inside.load())
        std::this_thread::yield();

    EXPECT_EQ (rig.engine.masterSink.exchange (nullptr), sink.get());
    EXPECT_FALSE (sink->inside.load());
    const int frames = sink->frames.load();
    sink.reset(); // the owner may delete it at once
    // The audio thread renders on past the removal (a sanitizer sees a touch of the sink).
    const int removedAt = blocks.load();
    // Three more finished blocks prove that rendering went on after the sink was deleted.
    while (blocks.load() < removedAt + 3)
        std::this_thread::yield();
    stop = true;
    // Joined before the rig goes out of scope, since the thread pumps the rig's device.
    audio.join();
    EXPECT_GT (frames, 0);
}

// Puts much of the chain to work at once: four decks at a rate other than the device's, filters on
// both sides, cue, sink and recorder.
TEST (AudioEngine, RenderingNeitherAllocatesNorFrees)
{
    EngineRig rig;
    TempFolder folder;
    for (int i = 0; i < 4; ++i)
    {
        rig.play (i, makeTrack (44100.0, 441000, [i] (int ch, int n) { return 0.1f * (float) std::sin (0.01 * (i + 1) * n + ch); }));
        rig.engine.setCueEnabled (i, true);
        rig.engine.getChannelStrip (i).filterKnob = i % 2 == 0 ? -0.5f : 0.5f;
    }
    RecordingSink sink;
    rig.engine.masterSink.exchange (&sink);
    rig.engine.cueMix = 0.5f;
    ASSERT_EQ (rig.engine.recorder.startRecording (folder.file ("a.wav"), 48000.0), "");
    // The device's own capture of the output is off, so that storing samples can't add to the
    // count.
    rig.device->setRecording (false);
    rig.run (0.1); // tracks taken over, every buffer in use once

    {
        // Counting starts only after the warm-up. Crossfader and boost change while it runs, so
        // their ramps are covered as well.
        AllocationCounter counter;
        rig.run (0.5);
        rig.engine.crossfader = 0.2f;
        rig.engine.masterBoost = true;
        rig.run (0.2);
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.deallocations(), 0);
    }
    rig.engine.recorder.stopRecording();
    rig.engine.masterSink.exchange (nullptr);
}

TEST (AudioEngine, RestartAtAnotherRateEndsTheRecordingCleanly)
{
    EngineRig rig;
    TempFolder folder;
    rig.play (0, dcTrack (0.1f, 0.1f));
    ASSERT_EQ (rig.engine.recorder.startRecording (folder.file ("set.wav"), 48000.0), "");
    rig.run (0.5);
    EXPECT_EQ (rig.engine.getRunningSampleRate(), 48000.0);

    // Another block size at the same rate keeps the recording going.
    auto setup = rig.engine.deviceManager.getAudioDeviceSetup();
    setup.bufferSize = 512;
    ASSERT_EQ (rig.engine.deviceManager.setAudioDeviceSetup (setup, true), "");
    EXPECT_TRUE (rig.engine.recorder.isRecording());
    // The new setup may have replaced the device object, so the rig's old pointer must not be used
    // any further.
    rig.device = dynamic_cast<TestAudioDevice*> (rig.engine.deviceManager.getCurrentAudioDevice());
    rig.run (0.5);
    // Read before the rate changes. The file must end up with exactly this many frames, so the
    // restart neither loses the tail nor appends audio at the new rate.
    const auto written = rig.engine.recorder.getSamplesWritten();

    setup.sampleRate = 44100.0;
    ASSERT_EQ (rig.engine.deviceManager.setAudioDeviceSetup (setup, true), "");
    EXPECT_FALSE (rig.engine.recorder.isRecording());
    rig.device = dynamic_cast<TestAudioDevice*> (rig.engine.deviceManager.getCurrentAudioDevice());
    EXPECT_EQ (rig.device->getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (rig.engine.getRunningSampleRate(), 44100.0);
    rig.run (0.5);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (folder.file ("set.wav")));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, written);
    // Both halves are in the file, before and after the change of block size: 94 × 256 + 47 × 512
    // = 48128 frames.
    EXPECT_GE (written, 48000);

    EXPECT_TRUE (rig.engine.isDeviceRunning());
    // Closing resets what the engine reports about the device; the rate falls to 0 instead of
    // keeping the last one.
    rig.engine.deviceManager.closeAudioDevice();
    EXPECT_FALSE (rig.engine.isDeviceRunning());
    EXPECT_FALSE (rig.engine.monitorAvailable.load());
    EXPECT_EQ (rig.engine.getRunningSampleRate(), 0.0);
}

TEST (AudioEngine, PreviewPlaysOnTopOfTheMaster)
{
    TempFolder folder;
    const auto file = folder.file ("preview.wav");
    ASSERT_TRUE (signals::writeFile (file, signals::sine (441.0, 44100.0, 44100, 0.25f), 44100.0));

    EngineRig rig (2, 44100.0, 256);
    // With no file loaded, these calls must do nothing; the preview stays stopped and its length
    // 0.
    rig.engine.previewTogglePlay();
    rig.engine.previewSetPosition (0.5);
    rig.engine.previewStop();
    EXPECT_FALSE (rig.engine.previewIsPlaying());
    EXPECT_EQ (rig.engine.previewGetLengthSeconds(), 0.0);

    // A start before the beginning is taken as 0.
    rig.engine.previewLoad (file, -5.0, true);
    EXPECT_TRUE (rig.engine.previewIsPlaying());
    EXPECT_NEAR (rig.engine.previewGetLengthSeconds(), 1.0, 1e-9);
    EXPECT_LT (rig.engine.previewGetPosition(), 0.01);

    float loudest = 0.0f;
    // Allows up to 100 blocks, about 0.58 s of the one-second file, for the sound to arrive. A
    // period is 100 frames, so a full block of the tone contains its peak even though the loop
    // stops at 0.2.
    for (int i = 0; i < 100 && loudest < 0.2f; ++i)
    {
        rig.device->pump();
        for (float s : rig.device->output (0))
            loudest = std::max (loudest, std::abs (s));
    }
    EXPECT_NEAR (loudest, 0.25f, 0.01f);               // at unity, beside the chain
    EXPECT_EQ (rig.engine.masterPeakLeft.load(), 0.0f); // the master meters never see it

    // A second file replaces the first and waits, stopped, unless told to play.
    const auto second = folder.file ("second.wav");
    ASSERT_TRUE (signals::writeFile (second, signals::sine (220.0, 44100.0, 88200, 0.1f), 44100.0));
    rig.engine.previewLoad (second, 1.5, false);
    EXPECT_FALSE (rig.engine.previewIsPlaying());
    EXPECT_NEAR (rig.engine.previewGetLengthSeconds(), 2.0, 1e-9);
    EXPECT_NEAR (rig.engine.previewGetPosition(), 1.5, 1e-3);
    rig.engine.previewTogglePlay();
    EXPECT_TRUE (rig.engine.previewIsPlaying());

    // A file that can't be opened still ends the previous preview, and the request to play is
    // dropped.
    rig.engine.previewLoad (folder.file ("missing.wav"), 0.0, true);
    EXPECT_FALSE (rig.engine.previewIsPlaying());
    EXPECT_EQ (rig.engine.previewGetLengthSeconds(), 0.0);
}
