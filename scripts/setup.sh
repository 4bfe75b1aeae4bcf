#!/usr/bin/env bash
# Installs what building, testing and the demo need on Debian 12.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
pkgs=(build-essential cmake ccache pkg-config qt6-base-dev libpq-dev libxlsxwriter-dev libzip-dev zlib1g-dev
      postgresql postgresql-client pgbouncer openssl python3 python3-openpyxl libgl-dev xvfb locales
      python3-pyatspi at-spi2-core dbus)
# Another apt (the system's daily upgrade, a second setup) may hold dpkg's
# lock for a while: wait for it, as long as an upgrade may take, instead of
# failing at once.
apt=(apt-get -o DPkg::Lock::Timeout=900)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO "${apt[@]}" update -q
  DEBIAN_FRONTEND=noninteractive $SUDO "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi
