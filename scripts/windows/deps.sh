#!/usr/bin/env bash
# Builds the Windows libraries the program needs (Qt base, OpenSSL, libpq,
# libxlsxwriter, libzip) from Debian's own source packages, with Debian's patch series
# applied, with Debian's MinGW-w64, into a cache folder outside the source
# tree. A Debian security release whose packaging (.dsc, debian.tar) cannot
# be fetched but whose upstream tarball and signature can is built from that
# tarball, once its signature verifies with the upstream signing key the
# pinned Debian packaging carries (debian/upstream/signing-key.asc), with that
# packaging's patch series applied; a tarball whose signature does not verify
# is never built. The source versions built are pinned in pins.txt (version and SHA-256
# of every file of each source package); each library lands in a folder named
# after its version and a hash of its pin, its skipped patches and its build
# options, so a moved pin builds that library anew and a later run with the
# same pin finds it there and builds nothing.
#
#   scripts/windows/deps.sh                   build what is missing, write $cache/win-deps.env
#   scripts/windows/deps.sh --check           exit 0 when every library is already built
#   scripts/windows/deps.sh --sources [LIB..] only download, check and unpack the pinned sources, patched
#   scripts/windows/deps.sh --pin PKG=VERSION download that source version and write its pin
#
# WPELVARO_WIN_CACHE names the cache folder (default ~/.cache/wpelvaro-win).
set -euo pipefail
# The whole script is one function, read in full before it runs: editing the
# file during an hour-long build cannot change what the running build does.
main() {
here=$(cd "$(dirname "$0")" && pwd)
cache=${WPELVARO_WIN_CACHE:-$HOME/.cache/wpelvaro-win}
toolchain=$here/toolchain-mingw64.cmake
pins=${WPELVARO_WIN_PINS:-$here/pins.txt}
jobs=${JOBS:-$(nproc)}
host=x86_64-w64-mingw32
check=0 sources_only=0
case "${1:-}" in
--check) check=1; shift ;;
--sources) sources_only=1; shift ;;
--pin) shift; [ $# -ge 1 ] || { echo "usage: $0 --pin PACKAGE=VERSION..." >&2; exit 2; }
  for a in "$@"; do pin "$a"; done; return 0 ;;
esac
# Naming libraries builds only those (two can build side by side this way).
only=" ${*:-qtbase openssl libpq libxlsxwriter libzip} "

say() { printf '[windows deps %s] %s\n' "$(date +%H:%M:%S)" "$*"; }
library_of() { case "$1" in qt6-base) echo qtbase ;; postgresql-15) echo libpq ;; *) echo "$1" ;; esac; }

# Folders the libraries are told to read their own configuration from at run
# time. Left to themselves they would take their install prefix, a folder of
# this machine's cache: on Windows "/root/.cache/..." reads as
# "C:\root\.cache\...", which any local user may create and fill with an
# openssl.cnf or a pg_service.conf. Under Program Files only administrators
# can write; nothing is installed there, so the libraries find no file and
# keep their built-in defaults.
win_conf="C:/Program Files/Common Files/wPelvaro"
ssl_dirs=(OPENSSLDIR="$win_conf/ssl" ENGINESDIR="$win_conf/ssl/engines-3" MODULESDIR="$win_conf/ssl/ossl-modules")
pq_prefix="$win_conf/postgresql"

# Source files' names as the compiler writes them into the code (__FILE__,
# which libxlsxwriter's error messages print) are made relative to the
# library's own folder: the cache's path would otherwise travel inside the
# program, and the package would refuse it. OpenSSL is left out: it records
# its compiler flags in libcrypto, so the map itself would carry the path;
# its sources do not use __FILE__ in a release build.
relative_names() { printf -- '-ffile-prefix-map=%s/=' "$1"; }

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
# libzip reads the workbooks the operator brings: deflate through Debian's
# MinGW zlib (zlib1.dll, shipped anyway), none of the other compressions or
# the encryption backends (a workbook is never encrypted at the zip level).
# A DLL, so that the program links it as it links Debian's libzip on Linux.
zip_opts=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF
  -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF
  -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF)
