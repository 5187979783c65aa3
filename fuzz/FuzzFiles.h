#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** Shared pieces of the fuzz targets. */
namespace fuzzfiles
{
    /** Writes the input to a file of this process in a RAM-backed temp folder and returns it;
        the same file is reused for every input. */
    juce::File writeInput (const std::uint8_t* data, std::size_t size, const juce::String& extension);

    /** The extension of the audio format whose signature the bytes start with ("mp3" for
        anything else). */
    juce::String sniffAudioExtension (const std::uint8_t* data, std::size_t size);
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
