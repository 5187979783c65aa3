#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

/** One insert slot that runs a hosted plug-in on a stereo signal with a dry/wet mix.

    Instances travel from the message thread to the audio thread by atomic pointer exchange.
    The slot owns every instance it was given until collectRetired() finds that neither thread
    can still use it; the audio thread never deletes one.
*/
class PluginSlot
{
public:
    PluginSlot();

    /** Deletes every instance still held; runs after the device has stopped. */
    ~PluginSlot();

    /** The plug-in runs in the signal path. Written by the message thread. */
    std::atomic<bool> enabled { false };

    /** Dry/wet, 0 = dry, 1 = plug-in output only. Written by the message thread. */
    std::atomic<float> mix { 1.0f };

    /** The instance the slot holds on the message side (null when empty); the FX rack reads it
        to store the plug-in's state and to open its editor. Message thread only. */
    juce::AudioPluginInstance* current = nullptr;

    /** The description of current; empty when the slot is empty. Message thread only. */
    juce::PluginDescription description;

    /** Takes ownership of the instance, prepares it for the slot's rate and block size and hands
        it to the audio thread, which switches to it at its next block. A null instance empties
        the slot. Message thread. */
    void setInstance (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::PluginDescription& description);

    /** Empties the slot; the audio thread drops its instance at its next block. Message thread. */
    void clearInstance();

    /** Deletes the instances that neither thread can still use. Message thread, once a second. */
    void collectRetired();

    /** Sizes the buffers and re-prepares the current instance. Called while the audio callback
        is stopped; a rate of 0 or less means 48000 Hz, the block size is at least 16. */
    void prepare (double sampleRate, int blockSize);

    /** Runs the plug-in in place on the pair. A block longer than the prepared size passes dry.
        This is called on the audio thread; it neither allocates, locks nor frees. */
    void process (float* left, float* right, int numSamples) noexcept;

private:
    void prepareInstance (juce::AudioPluginInstance& instance);

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

    // The hand-over: the message thread puts an instance into pending; the audio thread
    // publishes what it is about to use in inUse before it takes it out of pending, so that a
    // collection that sees the instance in neither place knows the audio thread cannot hold it.
    std::atomic<juce::AudioPluginInstance*> pending { nullptr };
    std::atomic<bool> clearRequested { false };
    std::atomic<juce::AudioPluginInstance*> inUse { nullptr };
    juce::AudioPluginInstance* active = nullptr;

    juce::AudioBuffer<float> dryBuffer;
    // For plug-ins that want more than two channels (a side-chain input, a surround bus): the
    // pair is copied into the first two channels and the rest is silence.
    juce::AudioBuffer<float> wideBuffer;
    juce::MidiBuffer midi;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;

    double sampleRate = 48000.0;
    int blockSize = 512;

    JUCE_DECLARE_NON_COPYABLE (PluginSlot)
};
