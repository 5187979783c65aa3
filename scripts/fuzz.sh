#!/usr/bin/env bash
# Fuzzes one reader of outside files for the given minutes: builds its target with clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/ (or
# $KAVRO_FUZZ_BUILD_DIR), makes its seeds and runs it with a watchdog of 10 s per input and a
# memory limit. Findings land in build-fuzz/fuzz-work/TARGET/findings/; each belongs, once
# fixed, as a fixture in the table test of its reader.
#
# Usage: scripts/fuzz.sh TARGET MINUTES
# TARGET: wav aiff flac ogg mp3 png jpeg xml theme cover loader analysis stemcache gif text json
#         waveform zip isf cube records manifest html settings salvage base64 commandline folder
#         recordingrepair
set -euo pipefail
if [ $# -ne 2 ]; then
    sed -n '2,12p' "$0" >&2
    exit 2
fi
target="$1"
minutes="$2"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KAVRO_FUZZ_BUILD_DIR:-$root/build-fuzz}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKAVRO_SANITIZE=ON -DKAVRO_FUZZ=ON -DKAVRO_WERROR=OFF -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCH=OFF > /dev/null
cmake --build "$build" --target "fuzz_$target" kavro_fuzz_seeds

work="$build/fuzz-work/$target"
mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
"$build/fuzz/kavro_fuzz_seeds" "$target" "$work/seeds"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
set +e
"$build/fuzz/fuzz_$target" "$work/corpus" "$work/seeds" \
    -max_total_time=$((minutes * 60)) -timeout=10 -rss_limit_mb=2560 -malloc_limit_mb=2560 -max_len=262144 \
    -artifact_prefix="$work/findings/" -print_final_stats=1 2>&1 | tee "$work/log.txt" | grep -v "^#[0-9]*.*\(NEW\|REDUCE\|pulse\)"
status=${PIPESTATUS[0]}
set -e

runs=$(grep -ao "stat::number_of_executed_units: *[0-9]*" "$work/log.txt" | tail -1 | grep -o "[0-9]*$" || echo 0)
findings=$(find "$work/findings" -type f | wc -l)
echo "fuzz_$target: $runs inputs in $minutes min, corpus $(find "$work/corpus" -type f | wc -l) files, $findings findings (exit $status)"
exit "$status"
