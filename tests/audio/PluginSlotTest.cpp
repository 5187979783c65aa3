/*
 * Checks how a PluginSlot mixes a plug-in into the signal and how it hands instances between
 * threads. setInstance and clearInstance act on the message side, the next process call makes the
 * audio side follow, and only a collectRetired after that deletes the instance that was replaced.
 * Most tests play both sides in turn on one thread, which makes each step of this handover
 * visible; one runs a real render thread against constant swaps. Fake plug-ins report their calls
 * and deletion through a Tracker, while real ones come from a scanned temporary home.
 */
#include "audio/PluginSlot.h"

#include "audio/AudioEngine.h"
#include "tests/audio/TestPlugins.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using testplugins::Kind;

namespace
{
/** An in-process plug-in that multiplies by a fixed gain and reports its calls and its death. */
class FakePlugin final : public juce::AudioPluginInstance
{
public:
    // Kept outside the plug-in so that it can still be read after the plug-in was deleted. The
    // plug-in holds a reference, so a tracker has to outlive it; the tests declare trackers before
    // the slot. The fields are atomic because the render thread counts blocks while another thread
    // prepares and deletes instances.
    struct Tracker
    {
        std::atomic<int> processCalls { 0 };
        std::atomic<int> deleted { 0 };
        std::atomic<int> preparedBlockSize { 0 };
        std::atomic<double> preparedRate { 0.0 };
    };

    FakePlugin (Tracker& t, float g)
        : juce::AudioPluginInstance (BusesProperties()
                                         .withInput ("In", juce::AudioChannelSet::stereo())
                                         .withOutput ("Out", juce::AudioChannelSet::stereo())),
          tracker (t), gain (g)
    {
    }

    ~FakePlugin() override { ++tracker.deleted; }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = "Fake";
        d.pluginFormatName = "Fake";
    }

    const juce::String getName() const override { return "Fake"; }
    void prepareToPlay (double rate, int block) override
    {
        // Only the latest values are kept, so preparing again overwrites the earlier ones.
        tracker.preparedRate = rate;
        tracker.preparedBlockSize = block;
    }
    void releaseResources() override {}
    using juce::AudioPluginInstance::processBlock;
    // Scales all channels in place: with a gain of 0.5, 0.8 becomes 0.4. Without the
    // using-declaration above, this override would hide the other processBlock overloads of the
    // base class.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++tracker.processCalls;
        buffer.applyGain (gain);
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    Tracker& tracker;
    const float gain;
};

std::unique_ptr<FakePlugin> fake (FakePlugin::Tracker& tracker, float gain = 0.5f)
{
    return std::make_unique<FakePlugin> (tracker, gain);
}

juce::PluginDescription fakeDescription()
{
    // Matches what FakePlugin reports about itself. The name must not be empty, because the test
    // for clearing takes an empty name as the sign that the description was reset.
    juce::PluginDescription d;
    d.name = "Fake";
    d.pluginFormatName = "Fake";
    return d;
}

/** Runs one block of a constant signal through the slot and returns the last output frame. */
std::pair<float, float> runBlock (PluginSlot& slot, float value = 0.8f, int numSamples = 256)
{
    // The right channel carries the negated value, so swapped or summed channels would show up.
    // numSamples has to be at least 1, since the last element of each vector is read afterwards.
    std::vector<float> left ((size_t) numSamples, value), right ((size_t) numSamples, -value);
    slot.process (left.data(), right.data(), numSamples);
    return { left.back(), right.back() };
}

/** A scanned home with the real test plug-ins installed. */
struct RealPlugins
{
    // The members, and with them the temporary home, already exist when this body runs. Installing
    // comes before the scan, as the scan only finds what is there.
    RealPlugins()
    {
        testplugins::install (Kind::gain);
        testplugins::install (Kind::nan);
        testplugins::scan (host);
    }

    std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& name)
    {
        juce::String error;
        auto instance = testplugins::createInstance (host, testplugins::findType (host, name), 48000.0, 256, error);
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // here and the null pointer still reaches the caller.
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // Built before the host and destroyed after it, so the plug-in files stay in place for as long
    // as the host exists.
    TempHome home;
    PluginHost host { nullptr };
};
} // namespace

