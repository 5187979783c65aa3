/*
 * Stands in for an audio device with no hardware and no thread of its own: a callback runs only
 * when pump is called, on the caller's thread. The type lists devices whose names end in their
 * output count, and testdevice::open registers it with a manager and selects one. Opening sets the
 * rate, block size and active outputs, starting attaches a callback, and each pump then hands it
 * buffers and keeps the result. Stopping detaches the callback, and closing stops first.
 */
#include "tests/support/TestAudioDevice.h"

TestAudioDevice::TestAudioDevice (const juce::String& deviceName, int outputCount)
    : juce::AudioIODevice (deviceName, TestAudioDeviceType::typeName), numOutputs (outputCount)
{
}

TestAudioDevice::~TestAudioDevice() { close(); }

juce::StringArray TestAudioDevice::getOutputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < numOutputs; ++i)
        names.add ("Out " + juce::String (i + 1));
    return names;
}

juce::String TestAudioDevice::open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double rate, int bufferSize)
{
    close();
    sampleRate = rate > 0.0 ? rate : 48000.0;
    blockSize = bufferSize > 0 ? bufferSize : getDefaultBufferSize();
    activeOutputs = outputChannels;
    // Drops channels the device does not have. With 4 outputs and bits 0 to 5 requested, clearing
    // starts at bit 4 and covers 6 bits, which is enough to reach the highest one.
    activeOutputs.setRange (numOutputs, activeOutputs.getHighestBit() + 1, false);
    opened = true;
    return {};
}

void TestAudioDevice::close()
{
    stop();
    opened = false;
}

void TestAudioDevice::start (juce::AudioIODeviceCallback* callback)
{
    if (! opened || callback == nullptr || callback == currentCallback)
        return;
    stop();
    // The callback is prepared before it is stored, so a pump cannot reach it unprepared. Starting
    // the one already running does nothing, so it is not prepared twice.
    callback->audioDeviceAboutToStart (this);
    currentCallback = callback;
}

void TestAudioDevice::stop()
{
    // The pointer is cleared before the callback is told, so a nested stop finds nothing and the
    // callback hears of it once.
    if (auto* previous = std::exchange (currentCallback, nullptr))
        previous->audioDeviceStopped();
}

bool TestAudioDevice::pump (int numFrames)
{
    if (currentCallback == nullptr)
        return false;
    if (numFrames <= 0)
        numFrames = blockSize;

    const int channels = getNumActiveOutputs();
    // A changed channel count also throws away what was recorded; with the same count, recordings
    // go on across a reopening.
    if ((int) outputs.size() != channels)
    {
        outputs.assign ((size_t) channels, {});
        history.assign ((size_t) channels, {});
    }
    // Pointers are set afresh at every pump, as resizing a channel may move its samples.
    outputPointers.resize ((size_t) channels);
    for (int c = 0; c < channels; ++c)
    {
        auto& out = outputs[(size_t) c];
        out.resize ((size_t) numFrames);
        std::fill (out.begin(), out.end(), 12345.0f); // garbage the callback must overwrite
        outputPointers[(size_t) c] = out.data();
    }

    currentCallback->audioDeviceIOCallbackWithContext (nullptr, 0, outputPointers.data(), channels, numFrames, {});

    for (int c = 0; c < channels && recording; ++c)
        history[(size_t) c].insert (history[(size_t) c].end(), outputs[(size_t) c].begin(), outputs[(size_t) c].end());
    return true;
}

void TestAudioDevice::pumpBlocks (int numBlocks)
{
    for (int i = 0; i < numBlocks; ++i)
        pump();
}

// Throws std::out_of_range for a channel that no pump has made a buffer for.
const std::vector<float>& TestAudioDevice::output (int channel) const { return outputs.at ((size_t) channel); }
const std::vector<float>& TestAudioDevice::recorded (int channel) const { return history.at ((size_t) channel); }

void TestAudioDevice::clearRecorded()
{
    for (auto& h : history)
        h.clear();
}

//==============================================================================
TestAudioDeviceType::TestAudioDeviceType() : juce::AudioIODeviceType (typeName) {}

juce::StringArray TestAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames)
        return {};
    return { "Test 1", "Test 2", "Test 3", "Test 4", "Test 6" };
}

int TestAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device == nullptr ? -1 : getDeviceNames (asInput).indexOf (device->getName());
}

juce::AudioIODevice* TestAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    if (! getDeviceNames (false).contains (outputDeviceName))
        return nullptr;
    // The number after the last space is the output count: "Test 6" gives six. The caller owns the
    // device.
    return new TestAudioDevice (outputDeviceName, outputDeviceName.fromLastOccurrenceOf (" ", false, false).getIntValue());
}

//==============================================================================
namespace testdevice
{
TestAudioDevice* open (juce::AudioDeviceManager& manager, int numOutputs, double sampleRate, int blockSize)
{
    bool registered = false;
    // The type is added only once per manager, so open can be called again to change the outputs
    // or the rate.
    for (auto* type : manager.getAvailableDeviceTypes())
        registered = registered || type->getTypeName() == TestAudioDeviceType::typeName;
    if (! registered)
        manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType>());

    // Selected before the setup is applied, because the manager looks up the device name in its
    // current type.
    manager.setCurrentAudioDeviceType (TestAudioDeviceType::typeName, true);

    auto setup = manager.getAudioDeviceSetup();
    // The count must be one of the listed devices: 5 makes "Test 5", which is not listed, so the
    // setup fails and null is returned.
    setup.outputDeviceName = "Test " + juce::String (numOutputs);
    setup.inputDeviceName = {};
    setup.sampleRate = sampleRate;
    setup.bufferSize = blockSize;
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, numOutputs, true);
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    if (manager.setAudioDeviceSetup (setup, true).isNotEmpty())
        return nullptr;
    return dynamic_cast<TestAudioDevice*> (manager.getCurrentAudioDevice());
}
} // namespace testdevice
