/*
 * Exercises OneShotSampler from both of its sides: the test body loads pads and sends commands,
 * and renderAdd plays the audio thread's part. Trigger and stop only queue a command; the next
 * renderAdd call takes it up, starts or fades voices and adds them into the given bus. A voice
 * keeps a reference to its sample, and when it ends or restarts the reference goes to a ring that
 * collectRetiredBuffers empties, so memory is freed outside rendering unless the ring is full.
 * Most tests play both roles in turn on one thread; one uses a real second thread, and the last
 * runs the samplers inside the AudioEngine.
 */
#include "audio/AudioEngine.h"
#include "audio/OneShotSampler.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Signals.h"
#include "tests/support/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double deviceRate = 48000.0;
constexpr int chunk = 256;
constexpr float centre = 0.70710677f; // cos and sin of 45 degrees, the centred pan

using SampleBuffer = OneShotSampler::SampleBuffer;

SampleBuffer makeSample (int numSamples, int numChannels, const std::function<float (int, int)>& f)
{
    return std::make_shared<juce::AudioBuffer<float>> (signals::generate (numChannels, numSamples, f));
}

SampleBuffer constant (int numSamples, float value = 1.0f)
{
    return makeSample (numSamples, 1, [value] (int, int) { return value; });
}

// Stereo target for renderAdd. A non-zero prefill shows whether the sampler adds to what is there
// or overwrites it.
struct Bus
{
    explicit Bus (int n, float prefill = 0.0f) : buffer (2, n)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), prefill, n);
    }

    float left (int i) const { return buffer.getSample (0, i); }
    float right (int i) const { return buffer.getSample (1, i); }
    juce::AudioBuffer<float> buffer;
};

/** Renders n frames of the sampler into a fresh bus, in engine-sized chunks. */
Bus render (OneShotSampler& sampler, int n, float prefill = 0.0f)
{
    Bus bus (n, prefill);
    for (int start = 0; start < n; start += chunk)
        sampler.renderAdd (bus.buffer.getWritePointer (0, start), bus.buffer.getWritePointer (1, start), std::min (chunk, n - start));
    return bus;
}

std::unique_ptr<OneShotSampler> makeSampler (double rate = deviceRate)
{
    auto sampler = std::make_unique<OneShotSampler>();
    sampler->prepare (rate, chunk);
    sampler->volume = 1.0f;
    return sampler;
}
} // namespace

TEST (OneShotSampler, TriggeredPadAddsIntoTheBusAndEndsByItself)
{
    auto sampler = makeSampler();
    sampler->setPadSample (0, 3, makeSample (100, 1, [] (int, int i) { return (float) i / 100.0f; }), deviceRate);
    EXPECT_TRUE (sampler->hasPadSample (0, 3));
    EXPECT_DOUBLE_EQ (sampler->getPadLengthSeconds (0, 3), 100.0 / deviceRate);

    sampler->trigger (3);
    EXPECT_FALSE (sampler->isPadPlaying (3)) << "commands take effect in the next chunk";
    const auto bus = render (*sampler, 50, 0.25f);
    EXPECT_TRUE (sampler->isPadPlaying (3));
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_NEAR (bus.left (i), 0.25f + (float) i / 100.0f * centre, 1.0e-6f);
        EXPECT_NEAR (bus.right (i), bus.left (i), 1.0e-6f) << "a mono sample sounds on both sides";
    }

    // The voice ends when it reaches the last sample, within that chunk.
    const auto rest = render (*sampler, 100);
    EXPECT_FALSE (sampler->isPadPlaying (3));
    EXPECT_NEAR (rest.left (48), 98.0f / 100.0f * centre, 1.0e-6f);
    // Frame 49 would be sample 99 with value 0.99, yet it is silent: reaching the last sample ends
    // the voice, so a pad of n samples sounds for n - 1 frames at step 1.
    EXPECT_EQ (rest.left (49), 0.0f);
}

