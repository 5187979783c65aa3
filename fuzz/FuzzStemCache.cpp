// The stem cache's check and read of a cache file, FLAC or its WAV fallback.

#include "fuzz/FuzzFiles.h"

#include "analysis/StemEngine.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const bool wav = size >= 4 && std::memcmp (data, "RIFF", 4) == 0;
    const auto file = fuzzfiles::writeInput (data, size, wav ? "stems.wav" : "stems.flac");
    juce::ignoreUnused (StemEngine::loadCache (file, 0));
    return 0;
}