# libxlsxwriter reads file names as UTF-8 and opens them by their wide names
# when built with MSVC, but by narrow (code page) names when built with MinGW:
# a folder named with "ș" or "ț", which no Romanian code page holds, could not
# take a workbook. The MinGW build is made to take the MSVC route.
xlsx_patch=('s|^#ifdef __MINGW32__$|#if 0 /* MinGW opens files by wide name too */|' src/packager.c src/utility.c
  's|^    if(MSVC)$|    if(WIN32)|' CMakeLists.txt)

# Debian patches left out of the Windows build: package, patch, why. Every
# other patch of each package's series is applied, and a patch that fails to
# apply stops the build. The list goes into the build log, the library's
# folder and the package's components text.
skip_patches=(
  "postgresql-15|50-per-version-dirs.patch|moves the library and header folders to Debian's /usr/lib/postgresql/15 layout, a path of a Debian system that libpq.dll would carry and the build's own header path would miss"
)

opthash() { printf '%s\n' "$@" | cat - "$toolchain" | sha256sum | cut -c1-10; }
# What a library is built from: its pin lines and its skipped patches.
pinof() { awk -v p="$1" '$1 == p' "$pins"; printf '%s\n' "${skip_patches[@]}" | awk -F'|' -v p="$1" '$1 == p'; }
pinned_version() { awk -v p="$1" '$1 == p { print $2; exit }' "$pins"; }
pinned_file() { awk -v p="$1" -v re="$2" '$1 == p && $3 ~ re { print $3; exit }' "$pins"; }
# A pin of Debian's whole source package (its .dsc), or of an upstream
# tarball with another version's Debian packaging.
debian_pin() {
  local v; v=$(pinned_version "$1")
  awk -v p="$1" -v f="${1}_${v#*:}.dsc" '$1 == p && $3 == f { found = 1 } END { exit !found }' "$pins"
}
patches_from() { pinned_file "$1" '.debian.tar.[gx]z$' | sed "s/^${1}_//; s/\.debian\.tar\..*//"; }
[ -f "$pins" ] || { echo "no pin file: $pins" >&2; exit 1; }
for p in qt6-base openssl postgresql-15 libxlsxwriter libzip; do
  [ -n "$(pinned_version $p)" ] || { echo "$pins pins no version of $p; scripts/windows/deps.sh --pin $p=VERSION writes one" >&2; exit 1; }
done
key_qt=$(opthash "${qt_opts[@]}" relative-names "$(pinof qt6-base)")
key_ssl=$(opthash "${ssl_opts[@]}" "${ssl_dirs[@]}" "$(pinof openssl)")
key_pq=$(opthash "${pq_opts[@]}" "$pq_prefix" relative-names "$key_ssl" "$(pinof postgresql-15)")
key_xlsx=$(opthash "${xlsx_opts[@]}" "${xlsx_patch[@]}" relative-names "$(pinof libxlsxwriter)")
key_zip=$(opthash "${zip_opts[@]}" relative-names "$(pinof libzip)")

# A finished library folder: NAME-VERSION-KEY with a .complete stamp.
found() { local d; for d in "$cache"/"$1"-*-"$2"; do [ -f "$d/.complete" ] && { echo "$d"; return 0; }; done; return 1; }

if [ $check = 1 ]; then
  found qtbase "$key_qt" >/dev/null && found openssl "$key_ssl" >/dev/null &&
    found libpq "$key_pq" >/dev/null && found libxlsxwriter "$key_xlsx" >/dev/null && found libzip "$key_zip" >/dev/null
  return $?
fi

for t in $host-g++-posix $host-gcc-posix cmake ninja make perl patch dpkg-source apt-get; do
  command -v "$t" >/dev/null || { echo "missing tool: $t (scripts/windows/setup.sh installs it)" >&2; exit 1; }
done
mkdir -p "$cache/src" "$cache/build"

