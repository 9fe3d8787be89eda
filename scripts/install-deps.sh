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
    # bench/seek_window.sh: its key presses (XTest).
    libxtst-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    ffmpeg openmpt123 sox xvfb
    # The web page (make web) and its test in a headless browser; dpkg-dev
    # unpacks libopenmpt's source package.
    emscripten nodejs chromium dpkg-dev
    # The page's tests in Firefox and WebKit, which play sound only into a
    # sound server (the tests start a PulseAudio of their own).
    firefox-esr webkit2gtk-driver pulseaudio
    # The installed program's checks (the desktop entry, the metainfo, the
    # manual page), make deb and make deb-check; fonts for the message box
    # under Xvfb.
    desktop-file-utils appstream groff-base man-db file lintian xfonts-base
)
# npm installs the Firefox driver below; some Node builds bring their own.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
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
fi

# The page tests' npm packages (puppeteer-core for Firefox), exactly as
# tests/web/package-lock.json pins them, from the npm registry; again only
# when the lock changed since the last install. No browser is downloaded.
web_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
if ! cmp -s "$web_tests/package-lock.json" "$web_tests/node_modules/.qelth-installed-lock"; then
    echo "qelth: installing the page tests' npm packages (tests/web/package-lock.json)"
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$web_tests" --no-audit --no-fund --ignore-scripts --loglevel=error
    cp "$web_tests/package-lock.json" "$web_tests/node_modules/.qelth-installed-lock"
fi