TEST (PluginSlot, RealPluginRunsWithDryWetMix)
{
    RealPlugins plugins;
    // Serves only to end the test early if the plug-in cannot be created; each slot in the loop
    // gets an instance of its own.
    auto instance = plugins.create ("Kavro Test Gain");
    ASSERT_NE (instance, nullptr);
    const auto description = testplugins::findType (plugins.host, "Kavro Test Gain");

    // The expected value is 0.8 * (1 - mix) + 0.4 * mix, so a mix of 0.5 gives 0.4 + 0.2 = 0.6.
    struct Case { float mix; float expectedLeft; };
    // The plug-in halves the signal: 0.8 dry becomes 0.4 wet.
    for (auto c : { Case { 0.0f, 0.8f }, Case { 0.5f, 0.6f }, Case { 1.0f, 0.4f } })
    {
        PluginSlot slot;
        // Set before prepare, so that processing starts at this mix instead of ramping to it. The
        // block of 256 samples lasts about 5 ms at 48 kHz, so a ramp of 20 ms would still be under
        // way in the frame that is checked.
        slot.mix = c.mix;
        slot.enabled = true;
        slot.prepare (48000.0, 256);
        LogCapture log;
        slot.setInstance (plugins.create ("Kavro Test Gain"), description);
        EXPECT_TRUE (log.contains ("PluginSlot: \"Kavro Test Gain\" geladen (VST3)"));
        EXPECT_EQ (slot.current->getName(), "Kavro Test Gain");

        auto [left, right] = runBlock (slot);
        EXPECT_NEAR (left, c.expectedLeft, 1e-5f) << "mix " << c.mix;
        EXPECT_NEAR (right, -c.expectedLeft, 1e-5f) << "mix " << c.mix;
    }
}

TEST (PluginSlot, NaNFromThePluginNeverReachesTheOutput)
{
    RealPlugins plugins;
    const auto description = testplugins::findType (plugins.host, "Kavro Test NaN");

    // A mix of 0 is not a trivial case: NaN times 0 is still NaN, so a plain weighted sum would
    // spoil even the fully dry output. At 0.5 each left sample has to be 0.4, at 1.0 it has to be
    // 0.
    for (float mix : { 0.0f, 0.5f, 1.0f })
    {
        PluginSlot slot;
        slot.mix = mix;
        slot.enabled = true;
        slot.prepare (48000.0, 256);
        slot.setInstance (plugins.create ("Kavro Test NaN"), description);

        std::vector<float> left (256, 0.8f), right (256, 0.8f);
        slot.process (left.data(), right.data(), 256);
        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << "mix " << mix << " frame " << i;
            // Broken wet samples count as silence, so the dry part survives.
            ASSERT_NEAR (left[i], 0.8f * (1.0f - mix), 1e-6f);
        }
    }
}

TEST (PluginSlot, DisabledSlotPassesAudioAndLeavesThePluginAlone)
{
    FakePlugin::Tracker tracker;
    PluginSlot slot;
    // enabled is left at its default, which has to be off. The output must then equal the input
    // exactly, not just nearly.
    slot.prepare (48000.0, 256);
    slot.setInstance (fake (tracker), fakeDescription());

    auto [left, right] = runBlock (slot);
    EXPECT_EQ (left, 0.8f);
    EXPECT_EQ (right, -0.8f);
    EXPECT_EQ (tracker.processCalls, 0);

    // Turned on, it joins at the mix it had, without a fade from anywhere else.
    slot.enabled = true;
    // One sample is enough: the default mix is fully wet, so the first frame must already be 0.8 *
    // 0.5 = 0.4. With a 20 ms fade from dry it would still be close to 0.8.
    auto [wetLeft, wetRight] = runBlock (slot, 0.8f, 1);
    EXPECT_FLOAT_EQ (wetLeft, 0.4f);
    EXPECT_EQ (tracker.processCalls, 1);
}

