// Time and peak memory of the dynamic beat grid and the dynamic-programming tracker on long
// generated tracks at 44.1 kHz. "peak_MiB" is the rise of the resident high-water mark over
// the resident set before the call (the track itself is not counted).
//
// The 60-minute cases check that an hour-long mix stays within bounds; run them alone with
// --benchmark_filter=/60.

#include "analysis/DynamicBeatgrid.h"
#include "analysis/LibrosaBeatTracker.h"
#include "bench/support/PeakMemory.h"
#include "tests/analysis/Grooves.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
constexpr double rate = 44100.0;

const std::vector<float>& track (int minutes)
{
    static std::map<int, std::vector<float>> tracks;
    auto& t = tracks[minutes];
    if (t.empty())
    {
        const double seconds = 60.0 * minutes;
        t = grooves::render (grooves::rampBeats (122.0, 126.0, 0.0, seconds, seconds, 0.25), rate, seconds);
    }
    return t;
}

template <typename Analyse>
void measure (benchmark::State& state, Analyse&& analyse)
{
    const auto& samples = track ((int) state.range (0));
    std::int64_t peak = 0;
    for (auto _ : state)
    {
        peakmemory::resetPeak();
        const auto before = peakmemory::currentResidentBytes();
        analyse (samples);
        peak = std::max (peak, peakmemory::peakResidentBytes() - before);
    }
    state.counters["peak_MiB"] = (double) peak / (1024.0 * 1024.0);
    state.counters["audio_min"] = (double) state.range (0);
}

void dynamicBeatgrid (benchmark::State& state)
{
    measure (state, [] (const std::vector<float>& s) {
        const auto r = DynamicBeatgrid::analyze (s.data(), (int) s.size(), rate, 60.0, 200.0, 4);
        benchmark::DoNotOptimize (r.bpm);
    });
}

void librosaBeatTracker (benchmark::State& state)
{
    measure (state, [] (const std::vector<float>& s) {
        const auto r = LibrosaBeatTracker::track (s.data(), (int) s.size(), rate);
        benchmark::DoNotOptimize (r.bpm);
    });
}
} // namespace

BENCHMARK (dynamicBeatgrid)->Arg (10)->Arg (60)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (librosaBeatTracker)->Arg (10)->Arg (60)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