TEST (OneShotSampler, IgnoresPadsOutOfRangeAndEmptyPads)
{
    auto sampler = makeSampler();
    sampler->setPadSample (0, 0, constant (1000), deviceRate);
    sampler->setPadSample (4, 0, constant (1000), deviceRate);
    // If bank and pad were merely combined into one index, pad 16 of bank 0 would land on bank 1,
    // pad 0, so the pad number has to be checked by itself.
    sampler->setPadSample (0, 16, constant (1000), deviceRate);
    sampler->setPadSample (-1, 0, constant (1000), deviceRate);

    sampler->trigger (16);
    sampler->trigger (-1);
    sampler->trigger (5); // empty pad
    sampler->stop (7);    // silent pad
    sampler->pushCmd ({ OneShotSampler::Cmd::trigger, 64 });
    sampler->pushCmd ({ OneShotSampler::Cmd::trigger, -3 });
    EXPECT_EQ (render (*sampler, chunk).buffer.getMagnitude (0, chunk), 0.0f);

    for (int pad = 0; pad < 16; ++pad)
        EXPECT_FALSE (sampler->isPadPlaying (pad));
    EXPECT_FALSE (sampler->isPadPlaying (16));
    EXPECT_FALSE (sampler->hasPadSample (4, 0));
    EXPECT_FALSE (sampler->hasPadSample (0, 5));
    EXPECT_EQ (sampler->getPadLengthSeconds (0, 16), 0.0);

    // A non-positive rate is stored as 44100 with no length.
    sampler->setPadSample (1, 1, constant (1000), 0.0);
    EXPECT_TRUE (sampler->hasPadSample (1, 1));
    EXPECT_EQ (sampler->getPadLengthSeconds (1, 1), 0.0);
}

TEST (OneShotSampler, StopFadesOverFifteenMillisecondsAndRetriggerRestartsAtFullLevel)
{
    auto sampler = makeSampler();
    // Sample i holds 1 + i, so an output value tells which sample was read as well as how loud it
    // was played.
    sampler->setPadSample (0, 0, makeSample (48000, 1, [] (int, int i) { return 1.0f + (float) i; }), deviceRate);

    sampler->trigger (0);
    render (*sampler, 1000);
    sampler->stop (0);
    const auto fade = render (*sampler, 1000);
    const float fadeStep = 1.0f / 720.0f;
    // After 1000 frames the fade starts at sample 1000, value 1001. Dividing by the sample value
    // and the pan gain leaves the fade alone: 15 ms are 720 frames, so frame 360 is at 0.5 and
    // frame 719 at 1/720.
    for (const int i : { 0, 1, 360, 719 })
        EXPECT_NEAR (fade.left (i) / centre / (1001.0f + (float) i), 1.0f - (float) i * fadeStep, 1.0e-4f) << i;
    EXPECT_EQ (fade.left (721), 0.0f);
    EXPECT_FALSE (sampler->isPadPlaying (0));

    // A retrigger while playing or fading starts again from the first sample at full level.
    sampler->trigger (0);
    render (*sampler, 500);
    sampler->stop (0);
    render (*sampler, 100);
    sampler->trigger (0);
    // Sample 0 at full level shows that neither the old position nor the fade, 100 frames in,
    // carries over.
    const auto again = render (*sampler, 10);
    EXPECT_NEAR (again.left (0), 1.0f * centre, 1.0e-6f);
    EXPECT_NEAR (again.left (9), 10.0f * centre, 1.0e-5f);
    EXPECT_TRUE (sampler->isPadPlaying (0));
}

