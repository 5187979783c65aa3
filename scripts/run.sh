#!/usr/bin/env bash
# Installs what is missing, builds Kavro Pro and starts it (under Xvfb when there is no display).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"
app="${KAVRO_BUILD_DIR:-$root/build}/app/KavroPro"
if [ ! -x "$app" ]; then
    echo "Kavro Pro: the build did not produce $app" >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a "$app" "$@"
fi
exec "$app" "$@"
