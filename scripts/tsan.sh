#!/usr/bin/env bash
# Builds the audio and MIDI tests with ThreadSanitizer into build-tsan/ (or $KAVRO_TSAN_BUILD_DIR)
# and runs the tests whose threads hand objects to the audio thread (a filter may be given) and
# the MIDI thread tests (filter in $KAVRO_TSAN_MIDI_FILTER).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KAVRO_TSAN_BUILD_DIR:-$root/build-tsan}"
filter="${1:-PluginSlot.*:PluginHost.*}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_TSAN=ON -DKAVRO_BUILD_BENCH=OFF
cmake --build "$build" --target kavro_audio_tests kavro_midi_tests --parallel "$(nproc)"
# Some kernels map memory where this compiler's ThreadSanitizer cannot shadow it; running
# without address randomisation avoids that.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    norandom=(setarch "$(uname -m)" -R)
fi
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
xvfb-run -a "${norandom[@]}" "$build/tests/audio/kavro_audio_tests" --gtest_filter="$filter"
xvfb-run -a "${norandom[@]}" "$build/tests/midi/kavro_midi_tests" --gtest_filter="${KAVRO_TSAN_MIDI_FILTER:-MidiMapper*.*:MidiLearnComponent.*}"
