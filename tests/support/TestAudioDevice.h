#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

/** An audio device without hardware whose callbacks the test pumps by hand.

    It behaves like a real device towards the device manager (open, start, stop, active
    channels, rates, block sizes), but nothing runs by itself: `pump` calls the running
    callback once on the calling thread, which stands in for the audio thread, and keeps
    the output so the test can compare it with what it expects.
*/
class TestAudioDevice : public juce::AudioIODevice
{
public:
    TestAudioDevice (const juce::String& name, int numOutputs);
    ~TestAudioDevice() override;

    /** Calls the running callback for one block of the given frame count (the announced
        block size when 0 or less) and returns true when a callback ran. */
    bool pump (int numFrames = 0);

    /** Pumps `numBlocks` blocks of the announced size. */
    void pumpBlocks (int numBlocks);

    /** Output channel `channel` (0-based, among the active channels) of the last pump. */
    const std::vector<float>& output (int channel) const;

    /** Every frame pumped since the last clear, per active output channel. */
    const std::vector<float>& recorded (int channel) const;
    void clearRecorded();

    /** Keeps every pumped frame for `recorded` (on by default); switched off, a pump of a
        size seen before allocates nothing itself, for allocation checks of the callback. */
    void setRecording (bool shouldRecord) noexcept { recording = shouldRecord; }

    int getNumActiveOutputs() const noexcept { return activeOutputs.countNumberOfSetBits(); }

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 32, 64, 128, 256, 480, 512, 1024, 2048, 4096 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return currentCallback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    const int numOutputs;
    bool opened = false, recording = true;
    double sampleRate = 48000.0;
    int blockSize = 512;
    juce::BigInteger activeOutputs;
    juce::AudioIODeviceCallback* currentCallback = nullptr;
    std::vector<std::vector<float>> outputs, history;
    std::vector<float*> outputPointers;
};

/** The device type "Kavro Test" with one device per output count: "Test 1", "Test 2",
    "Test 3", "Test 4" and "Test 6" (the number is the device's output count). */
class TestAudioDeviceType : public juce::AudioIODeviceType
{
public:
    TestAudioDeviceType();

    static constexpr const char* typeName = "Kavro Test";

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool) const override { return 3; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;
};

namespace testdevice
{
/** Registers the test type with the manager (once) and opens "Test <numOutputs>" with all
    its outputs active at the given rate and block size; returns the open device or null. */
TestAudioDevice* open (juce::AudioDeviceManager& manager, int numOutputs, double sampleRate, int blockSize);
} // namespace testdevice
