/*
 * Tests an FxUnit on its own and inside the AudioEngine by sending known signals through it and
 * measuring what comes out. A unit gets its settings as plain fields, then render feeds it a
 * buffer in blocks, in place, with a beat phase computed from the frame number, so a second render
 * on the same unit carries on from the state the first one left. Clicks reveal delays, constant
 * levels reveal gate shapes, sines reveal gains, and silence reveals leftover state. The last test
 * lets playing decks drive the engine's units and reads the recorded device output instead.
 */
#include "audio/AudioEngine.h"
#include "audio/FxUnit.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"
#include "tests/support/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// Sets the fields first and calls prepare last, so the unit is prepared with the tested effect,
// knobs and mix already in place.
std::unique_ptr<FxUnit> makeUnit (FxUnit::Effect effect, float k1, float k2, float mix)
{
    auto fx = std::make_unique<FxUnit>();
    fx->type = (int) effect;
    fx->param1 = k1;
    fx->param2 = k2;
    fx->mix = mix;
    fx->enabled = true;
    fx->prepare (rate, blockSize);
    return fx;
}

/** Runs the buffer through the unit in engine-sized blocks, as a deck at `bpm` would drive
    it: with a beat grid frame 0 is on a beat and each block gets the phase at its end, as the
    deck publishes it; without a grid the phase is negative. */
void render (FxUnit& fx, juce::AudioBuffer<float>& buffer, double bpm, bool beatGrid, int startFrame = 0,
             int numFrames = -1)
{
    const int end = numFrames < 0 ? buffer.getNumSamples() : startFrame + numFrames;
    for (int start = startFrame; start < end; start += blockSize)
    {
        const int n = std::min (blockSize, end - start);
        // Counts beats up to the end of the block. At 120 BPM the first block ends at frame 256,
        // which is 256 / 48000 * 2 = 0.0107 beats. The phase comes from the absolute frame number,
        // so a render that begins at a later startFrame stays on the same grid.
        const double beats = (start + n) / rate * bpm / 60.0;
        const double phase = beatGrid ? beats - std::floor (beats) : -1.0;
        fx.process (buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), n, bpm, phase);
    }
}

juce::AudioBuffer<float> silence (double seconds)
{
    juce::AudioBuffer<float> b (2, (int) (seconds * rate));
    b.clear();
    return b;
}

float rms (const juce::AudioBuffer<float>& b, int channel, int start, int num)
{
    return b.getRMSLevel (channel, start, num);
}
} // namespace

TEST (FxUnit, MixAtZeroAndSwitchedOffLeaveTheSignalUntouched)
{
    const auto input = signals::sine (440.0, rate, 24000, 0.5f);
    for (int t = 0; t < FxUnit::numEffects; ++t)
    {
        SCOPED_TRACE (FxUnit::getTypeName (t));
        for (const bool on : { true, false })
        {
            auto fx = makeUnit ((FxUnit::Effect) t, 0.2f, 0.8f, on ? 0.0f : 1.0f);
            fx->enabled = on;
            auto out = input;
            render (*fx, out, 124.0, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i)) << "frame " << i;
        }
    }
}

