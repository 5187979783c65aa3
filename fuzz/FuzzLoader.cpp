// The track loader's whole decode of a file, its format told by its first bytes.

#include "fuzz/FuzzFiles.h"

#include "audio/TrackLoader.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static TrackLoader loader;
    // The fuzzer's own memory limit is lower than the machine's: decodes beyond it are refused
    // by the loader's memory check, as they would be on a small machine.
    loader.setMemoryLimitForTesting (512ll << 20);
    juce::String error;
    juce::ignoreUnused (loader.decode (fuzzfiles::writeInput (data, size, fuzzfiles::sniffAudioExtension (data, size)), error));
    return 0;
}