TEST (OneShotSampler, VoicesFollowPadRateAndPitch)
{
    // The step is padRate / 48000 times 2 to the power pitch / 12, with pitch limited to 24
    // semitones upwards: 44100 Hz gives 0.91875, pitch 30 acts as 24 and gives 4, and 96000 Hz at
    // -24 gives 2 * 0.25 = 0.5.
    struct Case
    {
        double padRate;
        float pitch;
        double step; // samples of the pad per output sample
    };
    const Case cases[] = {
        { 48000.0, 0.0f, 1.0 },   { 44100.0, 0.0f, 0.91875 },      { 48000.0, 12.0f, 2.0 },
        { 48000.0, -12.0f, 0.5 }, { 48000.0, 30.0f, 4.0 },        { 96000.0, -24.0f, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.padRate << " Hz, pitch " << c.pitch);
        auto sampler = makeSampler();
        sampler->pitch = c.pitch;
        // A ramp reads back its own position through linear interpolation.
        sampler->setPadSample (2, 0, makeSample (4000, 1, [] (int, int i) { return (float) i / 4000.0f; }), c.padRate);
        sampler->currentBank = 2;
        sampler->trigger (0);
        const auto bus = render (*sampler, 600);
        for (const int i : { 1, 100, 599 })
            EXPECT_NEAR (bus.left (i) / centre, c.step * i / 4000.0, 1.0e-5) << "frame " << i;
    }
}

TEST (OneShotSampler, PanVolumeAndFilterShapeTheSum)
{
    // Values out of range are limited: pan -3 acts as -1 and volume 5 acts as 2. The centred pan
    // gives each side 0.707, the hard pans give 1 and 0.
    struct Case
    {
        float pan, volume;
        float leftGain, rightGain;
    };
    const Case cases[] = {
        { 0.0f, 1.0f, centre, centre }, { -1.0f, 1.0f, 1.0f, 0.0f }, { 1.0f, 0.5f, 0.0f, 0.5f },
        { -3.0f, 1.0f, 1.0f, 0.0f },    { 0.0f, 5.0f, 2.0f * centre, 2.0f * centre },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "pan " << c.pan << " volume " << c.volume);
        auto sampler = makeSampler();
        sampler->pan = c.pan;
        sampler->volume = c.volume;
        // A stereo sample: left 0.5, right 0.25.
        sampler->setPadSample (0, 1, makeSample (1000, 2, [] (int ch, int) { return ch == 0 ? 0.5f : 0.25f; }), deviceRate);
        sampler->trigger (1);
        const auto bus = render (*sampler, 100);
        EXPECT_NEAR (bus.left (50), 0.5f * c.leftGain, 1.0e-6f);
        EXPECT_NEAR (bus.right (50), 0.25f * c.rightGain, 1.0e-6f);
    }

    // Cutoff 1 leaves a 5 kHz sine untouched; cutoff 0 low-passes it at 40 Hz.
    for (const float cutoff : { 1.0f, 0.0f })
    {
        auto sampler = makeSampler();
        sampler->cutoff = cutoff;
        auto sine = std::make_shared<juce::AudioBuffer<float>> (signals::sine (5000.0, deviceRate, 24000, 0.5f, 1));
        sampler->setPadSample (0, 0, sine, deviceRate);
        sampler->trigger (0);
        const auto bus = render (*sampler, 12000);
        // Skips the first 6000 frames while the filter settles and divides out the pan gain. A
        // one-pole filter at 40 Hz would still leave about 0.354 * 40 / 5000 = 0.0028 of the sine,
        // above the 0.001 allowed.
        const float level = bus.buffer.getRMSLevel (0, 6000, 6000) / centre;
        if (cutoff == 1.0f)
            EXPECT_NEAR (level, sine->getRMSLevel (0, 6000, 6000), 1.0e-6f);
        else
            EXPECT_LT (level, 0.001f);
    }
}

