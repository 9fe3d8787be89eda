#!/usr/bin/env bash
# Installs the Debian packages that building and testing qelth needs, and only
# those that are missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    libsdl2-dev libx11-dev libopenmpt-dev libpng-dev libpulse-dev
    # bench/av_sync.sh: its capture (X damage, shared-memory images), its
    # sound server and key presses.
    libxdamage-dev libxext-dev pulseaudio pulseaudio-utils xdotool
    # and the same on PipeWire's PulseAudio server (--server pipewire).
    pipewire pipewire-pulse wireplumber
    libgtest-dev libgmock-dev libbenchmark-dev
    ffmpeg openmpt123 sox xvfb
    # The web page (make web) and its test in a headless browser; dpkg-dev
    # unpacks libopenmpt's source package.
    emscripten nodejs chromium dpkg-dev
    # The installed program's checks (the desktop entry, the metainfo, the
    # manual page), make deb and make deb-check; fonts for the message box
    # under Xvfb.
    desktop-file-utils appstream groff-base man-db file lintian fakeroot xfonts-base
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "qelth: installing missing Debian packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "qelth: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