TEST (PluginSlot, BlockLongerThanPreparedPassesDry)
{
    FakePlugin::Tracker tracker;
    PluginSlot slot;
    slot.enabled = true;
    slot.prepare (48000.0, 128);
    slot.setInstance (fake (tracker), fakeDescription());

    // One sample over the prepared 128 is the shortest block that is too long. The block of
    // exactly 128 that follows is processed, so the limit is inclusive and an oversized block does
    // not put the slot out of action.
    EXPECT_EQ (runBlock (slot, 0.8f, 129).first, 0.8f);
    EXPECT_EQ (tracker.processCalls, 0);
    EXPECT_FLOAT_EQ (runBlock (slot, 0.8f, 128).first, 0.4f);
}

TEST (PluginSlot, MixChangesAreRampedOverTwentyMilliseconds)
{
    FakePlugin::Tracker tracker;
    PluginSlot slot;
    slot.enabled = true;
    slot.mix = 0.0f;
    slot.prepare (1000.0, 64); // 20 ms = 20 samples
    // With a gain of 0 the wet signal is silence, so for an input of 1.0 the output is 1 - mix and
    // shows the ramp directly.
    slot.setInstance (fake (tracker, 0.0f), fakeDescription());

    slot.mix = 1.0f;
    std::vector<float> left (32, 1.0f), right (32, 1.0f);
    slot.process (left.data(), right.data(), 32);
    // The mix grows by 1/20 per sample, and sample 0 already has the first step: 0.95 there, 0.5
    // at sample 9 after ten steps and 0 at sample 19 after twenty. The end has to be hit exactly
    // and then held.
    EXPECT_NEAR (left[0], 1.0f - 1.0f / 20.0f, 1e-5f);
    EXPECT_NEAR (left[9], 0.5f, 1e-5f);
    EXPECT_EQ (left[19], 0.0f);
    EXPECT_EQ (left[31], 0.0f);
}

TEST (PluginSlot, NewInstanceTakesOverAtTheNextBlockAndTheOldOneIsCollectedAfterwards)
{
    FakePlugin::Tracker first, second;
    PluginSlot slot;
    slot.enabled = true;
    slot.prepare (48000.0, 256);

    slot.setInstance (fake (first, 0.5f), fakeDescription());
    EXPECT_FLOAT_EQ (runBlock (slot).first, 0.4f);

    slot.setInstance (fake (second, 0.25f), fakeDescription());
    // A collection at this point must not delete the first instance, because no block has run
    // since the swap and the audio side may still be using it.
    slot.collectRetired();
    EXPECT_EQ (first.deleted, 0) << "still playing until the next block";

    // The second instance plays from the start of this block, 0.8 * 0.25 = 0.2. The first is not
    // called again, so its count stays at 1, and from here on it may be collected.
    EXPECT_FLOAT_EQ (runBlock (slot).first, 0.2f);
    EXPECT_EQ (first.processCalls, 1);
    slot.collectRetired();
    EXPECT_EQ (first.deleted, 1);
    EXPECT_EQ (second.deleted, 0);
}

TEST (PluginSlot, OfTwoInstancesSetBeforeTheAudioRunsOnlyTheSecondPlays)
{
    FakePlugin::Tracker first, second;
    PluginSlot slot;
    slot.enabled = true;
    slot.prepare (48000.0, 256);

    // No block runs between the two calls, so the first instance is replaced while it is still
    // waiting. It has to end up deleted without ever having processed anything.
    slot.setInstance (fake (first), fakeDescription());
    slot.setInstance (fake (second), fakeDescription());
    runBlock (slot);
    runBlock (slot);
    slot.collectRetired();

    EXPECT_EQ (first.processCalls, 0);
    EXPECT_EQ (first.deleted, 1);
    EXPECT_EQ (second.processCalls, 2);
    EXPECT_EQ (second.deleted, 0);
}

