#!/usr/bin/env bash
# Builds Kavro Pro with its benchmarks (Google Benchmark, under bench/) and runs one of them.
#   bash scripts/bench.sh                       builds them and lists the benchmark programs
#   bash scripts/bench.sh NAME [ARGS...]        builds them and runs build/bench/*/NAME with ARGS
# GUI benchmarks get a 1920x1080 Xvfb screen when there is no display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KAVRO_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" -DKAVRO_BUILD_BENCH=ON
if [ $# -eq 0 ]; then
    find "$build/bench" -maxdepth 2 -type f -name 'bench_*' -perm -u+x | sort
    exit 0
fi
name="$1"
shift
exe="$(find "$build/bench" -maxdepth 2 -type f -name "$name" -perm -u+x | head -n1)"
if [ -z "$exe" ]; then
    echo "Kavro Pro: no benchmark program named $name under $build/bench" >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" "$@"
fi
exec "$exe" "$@"
