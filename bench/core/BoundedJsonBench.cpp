// The JSON gate against the framework's reader on the two large documents the program reads
// from outside: an update manifest of about 1 MB and an ISF header of about 100 kB.
// Argument 0: the framework's juce::JSON::parse; 1: boundedjson::parse.

#include "core/BoundedJson.h"

#include <benchmark/benchmark.h>

namespace
{
juce::String manifest (int bytes)
{
    juce::String notes;
    for (int i = 0; notes.length() < bytes / 2; ++i)
        notes << "Version " << i << juce::String::fromUTF8 (": Verbesserungen an Decks, Bibliothek und Visuals \xe2\x80\x93 \\\"Danke\\\"\\n");
    juce::String text;
    text << "{\"version\": \"1.7.0\", \"date\": \"2024-05-01\", \"notes\": \"" << notes << "\", \"platforms\": {";
    for (int i = 0; text.length() < bytes; ++i)
        text << (i > 0 ? ", " : "") << "\"linux-" << i << "\": {\"url\": \"https://downloads.example/kavro-" << i
             << ".zip\", \"sha256\": \"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\", \"size\": " << 1000000 + i
             << ", \"ratio\": " << 0.25 * i << "}";
    return text + "}}";
}

juce::String isfHeader (int bytes)
{
    juce::String text ("{\"DESCRIPTION\": \"Bench\", \"CATEGORIES\": [\"Generator\"], \"INPUTS\": [");
    for (int i = 0; text.length() < bytes; ++i)
        text << (i > 0 ? ", " : "") << "{\"NAME\": \"p" << i << "\", \"TYPE\": \"float\", \"DEFAULT\": " << 0.001 * i
             << ", \"MIN\": -1.5e2, \"MAX\": 150, \"LABEL\": \"Parameter " << i << "\"}";
    return text + "]}";
}

void run (benchmark::State& state, const juce::String& text)
{
    const bool gate = state.range (0) == 1;
    for (auto _ : state)
    {
        auto value = gate ? boundedjson::parse (text) : juce::JSON::parse (text);
        if (value.isVoid())
            state.SkipWithError ("refused");
        benchmark::DoNotOptimize (value);
    }
    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) text.getNumBytesAsUTF8());
}
} // namespace

static void BM_Manifest1MB (benchmark::State& state) { run (state, manifest (1 << 20)); }
BENCHMARK (BM_Manifest1MB)->ArgName ("gate")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

static void BM_IsfHeader100kB (benchmark::State& state) { run (state, isfHeader (100 * 1024)); }
BENCHMARK (BM_IsfHeader100kB)->ArgName ("gate")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
