// One gated audio reader (KAVRO_FUZZ_FORMAT) on bytes in memory: open, decode the whole
// stream as the loader does, then a few reads at positions taken from the input, as the
// preview's seeking does.

#include "fuzz/FuzzFiles.h"

#include "core/AudioGate.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
juce::AudioFormat* format()
{
    static auto* formats = [] {
        auto* m = new juce::AudioFormatManager();
        audiogate::registerFormats (*m);
        return m;
    }();
    return formats->findFormatForFileExtension (KAVRO_FUZZ_FORMAT);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto* stream = new juce::MemoryInputStream (data, size, false);
    std::unique_ptr<juce::AudioFormatReader> reader (format()->createReaderFor (stream, true));
    if (reader == nullptr)
        return 0;

    // Bounded so that a legitimately long stream of silence does not fill the fuzzer's memory.
    juce::AudioBuffer<float> audio;
    std::int64_t frames = 0;
    audiogate::decodeWhole (*reader, audio, 1 << 21, frames);

    juce::AudioBuffer<float> block (2, 4096);
    for (std::size_t i = 0; i + 4 <= std::min<std::size_t> (size, 64); i += 16)
    {
        const auto position = (juce::int64) ((std::uint32_t) data[i] | ((std::uint32_t) data[i + 1] << 8) | ((std::uint32_t) data[i + 2] << 16))
                              % (reader->lengthInSamples + 1);
        reader->read (&block, 0, 1 + data[i + 3] * 16, position, true, true);
    }
    return 0;
}
