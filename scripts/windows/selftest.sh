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
trap 'rm -rf "$t"' EXIT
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
printf 'WP_WIN_QT=/q\nWP_WIN_SSL=/s\nWP_WIN_PQ=/p\nWP_WIN_XLSX=/x\n' >"$t/w/cache/win-deps.env"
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
for f in qt/wpelvaro/LGPL-3.0-only.txt qt/wpelvaro/GPL-3.0-only.txt qt/wpelvaro/GPL-2.0-only.txt ssl/wpelvaro/LICENSE.txt pq/wpelvaro/COPYRIGHT xlsx/wpelvaro/License.txt; do
  echo "text of $f" >"$t/lib/$f"
done
WP_WIN_QT=$t/lib/qt WP_WIN_SSL=$t/lib/ssl WP_WIN_PQ=$t/lib/pq WP_WIN_XLSX=$t/lib/xlsx
stage=$t/stage
mkdir -p "$stage/platforms" "$stage/styles"
for f in wPelvaro.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
  libpq.dll libssl-3-x64.dll libcrypto-3-x64.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll; do
  echo "binary $f" >"$stage/$f"
done
status=0; wp_write_licences "$stage" 2>"$t/err" || status=$?
expect "every shipped file of the package has its notice" test "$status" = 0
expect "Qt's notice holds its copyright file and the LGPL" test -s "$stage/licences/Qt/copyright" -a -s "$stage/licences/Qt/LGPL-3.0-only.txt"
expect "Qt's notice says where its source comes from" contains "$stage/licences/Qt/source.txt" "source: Debian source package qt6-base 6.4.2+dfsg-10"
expect "OpenSSL's notice holds its Apache licence file" contains "$stage/licences/OpenSSL/LICENSE.txt" "text of ssl/wpelvaro/LICENSE.txt"
expect "libpq's notice holds the PostgreSQL licence" contains "$stage/licences/PostgreSQL/COPYRIGHT" "text of pq/wpelvaro/COPYRIGHT"
expect "libxlsxwriter's notice holds its License.txt and the MPL of tmpfileplus" test -s "$stage/licences/libxlsxwriter/License.txt" -a -s "$stage/licences/libxlsxwriter/MPL-2.0"
expect "the GCC runtime's notice is Debian's copyright file (with the runtime exception)" contains "$stage/licences/gcc-runtime/copyright" "GCC RUNTIME LIBRARY EXCEPTION"
expect "zlib's notice is Debian's copyright file" test -s "$stage/licences/zlib/copyright"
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

wp_write_components "$stage" 2025.04.17
c=$stage/components.txt
expect "components: Qt with its version and source" grep -qE '^Qt base +6\.4\.2\+dfsg-10 +Debian source package qt6-base, 2 Debian patches applied;' "$c"
expect "components: OpenSSL" grep -qE '^OpenSSL +3\.0\.20-1~deb12u2 +Debian source package openssl,' "$c"
expect "components: libpq with the patch left out" grep -qE '^libpq +15\.18-0\+deb12u1 +Debian source package postgresql-15, 2 Debian patches applied; left out for Windows: 50-per-version-dirs.patch' "$c"
expect "components: libxlsxwriter" grep -qE '^libxlsxwriter +1\.1\.4-2 +Debian source package libxlsxwriter' "$c"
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
  qt/plugins/styles/qwindowsvistastyle.dll pq/bin/libpq.dll ssl/bin/libssl-3-x64.dll ssl/bin/libcrypto-3-x64.dll; do
  mkdir -p "$t/lib/$(dirname "$f")"; $host-gcc-posix -O2 -shared -o "$t/lib/$f" p.c
