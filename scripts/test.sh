#!/usr/bin/env bash
# Installs what is missing, builds Kavro Pro and runs every test (under Xvfb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
KAVRO_TEST_TOOLS=1 bash "$root/scripts/deps.sh"
# The benchmarks are built by scripts/bench.sh: the tests don't need them.
bash "$root/scripts/build.sh" -DKAVRO_BUILD_BENCH=OFF
build="${KAVRO_BUILD_DIR:-$root/build}"
cd "$build"
xvfb-run -a ctest --output-on-failure --parallel "$(nproc)" --timeout 900