TEST (FxUnit, EchoRepeatsAtTheBeatFractionTheTimeKnobSelects)
{
    // The expected values follow from the knobs: time times 5 is rounded to pick one of six beat
    // fractions, and feedback is limited to 1 and then scaled by 0.9, so 0.5 gives 0.45 and 3.0
    // gives 0.9.
    struct Case
    {
        double bpm;
        float time, feedback;
        double expectedDelaySeconds, expectedFeedback;
    };
    // One beat at 128 BPM lasts 0.46875 s or 22500 frames, so the shortest division, 1/16, is
    // 1406.25 frames and falls between two samples.
    const double beat128 = 60.0 / 128.0;
    const Case cases[] = {
        { 128.0, 0.0f, 0.5f, beat128 / 16.0, 0.45 },
        { 128.0, 0.2f, 0.5f, beat128 / 8.0, 0.45 },
        { 128.0, 0.4f, 0.5f, beat128 / 4.0, 0.45 },
        // 0.5 x 5 = 2.5 rounds to division 3 of {1/16, 1/8, 1/4, 1/2, 3/4, 1}: half a beat.
        { 128.0, 0.5f, 0.5f, beat128 / 2.0, 0.45 },
        { 128.0, 0.8f, 1.0f, beat128 * 0.75, 0.9 },
        { 128.0, 1.0f, 3.0f, beat128, 0.9 },
        { 12.0, 1.0f, 0.5f, 3.9, 0.45 },       // 5 s limited to 3.9 s
        { 0.0, 0.0f, 0.5f, 0.5 / 16.0, 0.45 }, // no tempo: 120 BPM
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " BPM, time " << c.time);
        auto fx = makeUnit (FxUnit::Effect::echo, c.time, c.feedback, 1.0f);

        const int click = (int) (0.2 * rate); // after the 80 ms delay glide has settled
        const double delay = c.expectedDelaySeconds * rate;
        auto buffer = silence (0.2 + 2.0 * c.expectedDelaySeconds + 0.1);
        buffer.setSample (0, click, 1.0f);
        buffer.setSample (1, click, 1.0f);
        render (*fx, buffer, c.bpm, true);

        // Linear interpolation spreads a repeat over two frames; its sum and centroid survive.
        auto repeat = [&] (double centre, double& position)
        {
            double sum = 0.0, moment = 0.0;
            // Seven frames around the expected centre are enough for the second repeat too, which
            // has been interpolated twice. With a delay of 1406.25 frames the first repeat splits
            // into 0.75 and 0.25 on neighbouring frames; the sum is still 1 and the centroid still
            // lies 1406.25 frames after the click.
            for (int i = (int) centre - 3; i <= (int) centre + 3; ++i)
            {
                sum += buffer.getSample (0, i);
                moment += buffer.getSample (0, i) * i;
            }
            // With a zero sum the division would give NaN; position 0 makes the distance checks
            // below fail with a readable number instead.
            position = sum != 0.0 ? moment / sum : 0.0;
            return sum;
        };
        double first = 0.0, second = 0.0;
        const double firstLevel = repeat (click + delay, first);
        const double secondLevel = repeat (click + 2.0 * delay, second);

        EXPECT_NEAR (first - click, delay, 0.5);
        EXPECT_NEAR (second - click, 2.0 * delay, 0.5);
        EXPECT_NEAR (firstLevel, 1.0, 1.0e-4);
        EXPECT_NEAR (secondLevel, c.expectedFeedback, 1.0e-4);
        EXPECT_EQ (buffer.getSample (1, click), 0.0f) << "mix 1 carries no dry signal";
        EXPECT_NEAR (buffer.getSample (1, click + (int) std::round (delay)), buffer.getSample (0, click + (int) std::round (delay)), 1.0e-6f);
    }
}

TEST (FxUnit, GaterChopsOnTheBeatDivisionWithAndWithoutBeatGrid)
{
    struct Case
    {
        float rate;
        double beats;
    };
    const Case cases[] = { { 0.0f, 1.0 }, { 0.34f, 0.5 }, { 0.67f, 0.25 }, { 1.0f, 0.125 } };
    const double bpm = 120.0;

    for (const bool grid : { true, false })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "division " << c.beats << (grid ? " on the grid" : " free-running"));
            auto fx = makeUnit (FxUnit::Effect::gater, c.rate, 0.5f, 1.0f);
            // With a constant 1 at the input and mix 1, the output is the gate's gain itself.
            auto buffer = signals::generate (2, (int) (2.0 * rate), [] (int, int) { return 1.0f; });
            render (*fx, buffer, bpm, grid);

            // Period in frames: half a beat at 120 BPM is 0.25 s, so 12000 frames. The longest
            // division, one beat, takes 24000 and still opens at least twice after frame 0 in the
            // 96000 frames rendered.
            const double period = c.beats * 60.0 / bpm * rate;
            std::vector<int> rises;
            int open = 0;
            for (int i = 1; i < buffer.getNumSamples(); ++i)
            {
                const float g = buffer.getSample (0, i);
                ASSERT_GE (g, 0.0f);
                ASSERT_LE (g, 1.0f);
                open += g > 0.5f ? 1 : 0;
                if (buffer.getSample (0, i - 1) <= 0.5f && g > 0.5f)
                    rises.push_back (i);
            }
            ASSERT_GE (rises.size(), 2u);
            for (size_t k = 1; k < rises.size(); ++k)
                EXPECT_NEAR (rises[k] - rises[k - 1], period, 2.0);
            // Duty 0.5: open half the time; the 3 ms edges are symmetric around the switch.
            EXPECT_NEAR (open / (double) buffer.getNumSamples(), 0.5, 0.01);
        }
}