TEST (OneShotSampler, BankSwitchChangesWhichPadsAreAddressed)
{
    auto sampler = makeSampler();
    sampler->setPadSample (1, 0, constant (48000), deviceRate);
    sampler->setPadSample (0, 0, constant (48000, 0.5f), deviceRate);

    sampler->currentBank = 1;
    sampler->trigger (0);
    const auto bus = render (*sampler, chunk);
    EXPECT_NEAR (bus.left (10), centre, 1.0e-6f);
    EXPECT_TRUE (sampler->isPadPlaying (0));

    sampler->currentBank = 0;
    EXPECT_FALSE (sampler->isPadPlaying (0)) << "reports bank 0 while bank 1's pad still sounds";
    sampler->stop (0); // addresses pad 0 of bank 0, which is silent
    // Still at full level at frame 255; a stop that had reached this voice would have faded it to
    // about 0.65 by then.
    EXPECT_NEAR (render (*sampler, chunk).left (chunk - 1), centre, 1.0e-6f);
}

TEST (OneShotSampler, FullCommandQueueDropsTheCommand)
{
    // The queue holds 255 commands: 254 triggers leave room for the stop, 255 do not.
    for (const int triggers : { 254, 255 })
    {
        SCOPED_TRACE (testing::Message() << triggers << " triggers waiting");
        auto sampler = makeSampler();
        sampler->setPadSample (0, 0, constant (48000), deviceRate);
        for (int i = 0; i < triggers; ++i)
            sampler->trigger (0);
        sampler->stop (0); // the 256th command finds the queue full
        // 2000 frames are longer than the 720-frame fade and shorter than the sample, so a pad
        // still playing means the stop was lost.
        render (*sampler, 2000);
        EXPECT_EQ (sampler->isPadPlaying (0), triggers == 255);
    }

    // Commands still reach the audio thread when the chunk is empty.
    auto sampler = makeSampler();
    sampler->setPadSample (0, 0, constant (48000), deviceRate);
    sampler->trigger (0);
    float l = 0.0f, r = 0.0f;
    sampler->renderAdd (&l, &r, 0);
    EXPECT_TRUE (sampler->isPadPlaying (0));
}

TEST (OneShotSampler, ReplacedSamplePlaysToItsEndAndIsFreedOnTheMessageThread)
{
    auto sampler = makeSampler();
    auto oldSample = constant (1000, 0.5f);
    std::weak_ptr<juce::AudioBuffer<float>> watchOld = oldSample;
    // Moving the pointer in leaves the test with no reference of its own, so the weak pointer
    // reports just the sampler's hold on the sample.
    sampler->setPadSample (0, 0, std::move (oldSample), deviceRate);
    sampler->trigger (0);
    render (*sampler, 100);

    sampler->setPadSample (0, 0, constant (1000, 1.0f), deviceRate);
    EXPECT_FALSE (watchOld.expired()) << "the playing voice keeps the old sample";

    Bus bus (1000);
    {
        AllocationCounter counter;
        for (int start = 0; start < 1000; start += chunk)
            sampler->renderAdd (bus.buffer.getWritePointer (0, start), bus.buffer.getWritePointer (1, start), std::min (chunk, 1000 - start));
        EXPECT_EQ (counter.deallocations(), 0) << "the voice's end frees nothing on the audio thread";
    }
    EXPECT_NEAR (bus.left (500), 0.5f * centre, 1.0e-6f);
    EXPECT_EQ (bus.left (999), 0.0f);
    EXPECT_FALSE (watchOld.expired()) << "waiting in the retire ring";

    sampler->collectRetiredBuffers();
    EXPECT_TRUE (watchOld.expired());

    sampler->trigger (0);
    EXPECT_NEAR (render (*sampler, 10).left (5), centre, 1.0e-6f) << "the next trigger plays the new sample";
}

