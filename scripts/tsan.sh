#!/usr/bin/env bash
# Builds the tests of one folder with ThreadSanitizer into build-tsan/ (or $KAVRO_TSAN_BUILD_DIR)
# and runs the tests whose threads hand objects across threads:
#   scripts/tsan.sh [filter] [folder], e.g. scripts/tsan.sh 'VfxAudio*' vfx/engine
# Without arguments it runs the audio thread hand-overs and the MIDI thread tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KAVRO_TSAN_BUILD_DIR:-$root/build-tsan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_TSAN=ON -DKAVRO_BUILD_BENCH=OFF
# Some kernels map memory where this compiler's ThreadSanitizer cannot shadow it; running
# without address randomisation avoids that.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    norandom=(setarch "$(uname -m)" -R)
fi
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"

run_folder() {
    local filter="$1" folder="$2"
    local target="kavro_${folder//\//_}_tests"
    cmake --build "$build" --target "$target" --parallel "$(nproc)"
    xvfb-run -a "${norandom[@]}" "$build/tests/$folder/$target" --gtest_filter="$filter"
}

if [ $# -eq 0 ]; then
    run_folder 'PluginSlot.*:PluginHost.*' audio
    run_folder 'MidiMapper*.*:MidiLearnComponent.*' midi
else
    run_folder "$1" "${2:-audio}"
fi
