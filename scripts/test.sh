#!/usr/bin/env bash
# Installs what is missing, builds Kavro Pro and runs every test (under Xvfb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
KAVRO_TEST_TOOLS=1 bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"
build="${KAVRO_BUILD_DIR:-$root/build}"
cd "$build"
xvfb-run -a ctest --output-on-failure --parallel "$(nproc)" --timeout 900