TEST (OneShotSampler, OnlyAFullRetireRingMakesTheAudioThreadReleaseABuffer)
{
    auto sampler = makeSampler();
    // Two samples sound for one frame, so a render of 4 frames is enough to end the voice. The pad
    // keeps its own reference, so these handovers free nothing.
    sampler->setPadSample (0, 1, constant (2), deviceRate);

    // Every voice that ends hands its reference to the ring: 511 ends fill it.
    for (int i = 0; i < 511; ++i)
    {
        sampler->trigger (1);
        render (*sampler, 4);
    }

    // A voice holds the last reference of a replaced sample; its retrigger must drop it.
    auto doomed = constant (48000);
    std::weak_ptr<juce::AudioBuffer<float>> watch = doomed;
    sampler->setPadSample (0, 0, std::move (doomed), deviceRate);
    sampler->trigger (0);
    render (*sampler, chunk);
    sampler->setPadSample (0, 0, constant (48000), deviceRate);
    ASSERT_FALSE (watch.expired());

    // The retrigger makes the voice take the new sample and give up the old one. With no free slot
    // in the ring the reference is dropped inside renderAdd, and being the last one it frees the
    // memory there.
    sampler->trigger (0);
    render (*sampler, chunk);
    EXPECT_TRUE (watch.expired()) << "released in place with the ring full";

    // Once the ring has been emptied the audio thread frees nothing again.
    sampler->collectRetiredBuffers();
    auto next = constant (48000);
    watch = next;
    sampler->setPadSample (0, 0, std::move (next), deviceRate);
    sampler->trigger (0);
    render (*sampler, chunk);
    sampler->setPadSample (0, 0, constant (48000), deviceRate);
    // The same retrigger as before, now with room in the ring: the old sample survives it and is
    // freed by the next collection.
    sampler->trigger (0);
    render (*sampler, chunk);
    EXPECT_FALSE (watch.expired()) << "handed to the ring, not released";
    sampler->collectRetiredBuffers();
    EXPECT_TRUE (watch.expired());
}

TEST (OneShotSampler, RenderingSixtyFourVoicesNeitherAllocatesNorFrees)
{
    auto sampler = makeSampler();
    sampler->cutoff = 0.5f;
    sampler->resonance = 0.3f;
    // Lengths run from 600 to 1155 samples. One round renders 1024 frames, about 941 samples at
    // 44100 Hz, so pads 0 to 9 can reach their end inside a round while the longer ones are
    // restarted in mid-play. Banks 1 and 3 are stereo, 0 and 2 mono.
    for (int bank = 0; bank < 4; ++bank)
        for (int pad = 0; pad < 16; ++pad)
            sampler->setPadSample (bank, pad, makeSample (600 + 37 * pad, 1 + bank % 2, [] (int, int i) { return std::sin (0.01f * (float) i); }), 44100.0);

    Bus bus (chunk);
    for (int round = 0; round < 6; ++round)
    {
        for (int bank = 0; bank < 4; ++bank)
        {
            sampler->currentBank = bank;
            // The 64 commands of a round fit into the queue. Every third round stops the even
            // pads, which adds fades to the mix.
            for (int pad = 0; pad < 16; ++pad)
                (round % 3 == 2 && pad % 2 == 0) ? sampler->stop (pad) : sampler->trigger (pad);
        }
        AllocationCounter counter;
        for (int c = 0; c < 4; ++c)
            sampler->renderAdd (bus.buffer.getWritePointer (0), bus.buffer.getWritePointer (1), chunk);
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.deallocations(), 0);
    }
    EXPECT_TRUE (std::isfinite (bus.buffer.getMagnitude (0, chunk)));
}

