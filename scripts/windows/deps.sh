#!/usr/bin/env bash
# Builds the Windows libraries the program needs (Qt base, OpenSSL, libpq,
# libxlsxwriter) from Debian's own source packages, with Debian's MinGW-w64,
# into a cache folder outside the source tree. Each library lands in a folder
# named after its source version and a hash of its build options; a later run
# finds it there and builds nothing.
#
#   scripts/windows/deps.sh           build what is missing, write $cache/win-deps.env
#   scripts/windows/deps.sh --check   exit 0 when every library is already built
#
# WPELVARO_WIN_CACHE names the cache folder (default ~/.cache/wpelvaro-win).
set -euo pipefail
# The whole script is one function, read in full before it runs: editing the
# file during an hour-long build cannot change what the running build does.
main() {
here=$(cd "$(dirname "$0")" && pwd)
cache=${WPELVARO_WIN_CACHE:-$HOME/.cache/wpelvaro-win}
toolchain=$here/toolchain-mingw64.cmake
jobs=${JOBS:-$(nproc)}
host=x86_64-w64-mingw32
check=0
[ "${1:-}" = "--check" ] && { check=1; shift; }
# Naming libraries builds only those (two can build side by side this way).
only=" ${*:-qtbase openssl libpq libxlsxwriter} "

say() { printf '[windows deps %s] %s\n' "$(date +%H:%M:%S)" "$*"; }

# Build options, one string per library: a change here builds that library anew.
qt_opts=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=OFF -DFEATURE_icu=OFF
  -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF -DFEATURE_network=ON -DFEATURE_testlib=ON)
ssl_opts=(mingw64 shared no-tests no-engine no-module)
pq_opts=(--host=$host --with-ssl=openssl --without-readline --without-zlib --without-icu
  --without-gssapi --without-ldap)
xlsx_opts=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
  -DUSE_STANDARD_TMPFILE=OFF)
# libxlsxwriter reads file names as UTF-8 and opens them by their wide names
# when built with MSVC, but by narrow (code page) names when built with MinGW:
# a folder named with "ș" or "ț", which no Romanian code page holds, could not
# take a workbook. The MinGW build is made to take the MSVC route.
xlsx_patch=('s|^#ifdef __MINGW32__$|#if 0 /* MinGW opens files by wide name too */|' src/packager.c src/utility.c
  's|^    if(MSVC)$|    if(WIN32)|' CMakeLists.txt)

opthash() { printf '%s\n' "$@" | cat - "$toolchain" | sha256sum | cut -c1-10; }
key_qt=$(opthash "${qt_opts[@]}")
key_ssl=$(opthash "${ssl_opts[@]}")
key_pq=$(opthash "${pq_opts[@]}" "$key_ssl")
key_xlsx=$(opthash "${xlsx_opts[@]}" "${xlsx_patch[@]}")

# A finished library folder: NAME-VERSION-KEY with a .complete stamp.
found() { local d; for d in "$cache"/"$1"-*-"$2"; do [ -f "$d/.complete" ] && { echo "$d"; return 0; }; done; return 1; }

if [ $check = 1 ]; then
  found qtbase "$key_qt" >/dev/null && found openssl "$key_ssl" >/dev/null &&
    found libpq "$key_pq" >/dev/null && found libxlsxwriter "$key_xlsx" >/dev/null
  return $?
fi

for t in $host-g++-posix $host-gcc-posix cmake ninja make perl; do
  command -v "$t" >/dev/null || { echo "missing tool: $t (scripts/windows/setup.sh installs it)" >&2; exit 1; }
done
mkdir -p "$cache/src" "$cache/build"

# Unpacks Debian's source package NAME into $cache/src and prints its folder.
# apt may list a newer version than the mirror still holds: older ones are tried next.
source_of() {
  local pkg=$1 d v
  d=$(ls -d "$cache/src/$pkg"-[0-9]*/ 2>/dev/null | head -1 || true)
  if [ -z "$d" ]; then
    ( cd "$cache/src"
      apt-get source --download-only "$pkg" >/dev/null 2>&1 || {
        for v in $(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -rV); do
          apt-get source --download-only "$pkg=$v" >/dev/null 2>&1 && break
        done; }
      dsc=$(ls -t "${pkg}"_*.dsc | head -1)
      dpkg-source --skip-debianization -x "$dsc" >/dev/null )
    d=$(ls -d "$cache/src/$pkg"-[0-9]*/ | head -1)
  fi
  echo "${d%/}"
}
version_of() { basename "$1" | sed "s/^$2-//"; }

