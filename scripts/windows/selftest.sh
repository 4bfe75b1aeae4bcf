#!/usr/bin/env bash
# Tries the packaging scripts on small folders of their own, without the
# Windows libraries (which take an hour to build): a failing build stops
# scripts/windows.sh; licences, components and the build-machine path check
# of package-lib.sh; the installer compiles with NSIS; sign.sh signs a
# program, a DLL, the installer and the uninstaller with a throw-away
# certificate, and osslsigncode accepts each signature; package.sh from
# start to end on a made-up library cache of small DLLs; and, when Wine is
# installed, installs, upgrades and uninstalls two small versions under
# Wine, with and without a program holding the mutex the installer looks for.
#   scripts/windows/selftest.sh
# Needs what scripts/windows/setup.sh installs (MinGW-w64, NSIS, osslsigncode).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
host=x86_64-w64-mingw32
t=$(mktemp -d /tmp/wpelvaro-selftest.XXXXXX)
tsa_pid=
trap '{ [ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null; } || true; rm -rf "$t"' EXIT
failures=0
pass() { printf '  ok    %s\n' "$1"; }
fail() { printf '  FAIL  %s\n' "$1"; failures=$((failures + 1)); }
expect() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
contains() { grep -qF -- "$2" "$1" || { echo "    $1 lacks: $2" >&2; return 1; }; }
verifies() { osslsigncode verify -CAfile "$t/cert.pem" -in "$1" >"$t/verify.log" 2>&1 || { tail -5 "$t/verify.log" >&2; return 1; }; }

echo "scripts/windows.sh stops at a failing step"
# A copy of the script among stand-ins: the steps around the build do
# nothing, cmake is a stub that fails where told, and an earlier build left
# a wPelvaro.exe that must not be packed.
mkdir -p "$t/w/repo/scripts/windows" "$t/w/bin" "$t/w/cache" "$t/w/build/shell"
cp "$root/scripts/windows.sh" "$t/w/repo/scripts/"
for s in setup.sh deps.sh test.sh; do printf '#!/bin/sh\nexit 0\n' >"$t/w/repo/scripts/windows/$s"; done
printf '#!/bin/sh\necho "packed $*" >"%s"\n' "$t/w/packed" >"$t/w/repo/scripts/windows/package.sh"
chmod +x "$t/w/repo/scripts/windows/"*.sh
printf 'WP_WIN_QT=/q\nWP_WIN_SSL=/s\nWP_WIN_PQ=/p\nWP_WIN_XLSX=/x\nWP_WIN_ZIP=/z\n' >"$t/w/cache/win-deps.env"
echo 'WPELVARO_VERSION_TEXT:INTERNAL=2025.04.17' >"$t/w/build/CMakeCache.txt"
echo old >"$t/w/build/shell/wPelvaro.exe"
cat >"$t/w/bin/cmake" <<'EOF'
#!/bin/sh
if [ "$1" = --build ]; then
  echo "[1/2] compiling Os.cpp"
  [ "${STUB_BUILD:-ok}" = fail ] && { echo "platform/os/Os.cpp:12:5: error: 'LongPath' was not declared"; echo "FAILED: Os.cpp.obj"; exit 1; }
else
  echo "-- Configuring"
  [ "${STUB_CONFIGURE:-ok}" = fail ] && { echo "CMake Error: Qt6 not found"; exit 1; }
fi
exit 0
EOF
chmod +x "$t/w/bin/cmake"
runwin() { rm -f "$t/w/packed"; PATH="$t/w/bin:$PATH" WPELVARO_WIN_CACHE="$t/w/cache" WIN_BUILD_DIR="$t/w/build" "$@" \
  bash "$t/w/repo/scripts/windows.sh" --no-tests >"$t/w/out" 2>&1; }
status=0; runwin env STUB_BUILD=fail || status=$?
expect "a compile error ends the script with a non-zero status" test "$status" != 0
expect "the compile error is shown" contains "$t/w/out" "error: 'LongPath' was not declared"
expect "nothing is packed after a compile error" test ! -e "$t/w/packed"
status=0; runwin env STUB_CONFIGURE=fail || status=$?
expect "a configure error ends the script with a non-zero status" test "$status" != 0
expect "the configure error is shown" contains "$t/w/out" "CMake Error: Qt6 not found"
expect "nothing is packed after a configure error" test ! -e "$t/w/packed"
status=0; runwin env || status=$?
expect "a build that works is packed" test "$status" = 0 -a -e "$t/w/packed"
expect "the build's logs stay in the build folder" test -s "$t/w/build/build.log" -a -s "$t/w/build/configure.log"
expect "no log is left beside the build folder" test ! -e "$t/w/build.configure.log"

echo "the setup scripts wait for another apt's lock"
# Stand-ins that say no package is installed and record how apt is called;
# nothing is installed.
mkdir -p "$t/apt/bin"
printf '#!/bin/sh\necho "apt-get $*" >>"%s"\n' "$t/apt/calls" >"$t/apt/bin/apt-get"
printf '#!/bin/sh\nexit 1\n' >"$t/apt/bin/dpkg-query"
printf '#!/bin/sh\nexec "$@"\n' >"$t/apt/bin/sudo"
printf '#!/bin/sh\nexit 0\n' >"$t/apt/bin/sed"
chmod +x "$t/apt/bin/"*
for s in scripts/setup.sh scripts/windows/setup.sh; do
  rm -f "$t/apt/calls"
  status=0; PATH="$t/apt/bin:$PATH" bash "$root/$s" >/dev/null 2>&1 || status=$?
  expect "$s calls apt to update and install" test "$status" = 0 -a "$(grep -c . "$t/apt/calls" 2>/dev/null)" = 2
  expect "and each call waits for another apt's lock" test "$(grep -c -- '-o DPkg::Lock::Timeout=[1-9]' "$t/apt/calls" 2>/dev/null)" = 2
done

