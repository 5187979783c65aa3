#include "audio/AlsaDevice.h"

AlsaDevice::AlsaDevice (const juce::String& deviceName, const juce::String& deviceTypeName, const juce::String& pcmNameIn, Properties propertiesIn)
    : juce::AudioIODevice (deviceName, deviceTypeName), pcmName (pcmNameIn), properties (std::move (propertiesIn))
{
}

AlsaDevice::~AlsaDevice() { close(); }

juce::StringArray AlsaDevice::getOutputChannelNames()
{
    // The framework's names, which the settings page names in the user's language.
    juce::StringArray names;
    for (int i = 0; i < properties.maxChannels; ++i)
        names.add ("channel " + juce::String (i + 1));
    return names;
}

juce::Array<int> AlsaDevice::getAvailableBufferSizes()
{
    juce::Array<int> sizes;
    for (int n = 16; sizes.size() < 50;)
    {
        sizes.add (n);
        n += n < 64 ? 16 : n < 512 ? 32 : n < 1024 ? 64 : n < 2048 ? 128 : 256;
    }
    return sizes;
}

juce::String AlsaDevice::open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double rate, int bufferSizeSamples)
{
    close();
    lastError.clear();

    if (rate <= 0.0)
        for (const double offered : properties.sampleRates)
            if (offered >= 44100.0)
            {
                rate = offered;
                break;
            }
    if (rate <= 0.0)
        rate = 44100.0;
    if (bufferSizeSamples <= 0)
        bufferSizeSamples = getDefaultBufferSize();

    // The channels asked for, at least as many as the PCM needs, none it does not have.
    auto wanted = outputChannels;
    for (int i = 0; wanted.countNumberOfSetBits() < properties.minChannels; ++i)
        wanted.setBit (i);
    const int pcmChannels = juce::jlimit (properties.minChannels, properties.maxChannels, wanted.getHighestBit() + 1);
    activeOutputs = wanted;
    activeOutputs.setRange (pcmChannels, juce::jmax (0, activeOutputs.getHighestBit() + 1 - pcmChannels), false);
    if (pcmChannels <= 0 || activeOutputs.isZero())
    {
        lastError = "\"" + pcmName + "\": no channels";
        return lastError;
    }

    sampleRate = rate;
    blockSize = bufferSizeSamples;
    AlsaStream::Format format;
    format.pcmName = pcmName;
    format.sampleRate = rate;
    format.pcmChannels = pcmChannels;
    format.activeChannels = activeOutputs;
    format.blockSize = bufferSizeSamples;
    stream = AlsaStream::start (format);

    // A card that answers opens within a few milliseconds and says at once when it cannot. One
    // that does not, or whose earlier stream still sits in its driver, is not waited for: the
    // device counts as open and plays once the card lets it.
    stream->waitWhileOpening (openBoundMs);
    if (stream->getState() == AlsaStream::State::failed)
    {
        lastError = stream->getError();
        stream.reset();
    }
    return lastError;
}

void AlsaDevice::close()
{
    stop();
    if (stream == nullptr)
        return;
    if (! stream->end (closeBoundMs))
        juce::Logger::writeToLog (juce::String::fromUTF8 ("AlsaDevice: \"") + pcmName
                                  + juce::String::fromUTF8 ("\" antwortet nicht, sein Audio-Thread bleibt im Treiber zurück und schließt das Gerät, sobald es ihn freigibt"));
    stream.reset();
}

void AlsaDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (stream == nullptr || newCallback == nullptr || newCallback == callback)
        return;
    stop();
    newCallback->audioDeviceAboutToStart (this);
    callback = newCallback;
    stream->callback().exchange (callback);
}

void AlsaDevice::stop()
{
    auto* previous = std::exchange (callback, nullptr);
    if (previous == nullptr)
        return;
    if (stream != nullptr)
        stream->callback().exchange (nullptr);
    previous->audioDeviceStopped();
}

bool AlsaDevice::isPlaying()
{
    if (stream != nullptr && stream->getState() == AlsaStream::State::failed)
        lastError = stream->getError();
    return callback != nullptr && lastError.isEmpty();
}

bool AlsaDevice::isNotAnswering() const noexcept
{
    return stream != nullptr && stream->msNotAnswered() > notAnsweringAfterMs;
}

int AlsaDevice::getCurrentBitDepth() { return stream != nullptr && stream->getBitDepth() > 0 ? stream->getBitDepth() : 16; }

int AlsaDevice::getOutputLatencyInSamples()
{
    // Until the PCM runs: the usual four blocks, less the one being written.
    return stream != nullptr && stream->getLatencyFrames() > 0 ? stream->getLatencyFrames() : blockSize * 3;
}

int AlsaDevice::getXRunCount() const noexcept { return stream != nullptr ? stream->getXRunCount() : 0; }
