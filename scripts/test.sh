#!/usr/bin/env bash
# Installs what is missing, builds Kavro Pro and runs every test (under Xvfb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
KAVRO_TEST_TOOLS=1 bash "$root/scripts/deps.sh"
# The benchmarks are built by scripts/bench.sh: the tests don't need them.
bash "$root/scripts/build.sh" -DKAVRO_BUILD_BENCH=OFF
build="${KAVRO_BUILD_DIR:-$root/build}"
cd "$build"
# -noreset: the server otherwise resets each time its last client leaves, and the reset drops
# a test's connection that is still in its handshake (two tests start and end side by side).
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure --parallel "$(nproc)" --timeout 900