# Unpacks the pinned version of Debian's source package NAME into
# $cache/src, applies its patch series but the skipped patches, and prints
# its folder. Another version than the pinned one is never taken.
source_of() {
  local pkg=$1 v d dl
  v=$(pinned_version "$pkg")
  d=$cache/src/${pkg}_$v
  if [ ! -f "$d/.unpacked" ]; then
    dl=$cache/src/download
    mkdir -p "$dl"
    fetch_pinned "$pkg" "$v" "$dl" >&2
    rm -rf "$d" "$d.tmp"
    if ! debian_pin "$pkg"; then
      upstream_source "$pkg" "$dl" "$d.tmp" >&2
      mv "$d.tmp" "$d"; touch "$d/.unpacked"
      echo "$d"; return 0
    fi
    # dpkg-source checks every file against the .dsc, whose hash is pinned.
    ( cd "$dl" && dpkg-source --skip-patches -x "${pkg}_${v#*:}.dsc" "$d.tmp" >"$d.unpack.log" 2>&1 ) ||
      { cat "$d.unpack.log" >&2; echo "$pkg $v: dpkg-source could not unpack it" >&2; exit 1; }
    apply_series "$pkg" "$d.tmp" >&2
    mv "$d.tmp" "$d"; touch "$d/.unpacked"
  fi
  echo "$d"
}

offered_versions() { apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -uV; }

# The upstream tarball of PKG's pin, verified with the signing key of the
# Debian packaging pinned beside it, unpacked into OUT with that packaging's
# debian/ folder and patch series. Nothing is unpacked when the signature
# does not verify.
upstream_source() {
  local pkg=$1 dl=$2 out=$3 orig debtar pv fpr
  orig=$dl/$(pinned_file "$pkg" '.orig.tar.[gx]z$|.orig.tar.bz2$')
  debtar=$dl/$(pinned_file "$pkg" '.debian.tar.[gx]z$')
  pv=$(patches_from "$pkg")
  fpr=$(verify_upstream "$pkg" "$orig" "$orig.asc" "$debtar" "$pv") || exit 1
  say "$pkg $(pinned_version "$pkg"): $(basename "$orig") is signed by $fpr, a key Debian's $pkg $pv packaging carries"
  mkdir -p "$out"
  tar -xf "$orig" -C "$out" --strip-components=1 && tar -xf "$debtar" -C "$out" ||
    { echo "$pkg: could not unpack $(basename "$orig") with $(basename "$debtar")" >&2; exit 1; }
  printf 'signature: %s verified: signed by %s, a key in debian/upstream/signing-key.asc of Debian %s %s\n' \
    "$(basename "$orig.asc")" "$fpr" "$pkg" "$pv" >"$out/.wpelvaro-signature"
  apply_series "$pkg" "$out" upstream
}

note_upstream() {
  local pkg=$1
  debian_pin "$pkg" && return 0
  say "NOTE: $pkg $(pinned_version "$pkg") is built from its upstream tarball with the patch series of Debian's $pkg $(patches_from "$pkg"):"
  say "      its own Debian packaging could not be fetched when it was pinned; once it can:"
  say "      scripts/windows/deps.sh --pin $pkg=$(pinned_version "$pkg"), then commit scripts/windows/pins.txt"
}

# Says so when apt (its local lists) offers a newer version of PKG than the
# pinned one, on every run, a built cache or not: a security release is
# then built only once someone moves the pin.
note_newer() {
  local pkg=$1 v newest
  v=$(pinned_version "$pkg")
  newest=$(offered_versions "$pkg" | tail -1)
  if [ -n "$newest" ] && [ "$newest" != "$v" ] && dpkg --compare-versions "$newest" gt "$v"; then
    local refused
    refused=$(awk -v p="$pkg" -v v="$newest" '$1 == "refused" && $2 == p && $3 == v { $1 = $2 = $3 = ""; sub(/^ +/, ""); print }' "$pins")
    say "NOTE: apt offers $pkg $newest, newer than the pinned $v (a security release?);"
    if [ -n "$refused" ]; then
      say "      it is not built: $refused"
    else
      say "      to build it: scripts/windows/deps.sh --pin $pkg=$newest, then commit scripts/windows/pins.txt"
    fi
  fi
  note_upstream "$pkg"
}

