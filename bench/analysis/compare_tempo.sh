#!/usr/bin/env bash
# Tempo, first beat and downbeat of the analysis against aubio and bpm-tools on the rendered
# corpus with known truth, plus the key accuracy on the 24-key renders. Installs the tools
# it compares with; needs a build with kavro_analyze_files (build/ or $KAVRO_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${KAVRO_BUILD_DIR:-$root/build}"
corpus="${1:-$build/analysis-corpus}"

KAVRO_ANALYSIS_TOOLS=1 bash "$root/scripts/deps.sh"
[ -f "$corpus/tempo/truth.csv" ] || bash "$root/tests/analysis/corpus/make_corpus.sh" "$corpus" >/dev/null
cmake --build "$build" --target kavro_analyze_files >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
files=$(tail -n +2 "$corpus/tempo/truth.csv" | cut -d, -f1)

(cd "$corpus/tempo" && "$build/bench/analysis/kavro_analyze_files" $files) > "$work/kavro.csv" 2>/dev/null
(cd "$corpus/keys" && "$build/bench/analysis/kavro_analyze_files" *.wav) > "$work/keys.csv" 2>/dev/null

echo "file,bpm,first_beat" > "$work/aubio.csv"
echo "file,bpm" > "$work/bpm.csv"
for f in $files; do
    tempo=$(aubio tempo -i "$corpus/tempo/$f" 2>/dev/null | awk '/bpm/ {print $1; exit}')
    first=$(aubio beat -i "$corpus/tempo/$f" 2>/dev/null | awk 'NR == 1 {print $1}')
    echo "$f,$tempo,$first" >> "$work/aubio.csv"
    b=$(sox "$corpus/tempo/$f" -t raw -r 44100 -e float -c 1 - 2>/dev/null | bpm 2>/dev/null || true)
    echo "$f,$b" >> "$work/bpm.csv"
done

python3 "$root/bench/analysis/compare_tempo.py" "$corpus" "$work/kavro.csv" "$work/aubio.csv" "$work/bpm.csv" "$work/keys.csv"