TEST (OneShotSampler, PadsChangeHandsSafelyWhileTheAudioThreadPlays)
{
    auto sampler = makeSampler();
    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        Bus bus (chunk);
        while (running)
            sampler->renderAdd (bus.buffer.getWritePointer (0), bus.buffer.getWritePointer (1), chunk);
    });

    std::vector<std::weak_ptr<juce::AudioBuffer<float>>> given;
    for (int round = 0; round < 400; ++round)
    {
        const int pad = round % 16;
        auto sample = constant (50 + round % 300, 0.1f);
        // The weak pointer must be taken before sample is moved into the pad, since afterwards it
        // is empty.
        given.push_back (sample);
        sampler->setPadSample (round % 4, pad, std::move (sample), 44100.0);
        sampler->currentBank = round % 4;
        sampler->trigger (pad);
        if (round % 3 == 0)
            sampler->stop ((pad + 5) % 16);
        if (round % 50 == 0)
            sampler->collectRetiredBuffers();
    }
    // Joining first leaves a single caller of renderAdd below; a std::thread destroyed while still
    // joinable would also end the program.
    running = false;
    audio.join();

    // Every replaced sample is gone once the ring is emptied; only the 64 current ones live.
    for (int bank = 0; bank < 4; ++bank)
        for (int pad = 0; pad < 16; ++pad)
            sampler->setPadSample (bank, pad, nullptr, 44100.0);
    // Clearing the pads drops their references, which leaves those of the voices and the ring. The
    // longest sample, 349, takes about 379 frames at 44100 Hz, so 400 single-frame calls finish
    // it.
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 400; ++i)
        sampler->renderAdd (&l, &r, 1); // lets every voice reach its end
    sampler->collectRetiredBuffers();
    for (const auto& w : given)
        EXPECT_TRUE (w.expired());
}

TEST (OneShotSampler, PadsSoundInTheMasterAtAnyCrossfaderAndTheChainStaysAllocationFree)
{
    AudioEngine engine { nullptr };
    auto* device = testdevice::open (engine.deviceManager, 2, deviceRate, chunk);
    ASSERT_NE (device, nullptr);

    auto& sampler = engine.samplers[2];
    sampler.volume = 1.0f;
    sampler.setPadSample (0, 0, constant (10 * 48000, 0.1f), deviceRate);
    sampler.trigger (0);

    float levels[2] {};
    for (const int side : { 0, 1 })
    {
        engine.crossfader = (float) side;
        device->pumpBlocks (20);
        levels[side] = device->output (0).back();
    }
    // The pad gives 0.1 * 0.707 = 0.0707 at the centred pan, before any master gain. Exact
    // equality between both crossfader ends shows that the crossfader does not scale the sampler.
    EXPECT_GT (levels[0], 0.05f);
    EXPECT_EQ (levels[0], levels[1]);

    // Every FX unit on, the heavy ones included, and all 256 voices of the four samplers.
    const FxUnit::Effect effects[] = { FxUnit::Effect::reverb, FxUnit::Effect::flanger, FxUnit::Effect::echo,
                                       FxUnit::Effect::gater, FxUnit::Effect::filter };
    for (int i = 0; i < 5; ++i)
    {
        engine.fxUnits[i].type = (int) effects[i];
        engine.fxUnits[i].param1 = 0.3f;
        engine.fxUnits[i].mix = 0.7f;
        engine.fxUnits[i].enabled = true;
    }
    for (auto& s : engine.samplers)
        for (int bank = 0; bank < 4; ++bank)
            for (int pad = 0; pad < 16; ++pad)
                s.setPadSample (bank, pad, constant (2000 + 100 * pad, 0.01f), 44100.0);
    // Recorded output is kept in growing vectors, whose allocations would otherwise be counted.
    device->setRecording (false);
    device->pumpBlocks (4);

    AllocationCounter counter;
    for (int round = 0; round < 4; ++round)
    {
        for (auto& s : engine.samplers)
            for (int pad = 0; pad < OneShotSampler::numPads; ++pad)
                s.pushCmd ({ round == 2 ? OneShotSampler::Cmd::stop : OneShotSampler::Cmd::trigger, pad });
        // Changes the master unit's type while audio runs, crush in even rounds and reverb in odd
        // ones, so the state reset at a switch is counted too.
        engine.fxUnits[4].type = round % 2 == 0 ? (int) FxUnit::Effect::crush : (int) FxUnit::Effect::reverb;
        // 12 blocks are 3072 frames or about 2822 samples at 44100 Hz, so after a trigger pads 0
        // to 8 of a bank end within the round, and the later ones are still playing when the next
        // commands arrive.
        device->pumpBlocks (12);
    }
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
}