# The pinned files of PKG VERSION in DIR, downloaded when missing or not the
# pinned ones. apt's own error is shown when it cannot give that version.
fetch_pinned() {
  local pkg=$1 v=$2 dl=$3 sums offered newest
  sums=$(awk -v p="$pkg" -v v="$v" '$1 == p && $2 == v { print $4 "  " $3 }' "$pins")
  offered=$(offered_versions "$pkg")
  newest=$(printf '%s\n' "$offered" | tail -1)
  if ! (cd "$dl" && printf '%s\n' "$sums" | sha256sum --quiet -c - >/dev/null 2>&1); then
    if ! printf '%s\n' "$offered" | grep -qxF "$v"; then
      echo "apt on this machine does not offer $pkg $v, the version pinned in $pins (it offers: $(echo $offered))." >&2
      echo "Either enable the Debian source that has it, or move the pin: scripts/windows/deps.sh --pin $pkg=${newest:-VERSION}" >&2
      exit 1
    fi
    say "downloading $pkg $v"
    local log; log=$(mktemp)
    if ! debian_pin "$pkg"; then
      # Only the upstream tarball and its signature can be had of this
      # version (apt fails on the rest); the patches come with the
      # packaging pinned beside it.
      ( cd "$dl" && apt-get source --download-only "$pkg=$v"; apt-get source --download-only "$pkg=$(patches_from "$pkg")" ) >"$log" 2>&1 || true
      (cd "$dl" && printf '%s\n' "$sums" | sha256sum --quiet -c -) ||
        { grep -v '^W: Download is performed unsandboxed' "$log" >&2; rm -f "$log"
          echo "$pkg $v: the pinned files (above) could not be fetched, or are not the pinned ones; nothing else is built in their place" >&2; exit 1; }
      rm -f "$log"; return 0
    fi
    ( cd "$dl" && apt-get source --download-only "$pkg=$v" ) >"$log" 2>&1 ||
      { grep -v '^W: Download is performed unsandboxed' "$log" >&2; rm -f "$log"
        echo "apt-get source --download-only $pkg=$v failed (above); the pin stays $v: nothing older or newer is built in its place." >&2
        echo "When the mirror no longer has it, move the pin: scripts/windows/deps.sh --pin $pkg=VERSION" >&2; exit 1; }
    rm -f "$log"
    (cd "$dl" && printf '%s\n' "$sums" | sha256sum --quiet -c -) ||
      { echo "$pkg $v: the downloaded files are not the ones pinned in $pins (SHA-256 above)" >&2; exit 1; }
  fi
}

# Applies debian/patches/series in order, but the patches skipped above.
# With "upstream" (a newer upstream release under an older release's
# patches), a patch the release already holds (it applies in reverse) is
# named skipped; any other that does not apply stops the build.
apply_series() {
  local pkg=$1 src=$2 mode=${3:-debian} p why
  : >"$src/.wpelvaro-patches"
  [ -f "$src/debian/patches/series" ] || { say "$pkg: Debian carries no patches"; return 0; }
  while read -r p _; do
    [ -n "$p" ] && [ "${p#\#}" = "$p" ] || continue
    why=$(printf '%s\n' "${skip_patches[@]}" | awk -F'|' -v k="$pkg" -v p="$p" '$1 == k && $2 == p { print $3 }')
    if [ -n "$why" ]; then
      say "$pkg: Debian patch $p skipped for the Windows build: $why"
      printf 'skipped %s: %s\n' "$p" "$why" >>"$src/.wpelvaro-patches"
      continue
    fi
    if [ "$mode" = upstream ] && patch -d "$src" -p1 -s -f -R --dry-run -i "debian/patches/$p" >/dev/null 2>&1; then
      say "$pkg: Debian patch $p skipped: the upstream release already holds it"
      printf 'skipped %s: the upstream release already holds it\n' "$p" >>"$src/.wpelvaro-patches"
      continue
    fi
    patch -d "$src" -p1 -s -N --no-backup-if-mismatch -i "debian/patches/$p" ||
      { echo "$pkg: Debian patch $p does not apply" >&2; exit 1; }
    printf 'applied %s\n' "$p" >>"$src/.wpelvaro-patches"
  done <"$src/debian/patches/series"
  say "$pkg: $(grep -c '^applied' "$src/.wpelvaro-patches") Debian patches applied, $(grep -c '^skipped' "$src/.wpelvaro-patches" || true) skipped"
}

