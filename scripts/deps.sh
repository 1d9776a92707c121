#!/usr/bin/env bash
# Installs the Debian packages Trellmoor needs to build, test and run; does nothing when all are present.
set -euo pipefail

PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-multimedia-dev libgl-dev
    nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
    libtesseract-dev tesseract-ocr-eng libhunspell-dev hunspell-en-us
    ffmpeg libavformat-dev libavcodec-dev libswscale-dev libavutil-dev fonts-dejavu-core
    fonts-droid-fallback
    poppler-utils libxml2-utils desktop-file-utils
    xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
