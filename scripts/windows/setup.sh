#!/usr/bin/env bash
# Installs what the Windows build needs on Debian 12: MinGW-w64, Wine, NSIS,
# Xvfb, and Debian's source packages enabled for the libraries' sources.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
pkgs=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev binutils-mingw-w64-x86-64 wine wine64 nsis xvfb xauth xdotool
      zip unzip ninja-build cmake perl make patch dpkg-dev gpg gpgv osslsigncode imagemagick locales postgresql postgresql-client openssl
      python3 python3-openpyxl qt6-base-dev qt6-base-dev-tools)
# Waits for another apt's lock instead of failing at once (scripts/setup.sh).
apt=(apt-get -o DPkg::Lock::Timeout=900)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sources=/etc/apt/sources.list.d/debian.sources
need_src=0
if [ -f "$sources" ] && grep -q '^Types: deb$' "$sources"; then need_src=1; fi
if [ ${#missing[@]} -gt 0 ] || [ $need_src = 1 ]; then
  [ $need_src = 1 ] && $SUDO sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
  [ ${#missing[@]} -gt 0 ] && echo "Installing: ${missing[*]}"
  $SUDO "${apt[@]}" update -q
  [ ${#missing[@]} -gt 0 ] && DEBIAN_FRONTEND=noninteractive $SUDO "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi
exit 0
