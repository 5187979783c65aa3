#!/usr/bin/env bash
# Builds the tests of one folder (default audio) with ThreadSanitizer into build-tsan/ (or
# $KAVRO_TSAN_BUILD_DIR) and runs the tests whose threads hand objects across threads (a
# filter may be given): scripts/tsan.sh [filter] [folder], e.g. scripts/tsan.sh 'VfxAudio*' vfx/engine
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KAVRO_TSAN_BUILD_DIR:-$root/build-tsan}"
filter="${1:-PluginSlot.*:PluginHost.*}"
folder="${2:-audio}"
target="kavro_${folder//\//_}_tests"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_TSAN=ON -DKAVRO_BUILD_BENCH=OFF
cmake --build "$build" --target "$target" --parallel "$(nproc)"
# Some kernels map memory where this compiler's ThreadSanitizer cannot shadow it; running
# without address randomisation avoids that.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    norandom=(setarch "$(uname -m)" -R)
fi
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
xvfb-run -a "${norandom[@]}" "$build/tests/$folder/$target" --gtest_filter="$filter"