# What a library's folder says of itself: its source package, version and
# files, the patches applied and skipped, and the notices the package ships.
describe() {
  local pkg=$1 src=$2 out=$3; shift 3
  mkdir -p "$out/wpelvaro"
  local v pv; v=$(pinned_version "$pkg")
  { if debian_pin "$pkg"; then
      echo "source: Debian source package $pkg $v"
      echo "from: apt-get source $pkg=$v, or https://snapshot.debian.org/package/$pkg/$v/"
    else
      pv=$(patches_from "$pkg")
      echo "source: upstream tarball of $pkg $(upstream_version "$v") with the patch series of Debian source package $pkg $pv"
      echo "version: $(upstream_version "$v")"
      echo "patches-from: $pv"
      echo "from: apt-get source --download-only $pkg=$v (its upstream tarball and signature; its Debian packaging could not be fetched), and apt-get source $pkg=$pv"
      cat "$src/.wpelvaro-signature"
    fi
    awk -v p="$pkg" '$1 == p { print "file: " $3 " sha256 " $4 }' "$pins"
    cat "$src/.wpelvaro-patches"
  } >"$out/wpelvaro/source.txt"
  cp "$src/debian/copyright" "$out/wpelvaro/copyright"
  local f; for f in "$@"; do cp "$src/$f" "$out/wpelvaro/$(basename "$f")"; done
}

version_of() { pinned_version "$1"; }

build_openssl() {
  local src; src=$(source_of openssl)
  local out="$cache/openssl-$(version_of openssl)-$key_ssl" b="$cache/build/openssl"
  say "OpenSSL $(version_of openssl) -> $out"
  rm -rf "$b" "$out"; cp -a "$src" "$b"
  # The run-time folders go on every make line: the install prefix stays the
  # cache (where the headers and libraries land), the DLLs get the folders
  # above compiled in.
  ( cd "$b" && ./Configure "${ssl_opts[@]}" --cross-compile-prefix=$host- --prefix="$out" --libdir=lib >"$b.log" 2>&1 &&
    make -j"$jobs" "${ssl_dirs[@]}" build_libs >>"$b.log" 2>&1 && make "${ssl_dirs[@]}" install_dev install_runtime_libs >>"$b.log" 2>&1 ) ||
    { tail -40 "$b.log"; echo "OpenSSL build failed (log: $b.log)" >&2; exit 1; }
  describe openssl "$src" "$out" LICENSE.txt
  touch "$out/.complete"; rm -rf "$b" "$b.log"
}

build_libpq() {
  local ssl=$1 src; src=$(source_of postgresql-15)
  local out="$cache/libpq-$(version_of postgresql-15)-$key_pq" b="$cache/build/postgresql"
  say "libpq $(version_of postgresql-15) -> $out"
  rm -rf "$b" "$out"; cp -a "$src" "$b"
  # The folders compiled into libpq (pg_service.conf is read from its
  # SYSCONFDIR) are written before anything is built, from the Windows prefix.
  ( cd "$b" && ./configure "${pq_opts[@]}" --prefix="$out" CFLAGS="-O2 $(relative_names "$b")" CPPFLAGS="-I$ssl/include" LDFLAGS="-L$ssl/lib" >"$b.log" 2>&1 &&
    make -C src/port pg_config_paths.h prefix="$pq_prefix" >>"$b.log" 2>&1 &&
    grep -q "SYSCONFDIR \"$pq_prefix/etc\"" src/port/pg_config_paths.h && ! grep -qF "$cache" src/port/pg_config_paths.h &&
    make -C src/include install >>"$b.log" 2>&1 &&
    make -j"$jobs" -C src/interfaces/libpq >>"$b.log" 2>&1 && make -C src/interfaces/libpq install >>"$b.log" 2>&1 ) ||
    { tail -40 "$b.log"; echo "libpq build failed (log: $b.log)" >&2; exit 1; }
  describe postgresql-15 "$src" "$out" COPYRIGHT
  touch "$out/.complete"; rm -rf "$b" "$b.log"
}