done
mkdir -p "$t/cache" "$t/pkgbuild/shell"
printf 'WP_WIN_QT=%s\nWP_WIN_SSL=%s\nWP_WIN_PQ=%s\nWP_WIN_XLSX=%s\n' "$t/lib/qt" "$t/lib/ssl" "$t/lib/pq" "$t/lib/xlsx" >"$t/cache/win-deps.env"
$host-gcc-posix -O2 -o "$t/pkgbuild/shell/wPelvaro.exe" p.c
status=0
WPELVARO_WIN_CACHE=$t/cache "$here/package.sh" "$t/pkgbuild" "$t/dist" 2025.04.17 >"$t/package.log" 2>&1 || status=$?
[ "$status" = 0 ] || tail -20 "$t/package.log"
expect "package.sh packs the zip and the installer" test "$status" = 0 -a -s "$t/dist/wPelvaro-2025.04.17-win64.zip" -a -s "$t/dist/wPelvaro-2025.04.17-setup.exe"
unzip -q -d "$t/unzipped" "$t/dist/wPelvaro-2025.04.17-win64.zip"
z=$t/unzipped/wPelvaro-2025.04.17-win64
expect "the zip holds components.txt" grep -qE '^OpenSSL +3\.0\.20-1~deb12u2 ' "$z/components.txt"
expect "the zip holds the licences" test -s "$z/licences/OpenSSL/LICENSE.txt" -a -s "$z/licences/gcc-runtime/copyright" -a -s "$z/licences/README.txt"
expect "the program and the DLLs built here are signed" verifies "$z/wPelvaro.exe"
expect "the platform plugin is signed" verifies "$z/platforms/qwindows.dll"
expect "the Debian-built runtime is shipped as Debian built it" bash -c "! osslsigncode verify -in '$z/libwinpthread-1.dll' >/dev/null 2>&1"
expect "the installer is signed" verifies "$t/dist/wPelvaro-2025.04.17-setup.exe"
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

echo "installing, upgrading and uninstalling under Wine"
if ! command -v wine >/dev/null; then
  echo "  skipped: Wine is not installed (scripts/windows/setup.sh installs it)"
else
  # A stand-in program: with "hold" it holds the mutexes wPelvaro holds
  # (shell/Program.cpp) until told to stop.
  cat >"$t/fake.c" <<'EOF'
#include <windows.h>
#include <stdio.h>
int wmain(int argc, wchar_t **argv)
{
    if (argc < 3)
        return 0;
    CreateMutexW(NULL, FALSE, L"wPelvaro.Running");
    CreateMutexW(NULL, FALSE, L"Global\\wPelvaro.Running");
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
  status=0; wine "$t/setup-2.exe" /S || status=$?
  expect "the second version installs over it" test "$status" = 0 -a -f "$pf/only-in-2.dll"
  expect "no file of the first version stays" test ! -e "$pf/only-in-1.dll"
  expect "the licences of the second version are there" contains "$pf/licences/Qt/copyright" "notice 2"
  expect "Apps lists the second version" test "$(regval DisplayVersion)" = 2025.04.12
  expect "Apps has one wPelvaro entry" test "$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | grep -ci 'wPelvaro')" = 1
  expect "Apps shows publisher, size and icon" test "$(regval Publisher)" = wPelvaro -a "$(regval EstimatedSize)" = 0x16 \
    -a "$(regval DisplayIcon)" = 'C:\Program Files\wPelvaro\wPelvaro.exe,0'
  # The uninstaller run in place (_?=) and waited for, as Apps and the
  # installer run it; the unquoted folder must reach it as one raw command
  # line, which a batch file gives.
  printf '"C:\\Program Files\\wPelvaro\\Uninstall.exe" /S _?=C:\\Program Files\\wPelvaro\r\nexit /b %%ERRORLEVEL%%\r\n' >"$t/uninstall.bat"
  uninstall() { wine cmd /c "Z:${t//\//\\}\\uninstall.bat" >/dev/null 2>&1; }
  # wPelvaro runs: the silent installer and uninstaller refuse, with code 3.
  marker=$t/running
  wine "$pf/wPelvaro.exe" hold "Z:${marker//\//\\}" >/dev/null 2>&1 &
  holder=$!
  for _ in $(seq 600); do [ -e "$marker" ] && break; sleep 0.1; done
  expect "the stand-in program runs" test -e "$marker"
  status=0; wine "$t/setup-2.exe" /S || status=$?
  expect "the silent installer ends with code 3 while wPelvaro runs" test "$status" = 3
  status=0; uninstall || status=$?
  expect "the silent uninstaller ends with code 3 while wPelvaro runs (it ended with $status)" test "$status" = 3
  expect "and leaves the program in place" test -f "$pf/wPelvaro.exe" -a -f "$pf/only-in-2.dll"
  rm -f "$marker"; wait "$holder" || true
  status=0; uninstall || status=$?
  expect "once it has ended the uninstaller runs (it ended with $status)" test "$status" = 0
  expect "the installed files are gone" test ! -e "$pf/only-in-2.dll" -a ! -e "$pf/licences/Qt/copyright"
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
