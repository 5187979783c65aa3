/*
 * Stands in for a framework audio format by passing its questions and its writing on to that
 * format, while derived classes supply their own reader. Such a reader goes through admit, which
 * either hands it to the caller or destroys it.
 */
#include "core/GateFormat.h"

#include "core/AsciiCase.h"
#include "core/AudioGate.h"

// The format must not be null, as its name and extensions are read at once. The base class is
// initialised before the member, so they are read before the pointer is moved away.
GateFormat::GateFormat (std::unique_ptr<juce::AudioFormat> frameworkFormat)
    : juce::AudioFormat (frameworkFormat->getFormatName(), frameworkFormat->getFileExtensions()),
      framework (std::move (frameworkFormat))
{
}

juce::Array<int> GateFormat::getPossibleSampleRates() { return framework->getPossibleSampleRates(); }
juce::Array<int> GateFormat::getPossibleBitDepths() { return framework->getPossibleBitDepths(); }
bool GateFormat::canDoStereo() { return framework->canDoStereo(); }
bool GateFormat::canDoMono() { return framework->canDoMono(); }
bool GateFormat::isCompressed() { return framework->isCompressed(); }
bool GateFormat::isChannelLayoutSupported (const juce::AudioChannelSet& set) { return framework->isChannelLayoutSupported (set); }
juce::StringArray GateFormat::getQualityOptions() { return framework->getQualityOptions(); }
bool GateFormat::canHandleFile (const juce::File& file) { return asciicase::hasExtension (file, getFileExtensions().joinIntoString (";")); }

juce::AudioFormatWriter* GateFormat::createWriterFor (juce::OutputStream* stream, double sampleRate, unsigned int numChannels,
                                                      int bits, const juce::StringPairArray& metadata, int quality)
{
    return framework->createWriterFor (stream, sampleRate, numChannels, bits, metadata, quality);
}

juce::AudioFormatWriter* GateFormat::createWriterFor (juce::OutputStream* stream, double sampleRate,
                                                      const juce::AudioChannelSet& layout, int bits,
                                                      const juce::StringPairArray& metadata, int quality)
{
    return framework->createWriterFor (stream, sampleRate, layout, bits, metadata, quality);
}

juce::AudioFormatReader* GateFormat::admit (std::unique_ptr<juce::AudioFormatReader> reader, bool deleteStreamIfRefused)
{
    if (reader == nullptr)
        return nullptr;
    // On success the caller owns the reader, and the reader its stream.
    if (audiogate::isPlausible (*reader))
        return reader.release();
    // The framework's reader deletes its input when it is destroyed, which happens on return; the
    // pointer must be cleared before that.
    if (! deleteStreamIfRefused)
        reader->input = nullptr; // the caller keeps its stream
    return nullptr;
}