echo "deps.sh: pinned sources, and upstream tarballs under Debian's patches"
# A made-up release of openssl (3.0.99) pinned as deps.sh pins a version whose
# Debian packaging cannot be fetched: its upstream tarball, its signature,
# and an earlier Debian packaging (3.0.98-1) carrying the upstream signing
# key and a patch series: one patch the release still needs, one it already
# holds. The files wait in the download folder, so nothing is fetched; apt's
# lists are stand-ins that offer nothing.
d=$t/deps
mkdir -p "$d/bin" "$d/gnupg" "$d/up/openssl-3.0.99" "$d/pack/debian/upstream" "$d/pack/debian/patches"
chmod 700 "$d/gnupg"
# (apt's lists offer one newer openssl, 3.0.100-1, and nothing else)
printf '#!/bin/sh\n[ "$2" != openssl ] || echo "Version: 3.0.100-1"\n' >"$d/bin/apt-cache"; chmod +x "$d/bin/apt-cache"
gpgq() { GNUPGHOME=$d/gnupg gpg --batch --quiet --pinentry-mode loopback --passphrase '' "$@" 2>/dev/null; }
gpgq --quick-gen-key 'OpenSSL stand-in <upstream@example.org>' ed25519 sign never
gpgq --quick-gen-key 'Someone else <other@example.org>' ed25519 sign never
gpgq --armor --export upstream@example.org >"$d/pack/debian/upstream/signing-key.asc"
upstream_fpr=$(GNUPGHOME=$d/gnupg gpg --batch --with-colons --fingerprint upstream@example.org 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
printf 'int cms(void)\n{\n    return 0; /* unwrap */\n}\nint checked = 1;\n' >"$d/up/openssl-3.0.99/cms.c"
echo "stand-in" >"$d/pack/debian/copyright"
cat >"$d/pack/debian/patches/cms-fix.patch" <<'EOF'
--- a/cms.c
+++ b/cms.c
@@ -1,4 +1,4 @@
 int cms(void)
 {
-    return 0; /* unwrap */
+    return 1; /* unwrap, length checked */
 }
EOF
cat >"$d/pack/debian/patches/already-upstream.patch" <<'EOF'
--- a/cms.c
+++ b/cms.c
@@ -2,4 +2,4 @@
 {
     return 0; /* unwrap */
 }
-int checked = 0;
+int checked = 1;
EOF
printf 'already-upstream.patch\ncms-fix.patch\n' >"$d/pack/debian/patches/series"
dl=$d/cache/src/download
mkdir -p "$dl"
( cd "$d/up" && tar -czf "$dl/openssl_3.0.99.orig.tar.gz" openssl-3.0.99 )
( cd "$d/pack" && tar -cJf "$dl/openssl_3.0.98-1.debian.tar.xz" debian )
# Writes the pins (the other libraries pinned at versions nobody offers),
# signing the tarball with KEY.
deps_pins() {
  rm -f "$dl/openssl_3.0.99.orig.tar.gz.asc"
  gpgq --armor --detach-sign -u "$1" -o "$dl/openssl_3.0.99.orig.tar.gz.asc" "$dl/openssl_3.0.99.orig.tar.gz"
  { for p in qt6-base postgresql-15 libxlsxwriter libzip; do echo "$p 0.0.1-1 ${p}_0.0.1-1.dsc 00"; done
    for f in openssl_3.0.99.orig.tar.gz openssl_3.0.99.orig.tar.gz.asc openssl_3.0.98-1.debian.tar.xz; do
      echo "openssl 3.0.99-1 $f $(sha256sum "$dl/$f" | cut -d' ' -f1)"; done; } >"$d/pins.txt"
}
deps() { rm -rf "$d/cache/src/openssl_3.0.99-1"; PATH="$d/bin:$PATH" WPELVARO_WIN_CACHE=$d/cache WPELVARO_WIN_PINS=$d/pins.txt "$here/deps.sh" "$@" >"$t/out" 2>&1; }
src=$d/cache/src/openssl_3.0.99-1
deps_pins upstream@example.org
status=0; deps --sources openssl || status=$?
[ "$status" = 0 ] || tail -5 "$t/out"
expect "a tarball signed by the key Debian's packaging carries is unpacked" test "$status" = 0 -a -f "$src/.unpacked"
expect "with the patch it needs applied" grep -qF 'return 1; /* unwrap, length checked */' "$src/cms.c"
expect "and the patch it already holds named skipped" grep -qx 'skipped already-upstream.patch: the upstream release already holds it' "$src/.wpelvaro-patches"
expect "the signing key is recorded" contains "$src/.wpelvaro-signature" "signed by $upstream_fpr, a key in debian/upstream/signing-key.asc of Debian openssl 3.0.98-1"
expect "every build says what it is built from" contains "$t/out" "NOTE: openssl 3.0.99-1 is built from its upstream tarball with the patch series of Debian's openssl 3.0.98-1"
# deps.sh --pin of a newer release of which a made-up mirror has only the
# upstream tarball and its signature (apt fails on the rest, as it does).
mkdir -p "$d/mirror/3.0.100-1" "$d/mirror/3.0.98-1"
cp "$dl/openssl_3.0.99.orig.tar.gz" "$d/mirror/3.0.100-1/openssl_3.0.100.orig.tar.gz"
cp "$dl/openssl_3.0.98-1.debian.tar.xz" "$d/mirror/3.0.98-1/"
echo "stand-in" >"$d/mirror/3.0.98-1/openssl_3.0.98-1.dsc"
cat >"$d/bin/apt-get" <<'EOF'
#!/bin/sh
[ "$1" = source ] && [ "$2" = --download-only ] || exit 1
v=${3#*=}
cp "$MIRROR/$v"/* . 2>/dev/null
ls "$MIRROR/$v"/*.dsc >/dev/null 2>&1 || { echo "E: Failed to fetch ${3%%=*}_$v.dsc  404  Not Found"; exit 100; }
EOF
chmod +x "$d/bin/apt-get"
pin_newer() {
  rm -f "$d/mirror/3.0.100-1/openssl_3.0.100.orig.tar.gz.asc"
  gpgq --armor --detach-sign -u "$1" -o "$d/mirror/3.0.100-1/openssl_3.0.100.orig.tar.gz.asc" "$d/mirror/3.0.100-1/openssl_3.0.100.orig.tar.gz"
  cp "$d/pins.txt" "$d/pins.before"
  PATH="$d/bin:$PATH" MIRROR=$d/mirror WPELVARO_WIN_PINS=$d/pins.txt "$here/deps.sh" --pin openssl=3.0.100-1 >"$t/out" 2>&1
}
status=0; pin_newer other@example.org || status=$?
other_fpr=$(GNUPGHOME=$d/gnupg gpg --batch --with-colons --fingerprint other@example.org 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
expect "--pin refuses a release whose tarball another key signed" test "$status" != 0
expect "and the pin stays" test "$(grep -v '^refused ' "$d/pins.txt")" = "$(cat "$d/pins.before")"
expect "and the refusal is written down with the key that signed it" \
  grep -q "^refused openssl 3.0.100-1 its upstream tarball is signed by $other_fpr, not by an upstream signing key Debian's openssl 3.0.98-1 packaging carries" "$d/pins.txt"
cp "$d/pins.txt" "$d/pins.refused"
status=0; deps --sources openssl || status=$?
expect "every build repeats the refusal" contains "$t/out" "it is not built: its upstream tarball is signed by $other_fpr"
cp "$d/pins.before" "$d/pins.txt"
status=0; pin_newer upstream@example.org || status=$?
expect "--pin takes a release whose tarball the packaging's key signed" test "$status" = 0
expect "pinned as its tarball, its signature and the packaging whose patches it takes" test "$(grep '^openssl ' "$d/pins.txt" | cut -d' ' -f1-3)" = \
  "$(printf 'openssl 3.0.100-1 %s\n' openssl_3.0.100.orig.tar.gz openssl_3.0.100.orig.tar.gz.asc openssl_3.0.98-1.debian.tar.xz)"
expect "with each file's SHA-256" grep -qx "openssl 3.0.100-1 openssl_3.0.100.orig.tar.gz $(sha256sum "$d/mirror/3.0.100-1/openssl_3.0.100.orig.tar.gz" | cut -d' ' -f1)" "$d/pins.txt"
cp "$d/pins.before" "$d/pins.txt"
deps_pins other@example.org
status=0; deps --sources openssl || status=$?
expect "a tarball signed by another key is refused" test "$status" != 0 -a ! -e "$src"
expect "and the refusal says why" contains "$t/out" "the signature of openssl_3.0.99.orig.tar.gz does not verify with the upstream signing key Debian's openssl 3.0.98-1 packaging carries; it is not built"
deps_pins upstream@example.org
echo 'int backdoor = 1;' >>"$d/up/openssl-3.0.99/cms.c"
( cd "$d/up" && tar -czf "$d/changed.tar.gz" openssl-3.0.99 )
cp "$dl/openssl_3.0.99.orig.tar.gz.asc" "$d/kept.asc"
cp "$d/changed.tar.gz" "$dl/openssl_3.0.99.orig.tar.gz"
deps_pins upstream@example.org
cp "$d/kept.asc" "$dl/openssl_3.0.99.orig.tar.gz.asc"
sed -i "s|^\(openssl 3.0.99-1 openssl_3.0.99.orig.tar.gz.asc\) .*|\1 $(sha256sum "$d/kept.asc" | cut -d' ' -f1)|" "$d/pins.txt"
status=0; deps --sources openssl || status=$?
expect "a tarball changed after it was signed is refused, pinned or not" test "$status" != 0 -a ! -e "$src"
rm "$d/pack/debian/upstream/signing-key.asc"
( cd "$d/pack" && tar -cJf "$dl/openssl_3.0.98-1.debian.tar.xz" debian )
deps_pins upstream@example.org
status=0; deps --sources openssl || status=$?
expect "without a key in Debian's packaging nothing is built" test "$status" != 0 -a ! -e "$src"
expect "and it says so" contains "$t/out" "carries no upstream signing key (debian/upstream/signing-key.asc)"
# A pinned Debian source that apt cannot give ends the run with an error.
status=0; deps --sources libxlsxwriter || status=$?
expect "deps.sh --sources fails when a pinned source cannot be fetched" test "$status" != 0
expect "and names it" contains "$t/out" "apt on this machine does not offer libxlsxwriter 0.0.1-1"
GNUPGHOME=$d/gnupg gpgconf --kill gpg-agent 2>/dev/null || true

echo "licences, components and build-machine paths (package-lib.sh)"
# shellcheck source=package-lib.sh
. "$here/package-lib.sh"
# Library folders as deps.sh leaves them, with made-up notices.
lib() {
  mkdir -p "$t/lib/$1/wpelvaro"
  printf 'source: Debian source package %s %s\nfile: x.dsc sha256 00\napplied a.patch\napplied b.patch\n' "$2" "$3" >"$t/lib/$1/wpelvaro/source.txt"
  [ -z "${4:-}" ] || echo "skipped $4: because" >>"$t/lib/$1/wpelvaro/source.txt"
  echo "$2 copyright" >"$t/lib/$1/wpelvaro/copyright"
}
lib qt qt6-base 6.4.2+dfsg-10; lib ssl openssl 3.0.20-1~deb12u2; lib pq postgresql-15 15.18-0+deb12u1 50-per-version-dirs.patch; lib xlsx libxlsxwriter 1.1.4-2
lib zip libzip 1.7.3-1
for f in qt/wpelvaro/LGPL-3.0-only.txt qt/wpelvaro/GPL-3.0-only.txt qt/wpelvaro/GPL-2.0-only.txt ssl/wpelvaro/LICENSE.txt pq/wpelvaro/COPYRIGHT xlsx/wpelvaro/License.txt zip/wpelvaro/LICENSE; do
  echo "text of $f" >"$t/lib/$f"
done
WP_WIN_QT=$t/lib/qt WP_WIN_SSL=$t/lib/ssl WP_WIN_PQ=$t/lib/pq WP_WIN_XLSX=$t/lib/xlsx WP_WIN_ZIP=$t/lib/zip
stage=$t/stage
mkdir -p "$stage/platforms" "$stage/styles"
for f in wPelvaro.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
  libpq.dll libssl-3-x64.dll libcrypto-3-x64.dll libzip.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll; do
  echo "binary $f" >"$stage/$f"
done
status=0; wp_write_licences "$stage" 2>"$t/err" || status=$?
expect "every shipped file of the package has its notice" test "$status" = 0
expect "Qt's notice holds its copyright file and the LGPL" test -s "$stage/licences/Qt/copyright" -a -s "$stage/licences/Qt/LGPL-3.0-only.txt"
expect "Qt's notice says where its source comes from" contains "$stage/licences/Qt/source.txt" "source: Debian source package qt6-base 6.4.2+dfsg-10"
expect "OpenSSL's notice holds its Apache licence file" contains "$stage/licences/OpenSSL/LICENSE.txt" "text of ssl/wpelvaro/LICENSE.txt"
expect "libpq's notice holds the PostgreSQL licence" contains "$stage/licences/PostgreSQL/COPYRIGHT.txt" "text of pq/wpelvaro/COPYRIGHT"
expect "and Debian's copyright file beside it" contains "$stage/licences/PostgreSQL/copyright" "postgresql-15 copyright"
status=0; wp_check_case_clashes "$stage" 2>"$t/err" || status=$?
expect "the licences hold no two names that are one on Windows" test "$status" = 0
expect "libxlsxwriter's notice holds its License.txt and the MPL of tmpfileplus" test -s "$stage/licences/libxlsxwriter/License.txt" -a -s "$stage/licences/libxlsxwriter/MPL-2.0"
expect "the GCC runtime's notice is Debian's copyright file (with the runtime exception)" contains "$stage/licences/gcc-runtime/copyright" "GCC RUNTIME LIBRARY EXCEPTION"
expect "zlib's notice is Debian's copyright file" test -s "$stage/licences/zlib/copyright"
expect "libzip's notice holds its LICENSE and Debian's copyright file" \
  test "$(cat "$stage/licences/libzip/LICENSE")" = "text of zip/wpelvaro/LICENSE" -a -s "$stage/licences/libzip/copyright"
expect "MinGW-w64's notice (winpthreads) is Debian's copyright file" contains "$stage/licences/mingw-w64/copyright" "winpthreads"
expect "the README maps a DLL to its notices" grep -qE '^platforms/qwindows.dll +Qt mingw-w64$' "$stage/licences/README.txt"
echo x >"$stage/libfoo-1.dll"
status=0; wp_write_licences "$stage" 2>"$t/err" || status=$?
expect "a DLL without a notice fails the package" test "$status" != 0
expect "the DLL without a notice is named" contains "$t/err" "libfoo-1.dll has no licence notice"
rm "$stage/libfoo-1.dll"
rm "$t/lib/ssl/wpelvaro/LICENSE.txt"
status=0; wp_write_licences "$stage" 2>"$t/err" || status=$?
expect "a notice whose file is missing fails the package" test "$status" != 0
expect "the missing file is named" contains "$t/err" "notice OpenSSL: $t/lib/ssl/wpelvaro/LICENSE.txt is missing"
echo "text of ssl/wpelvaro/LICENSE.txt" >"$t/lib/ssl/wpelvaro/LICENSE.txt"

# Names that Windows takes for one: a file beside its namesake, a folder
# beside a folder, deeper down.
for clash in "licences/PostgreSQL/COPYRIGHT|licences/PostgreSQL/copyright" "Licences|licences" "platforms/QWindows.dll|platforms/qwindows.dll"; do
  extra=$stage/${clash%%|*}
  mkdir -p "$(dirname "$extra")"; echo x >"$extra"
  status=0; wp_check_case_clashes "$stage" 2>"$t/err" || status=$?
  expect "names differing only in case are refused: ${clash%%|*}" test "$status" != 0
  expect "and both are named" contains "$t/err" "${clash%%|*} and ${clash#*|}"
  rm -f "$extra"
done
wp_write_components "$stage" 2025.04.17
c=$stage/components.txt
expect "components: an unsigned build says so" contains "$c" "Signature: none. This is an unsigned build"
expect "components: Qt with its version and source" grep -qE '^Qt base +6\.4\.2\+dfsg-10 +Debian source package qt6-base, 2 Debian patches applied;' "$c"
expect "components: OpenSSL" grep -qE '^OpenSSL +3\.0\.20-1~deb12u2 +Debian source package openssl,' "$c"
expect "components: libpq with the patch left out" grep -qE '^libpq +15\.18-0\+deb12u1 +Debian source package postgresql-15, 2 Debian patches applied; left out for Windows: 50-per-version-dirs.patch' "$c"
expect "components: libxlsxwriter" grep -qE '^libxlsxwriter +1\.1\.4-2 +Debian source package libxlsxwriter' "$c"
expect "components: libzip" grep -qE '^libzip +1\.7\.3-1 +Debian source package libzip, 2 Debian patches applied; libzip\.dll$' "$c"
# A library built from an upstream tarball under an earlier packaging's
# patches, as deps.sh describes it.
mkdir -p "$t/lib/ssl-up/wpelvaro"
printf '%s\n' "source: upstream tarball of openssl 3.0.22 with the patch series of Debian source package openssl 3.0.20-1~deb12u2" \
  "version: 3.0.22" "patches-from: 3.0.20-1~deb12u2" "applied a.patch" "skipped b.patch: the upstream release already holds it" \
  >"$t/lib/ssl-up/wpelvaro/source.txt"
(WP_WIN_SSL=$t/lib/ssl-up; wp_write_components "$stage" 2025.04.17)
expect "components: OpenSSL from its upstream tarball, with the patches it was built with" \
  grep -qE '^OpenSSL +3\.0\.22 +upstream tarball, signature verified, with the patches of Debian source package openssl 3\.0\.20-1~deb12u2, 1 Debian patches applied; left out for Windows: b\.patch' "$c"
expect "components: the MinGW runtime with the installed version" grep -qE "^GCC runtime +$(dpkg-query -W -f='${Version}' $WP_PKG_GCC | sed 's/[.+]/\\&/g') +Debian package $WP_PKG_GCC" "$c"

status=0; wp_check_build_paths "$stage" 2>"$t/err" || status=$?
expect "a package without build-machine paths passes" test "$status" = 0
printf 'conf\0/root/.cache/wpelvaro-win/openssl-3.0.20-1/ssl\0' >>"$stage/libcrypto-3-x64.dll"
status=0; wp_check_build_paths "$stage" 2>"$t/err" || status=$?
expect "an embedded /root/.cache path fails the package" test "$status" != 0
expect "the file and its path are named" contains "$t/err" "libcrypto-3-x64.dll holds a path of the build machine"
echo "binary" >"$stage/libcrypto-3-x64.dll"
# As Windows stores wide strings: UTF-16, little-endian.
printf '%s' "C:/x;/home/builder/src/qtbase/plugins" | iconv -t UTF-16LE >>"$stage/platforms/qwindows.dll"
status=0; wp_check_build_paths "$stage" 2>"$t/err" || status=$?
expect "a /home path in a wide string fails the package" test "$status" != 0
expect "the wide string is named" contains "$t/err" "platforms/qwindows.dll holds a path"
echo "binary" >"$stage/platforms/qwindows.dll"
printf 'x\0/usr/local/ssl/openssl.cnf\0' >>"$stage/wPelvaro.exe"
status=0; wp_check_build_paths "$stage" 2>"$t/err" || status=$?
expect "a /usr/local path fails the package" test "$status" != 0
echo "binary" >"$stage/wPelvaro.exe"
printf 'x\0C:/Program Files/Common Files/wPelvaro/ssl\0/rootless\0' >>"$stage/libcrypto-3-x64.dll"
status=0; wp_check_build_paths "$stage" 2>"$t/err" || status=$?
expect "Windows folders and look-alike words pass" test "$status" = 0

echo "signing (sign.sh, osslsigncode) and the installer (NSIS)"
cd "$t"
printf 'int main(void) { return 0; }\n' >p.c
$host-gcc-posix -O2 -o "$stage/wPelvaro.exe" p.c
$host-gcc-posix -O2 -shared -o "$stage/Qt6Core.dll" p.c
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=wPelvaro throw-away test" \
  -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1
openssl pkcs12 -export -inkey key.pem -in cert.pem -out cert.pfx -passout pass:'pa ss' >/dev/null 2>&1
out=$("$here/sign.sh" "$stage/wPelvaro.exe")
expect "without a certificate one line says the files are unsigned" test "$out" = "unsigned: WPELVARO_SIGN_PFX is not set (1 files)"
expect "without a certificate the program stays unsigned" bash -c "! osslsigncode verify -in '$stage/wPelvaro.exe' >/dev/null 2>&1"
export WPELVARO_SIGN_PFX=$t/cert.pfx WPELVARO_SIGN_PASSWORD='pa ss' WPELVARO_SIGN_CAFILE=$t/cert.pem
"$here/sign.sh" "$stage/wPelvaro.exe" "$stage/Qt6Core.dll" >/dev/null
expect "the signed program verifies" verifies "$stage/wPelvaro.exe"
expect "the signed DLL verifies" verifies "$stage/Qt6Core.dll"
expect "the signature is SHA-256" bash -c "osslsigncode verify -CAfile cert.pem -in '$stage/Qt6Core.dll' | grep -q 'Message digest algorithm *: SHA256'"
"$here/sign.sh" "$stage/Qt6Core.dll" >/dev/null
expect "signing again leaves one signature" test "$(osslsigncode verify -CAfile cert.pem -in "$stage/Qt6Core.dll" | grep -c '^Signer.s certificate:')" = 1
status=0; WPELVARO_SIGN_PASSWORD=wrong "$here/sign.sh" "$stage/Qt6Core.dll" >/dev/null 2>&1 || status=$?
expect "a wrong password fails" test "$status" != 0

# A timestamp server of our own (RFC 3161 over HTTP, answered by openssl ts)
# with its own certificate, which no system trusts.
openssl req -x509 -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.pem -days 2 -subj "/CN=wPelvaro throw-away timestamps" \
  -addext "extendedKeyUsage=critical,timeStamping" >/dev/null 2>&1
echo 01 >tsa.serial
printf '[tsa]\ndefault_tsa = t\n[t]\nserial = %s\nsigner_cert = %s\nsigner_key = %s\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512\ness_cert_id_alg = sha256\n' \
  "$t/tsa.serial" "$t/tsa.pem" "$t/tsa.key" >tsa.cnf
cat >tsa.py <<'EOF'
import http.server, os, subprocess, sys
class Answer(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers['Content-Length']))
        reply = subprocess.run(['openssl', 'ts', '-reply', '-config', sys.argv[1], '-queryfile', '/dev/stdin',
                                '-out', '/dev/stdout'], input=query, capture_output=True).stdout
        self.send_response(200)
        self.send_header('Content-Type', 'application/timestamp-reply')
        self.send_header('Content-Length', str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Answer)
with open(sys.argv[2] + '.tmp', 'w') as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[2] + '.tmp', sys.argv[2])
server.serve_forever()
EOF
python3 tsa.py "$t/tsa.cnf" "$t/tsa.port" &
tsa_pid=$!
for _ in $(seq 100); do [ -s tsa.port ] && break; sleep 0.1; done
$host-gcc-posix -O2 -o "$t/stamped.exe" p.c
cp "$t/stamped.exe" "$t/stamped-unsigned.exe"
status=0; WPELVARO_SIGN_TIMESTAMP=http://127.0.0.1:$(cat tsa.port) "$here/sign.sh" "$t/stamped.exe" >/dev/null 2>"$t/err" || status=$?
expect "a timestamp that does not verify fails the signing" test "$status" != 0
expect "and says so" contains "$t/err" "the timestamp on $t/stamped.exe (from http://127.0.0.1:"
expect "and leaves the file as it was" cmp -s "$t/stamped.exe" "$t/stamped-unsigned.exe"
status=0; WPELVARO_SIGN_TIMESTAMP=http://127.0.0.1:$(cat tsa.port) WPELVARO_SIGN_TSA_CAFILE=$t/tsa.pem \
  "$here/sign.sh" "$t/stamped.exe" >"$t/out" 2>"$t/err" || status=$?
expect "a timestamp from a trusted server signs (it ended with $status)" test "$status" = 0
expect "and the file carries it" bash -c "osslsigncode verify -CAfile cert.pem -TSA-CAfile tsa.pem -in '$t/stamped.exe' | grep -q '^Timestamp Server Signature verification: ok'"
kill "$tsa_pid" 2>/dev/null || true; wait "$tsa_pid" 2>/dev/null || true; tsa_pid=

# makensis signs the installer and the uninstaller through SIGN_CMD; this
# wrapper keeps a copy of each file it signed, to be checked here.
cat >"$t/sign-and-keep.sh" <<EOF
#!/bin/sh
"$here/sign.sh" "\$1" >/dev/null || exit 1
n=\$(ls "$t/kept" | wc -l); cp "\$1" "$t/kept/signed-\$n.exe"
EOF
chmod +x "$t/sign-and-keep.sh"; mkdir -p "$t/kept"
rm -rf "$stage/licences" "$stage/components.txt"
printf '  Delete "$INSTDIR\\wPelvaro.exe"\n' >"$t/uninstall.nsh"
status=0
makensis -V2 -DVERSION=2025.04.17 -DSTAGE="$stage" -DUNINSTALL_LIST="$t/uninstall.nsh" -DICON="$root/shell/wPelvaro.ico" \
  -DSIZE_KB=1234 -DSIGN_CMD="$t/sign-and-keep.sh" -DOUTFILE="$t/setup.exe" "$here/installer.nsi" >"$t/nsis.log" 2>&1 || status=$?
[ "$status" = 0 ] || cat "$t/nsis.log"
expect "NSIS compiles the installer" test "$status" = 0 -a -s "$t/setup.exe"
expect "makensis had the uninstaller and the installer signed" test "$(ls "$t/kept" | wc -l)" = 2
for f in "$t"/kept/*.exe; do
  expect "osslsigncode accepts the signed $(basename "$f") that makensis finished" verifies "$f"
done
expect "the installer itself verifies" verifies "$t/setup.exe"

echo "package.sh from start to end on a made-up library cache"
# Small real DLLs under the names and folders deps.sh leaves, with the
# made-up notices above; the program is the small one built above.
for f in qt/bin/Qt6Core.dll qt/bin/Qt6Gui.dll qt/bin/Qt6Widgets.dll qt/plugins/platforms/qwindows.dll \
  qt/plugins/styles/qwindowsvistastyle.dll pq/bin/libpq.dll ssl/bin/libssl-3-x64.dll ssl/bin/libcrypto-3-x64.dll zip/bin/libzip.dll; do
  mkdir -p "$t/lib/$(dirname "$f")"; $host-gcc-posix -O2 -shared -o "$t/lib/$f" p.c
done
mkdir -p "$t/cache" "$t/pkgbuild/shell"
printf 'WP_WIN_QT=%s\nWP_WIN_SSL=%s\nWP_WIN_PQ=%s\nWP_WIN_XLSX=%s\nWP_WIN_ZIP=%s\n' "$t/lib/qt" "$t/lib/ssl" "$t/lib/pq" "$t/lib/xlsx" "$t/lib/zip" >"$t/cache/win-deps.env"
$host-gcc-posix -O2 -o "$t/pkgbuild/shell/wPelvaro.exe" p.c
status=0
WPELVARO_WIN_CACHE=$t/cache "$here/package.sh" "$t/pkgbuild" "$t/dist" 2025.04.17 >"$t/package.log" 2>&1 || status=$?
[ "$status" = 0 ] || tail -20 "$t/package.log"
expect "package.sh packs the zip and the installer" test "$status" = 0 -a -s "$t/dist/wPelvaro-2025.04.17-win64.zip" -a -s "$t/dist/wPelvaro-2025.04.17-setup.exe"
unzip -q -d "$t/unzipped" "$t/dist/wPelvaro-2025.04.17-win64.zip"
z=$t/unzipped/wPelvaro-2025.04.17-win64
expect "the zip holds components.txt" grep -qE '^OpenSSL +3\.0\.20-1~deb12u2 ' "$z/components.txt"
expect "the zip's components say the files are signed" bash -c "grep -q '^Signature: wPelvaro.exe, the DLLs built here' '$z/components.txt' && ! grep -qi unsigned '$z/components.txt'"
expect "the signed installer's description does not say unsigned" \
  bash -c "strings -a -el '$t/dist/wPelvaro-2025.04.17-setup.exe' | grep -qx 'wPelvaro 2025.04.17 setup'"
expect "the zip holds the licences" test -s "$z/licences/OpenSSL/LICENSE.txt" -a -s "$z/licences/gcc-runtime/copyright" -a -s "$z/licences/README.txt"
expect "the program and the DLLs built here are signed" verifies "$z/wPelvaro.exe"
expect "the platform plugin is signed" verifies "$z/platforms/qwindows.dll"
expect "libzip is shipped and signed" verifies "$z/libzip.dll"
expect "the Debian-built runtime is shipped as Debian built it" bash -c "! osslsigncode verify -in '$z/libwinpthread-1.dll' >/dev/null 2>&1"
expect "the installer is signed" verifies "$t/dist/wPelvaro-2025.04.17-setup.exe"
expect "the zip holds PostgreSQL's licence and Debian's copyright file, under two names" \
  test -s "$z/licences/PostgreSQL/COPYRIGHT.txt" -a -s "$z/licences/PostgreSQL/copyright"
expect "no two names in the zip are one on Windows" \
  test -z "$(unzip -Z1 "$t/dist/wPelvaro-2025.04.17-win64.zip" | tr 'A-Z' 'a-z' | sort | uniq -d)"
expect "the uninstaller removes the licences too" grep -qF 'Delete "$INSTDIR\licences\OpenSSL\LICENSE.txt"' "$t/pkgbuild/uninstall-files.nsh"
# A configuration folder compiled in, as OpenSSL does with its prefix.
printf '__declspec(dllexport) const char *openssl_dir(void) { return "/root/.cache/wpelvaro-win/openssl/ssl"; }\n' >"$t/dir.c"
$host-gcc-posix -O2 -shared -o "$t/lib/ssl/bin/libcrypto-3-x64.dll" "$t/dir.c"
status=0
WPELVARO_WIN_CACHE=$t/cache "$here/package.sh" "$t/pkgbuild" "$t/dist" 2025.04.17 >"$t/package.log" 2>&1 || status=$?
expect "package.sh refuses a DLL holding a path of the build machine" test "$status" != 0
expect "and says which" contains "$t/package.log" "libcrypto-3-x64.dll holds a path of the build machine"
unset WPELVARO_SIGN_PFX WPELVARO_SIGN_PASSWORD WPELVARO_SIGN_CAFILE
status=0
makensis -V2 -DVERSION=2025.04.17 -DSTAGE="$stage" -DUNINSTALL_LIST="$t/uninstall.nsh" -DICON="$root/shell/wPelvaro.ico" \
  -DSIZE_KB=1234 -DOUTFILE="$t/setup-unsigned.exe" "$here/installer.nsi" >"$t/nsis.log" 2>&1 || status=$?
expect "NSIS compiles the installer unsigned" test "$status" = 0 -a -s "$t/setup-unsigned.exe"
expect "the unsigned installer's description (its Properties, Details) says so" \
  bash -c "strings -a -el '$t/setup-unsigned.exe' | grep -qx 'wPelvaro 2025.04.17 setup (unsigned build)'"

echo "installing, upgrading and uninstalling under Wine"
if ! command -v wine >/dev/null; then
  echo "  skipped: Wine is not installed (scripts/windows/setup.sh installs it)"
else
  # A stand-in program: "hold MARKER" holds the mutexes wPelvaro holds
  # (shell/Program.cpp), "lock MARKER FILE" holds FILE open sharing nothing,
  # as an antivirus or a backup agent may; each until MARKER is removed.
  cat >"$t/fake.c" <<'EOF'
#include <windows.h>
#include <stdio.h>
int wmain(int argc, wchar_t **argv)
{
    if (argc < 3)
        return 0;
    if (wcscmp(argv[1], L"lock") == 0) {
        if (argc < 4 || CreateFileW(argv[3], GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL) == INVALID_HANDLE_VALUE)
            return 1;
    } else {
        CreateMutexW(NULL, FALSE, L"wPelvaro.Running");
        CreateMutexW(NULL, FALSE, L"Global\\wPelvaro.Running");
    }
    FILE *f = _wfopen(argv[2], L"w");
    fclose(f);
    for (int i = 0; i < 1200 && GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    return 0;
}
EOF
  $host-gcc-posix -municode -O2 -o "$t/fake.exe" "$t/fake.c"
  # Two versions: the first ships a file the second no longer has.
  for v in 1 2; do
    rm -rf "$t/v$v"; mkdir -p "$t/v$v/licences/Qt"
    cp "$t/fake.exe" "$t/v$v/wPelvaro.exe"
    echo "notice $v" >"$t/v$v/licences/Qt/copyright"
    echo "libpq $v" >"$t/v$v/libpq.dll"
    [ $v = 1 ] && echo old >"$t/v$v/only-in-1.dll"
    [ $v = 2 ] && echo new >"$t/v$v/only-in-2.dll"
    wp_write_uninstall_list "$t/v$v" "$t/uninstall-$v.nsh"
    makensis -V2 -DVERSION=2025.04.1$v -DSTAGE="$t/v$v" -DUNINSTALL_LIST="$t/uninstall-$v.nsh" -DICON="$root/shell/wPelvaro.ico" \
      -DSIZE_KB=2$v -DOUTFILE="$t/setup-$v.exe" "$here/installer.nsi" >"$t/nsis.log" 2>&1 || cat "$t/nsis.log"
  done
  export WINEPREFIX=$t/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wine wineboot -i >/dev/null 2>&1 || true
  pf=$WINEPREFIX/drive_c/Program\ Files/wPelvaro
  key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\wPelvaro'
  regval() { wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }
  status=0; wine "$t/setup-1.exe" /S || status=$?
  expect "the first version installs silently" test "$status" = 0 -a -f "$pf/only-in-1.dll"
  expect "Apps lists its version" test "$(regval DisplayVersion)" = 2025.04.11
  # The registered QuietUninstallString, run as a deployment tool runs it:
  # one raw command line (the unquoted _?= folder included), waited for.
  quiet_uninstall() {
    printf '%s\r\nexit /b %%ERRORLEVEL%%\r\n' "$(regval QuietUninstallString)" >"$t/quiet.bat"
    wine cmd /c "Z:${t//\//\\}\\quiet.bat" >/dev/null 2>&1
  }
  lnk=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/wPelvaro.lnk
  # Holds FILE (a Windows path) open without sharing until release.
  marker=$t/running
  holder=
  hold_file() {
    wine "$t/fake.exe" lock "Z:${marker//\//\\}" "$1" >/dev/null 2>&1 &
    holder=$!
    for _ in $(seq 600); do [ -e "$marker" ] && break; sleep 0.1; done
  }
  release() { rm -f "$marker"; wait "$holder" || true; }
  first_version_intact() {
    test -f "$pf/wPelvaro.exe" -a -f "$pf/Uninstall.exe" -a -f "$pf/only-in-1.dll" -a -f "$pf/libpq.dll" -a -e "$lnk" &&
      test "$(regval DisplayVersion)" = 2025.04.11 || { echo "    left: $(cd "$pf" 2>/dev/null && ls | tr '\n' ' '), Apps: $(regval DisplayVersion)" >&2; return 1; }
  }
  # A DLL beside the program, and a file deeper down.
  for held in 'libpq.dll' 'licences\Qt\copyright'; do
    hold_file "C:\\Program Files\\wPelvaro\\$held"
    expect "a program holds the installed $held" test -e "$marker"
    status=0; wine "$t/setup-2.exe" /S || status=$?
    expect "the silent upgrade ends with code 5 while $held is held (it ended with $status)" test "$status" = 5
    expect "and the installed version stays whole: program, uninstaller, shortcut, Apps entry" first_version_intact
    status=0; quiet_uninstall || status=$?
    expect "the registered quiet uninstall ends with code 5 while $held is held (it ended with $status)" test "$status" = 5
    expect "and removes nothing" first_version_intact
    release
  done
  status=0; wine "$t/setup-2.exe" /S || status=$?
  expect "the second version installs over it" test "$status" = 0 -a -f "$pf/only-in-2.dll"
  expect "no file of the first version stays, and the new uninstaller is in place" test ! -e "$pf/only-in-1.dll" -a -f "$pf/Uninstall.exe"
  expect "the licences of the second version are there" contains "$pf/licences/Qt/copyright" "notice 2"
  expect "Apps lists the second version" test "$(regval DisplayVersion)" = 2025.04.12
  expect "Apps has one wPelvaro entry" test "$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | grep -ci 'wPelvaro')" = 1
  expect "Apps shows publisher, size and icon" test "$(regval Publisher)" = wPelvaro -a "$(regval EstimatedSize)" = 0x16 \
    -a "$(regval DisplayIcon)" = 'C:\Program Files\wPelvaro\wPelvaro.exe,0'
  # wPelvaro runs: the silent installer and uninstaller refuse, with code 3.
  wine "$pf/wPelvaro.exe" hold "Z:${marker//\//\\}" >/dev/null 2>&1 &
  holder=$!
  for _ in $(seq 600); do [ -e "$marker" ] && break; sleep 0.1; done
  expect "the stand-in program runs" test -e "$marker"
  status=0; wine "$t/setup-2.exe" /S || status=$?
  expect "the silent installer ends with code 3 while wPelvaro runs" test "$status" = 3
  status=0; quiet_uninstall || status=$?
  expect "the registered quiet uninstall ends with code 3 while wPelvaro runs (it ended with $status)" test "$status" = 3
  expect "and leaves the program in place" test -f "$pf/wPelvaro.exe" -a -f "$pf/only-in-2.dll" -a -n "$(regval DisplayVersion)"
  release
  status=0; quiet_uninstall || status=$?
  expect "once it has ended the registered quiet uninstall runs (it ended with $status)" test "$status" = 0
  expect "the installed files are gone" test ! -e "$pf/only-in-2.dll" -a ! -e "$pf/licences/Qt/copyright" -a ! -e "$lnk"
  # (the uninstaller, held while it runs, goes just after it has ended)
  for _ in $(seq 150); do [ -e "$pf" ] || break; sleep 0.1; done
  expect "the uninstaller and the folder are gone too" test ! -e "$pf/Uninstall.exe" -a ! -e "$pf"
  expect "the Apps entry is gone" test -z "$(regval DisplayVersion)"

  # The program's resources as the cross build makes them (shell/CMakeLists.txt
  # fills in the same names), linked into a probe: Windows reads the
  # manifest and gives the process UTF-8 as its code page.
  subst="s|@CMAKE_CURRENT_SOURCE_DIR@|$root/shell|; s|@CMAKE_CURRENT_BINARY_DIR@|$t|; s|@PROJECT_VERSION_MAJOR@|2025|g;
    s|@PROJECT_VERSION_MINOR@|4|g; s|@PROJECT_VERSION_PATCH@|17|g; s|@WPELVARO_VERSION_TEXT@|2025.04.17|g"
  sed "$subst" "$root/shell/wPelvaro.rc.in" >"$t/wPelvaro.rc"
  sed "$subst" "$root/shell/wPelvaro.manifest" >"$t/wPelvaro.manifest"
  printf '#include <windows.h>\n#include <stdio.h>\nint main(void) { printf("%%u\\n", GetACP()); return 0; }\n' >"$t/acp.c"
  $host-windres "$t/wPelvaro.rc" -O coff -o "$t/res.o"
  $host-gcc-posix -O2 -o "$t/acp.exe" "$t/acp.c" "$t/res.o"
  $host-gcc-posix -O2 -o "$t/acp-bare.exe" "$t/acp.c"
  expect "without the manifest the code page is not UTF-8" test "$(wine "$t/acp-bare.exe" | tr -d '\r')" != 65001
  expect "with the program's manifest the code page is UTF-8" test "$(wine "$t/acp.exe" | tr -d '\r')" = 65001
  wineserver -k 2>/dev/null || true
fi

echo
if [ $failures = 0 ]; then echo "selftest: all passed"; else echo "selftest: $failures failed"; exit 1; fi
