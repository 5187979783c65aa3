#!/usr/bin/env bash
# Runs the output tests that need real heads on X servers of their own: two dummy screens side
# by side (1920 x 1080 and 1280 x 720, Xinerama), then one screen resized at run time.
# Needs root and Xorg with the dummy driver (scripts/deps.sh); skips (77) otherwise. A test
# that skips or does not run on its server fails the run.
set -euo pipefail
exe="$1"
if [ "$(id -u)" != 0 ] || ! command -v Xorg > /dev/null || ! command -v xrandr > /dev/null \
    || [ ! -e /usr/lib/xorg/modules/drivers/dummy_drv.so ]; then
    echo "skipped: needs root, Xorg with the dummy driver and xrandr"
    exit 77
fi

dir="$(mktemp -d)"
pid=""
stop() {
    if [ -n "$pid" ]; then kill "$pid" 2> /dev/null || true; wait "$pid" 2> /dev/null || true; fi
    pid=""
}
trap 'stop; rm -rf "$dir"' EXIT

monitor='Section "Monitor"
    Identifier "m0"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
    Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
    Modeline "1280x720" 74.25 1280 1390 1430 1650 720 725 730 750 +hsync +vsync
EndSection
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "DontVTSwitch" "true"
EndSection'

screen() { # identifier, device, modes, virtual size
    printf 'Section "Device"\n Identifier "%s"\n Driver "dummy"\n VideoRam 64000\nEndSection\n' "$2"
    printf 'Section "Screen"\n Identifier "%s"\n Device "%s"\n Monitor "m0"\n DefaultDepth 24\n' "$1" "$2"
    printf ' SubSection "Display"\n  Depth 24\n  Modes %s\n  Virtual %s\n EndSubSection\nEndSection\n' "$3" "$4"
}

start() { # config file; sets DISPLAY
    : > "$dir/display"
    Xorg -noreset -nolisten tcp -logfile "$dir/xorg.log" -config "$1" -displayfd 3 3> "$dir/display" > /dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 300); do
        [ -s "$dir/display" ] && break
        sleep 0.1
    done
    # A machine without consoles for Xorg (some containers) cannot run these tests at all.
    [ -s "$dir/display" ] || { echo "skipped: Xorg did not start"; tail -n 20 "$dir/xorg.log"; exit 77; }
    export DISPLAY=":$(head -n1 "$dir/display")"
}

has() { # gtest filter: whether the executable holds such tests
    "$exe" --gtest_list_tests --gtest_filter="$1" | grep -q '^  '
}

run() { # mode, gtest filter: the tests must run and pass, none may skip
    local log="$dir/tests.log"
    KAVRO_TWO_HEADS="$1" "$exe" --gtest_filter="$2" 2>&1 | tee "$log"
    [ "${PIPESTATUS[0]}" = 0 ] || exit 1
    if grep -q '^\[  SKIPPED \]' "$log" || ! grep -q '^\[  PASSED  \] [1-9]' "$log"; then
        echo "failed: $2 skipped or ran no test on its server"
        exit 1
    fi
}

ran=0
if has 'GlHeads.TwoHeads*'; then
    {
        echo "$monitor"
        screen s0 d0 '"1920x1080"' "1920 1080"
        screen s1 d1 '"1280x720"' "1280 720"
        printf 'Section "ServerLayout"\n Identifier "two"\n Screen 0 "s0" 0 0\n Screen 1 "s1" RightOf "s0"\n'
        printf ' Option "Xinerama" "on"\nEndSection\n'
    } > "$dir/two.conf"
    start "$dir/two.conf"
    run two 'GlHeads.TwoHeads*'
    stop
    ran=1
fi

if has 'GlHeads.Resized*'; then
    {
        echo "$monitor"
        screen s0 d0 '"1920x1080" "1280x720"' "1920 1080"
        printf 'Section "ServerLayout"\n Identifier "one"\n Screen 0 "s0" 0 0\nEndSection\n'
    } > "$dir/one.conf"
    start "$dir/one.conf"
    xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1920, 1080"
    run resize 'GlHeads.Resized*'
    stop
    ran=1
fi
[ "$ran" = 1 ] || { echo "failed: no head test in $exe"; exit 1; }