build_xlsxwriter() {
  local src; src=$(source_of libxlsxwriter)
  local out="$cache/libxlsxwriter-$(version_of libxlsxwriter)-$key_xlsx" b="$cache/build/libxlsxwriter"
  say "libxlsxwriter $(version_of libxlsxwriter) -> $out"
  rm -rf "$b" "$out" "$b-src"; cp -a "$src" "$b-src"
  sed -i "${xlsx_patch[0]}" "$b-src/${xlsx_patch[1]}" "$b-src/${xlsx_patch[2]}"
  sed -i "${xlsx_patch[3]}" "$b-src/${xlsx_patch[4]}"
  grep -q 'if(WIN32)' "$b-src/CMakeLists.txt" && ! grep -q '__MINGW32__' "$b-src/src/packager.c" ||
    { echo "libxlsxwriter: the wide-name change did not apply" >&2; exit 1; }
  { cmake -S "$b-src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$out" \
      -DZLIB_INCLUDE_DIR=/usr/$host/include -DZLIB_LIBRARY=/usr/$host/lib/libz.a "${xlsx_opts[@]}" \
      -DCMAKE_C_FLAGS="$(relative_names "$b-src") $(relative_names "$b")" &&
    cmake --build "$b" -j"$jobs" && cmake --install "$b"; } >"$b.log" 2>&1 ||
    { tail -40 "$b.log"; echo "libxlsxwriter build failed (log: $b.log)" >&2; exit 1; }
  describe libxlsxwriter "$src" "$out" License.txt
  echo "changed for MinGW: files opened by their wide (UTF-16) names, as in the MSVC build" >>"$out/wpelvaro/source.txt"
  touch "$out/.complete"; rm -rf "$b" "$b-src" "$b.log"
}

build_libzip() {
  local src; src=$(source_of libzip)
  local out="$cache/libzip-$(version_of libzip)-$key_zip" b="$cache/build/libzip"
  say "libzip $(version_of libzip) -> $out"
  rm -rf "$b" "$out"
  { cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$out" \
      -DZLIB_INCLUDE_DIR=/usr/$host/include -DZLIB_LIBRARY=/usr/$host/lib/libz.dll.a "${zip_opts[@]}" \
      -DCMAKE_C_FLAGS="$(relative_names "$src") $(relative_names "$b")" &&
    cmake --build "$b" -j"$jobs" && cmake --install "$b"; } >"$b.log" 2>&1 ||
    { tail -40 "$b.log"; echo "libzip build failed (log: $b.log)" >&2; exit 1; }
  [ -f "$out/bin/libzip.dll" ] || { echo "libzip: no bin/libzip.dll in $out" >&2; exit 1; }
  describe libzip "$src" "$out" LICENSE
  touch "$out/.complete"; rm -rf "$b" "$b.log"
}

build_qtbase() {
  local src; src=$(source_of qt6-base)
  local out="$cache/qtbase-$(version_of qt6-base)-$key_qt" b="$cache/build/qtbase"
  say "Qt base $(version_of qt6-base) -> $out (the long one: about 1,100 steps)"
  rm -rf "$out"; mkdir -p "$b"
  cmake -S "$src" -B "$b" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$out" "${qt_opts[@]}" \
    -DCMAKE_C_FLAGS="$(relative_names "$src") $(relative_names "$b")" -DCMAKE_CXX_FLAGS="$(relative_names "$src") $(relative_names "$b")" \
    >"$b/configure.log" 2>&1 ||
    { tail -30 "$b/configure.log"; exit 1; }
  # Ninja's progress, one plain line every 50 steps.
  cmake --build "$b" -j"$jobs" 2>&1 | awk '/^\[[0-9]+\/[0-9]+\]/ { gsub(/[\[\]]/,"",$1); split($1,a,"/"); if (a[1] % 50 == 0 || a[1] == a[2]) { print "  qtbase step " a[1] " of " a[2]; fflush() } next } / error: |FAILED:/ { print; fflush() }'
  [ "${PIPESTATUS[0]}" = 0 ] || exit 1
  cmake --install "$b" >/dev/null
  describe qt6-base "$src" "$out" LICENSES/LGPL-3.0-only.txt LICENSES/GPL-3.0-only.txt LICENSES/GPL-2.0-only.txt
  touch "$out/.complete"; rm -rf "$b"
}

for p in qt6-base openssl postgresql-15 libxlsxwriter libzip; do note_newer $p; done

# Qt first: it is by far the longest, and nothing else waits for it.
wanted() { [[ "$only" == *" $1 "* ]]; }
if [ $sources_only = 1 ]; then
  local p d
  for p in qt6-base openssl postgresql-15 libxlsxwriter libzip; do
    wanted "$(library_of $p)" || continue
    # (outside the substitution: a source that cannot be had ends the run)
    d=$(source_of $p)
    say "$p: $d"
  done
  return 0