TEST (FxUnit, GaterEdgesRampOverThreeMilliseconds)
{
    // Division 1/4 at 120 BPM, duty 0.5: open 62.5 ms, closed 62.5 ms.
    auto fx = makeUnit (FxUnit::Effect::gater, 0.67f, 0.5f, 1.0f);
    auto buffer = signals::generate (2, (int) (0.25 * rate), [] (int, int) { return 1.0f; });
    render (*fx, buffer, 120.0, true);

    const int close = 3000, ramp = 144; // 62.5 ms, 3 ms
    EXPECT_EQ (buffer.getSample (0, close - 10), 1.0f);
    EXPECT_NEAR (buffer.getSample (0, close + ramp / 2), 0.5f, 0.02f);
    EXPECT_EQ (buffer.getSample (0, close + ramp + 10), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 2 * close - 10), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 2 * close + ramp + 10), 1.0f);
}

TEST (FxUnit, FilterKnobTurnsLowPassBelowTheMiddleAndHighPassAbove)
{
    // Gain of a 100 Hz and a 5 kHz sine through the filter at a FREQ setting.
    auto gainsAt = [] (float freq)
    {
        std::pair<double, double> gains;
        for (const double hz : { 100.0, 5000.0 })
        {
            auto fx = makeUnit (FxUnit::Effect::filter, freq, 0.0f, 1.0f);
            const auto input = signals::sine (hz, rate, 48000, 0.5f);
            auto out = input;
            render (*fx, out, 128.0, true);
            // Only the second half of the signal counts, after the filter has had 24000 frames to
            // settle. Dividing by the input's level over the same frames turns the result into a
            // gain.
            const double g = rms (out, 0, 24000, 24000) / rms (input, 0, 24000, 24000);
            (hz < 1000.0 ? gains.first : gains.second) = g;
        }
        return gains;
    };

    const auto middle = gainsAt (0.5f);
    EXPECT_EQ (middle.first, 1.0);
    EXPECT_EQ (middle.second, 1.0);

    // Below the middle a low-pass whose cut-off falls as the knob goes down.
    double previousHigh = 2.0;
    for (const float freq : { 0.45f, 0.3f, 0.15f, 0.0f })
    {
        SCOPED_TRACE (testing::Message() << "FREQ " << freq);
        const auto g = gainsAt (freq);
        EXPECT_LT (g.second, previousHigh);
        if (freq < 0.2f)
        {
            EXPECT_GT (g.first, 10.0 * g.second);
        }
        previousHigh = g.second;
    }
    // A one-pole low-pass at 60 Hz would still pass about 60 / 5000 = 0.012 of the 5 kHz tone, so
    // this limit demands a steeper slope.
    EXPECT_LT (previousHigh, 0.001) << "60 Hz low-pass";
    EXPECT_GT (gainsAt (0.15f).first, 0.7) << "100 Hz passes a 260 Hz low-pass";

    // Above the middle a high-pass whose cut-off rises with the knob.
    double previousLow = 2.0;
    for (const float freq : { 0.55f, 0.7f, 0.85f, 1.0f })
    {
        SCOPED_TRACE (testing::Message() << "FREQ " << freq);
        const auto g = gainsAt (freq);
        EXPECT_LT (g.first, previousLow);
        if (freq > 0.8f)
        {
            EXPECT_GT (g.second, 10.0 * g.first);
        }
        previousLow = g.first;
    }
    EXPECT_LT (previousLow, 0.001) << "8 kHz high-pass";
    EXPECT_GT (gainsAt (0.85f).second, 0.7) << "5 kHz passes a 1.7 kHz high-pass";
}

