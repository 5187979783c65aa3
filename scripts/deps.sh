#!/usr/bin/env bash
# Installs every Debian package Kavro Pro needs to build, run and test, when missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git
    juce-modules-source juce-tools
    libasound2-dev libfreetype-dev libfontconfig-dev libcurl4-openssl-dev libgl-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libmpg123-dev libturbojpeg0-dev
    libharfbuzz-dev libfribidi-dev libicu-dev libsqlite3-dev sqlite3 libtag1-dev libgif-dev libsodium-dev librubberband-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth fonts-dejavu-core
    # the typefaces of the Chinese, Japanese, Korean and Hindi interface, and of Arabic and Hebrew
    # tags; fonts-noto-core also brings Noto Sans Symbols2, which draws the emoji and symbols of
    # file names
    fonts-noto-cjk fonts-noto-core fonts-freefont-ttf
    # X servers with real heads for the output tests: dummy screens, xrandr and xprop
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-utils
    python3 openssl
    sox flac vorbis-tools lame glslang-tools
    # aseqdump and aconnect, to watch what a MIDI controller sends
    alsa-utils
)
if [ "${KAVRO_TEST_TOOLS:-0}" = 1 ]; then
    # Outside tools the tests use to check what the program writes.
    packages+=(id3v2 libimage-exiftool-perl imagemagick eyed3 espeak-ng atomicparsley
        xdotool desktop-file-utils gifsicle giflib-tools libtk8.6
        # a window manager, to see the program's windows framed, stacked and focused as on a desktop
        openbox
        # python3-pil, to read back recorded PNG frames pixel by pixel
        python3-pil
        # OSC senders (oscsend, python's liblo) and ss, to drive and inspect the visuals' OSC control
        liblo-tools python3-liblo iproute2
        # trash-list, to see that trashed tracks can be restored
        trash-cli
        # the desktop's file dialog program, which the program shows where it is installed
        zenity
        # real recordings for the automatic DJ's folder benchmark (KAVRO_MIX_FOLDER)
        hyperrogue-music drascula-music asc-music
        # callgrind, to count the instructions of the library benchmark's searches
        valgrind
        # numpy, to measure from a recorded set the speed each track played at
        python3-numpy
        # a busy machine for the window and quit benchmarks, and for repeating tests under load
        stress-ng
        # mkfs.ext4, for the drives the tests mount, unmount and pull from under a read
        e2fsprogs
        # the sources of the Turkish and Azerbaijani locales, which the tests make with localedef
        locales)
fi

if [ "${KAVRO_ANALYSIS_TOOLS:-0}" = 1 ]; then
    # The analysis corpus (MIDI rendered with fluidsynth) and the reference tempo trackers
    # the analysis benchmarks compare with.
    packages+=(sox fluidsynth fluid-soundfont-gm aubio-tools bpm-tools)
fi

if [ "${KAVRO_FUZZ_TOOLS:-0}" = 1 ]; then
    # clang with libFuzzer and its sanitizer runtimes, for scripts/fuzz.sh.
    packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
