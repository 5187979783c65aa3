// The analysis of a file (waveform, key, tempo, beat grid), its format told by its first bytes.

#include "fuzz/FuzzFiles.h"

#include "analysis/AnalysisEngine.h"
#include "core/AudioGate.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto* formats = [] {
        auto* m = new juce::AudioFormatManager();
        audiogate::registerFormats (*m);
        return m;
    }();
    const auto file = fuzzfiles::writeInput (data, size, fuzzfiles::sniffAudioExtension (data, size));
    juce::ignoreUnused (AnalysisEngine::analyzeFile (*formats, file, true, {}, {}));
    return 0;
}