TEST (PluginSlot, ClearedInstanceSurvivesACollectionUntilTheAudioThreadHasDroppedIt)
{
    FakePlugin::Tracker tracker;
    PluginSlot slot;
    slot.enabled = true;
    slot.prepare (48000.0, 256);
    slot.setInstance (fake (tracker), fakeDescription());
    runBlock (slot);

    slot.clearInstance();
    // The message side forgets the instance and its description at once, while the object itself
    // lives on until a block has run and a collection follows.
    EXPECT_EQ (slot.current, nullptr);
    EXPECT_TRUE (slot.description.name.isEmpty());
    slot.collectRetired();
    EXPECT_EQ (tracker.deleted, 0);

    // This block finds no instance and passes the dry signal. It is also what lets go of the old
    // one, so the next collection can delete it.
    EXPECT_EQ (runBlock (slot).first, 0.8f);
    slot.collectRetired();
    EXPECT_EQ (tracker.deleted, 1);
    EXPECT_EQ (tracker.processCalls, 1);
}

TEST (PluginSlot, InstancesArePreparedForTheSlotOrItsDefaults)
{
    FakePlugin::Tracker beforeDevice, afterDevice;
    PluginSlot slot;

    // No prepare has run yet, so the instance gets the defaults of 48000 Hz and 512 samples.
    slot.setInstance (fake (beforeDevice), fakeDescription());
    EXPECT_EQ (beforeDevice.preparedRate, 48000.0);
    EXPECT_EQ (beforeDevice.preparedBlockSize, 512);

    // A device start re-prepares the instance the slot holds.
    slot.prepare (44100.0, 8);
    EXPECT_EQ (beforeDevice.preparedRate, 44100.0);
    // A block size of 8 reaches the plug-in as 16. The instance set later gets the same figure, so
    // both routes into prepareToPlay agree.
    EXPECT_EQ (beforeDevice.preparedBlockSize, 16);

    slot.setInstance (fake (afterDevice), fakeDescription());
    EXPECT_EQ (afterDevice.preparedRate, 44100.0);
    EXPECT_EQ (afterDevice.preparedBlockSize, 16);
}

TEST (PluginSlot, ProcessNeitherAllocatesNorFrees)
{
    FakePlugin::Tracker first, second;
    PluginSlot slot;
    slot.enabled = true;
    slot.mix = 0.5f;
    slot.prepare (48000.0, 256);
    slot.setInstance (fake (first), fakeDescription());
    std::vector<float> left (256, 0.5f), right (256, 0.5f);
    // Puts the first instance into use before anything is counted, so that the first counted call
    // has an old instance to replace.
    slot.process (left.data(), right.data(), 256);
    slot.setInstance (fake (second), fakeDescription());

    // Counts just the process call; setting and clearing instances stay outside, where allocating
    // is allowed. The old instance must not be deleted inside process either, as that would show
    // up as a deallocation.
    auto countedProcess = [&]
    {
        AllocationCounter counter;
        slot.process (left.data(), right.data(), 256);
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.deallocations(), 0);
    };

    countedProcess(); // takes over the new instance
    slot.mix = 0.2f;
    countedProcess(); // ramps
    slot.clearInstance();
    countedProcess(); // drops the instance
}

