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
  libdeflate-dev
  libxlsxwriter-dev
  fonts-liberation fonts-dejavu-core
  xdg-utils qt6-translations-l10n
  libreoffice-calc libreoffice-writer
  xvfb xdotool imagemagick openbox
  qpdf poppler-utils libreoffice-draw
  tango-icon-theme librsvg2-bin
  cups cups-client cups-bsd printer-driver-cups-pdf
  glusterfs-server glusterfs-client
)
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installo i pacchetti mancanti: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A PDF printer of CUPS, so that printing can be tried for real: the
# scheduler is started when nothing runs it (no service manager in a
# container), and the queue "PDF" of cups-pdf is made when missing.
# Its files go to ~/PDF of the user who prints (/etc/cups/cups-pdf.conf).
cups_up() { LC_ALL=C lpstat -r 2>/dev/null | grep -q "is running"; }
if ! cups_up; then
  if command -v systemctl >/dev/null 2>&1 && systemctl is-system-running >/dev/null 2>&1; then
    $SUDO systemctl start cups || true
  else
    $SUDO cupsd || true
  fi
  for _ in $(seq 1 50); do cups_up && break; sleep 0.1; done
fi
if ! lpstat -p PDF >/dev/null 2>&1; then
  ppd=$(ls /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd /usr/share/ppd/cups-pdf/*.ppd 2>/dev/null | head -n1 || true)
  if [ -n "$ppd" ]; then
    $SUDO lpadmin -p PDF -E -v cups-pdf:/ -P "$ppd" -D "Stampante PDF"
  else
    $SUDO lpadmin -p PDF -E -v cups-pdf:/ -m everywhere -D "Stampante PDF" || true
  fi
fi
if ! lpstat -d 2>/dev/null | grep -q ':'; then
  $SUDO lpadmin -d PDF || true
fi
