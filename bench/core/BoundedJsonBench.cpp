// The JSON gate against the framework's reader on the two large documents the program reads
// from outside: an update manifest of about 1 MB and an ISF header of about 100 kB.
// Argument 0: the framework's juce::JSON::parse; 1: boundedjson::parse.
// Then the gate alone on documents of many names, at 100 kB, 1 MiB and 4 MiB.

#include "bench/support/PerMegabyte.h"
#include "core/BoundedJson.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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

namespace
{
/** Objects of `perObject` members each; names repeat every `distinct` members. */
std::string objects (std::size_t bytes, int perObject, int distinct)
{
    std::string text = "[";
    for (int n = 0; text.size() < bytes;)
    {
        text += text.size() > 1 ? ",{" : "{";
        for (int m = 0; m < perObject && text.size() < bytes; ++m, ++n)
            text += (m > 0 ? ",\"k" : "\"k") + std::to_string (n % distinct) + "\":1";
        text += "}";
    }
    return text + "]";
}

void gateOnly (benchmark::State& state, const std::string& text)
{
    bool refused = false;
    for (auto _ : state)
    {
        auto value = boundedjson::parse (text.data(), text.size(), std::size_t (64) << 20);
        refused = value.isVoid();
        benchmark::DoNotOptimize (value);
    }
    state.counters["refused"] = refused ? 1 : 0;
    reportPerMebibyte (state, text.size());
}
} // namespace

// One object of names that are all distinct: each went into the framework's process-wide list
// of identifiers, and each new member was added after a walk over all the members before it.
static void BM_DistinctNames (benchmark::State& state)
{
    gateOnly (state, objects ((std::size_t) state.range (0), 1 << 30, 1 << 30));
}
BENCHMARK (BM_DistinctNames)->Arg (100 << 10)->Arg (1 << 20)->Arg (4 << 20)->Unit (benchmark::kMillisecond);

// The same as 100 000 members (about 1.1 MB).
static void BM_100000DistinctNames (benchmark::State& state)
{
    std::string text = "{";
    for (int n = 0; n < 100000; ++n)
        text += (n > 0 ? ",\"k" : "\"k") + std::to_string (n) + "\":1";
    gateOnly (state, text + "}");
}
BENCHMARK (BM_100000DistinctNames)->Unit (benchmark::kMillisecond);

// Objects of 4000 members whose names the whole document shares: the largest objects a
// document may hold, one after the other.
static void BM_WideObjects (benchmark::State& state)
{
    gateOnly (state, objects ((std::size_t) state.range (0), 4000, 4000));
}
BENCHMARK (BM_WideObjects)->Arg (100 << 10)->Arg (1 << 20)->Arg (4 << 20)->Unit (benchmark::kMillisecond);

// Many small values: arrays of counts and short numbers, as the automatic DJ's outcome file
// holds them (15.5 MB of it took 4.4 s), at 1 MiB and 16 MiB.
static void BM_ManySmallValues (benchmark::State& state)
{
    std::string text = "{\"total\": [";
    for (int n = 0; text.size() < (std::size_t) state.range (0); ++n)
        text += (n > 0 ? "," : "") + std::to_string (n % 1000) + (n % 3 == 0 ? ".25" : "");
    gateOnly (state, text + "]}");
}
BENCHMARK (BM_ManySmallValues)->Arg (1 << 20)->Arg (16 << 20)->Unit (benchmark::kMillisecond);

// Documents of 4096 distinct names each (about 50 kB, a scene file of a visuals folder), read
// one after the other and all kept, as the scene library keeps them: the time per MiB stays the
// same however many came before (argument: the number of documents).
static void BM_DocumentsOfDistinctNames (benchmark::State& state)
{
    const int documents = (int) state.range (0);
    std::vector<std::string> texts;
    std::size_t bytes = 0;
    for (int d = 0; d < documents; ++d)
    {
        std::string text = "{\"id\": \"scene-" + std::to_string (d) + "\", \"params\": {";
        for (int n = 0; n < 4094; ++n)
            text += (n > 0 ? ",\"p" : "\"p") + std::to_string (d) + "_" + std::to_string (n) + "\":0.5";
        texts.push_back (text + "}}");
        bytes += texts.back().size();
    }
    for (auto _ : state)
    {
        std::vector<juce::var> kept;
        for (const auto& text : texts)
            kept.push_back (boundedjson::parse (text.data(), text.size()));
        if (kept.back().isVoid())
            state.SkipWithError ("refused");
        benchmark::DoNotOptimize (kept);
    }
    reportPerMebibyte (state, bytes);
}
BENCHMARK (BM_DocumentsOfDistinctNames)->Arg (1)->Arg (16)->Arg (64)->Arg (256)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
