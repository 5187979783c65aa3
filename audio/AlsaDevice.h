#pragma once

#include "audio/AlsaStream.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** An ALSA output device that a card which stops taking audio can never hold or take down.

    The device plays through an AlsaStream, whose own thread alone opens, writes to and closes
    the PCM. Closing the device (at a change of device, rate or buffer size in the settings, or
    at the quit) waits for that thread only within closeBoundMs and leaves it behind when the
    card still holds it; opening waits only within openBoundMs. Neither holds the message
    thread near the bound of its stall watchdog. A device opened while an earlier stream still
    sits in the card's driver starts playing as soon as that one has let go.

    Outputs only: the program takes no audio in. Message thread, as the framework's devices.
*/
class AlsaDevice : public juce::AudioIODevice
{
public:
    /** What the PCM offers, as probed when the device list was read. */
    struct Properties
    {
        int minChannels = 0, maxChannels = 0;
        juce::Array<double> sampleRates;
    };

    /** How long closing and opening wait for the card at most: together well inside the
        message thread's stall bound, and far longer than any write to a card that plays. */
    static constexpr int closeBoundMs = 400;
    static constexpr int openBoundMs = 500;

    /** How long a card may hold a write before it counts as not answering: many times the
        longest block a device offers. */
    static constexpr double notAnsweringAfterMs = 1000.0;

    AlsaDevice (const juce::String& deviceName, const juce::String& deviceTypeName, const juce::String& pcmName, Properties properties);
    ~AlsaDevice() override;

    /** The ALSA name of the PCM (as "default" or "hw:CARD=PCH,DEV=0"). */
    const juce::String& getPcmName() const noexcept { return pcmName; }

    /** True while the card has held one write (or the device its open) for longer than
        notAnsweringAfterMs. Message thread. */
    bool isNotAnswering() const noexcept;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return properties.sampleRates; }
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return stream != nullptr; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override { return 0; }
    int getXRunCount() const noexcept override;

private:
    const juce::String pcmName;
    const Properties properties;

    std::shared_ptr<AlsaStream> stream; // null while closed
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger activeOutputs;
    double sampleRate = 0.0;
    int blockSize = 0;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE (AlsaDevice)
};