build_openssl() {
  local src; src=$(source_of openssl)
  local out="$cache/openssl-$(version_of "$src" openssl)-$key_ssl" b="$cache/build/openssl"
  say "OpenSSL $(version_of "$src" openssl) -> $out"
  rm -rf "$b" "$out"; cp -a "$src" "$b"
  ( cd "$b" && ./Configure "${ssl_opts[@]}" --cross-compile-prefix=$host- --prefix="$out" --libdir=lib >/dev/null &&
    make -j"$jobs" build_libs >/dev/null && make install_dev install_runtime_libs >/dev/null )
  touch "$out/.complete"; rm -rf "$b"
}

build_libpq() {
  local ssl=$1 src; src=$(source_of postgresql-15)
  local out="$cache/libpq-$(version_of "$src" postgresql-15)-$key_pq" b="$cache/build/postgresql"
  say "libpq $(version_of "$src" postgresql-15) -> $out"
  rm -rf "$b" "$out"; cp -a "$src" "$b"
  ( cd "$b" && ./configure "${pq_opts[@]}" --prefix="$out" CPPFLAGS="-I$ssl/include" LDFLAGS="-L$ssl/lib" >/dev/null &&
    make -C src/include install >/dev/null &&
    make -j"$jobs" -C src/interfaces/libpq >/dev/null && make -C src/interfaces/libpq install >/dev/null )
  touch "$out/.complete"; rm -rf "$b"
}

build_xlsxwriter() {
  local src; src=$(source_of libxlsxwriter)
  local out="$cache/libxlsxwriter-$(version_of "$src" libxlsxwriter)-$key_xlsx" b="$cache/build/libxlsxwriter"
  say "libxlsxwriter $(version_of "$src" libxlsxwriter) -> $out"
  rm -rf "$b" "$out" "$b-src"; cp -a "$src" "$b-src"; src=$b-src
  sed -i "${xlsx_patch[0]}" "$src/${xlsx_patch[1]}" "$src/${xlsx_patch[2]}"
  sed -i "${xlsx_patch[3]}" "$src/${xlsx_patch[4]}"
  grep -q 'if(WIN32)' "$src/CMakeLists.txt" && ! grep -q '__MINGW32__' "$src/src/packager.c" ||
    { echo "libxlsxwriter: the wide-name change did not apply" >&2; exit 1; }
  cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$out" \
    -DZLIB_INCLUDE_DIR=/usr/$host/include -DZLIB_LIBRARY=/usr/$host/lib/libz.a "${xlsx_opts[@]}" >/dev/null
  cmake --build "$b" -j"$jobs" >/dev/null && cmake --install "$b" >/dev/null
  touch "$out/.complete"; rm -rf "$b" "$src"
}

build_qtbase() {
  local src; src=$(source_of qt6-base)
  local out="$cache/qtbase-$(version_of "$src" qt6-base)-$key_qt" b="$cache/build/qtbase"
  say "Qt base $(version_of "$src" qt6-base) -> $out (the long one: about 1,100 steps)"
  rm -rf "$out"; mkdir -p "$b"
  cmake -S "$src" -B "$b" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$out" "${qt_opts[@]}" >"$b/configure.log" 2>&1 ||
    { tail -30 "$b/configure.log"; exit 1; }
  # Ninja's progress, one plain line every 50 steps.
  cmake --build "$b" -j"$jobs" 2>&1 | awk '/^\[[0-9]+\/[0-9]+\]/ { gsub(/[\[\]]/,"",$1); split($1,a,"/"); if (a[1] % 50 == 0 || a[1] == a[2]) { print "  qtbase step " a[1] " of " a[2]; fflush() } next } / error: |FAILED:/ { print; fflush() }'
  [ "${PIPESTATUS[0]}" = 0 ] || exit 1
  cmake --install "$b" >/dev/null
  touch "$out/.complete"; rm -rf "$b"
}

# Qt first: it is by far the longest, and nothing else waits for it.
wanted() { [[ "$only" == *" $1 "* ]]; }
qt=$(found qtbase "$key_qt") || ! wanted qtbase || { build_qtbase; qt=$(found qtbase "$key_qt"); }
ssl=$(found openssl "$key_ssl") || ! wanted openssl || { build_openssl; ssl=$(found openssl "$key_ssl"); }
pq=$(found libpq "$key_pq") || ! wanted libpq || { build_libpq "$ssl"; pq=$(found libpq "$key_pq"); }
xlsx=$(found libxlsxwriter "$key_xlsx") || ! wanted libxlsxwriter || { build_xlsxwriter; xlsx=$(found libxlsxwriter "$key_xlsx"); }
[ -n "$qt" ] && [ -n "$ssl" ] && [ -n "$pq" ] && [ -n "$xlsx" ] || exit 0

cat > "$cache/win-deps.env" <<EOF
WP_WIN_QT=$qt
WP_WIN_SSL=$ssl
WP_WIN_PQ=$pq
WP_WIN_XLSX=$xlsx
EOF
say "ready: $cache/win-deps.env"
}
main "$@"
