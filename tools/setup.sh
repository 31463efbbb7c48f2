#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Bindlestow needs.
# Idempotent: does nothing when all of them are present.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev libxcb-xinput-dev
  libzip-dev zlib1g-dev libdeflate-dev libisal-dev liblzma-dev libzstd-dev libbz2-dev libsdl2-dev
  libgtest-dev libgmock-dev
  # run
  fonts-dejavu-core fonts-liberation libqt6svg6 qt6-qpa-plugins
  # tests: peers, display, sound, images
  zip unzip 7zip zstd python3 xvfb xauth xdotool x11-utils openbox imagemagick
  pulseaudio pulseaudio-utils sox
  # tests: the accessibility bus as a screen reader sees it, and the desktop's media type cache
  python3-pyatspi at-spi2-core dbus desktop-file-utils
  # packaging: the Debian package, its checks, manual pages, icons, AppStream, completion
  dpkg-dev file lintian scdoc help2man man-db librsvg2-bin qt6-svg-dev appstream bash-completion
  # benchmarks: peers
  libarchive-tools pigz time hyperfine
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