fi

qt=$(found qtbase "$key_qt") || ! wanted qtbase || { build_qtbase; qt=$(found qtbase "$key_qt"); }
ssl=$(found openssl "$key_ssl") || ! wanted openssl || { build_openssl; ssl=$(found openssl "$key_ssl"); }
pq=$(found libpq "$key_pq") || ! wanted libpq || { build_libpq "$ssl"; pq=$(found libpq "$key_pq"); }
xlsx=$(found libxlsxwriter "$key_xlsx") || ! wanted libxlsxwriter || { build_xlsxwriter; xlsx=$(found libxlsxwriter "$key_xlsx"); }
zip=$(found libzip "$key_zip") || ! wanted libzip || { build_libzip; zip=$(found libzip "$key_zip"); }
[ -n "$qt" ] && [ -n "$ssl" ] && [ -n "$pq" ] && [ -n "$xlsx" ] && [ -n "$zip" ] || exit 0

cat > "$cache/win-deps.env" <<EOF
WP_WIN_QT=$qt
WP_WIN_SSL=$ssl
WP_WIN_PQ=$pq
WP_WIN_XLSX=$xlsx
WP_WIN_ZIP=$zip
EOF
say "ready: $cache/win-deps.env"
}

# The upstream version of a Debian version: no epoch, no Debian revision.
upstream_version() { local u=${1#*:}; echo "${u%-*}"; }

# Prints the fingerprint of the key that signed ORIG (signature ASC) when it
# is one of the upstream signing keys Debian's packaging DEBTAR (of PKG PV)
# carries; fails, saying why, otherwise (printing the signing key's id when
# the signature names one).
verify_upstream() {
  local pkg=$1 orig=$2 asc=$3 debtar=$4 pv=$5 g fpr
  g=$(mktemp -d)
  if ! tar -xf "$debtar" -C "$g" debian/upstream/signing-key.asc 2>/dev/null; then
    echo "$pkg: Debian's $pkg $pv packaging carries no upstream signing key (debian/upstream/signing-key.asc): $(basename "$orig") cannot be verified, so it is not built" >&2
    rm -rf "$g"; return 1
  fi
  if [ ! -s "$asc" ]; then
    echo "$pkg: $(basename "$orig") comes without a signature ($(basename "$asc")), so it is not built" >&2
    rm -rf "$g"; return 1
  fi
  mkdir -m 700 "$g/home"
  GNUPGHOME=$g/home gpg --batch --quiet --dearmor <"$g/debian/upstream/signing-key.asc" >"$g/keys.gpg" 2>"$g/gpgv.log"
  fpr=$(GNUPGHOME=$g/home gpgv --status-fd 1 --keyring "$g/keys.gpg" "$asc" "$orig" 2>>"$g/gpgv.log" | awk '$2 == "VALIDSIG" { print $3; exit }')
  if [ -z "$fpr" ]; then
    sed 's/^/  /' "$g/gpgv.log" >&2
    sed -n 's/.*using [A-Za-z0-9]* key \([0-9A-Fa-f]*\).*/\1/p' "$g/gpgv.log" | head -1
    echo "$pkg: the signature of $(basename "$orig") does not verify with the upstream signing key Debian's $pkg $pv packaging carries; it is not built" >&2
    rm -rf "$g"; return 1
  fi
  rm -rf "$g"
  echo "$fpr"
}

# Downloads PKG=VERSION into a scratch folder and writes its lines in the pin
# file: the version and the SHA-256 of the .dsc and of every file it lists.
# When only its upstream tarball and signature can be fetched, and the
# signature verifies with the upstream key the currently pinned Debian
# packaging carries, the pin is that tarball, its signature and that
# packaging (whose patch series is applied to it); when it does not verify,
# the pin stays and the refusal is written down, for every build to repeat.
pin() {
  local pkg=${1%%=*} v=${1#*=} tmp log dsc
  [ "$pkg" != "$1" ] && [ -n "$v" ] || { echo "usage: --pin PACKAGE=VERSION" >&2; exit 2; }
  tmp=$(mktemp -d); log=$tmp/apt.log
  local pins=${WPELVARO_WIN_PINS:-$(cd "$(dirname "$0")" && pwd)/pins.txt}
  local lines f files
  dsc=${pkg}_${v#*:}.dsc
  if ( cd "$tmp" && apt-get source --download-only "$pkg=$v" ) >"$log" 2>&1; then
    [ -f "$tmp/$dsc" ] || { echo "apt gave no $dsc" >&2; rm -rf "$tmp"; exit 1; }
    files=("$dsc" $(sed -n '/^Files:/,/^[^ ]/{s/^ [0-9a-f]* [0-9]* //p}' "$tmp/$dsc"))
  else
    local orig pv pvfile debtar fpr
    orig=$(cd "$tmp" && ls "${pkg}_$(upstream_version "$v")".orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -1 || true)
    if [ -z "$orig" ] || [ ! -f "$tmp/$orig.asc" ]; then
      grep -v '^W: Download is performed unsandboxed' "$log" >&2; rm -rf "$tmp"
      echo "could not download $pkg $v (neither its Debian packaging nor its signed upstream tarball); the pin is unchanged" >&2; exit 1
    fi
    # The patches (and the upstream key) of the Debian packaging pinned now.
    pvfile=$(awk -v p="$pkg" '$1 == p && $3 ~ /\.debian\.tar\.[gx]z$/ { print $3; exit }' "$pins")
    pv=$(printf '%s' "$pvfile" | sed "s/^${pkg}_//; s/\.debian\.tar\..*//")
    [ -n "$pv" ] || { echo "$pins pins no Debian packaging of $pkg to take the patches from" >&2; rm -rf "$tmp"; exit 1; }
    mkdir "$tmp/pack"
    ( cd "$tmp/pack" && apt-get source --download-only "$pkg=$pv" ) >>"$log" 2>&1 || true
    debtar=$(cd "$tmp/pack" && ls "${pkg}_$pv".debian.tar.* 2>/dev/null | head -1 || true)
    [ -n "$debtar" ] && [ "$(sha256sum "$tmp/pack/$debtar" | cut -d' ' -f1)" = "$(awk -v p="$pkg" -v f="$debtar" '$1 == p && $3 == f { print $4; exit }' "$pins")" ] ||
      { grep -v '^W: Download is performed unsandboxed' "$log" >&2; rm -rf "$tmp"; echo "could not fetch the pinned Debian packaging $pkg $pv (above); the pin is unchanged" >&2; exit 1; }
    echo "$pkg $v: only its upstream tarball and signature can be fetched; checking them with the upstream key of Debian's $pkg $pv packaging"
    if ! fpr=$(verify_upstream "$pkg" "$tmp/$orig" "$tmp/$orig.asc" "$tmp/pack/$debtar" "$pv"); then
      { grep -v "^refused $pkg $v " "$pins" || true
        echo "refused $pkg $v its upstream tarball is signed by ${fpr:-no key it names}, not by an upstream signing key Debian's $pkg $pv packaging carries (deps.sh --pin, $(date -u +%Y-%m-%d))"; } >"$pins.new"
      mv "$pins.new" "$pins"; rm -rf "$tmp"
      echo "the pin stays at $(awk -v p="$pkg" '$1 == p { print $2; exit }' "$pins"); $pins says why, and every build repeats it" >&2; exit 1
    fi
    echo "$orig is signed by $fpr, a key Debian's $pkg $pv packaging carries"
    mv "$tmp/pack/$debtar" "$tmp/"
    files=("$orig" "$orig.asc" "$debtar")
  fi
  lines=$(cd "$tmp" && for f in "${files[@]}"; do
    printf '%s %s %s %s\n' "$pkg" "$v" "$f" "$(sha256sum "$f" | cut -d' ' -f1)"; done)
  { grep -v "^$pkg " "$pins" 2>/dev/null | grep -v "^refused $pkg $v " || true; printf '%s\n' "$lines"; } >"$pins.new"
  mv "$pins.new" "$pins"
  rm -rf "$tmp"
  printf '%s\n' "$lines"
  echo "pinned $pkg $v in $pins: the next build builds it (and only the libraries it changes)"
}

main "$@"
