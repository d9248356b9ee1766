#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev libgl-dev libx11-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsqlite3-dev
  libfreeimage-dev
  libsodium-dev
  libxlsxwriter-dev
  fonts-liberation fonts-dejavu-core
  xdg-utils
  libreoffice-calc-nogui libreoffice-writer-nogui
  xvfb xdotool imagemagick
  qpdf poppler-utils libreoffice-draw-nogui
  tango-icon-theme librsvg2-bin
)
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installo i pacchetti mancanti: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
