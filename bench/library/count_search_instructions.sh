#!/usr/bin/env bash
# The instructions each search of the library benchmark costs, counted by callgrind: the same
# on a busy machine as on a quiet one. One line per search: benchmark, label, instructions.
#   bench/library/count_search_instructions.sh [BENCHMARK_BINARY] [FILTER]
# FILTER defaults to every search with the table sorted by title. Each run builds its own
# libraries in a folder of its own, so several runs may go side by side.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
binary="${1:-${KAVRO_BUILD_DIR:-$root/build}/bench/library/bench_library_database}"
filter="${2:-BM_SearchAndSort100k/0/|BM_SearchWorldLibrary100k}"
# Named exactly: the lambdas inside it share the start of its name.
search='LibraryDatabase::TrackSnapshot::keepMatches(sqlite::Database&, juce::String const&, std::vector<unsigned int, std::allocator<unsigned int> >&) const'
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
# Instrumented only once the benchmark's library is built (startCallgrindInstrumentation), one
# profile written after each search; one iteration per benchmark.
TMPDIR="$work/tmp" valgrind --tool=callgrind --instr-atstart=no --toggle-collect="$search" --dump-after="$search" \
    --callgrind-out-file="$work/profile" "$binary" --benchmark_filter="$filter" --benchmark_min_time=0.001 \
    >"$work/bench.log" 2>"$work/valgrind.log" || { cat "$work/valgrind.log" >&2; exit 1; }
grep -E '^BM_' "$work/bench.log" | awk '{ name = $1; $1 = $2 = $3 = $4 = $5 = $6 = ""; sub (/^ +/, ""); print name "\t" $0 }' >"$work/names"
for ((n = 1; n <= $(wc -l <"$work/names"); n++)); do
    awk '/^summary:/ { print $2; exit }' "$work/profile.$n" 2>/dev/null || echo "?"
done >"$work/counts"
if [ -e "$work/profile.$n" ]; then
    echo "a benchmark ran more than one search; counts cannot be told apart" >&2
    exit 1
fi
paste "$work/names" "$work/counts"
