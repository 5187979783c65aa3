#!/usr/bin/env bash
# The analysis benchmarks, and aubio's tempo tracker timed on the same 5- and 60-minute files
# for comparison. Installs what is missing through scripts/deps.sh; needs a build with bench_analysis.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${KAVRO_BUILD_DIR:-$root/build}"
KAVRO_ANALYSIS_TOOLS=1 bash "$root/scripts/deps.sh"
cmake --build "$build" --target bench_analysis >/dev/null
"$build/bench/analysis/bench_analysis" "$@"

# The benchmark leaves its generated files in the temporary folder.
tmp="${TMPDIR:-/tmp}"
for minutes in 5 60; do
    f="$tmp/kavro-bench-${minutes}min.wav"
    [ -f "$f" ] || continue
    start=$(date +%s.%N)
    cpu=$( { /usr/bin/time -f "%U %S %M" aubio tempo -i "$f" >/dev/null; } 2>&1 | tail -1)
    end=$(date +%s.%N)
    read -r user sys maxkb <<<"$cpu"
    awk -v m="$minutes" -v u="$user" -v s="$sys" -v k="$maxkb" -v w0="$start" -v w1="$end" \
        'BEGIN { printf "aubio tempo %2d min: %.2f s CPU (%.4f s per audio minute, %.0fx real time), wall %.1f s, peak %.0f MB\n", m, u + s, (u + s) / m, m * 60 / (u + s), w1 - w0, k / 1024 }'
done
