#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

/** Reports the time per mebibyte of input as the counter "s/MiB" (shown in ms or s), so runs
    on inputs of different sizes compare at a glance: a reader linear in its input shows the
    same figure at every size. */
inline void reportPerMebibyte (benchmark::State& state, std::size_t inputBytes)
{
    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) inputBytes);
    state.counters["s/MiB"] = benchmark::Counter ((double) inputBytes / (1 << 20),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