// Run this one in the ThreadSanitizer build (scripts/tsan.sh): the render thread processes
// without pause while the message thread swaps, clears and collects instances.
TEST (PluginSlot, SwapsUnderARunningRenderAreRaceFree)
{
    RealPlugins plugins;
    const auto gain = testplugins::findType (plugins.host, "Kavro Test Gain");

    // Each tracker has its own heap allocation, so its address stays the same when the vector
    // grows and the references held by the plug-ins remain valid.
    std::vector<std::unique_ptr<FakePlugin::Tracker>> trackers; // outlives the slot's instances
    PluginSlot slot;
    slot.enabled = true;
    slot.mix = 0.7f;
    slot.prepare (48000.0, 64);

    std::atomic<bool> stop { false };
    std::atomic<bool> sawBadSample { false };
    std::thread render ([&]
    {
        std::vector<float> left (64), right (64);
        while (! stop.load())
        {
            std::fill (left.begin(), left.end(), 0.25f);
            std::fill (right.begin(), right.end(), 0.25f);
            slot.process (left.data(), right.data(), 64);
            // The input is 0.25, and neither the dry path nor the gains of 0.5 and 1.0 can make it
            // larger; the small margin is for rounding. Anything above that, or not finite, means
            // the block was processed with broken state.
            if (! std::isfinite (left[63]) || std::abs (left[63]) > 0.2501f)
                sawBadSample = true;
        }
    });

    for (int round = 0; round < 300; ++round)
    {
        // Rounds 0, 60, 120, 180 and 240 load a real plug-in and the others a fake one, so the
        // swaps also mix the two kinds.
        if (round % 60 == 0)
        {
            slot.setInstance (plugins.create ("Kavro Test Gain"), gain);
        }
        else
        {
            trackers.push_back (std::make_unique<FakePlugin::Tracker>());
            slot.setInstance (fake (*trackers.back(), round % 2 == 0 ? 0.5f : 1.0f), fakeDescription());
        }
        // Clearing every 7th and collecting every 3rd round makes the steps fall together in
        // varying ways: round 7 only clears, round 9 only collects, round 21 does both. An
        // instance cleared straight after being set may never reach the render thread.
        if (round % 7 == 0)
            slot.clearInstance();
        if (round % 3 == 0)
            slot.collectRetired();
        std::this_thread::yield();
    }

    // The thread uses the slot and both flags by reference, so it has to be joined before they go
    // away. From here on this thread may call process itself.
    stop = true;
    render.join();
    EXPECT_FALSE (sawBadSample);

    // With the render thread gone, one more block and collection leave only the current one.
    runBlock (slot);
    slot.collectRetired();
    int alive = 0;
    for (auto& t : trackers)
        alive += t->deleted == 0 ? 1 : 0;
    // The last round, 299, sets a fake instance and neither clears nor collects, so one tracker
    // may still show no deletion. More than one would mean that a replaced instance was never
    // freed.
    EXPECT_LE (alive, 1);
}

TEST (PluginSlot, InTheEngineAGainPluginScalesItsDeckAndANaNPluginOnTheMasterStaysSilent)
{
    // Declared before the engine, so the host and the plug-in files outlive the instances in the
    // engine's slots.
    RealPlugins plugins;
    AudioEngine engine (nullptr);
    auto* device = testdevice::open (engine.deviceManager, 2, 48000.0, 256);
    ASSERT_NE (device, nullptr);

    // Deck 3 is not on the crossfader, so its level reaches the master unchanged.
    auto track = std::make_shared<LoadedTrack>();
    track->buffer = signals::generate (2, 480000, [] (int, int) { return 0.1f; });
    track->sampleRate = 48000.0;
    track->lengthSamples = 480000;
    track->lengthSeconds = 10.0;
    engine.getDeck (2).injectTrackForTesting (track);
    engine.getDeck (2).pushCommand ({ Deck::Command::play, 1.0 });
    // 30 blocks of 256 samples are 160 ms, well beyond the 20 ms mix ramp, so the last sample
    // shows a settled level. All three runs together take less than half a second of the 10 s
    // track.
    device->pumpBlocks (30);
    const float without = device->output (0).back();
    // Guards the comparison below: if the deck were silent, half of nothing would match as well.
    ASSERT_GT (without, 0.05f);

    auto& deckSlot = engine.pluginSlots[2];
    deckSlot.enabled = true;
    deckSlot.setInstance (plugins.create ("Kavro Test Gain"), testplugins::findType (plugins.host, "Kavro Test Gain"));
    device->pumpBlocks (30);
    EXPECT_NEAR (device->output (0).back(), without * 0.5f, 1e-4f);

    auto& masterSlot = engine.pluginSlots[4];
    masterSlot.enabled = true;
    masterSlot.setInstance (plugins.create ("Kavro Test NaN"), testplugins::findType (plugins.host, "Kavro Test NaN"));
    // Drops what was recorded before the NaN plug-in was set, so the check covers its blocks from
    // the very first one, including the takeover.
    device->clearRecorded();
    device->pumpBlocks (30);
    for (int ch = 0; ch < 2; ++ch)
        for (float sample : device->recorded (ch))
            ASSERT_TRUE (std::isfinite (sample));
    // Broken samples count as silence and the master slot is fully wet by default, so nothing of
    // the deck's signal is left.
    EXPECT_EQ (device->output (0).back(), 0.0f);

    for (auto& slot : engine.pluginSlots)
        slot.collectRetired();
}