TEST (FxUnit, CrusherQuantisesAndHoldsSamples)
{
    struct Case
    {
        float bits, down;
        float step;
        int hold;
    };
    const Case cases[] = { { 1.0f, 1.0f, 0.25f, 41 }, { 0.0f, 0.0f, 1.0f / 4096.0f, 1 }, { 0.5f, 0.5f, 1.0f / 128.0f, 21 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "BITS " << c.bits << " DOWN " << c.down);
        auto fx = makeUnit (FxUnit::Effect::crush, c.bits, c.down, 1.0f);
        auto buffer = signals::generate (2, 4096, [] (int ch, int i) { return (ch == 0 ? 1.0f : -1.0f) * (float) i / 4096.0f; });
        const auto input = buffer;
        render (*fx, buffer, 128.0, true);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float y = buffer.getSample (0, i);
            ASSERT_EQ (y, std::round (y / c.step) * c.step) << "frame " << i;
            // A captured frame is held for c.hold frames, counted from frame 0 across block
            // borders. With a hold of 41, frame 600 repeats frame 574, whose input 574 / 4096 =
            // 0.14 rounds to one step of 0.25.
            const int captured = i - i % c.hold;
            ASSERT_EQ (y, std::round (input.getSample (0, captured) / c.step) * c.step) << "frame " << i;
            // The right input is the negated left one, so halfway values must round away from zero
            // on both sides. In the third case frame 336 is such a value: 336 / 4096 is 10.5 steps
            // of 1/128.
            ASSERT_EQ (buffer.getSample (1, i), -y);
        }
    }
}

TEST (FxUnit, ReverbAndFlangerAddAWetSignalAndReverbTailWaitsWhileDry)
{
    for (const auto effect : { FxUnit::Effect::reverb, FxUnit::Effect::flanger })
    {
        auto fx = makeUnit (effect, 0.8f, 0.3f, 1.0f);
        const auto input = signals::sine (1000.0, rate, 24000, 0.5f);
        auto out = input;
        render (*fx, out, 128.0, true);
        float maxDiff = 0.0f;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
            maxDiff = std::max (maxDiff, std::abs (out.getSample (0, i) - input.getSample (0, i)));
        }
        EXPECT_GT (maxDiff, 0.05f) << FxUnit::getTypeName ((int) effect);
        EXPECT_GT (rms (out, 0, 12000, 12000), 0.05f) << FxUnit::getTypeName ((int) effect);
        EXPECT_LT (rms (out, 0, 12000, 12000), 2.0f) << FxUnit::getTypeName ((int) effect);
    }

    // The reverb rests while the mix is dry and its tail comes back when the mix rises.
    auto fx = makeUnit (FxUnit::Effect::reverb, 0.8f, 0.3f, 1.0f);
    auto buffer = signals::sine (1000.0, rate, (int) (0.2 * rate), 0.5f);
    render (*fx, buffer, 128.0, true);
    fx->mix = 0.0f;
    auto dry = silence (1.0);
    render (*fx, dry, 128.0, true);
    EXPECT_GT (rms (dry, 0, 0, 480), 0.0f) << "the mix ramps down over 20 ms";
    EXPECT_EQ (dry.getMagnitude (2400, dry.getNumSamples() - 2400), 0.0f);
    fx->mix = 1.0f;
    auto tail = silence (0.1);
    render (*fx, tail, 128.0, true);
    // The input is silent, so this level can only come from what the reverb kept during the dry
    // second. The window starts at frame 960, which leaves out the first 20 ms while the mix
    // ramps.
    EXPECT_GT (rms (tail, 0, 960, 1920), 0.01f);
}

