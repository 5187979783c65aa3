#!/usr/bin/env bash
# Renders the analysis corpus with known truth into a folder (default: build/analysis-corpus):
# tempo/*.wav with truth.csv (tempo, first beat, first downbeat) and keys/*.wav with keys.csv.
# MIDI grooves and cadences come from make_corpus.py, rendered with fluidsynth and the
# General MIDI sound font; leading silence is added with sox.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../../../build/analysis-corpus}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

KAVRO_ANALYSIS_TOOLS=1 bash "$here/../../../scripts/deps.sh"

python3 "$here/make_corpus.py" "$out"
font=/usr/share/sounds/sf2/FluidR3_GM.sf2
render() {
    local mid="$1" wav="$2" lead="$3"
    fluidsynth -ni -q -g 0.8 -r 44100 -F "$wav.raw.wav" "$font" "$mid" >/dev/null 2>&1
    if [ "$lead" != "0" ] && [ "$lead" != "0.0" ]; then
        sox "$wav.raw.wav" "$wav" pad "$lead" 0
    else
        mv "$wav.raw.wav" "$wav"
    fi
    rm -f "$wav.raw.wav"
}
tail -n +2 "$out/tempo/truth.csv" | while IFS=, read -r file bpm first down lead; do
    render "$out/tempo/${file%.wav}.mid" "$out/tempo/$file" "$lead"
done
tail -n +2 "$out/keys/keys.csv" | while IFS=, read -r file key; do
    render "$out/keys/${file%.wav}.mid" "$out/keys/$file" 0
done
echo "$out"
