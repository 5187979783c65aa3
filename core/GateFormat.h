#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** An audio format whose reader is the program's own gated one and whose writer, name, file
    extensions and properties are those of the framework's format it stands in for. Writing is
    left to the framework: what it writes is the program's own audio, never outside bytes.
*/
class GateFormat : public juce::AudioFormat
{
public:
    explicit GateFormat (std::unique_ptr<juce::AudioFormat> frameworkFormat);

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;
    bool isChannelLayoutSupported (const juce::AudioChannelSet& channelSet) override;
    juce::StringArray getQualityOptions() override;
    /** The extension test of the format manager's choice of a reader, in any case of A to Z
        whatever the locale ("LOUD.AIFF" is an AIFF file). Any thread. */
    bool canHandleFile (const juce::File& file) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues, int qualityOptionIndex) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              const juce::AudioChannelSet& channelLayout, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues, int qualityOptionIndex) override;

protected:
    /** Hands a reader out when it passes the gate's checks; otherwise deletes it, leaving its
        stream alone unless `deleteStreamIfRefused`, and gives null. */
    static juce::AudioFormatReader* admit (std::unique_ptr<juce::AudioFormatReader> reader, bool deleteStreamIfRefused);

    juce::AudioFormat& frameworkFormat() noexcept { return *framework; }

private:
    std::unique_ptr<juce::AudioFormat> framework;

    JUCE_DECLARE_NON_COPYABLE (GateFormat)
};
