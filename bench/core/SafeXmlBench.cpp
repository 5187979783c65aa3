// The XML gate on documents of 100 kB, 1 MiB and 4 MiB: elements whose attribute names are all
// distinct (each used to go into the framework's process-wide list of identifiers), and
// elements of the largest number of attributes with names shared by the whole document.

#include "bench/support/PerMegabyte.h"
#include "core/SafeXml.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
/** Elements of `perElement` attributes each; names repeat every `distinct` attributes. */
std::string elements (std::size_t bytes, int perElement, int distinct)
{
    std::string text = "<r>";
    for (int n = 0; text.size() < bytes;)
    {
        text += "<e";
        for (int a = 0; a < perElement; ++a, ++n)
            text += " a" + std::to_string (n % distinct) + "=\"1\"";
        text += "/>";
    }
    return text + "</r>";
}

void parse (benchmark::State& state, const std::string& text)
{
    bool refused = false;
    for (auto _ : state)
    {
        auto xml = safexml::parse (text.data(), text.size(), std::size_t (64) << 20);
        refused = xml == nullptr;
        benchmark::DoNotOptimize (xml);
    }
    state.counters["refused"] = refused ? 1 : 0;
    reportPerMebibyte (state, text.size());
}
} // namespace

static void BM_DistinctAttributeNames (benchmark::State& state)
{
    parse (state, elements ((std::size_t) state.range (0), 16, 1 << 30));
}
BENCHMARK (BM_DistinctAttributeNames)->Arg (100 << 10)->Arg (1 << 20)->Arg (4 << 20)->Unit (benchmark::kMillisecond);

static void BM_WideElements (benchmark::State& state)
{
    parse (state, elements ((std::size_t) state.range (0), safexml::maxAttributes, safexml::maxAttributes));
}
BENCHMARK (BM_WideElements)->Arg (100 << 10)->Arg (1 << 20)->Arg (4 << 20)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