TEST (FxUnit, SwitchingTypeOrPowerStartsFromCleanState)
{
    struct Case
    {
        const char* what;
        std::function<void (FxUnit&)> between;
    };
    const Case cases[] = {
        { "off and on", [] (FxUnit& fx) { fx.enabled = false; } },
        { "echo to reverb", [] (FxUnit& fx) { fx.type = (int) FxUnit::Effect::reverb; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto fx = makeUnit (FxUnit::Effect::echo, 0.2f, 1.0f, 1.0f);
        auto buffer = silence (1.0);
        buffer.setSample (0, 9600, 1.0f);
        buffer.setSample (1, 9600, 1.0f);
        render (*fx, buffer, 128.0, true, 0, 9600 + 4000); // click and its first repeats
        // The delay is 2812.5 frames, so the first repeat falls at 12412.5 and splits into two
        // samples of 0.5; the limit of 0.3 allows for that. The range starts just behind the
        // click.
        ASSERT_GT (buffer.getMagnitude (9601, 4000), 0.3f);

        auto silentBlock = silence (0.01);
        c.between (*fx);
        // The unit has to run once with the changed field for the change to have an effect.
        // Without this render it would be back at echo and switched on before the next process
        // call.
        render (*fx, silentBlock, 128.0, true);
        EXPECT_EQ (silentBlock.getMagnitude (0, silentBlock.getNumSamples()), 0.0f);
        fx->enabled = true;
        fx->type = (int) FxUnit::Effect::echo;
        // An echo line that kept its contents would put the second repeat at frame 15225, inside
        // these 20000 frames.
        render (*fx, buffer, 128.0, true, 9600 + 4000, 20000);
        EXPECT_EQ (buffer.getMagnitude (9600 + 4000, 20000), 0.0f);
    }
}

TEST (FxUnit, SilenceAfterSoundDecaysToExactZeroWithoutDenormals)
{
    for (int t = 0; t < FxUnit::numEffects; ++t)
    {
        SCOPED_TRACE (FxUnit::getTypeName (t));
        // Strong feedback and resonance, the settings that ring longest.
        const float k1 = t == (int) FxUnit::Effect::filter ? 0.2f : t == (int) FxUnit::Effect::echo ? 0.0f : 0.5f;
        auto fx = makeUnit ((FxUnit::Effect) t, k1, 1.0f, 1.0f);
        auto sound = signals::sine (220.0, rate, (int) (0.5 * rate), 0.9f);
        render (*fx, sound, 128.0, true);

        // The echo needs longer because each 1406.25-frame repeat keeps 0.9 of the level. In 20 s
        // that is about 680 repeats and 1e-31, still a normal float; 40 s reach about 1e-62, far
        // past the subnormal range, which starts near 1e-38.
        auto quiet = silence (t == (int) FxUnit::Effect::echo ? 40.0 : 20.0);
        render (*fx, quiet, 128.0, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < quiet.getNumSamples(); ++i)
                ASSERT_NE (std::fpclassify (quiet.getSample (ch, i)), FP_SUBNORMAL) << "frame " << i;
        const float last = quiet.getMagnitude (quiet.getNumSamples() - blockSize, blockSize);
        if (t == (int) FxUnit::Effect::reverb)
            EXPECT_LT (last, 1.0e-5f) << "the reverb's rounding floor, far below hearing";
        else
            EXPECT_EQ (last, 0.0f);
    }
}

TEST (FxUnit, ProcessNeitherAllocatesNorFrees)
{
    auto fx = makeUnit (FxUnit::Effect::echo, 0.5f, 0.5f, 0.7f);
    auto buffer = signals::sine (330.0, rate, blockSize, 0.5f);

    AllocationCounter counter;
    for (int round = 0; round < 3; ++round)
        for (int t = -1; t <= FxUnit::numEffects; ++t)
        {
            // The loop runs from -1 to numEffects, so a type just below and one just above the
            // valid range are processed too.
            fx->type = t;
            fx->param1 = 0.1f * (float) (t + 2);
            fx->mix = round == 1 ? 0.0f : 0.8f;
            // Round 1 runs with a dry mix and round 2 switches off the odd types, so the bypass
            // paths and the resets at a change are covered as well.
            fx->enabled = round != 2 || t % 2 == 0;
            for (int b = 0; b < 8; ++b)
                fx->process (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize - b, 128.0, -1.0);
        }
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
}

TEST (FxUnit, NamesForTheRacks)
{
    EXPECT_STREQ (FxUnit::getTypeName (0), "ECHO");
    EXPECT_STREQ (FxUnit::getParam2Name (0), "FEEDB");
    EXPECT_STREQ (FxUnit::getTypeName (5), "GATER");
    EXPECT_STREQ (FxUnit::getParam1Name (3), "FREQ");
    EXPECT_STREQ (FxUnit::getParam2Name (4), "DOWN");
    // An index outside the effects gives an empty string and not a null pointer, which
    // EXPECT_STREQ tells apart.
    EXPECT_STREQ (FxUnit::getTypeName (6), "");
    EXPECT_STREQ (FxUnit::getParam1Name (-1), "");
}

namespace
{
/** A constant-level track with a beat grid from frame 0, ten seconds long. */
std::shared_ptr<LoadedTrack> gridTrack (float level, double bpm)
{
    // The fields are set by hand to agree with the buffer: length, rate and duration describe the
    // same 480000 frames. Ten seconds outlast the roughly 6.3 s that the engine test plays deck 1.
    auto t = std::make_shared<LoadedTrack>();
    t->buffer = signals::generate (2, (int) (10 * rate), [level] (int, int) { return level; });
    t->sampleRate = rate;
    t->lengthSamples = t->buffer.getNumSamples();
    t->lengthSeconds = 10.0;
    t->title = "grid";
    t->info.bpm = bpm;
    t->info.gridAnchorSeconds = 0.0;
    return t;
}

/** Frames where the master's left output rises through half its top level. */
std::vector<int> gateOpenings (const std::vector<float>& out, int from)
{
    // Takes the top level from the signal itself, so the threshold works at any output gain. If
    // the signal is silent the top is 0 and no sample exceeds it, so the list stays empty.
    float top = 0.0f;
    for (size_t i = (size_t) from; i < out.size(); ++i)
        top = std::max (top, out[i]);
    std::vector<int> rises;
    for (size_t i = (size_t) from + 1; i < out.size(); ++i)
        if (out[i - 1] <= 0.5f * top && out[i] > 0.5f * top)
            rises.push_back ((int) i);
    return rises;
}
} // namespace

TEST (FxUnit, EngineUnitsFollowTheirDeckAndTheMasterUnitFollowsTheMasterDeck)
{
    AudioEngine engine { nullptr };
    auto* device = testdevice::open (engine.deviceManager, 2, rate, blockSize);
    ASSERT_NE (device, nullptr);
    for (int i = 0; i < 4; ++i)
        engine.crossfaderAssign[i] = 1;

    auto gate = [] (FxUnit& fx)
    {
        fx.type = (int) FxUnit::Effect::gater;
        fx.param1 = 0.0f; // a whole beat
        fx.param2 = 0.5f; // open for half of it
        fx.mix = 1.0f;
        fx.enabled = true;
    };

    // Deck 1 at 120 BPM through its own gater: the gate opens on each beat of the track.
    gate (engine.fxUnits[0]);
    engine.getDeck (0).injectTrackForTesting (gridTrack (0.05f, 120.0));
    engine.getDeck (0).pushCommand ({ Deck::Command::play, 1.0 });
    device->clearRecorded();
    // 2.2 s are 412 blocks or 105472 frames, which hold the openings at beats 1 to 4, spaced 24000
    // frames apart; the one at beat 0 is skipped by the 2400 frames added below.
    device->pumpBlocks ((int) (2.2 * rate / blockSize));

    const auto& out = device->recorded (0);
    // The first non-zero output sample marks where the track starts, which removes any start-up
    // delay from the beat positions. If nothing sounded, start is the end of the recording and the
    // count check fails.
    const int start = (int) (std::find_if (out.begin(), out.end(), [] (float x) { return x != 0.0f; }) - out.begin());
    const auto rises = gateOpenings (out, start + 2400);
    ASSERT_GE (rises.size(), 3u);
    for (const int r : rises)
    {
        // Half-way up the 3 ms edge lies 72 frames after the beat.
        const int offset = (r - start - 72) % 24000;
        // An opening slightly early gives an offset just under 24000, for instance 23998, so the
        // distance is taken to the nearer of the two beats.
        EXPECT_LE (std::min (offset, 24000 - offset), 3) << "opening at frame " << r - start << " of the track";
    }

    // The master unit gates the mix at the master deck's tempo, whichever deck that is.
    engine.fxUnits[0].enabled = false;
    gate (engine.fxUnits[4]);
    engine.getDeck (1).injectTrackForTesting (gridTrack (0.05f, 100.0));
    engine.getDeck (1).pushCommand ({ Deck::Command::play, 1.0 });
    for (const int master : { 1, 0 })
    {
        SCOPED_TRACE (testing::Message() << "master deck " << master);
        engine.setMasterDeck (master);
        device->pumpBlocks (10);
        device->clearRecorded();
        device->pumpBlocks ((int) (2.0 * rate / blockSize));
        const auto masterRises = gateOpenings (device->recorded (0), 0);
        ASSERT_GE (masterRises.size(), 3u);
        // 100 BPM gives 28800 frames per beat and 120 BPM gives 24000, far enough apart to tell
        // which deck the unit follows. Recording starts at an arbitrary point of the beat, so
        // distances are checked and not positions.
        const double period = 60.0 / (master == 1 ? 100.0 : 120.0) * rate;
        for (size_t k = 1; k < masterRises.size(); ++k)
            EXPECT_NEAR (masterRises[k] - masterRises[k - 1], period, 2.0);
    }
}
