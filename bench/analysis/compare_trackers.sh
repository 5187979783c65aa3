#!/usr/bin/env bash
# Compares the three beat trackers and aubio on a generated corpus of kick and click grooves
# (85..175 BPM) and prints one table: tempo accuracy, beat F-measure, downbeats and CPU
# seconds per minute of audio. Installs aubio-tools when it is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${KAVRO_BUILD_DIR:-$root/build}"

KAVRO_ANALYSIS_TOOLS=1 bash "$root/scripts/deps.sh"

cmake --build "$build" --target bench_tracker_comparison
"$build/bench/analysis/bench_tracker_comparison" "$@"
