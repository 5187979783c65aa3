#!/usr/bin/env bash
# Builds Kavro Pro with AddressSanitizer + UBSan into build-asan/ (or $KAVRO_ASAN_BUILD_DIR) and
# runs every test there. Any sanitizer report fails its test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KAVRO_ASAN_BUILD_DIR:-$root/build-asan}"
KAVRO_BUILD_DIR="$build" bash "$root/scripts/build.sh" -DKAVRO_SANITIZE=ON -DKAVRO_BUILD_BENCH=OFF "$@"
cd "$build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest -j4 --output-on-failure --timeout 900
