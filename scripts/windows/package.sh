#!/usr/bin/env bash
# Gathers the Windows program with everything it needs to start on a clean
# Windows 10/11, with the licences of what it ships and the list of its
# libraries, checks that, signs it when a certificate is given
# (scripts/windows/sign.sh), and packs the zip and the installer.
#   scripts/windows/package.sh BUILD_DIR DIST_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd); dist=$(mkdir -p "$2" && cd "$2" && pwd); version=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
host=x86_64-w64-mingw32
cache=${WPELVARO_WIN_CACHE:-$HOME/.cache/wpelvaro-win}
# shellcheck source=/dev/null
. "$cache/win-deps.env"
say() { printf '[windows %s] %s\n' "$(date +%H:%M:%S)" "$*"; }
# shellcheck source=package-lib.sh
. "$here/package-lib.sh"

name=wPelvaro-$version-win64
stage=$dist/$name
rm -rf "$stage"; mkdir -p "$stage/platforms" "$stage/styles"
gccdir=$(dirname "$($host-g++-posix -print-libgcc-file-name)")
cp "$build/shell/wPelvaro.exe" "$stage/"
cp "$WP_WIN_QT"/bin/Qt6Core.dll "$WP_WIN_QT"/bin/Qt6Gui.dll "$WP_WIN_QT"/bin/Qt6Widgets.dll "$stage/"
cp "$WP_WIN_QT/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$WP_WIN_QT/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
cp "$WP_WIN_PQ/bin/libpq.dll" "$WP_WIN_SSL"/bin/libssl-3-x64.dll "$WP_WIN_SSL"/bin/libcrypto-3-x64.dll "$stage/"
cp "$WP_WIN_ZIP/bin/libzip.dll" "$stage/"
cp "$gccdir/libstdc++-6.dll" "$gccdir/libgcc_s_seh-1.dll" "/usr/$host/lib/libwinpthread-1.dll" "$stage/"
# Qt takes Debian's MinGW zlib when it finds it.
cp "/usr/$host/lib/zlib1.dll" "$stage/"
find "$stage" -name '*.dll' -o -name '*.exe' | xargs $host-strip --strip-unneeded

# Every DLL a shipped file imports is shipped too or is part of Windows
# itself. Wine brings many DLLs of its own, so running under Wine would not
# show a missing one; the import tables do.
system_list="kernel32.dll user32.dll gdi32.dll shell32.dll ole32.dll oleaut32.dll advapi32.dll ws2_32.dll
  msvcrt.dll comdlg32.dll comctl32.dll winmm.dll imm32.dll version.dll netapi32.dll userenv.dll uxtheme.dll
  dwmapi.dll shlwapi.dll crypt32.dll secur32.dll wldap32.dll setupapi.dll mpr.dll authz.dll d3d9.dll d3d11.dll
  d3d12.dll dxgi.dll dwrite.dll d2d1.dll dcomp.dll opengl32.dll winspool.drv bcrypt.dll ncrypt.dll iphlpapi.dll
  dnsapi.dll rpcrt4.dll oleacc.dll wtsapi32.dll shcore.dll cfgmgr32.dll"
# shellcheck disable=SC2086
system_dlls=" $(echo $system_list) "
missing=0
while IFS= read -r f; do
  for dll in $($host-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    case "$dll" in api-ms-win-*|ext-ms-win-*) continue ;; esac
    [[ "$system_dlls" == *" $dll "* ]] && continue
    [ -n "$(find "$stage" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
    echo "  ${f#"$stage"/} imports $dll, which is neither shipped nor part of Windows" >&2
    missing=1
  done
done < <(find "$stage" -name '*.dll' -o -name '*.exe')
[ $missing = 0 ] || { echo "the package would not start on a clean Windows" >&2; exit 1; }
say "every import of $(find "$stage" -name '*.dll' -o -name '*.exe' | wc -l) files is shipped or part of Windows"

wp_check_build_paths "$stage"
say "no shipped file holds a path of the build machine"
wp_write_licences "$stage"
wp_write_components "$stage" "$version"
wp_check_case_clashes "$stage"
say "licences/ has a notice for each of $(grep -c '\.\(dll\|exe\)' "$stage/licences/README.txt") files; components.txt lists the libraries"
# Signed before packing: the zip and the installer carry the signed files.
# The Debian-built runtime DLLs (GCC, MinGW-w64, zlib) are shipped as Debian
# made them; what is built here is signed.
signed=("$stage/wPelvaro.exe" "$stage"/Qt6*.dll "$stage/platforms/qwindows.dll" "$stage/styles/qwindowsvistastyle.dll"
  "$stage/libpq.dll" "$stage/libssl-3-x64.dll" "$stage/libcrypto-3-x64.dll" "$stage/libzip.dll")
say "$("$here/sign.sh" "${signed[@]}")"

rm -f "$dist/$name.zip"
(cd "$dist" && zip -qr9 "$name.zip" "$name")
say "$dist/$name.zip ($(du -h "$dist/$name.zip" | cut -f1))"

wp_write_uninstall_list "$stage" "$build/uninstall-files.nsh"
# The installer and the uninstaller it writes are signed as makensis
# finishes each (its !finalize and !uninstfinalize), when a certificate is given.
sign=()
[ -n "${WPELVARO_SIGN_PFX:-}" ] && sign=(-DSIGN_CMD="$here/sign.sh")
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DUNINSTALL_LIST="$build/uninstall-files.nsh" \
  -DICON="$root/shell/wPelvaro.ico" -DSIZE_KB="$(du -sk "$stage" | cut -f1)" "${sign[@]}" \
  -DOUTFILE="$dist/wPelvaro-$version-setup.exe" "$here/installer.nsi"
say "$dist/wPelvaro-$version-setup.exe ($(du -h "$dist/wPelvaro-$version-setup.exe" | cut -f1))"
