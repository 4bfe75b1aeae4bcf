# What package.sh checks and writes into the package, as functions of the
# staged folder, so that each can be tried on a small folder of its own
# (scripts/windows/selftest.sh) without the Windows libraries.
#
# The library folders come from win-deps.env (WP_WIN_QT, WP_WIN_SSL,
# WP_WIN_PQ, WP_WIN_XLSX); each holds a wpelvaro/ folder written by deps.sh:
# source.txt (source package, version, files, patches) and the source
# package's copyright files. WP_DOC and WP_LICENSES name Debian's
# /usr/share/doc and /usr/share/common-licenses.
WP_DOC=${WP_DOC:-/usr/share/doc}
WP_LICENSES=${WP_LICENSES:-/usr/share/common-licenses}
# Debian packages whose files are shipped as they are, not built here.
WP_PKG_GCC=gcc-mingw-w64-x86-64-posix-runtime
WP_PKG_MINGW=mingw-w64-x86-64-dev
WP_PKG_ZLIB=libz-mingw-w64

# Which notices each shipped program or DLL needs (its file name, lower
# case; a pattern may end in *). The program links the workbook writer and
# zlib statically; every file holds MinGW-w64's start-up code.
wp_notice_map=(
  "wpelvaro.exe|libxlsxwriter zlib gcc-runtime mingw-w64"
  "qt6*.dll|Qt mingw-w64"
  "qwindows.dll|Qt mingw-w64"
  "qwindowsvistastyle.dll|Qt mingw-w64"
  "libssl-3-x64.dll|OpenSSL mingw-w64"
  "libcrypto-3-x64.dll|OpenSSL mingw-w64"
  "libpq.dll|PostgreSQL mingw-w64"
  "libstdc++-6.dll|gcc-runtime mingw-w64"
  "libgcc_s_seh-1.dll|gcc-runtime mingw-w64"
  "libwinpthread-1.dll|mingw-w64"
  "zlib1.dll|zlib mingw-w64"
)

# The files each notice is made of, one a line: the source package's own
# copyright file and the licence texts it refers to.
wp_notice_files() {
  case "$1" in
  Qt) echo "$WP_WIN_QT/wpelvaro/source.txt"; echo "$WP_WIN_QT/wpelvaro/copyright"
      echo "$WP_WIN_QT/wpelvaro/LGPL-3.0-only.txt"; echo "$WP_WIN_QT/wpelvaro/GPL-3.0-only.txt"
      echo "$WP_WIN_QT/wpelvaro/GPL-2.0-only.txt" ;;
  OpenSSL) echo "$WP_WIN_SSL/wpelvaro/source.txt"; echo "$WP_WIN_SSL/wpelvaro/copyright"
      echo "$WP_WIN_SSL/wpelvaro/LICENSE.txt" ;;
  PostgreSQL) echo "$WP_WIN_PQ/wpelvaro/source.txt"; echo "$WP_WIN_PQ/wpelvaro/copyright"
      echo "$WP_WIN_PQ/wpelvaro/COPYRIGHT" ;;
  libxlsxwriter) echo "$WP_WIN_XLSX/wpelvaro/source.txt"; echo "$WP_WIN_XLSX/wpelvaro/copyright"
      echo "$WP_WIN_XLSX/wpelvaro/License.txt"; echo "$WP_LICENSES/MPL-2.0" ;; # its tmpfileplus is MPL-2.0
  zlib) echo "$WP_DOC/$WP_PKG_ZLIB/copyright" ;;
  gcc-runtime) echo "$WP_DOC/$WP_PKG_GCC/copyright"; echo "$WP_LICENSES/GPL-3" ;;
  mingw-w64) echo "$WP_DOC/$WP_PKG_MINGW/copyright"; echo "$WP_LICENSES/LGPL-2.1"; echo "$WP_LICENSES/GPL-2" ;;
  *) echo "no such notice: $1" >&2; return 1 ;;
  esac
}

# The notices FILE needs (by the map above), or nothing when it is not listed.
wp_notices_of() {
  local name entry pattern
  name=$(basename "$1" | tr 'A-Z' 'a-z')
  for entry in "${wp_notice_map[@]}"; do
    pattern=${entry%%|*}
    # shellcheck disable=SC2053
    [[ "$name" == $pattern ]] && { echo "${entry#*|}"; return 0; }
  done
  return 0
}

# Writes STAGE/licences: a folder per notice with its files, and README.txt
# saying which shipped file needs which. Fails when a shipped program or DLL
# has no notice, or a notice's file is missing or empty.
wp_write_licences() {
  local stage=$1 f n src bad=0 needed=" "
  rm -rf "$stage/licences"; mkdir -p "$stage/licences"
  {
    echo "The licences of what this folder holds besides wPelvaro itself."
    echo "Each folder below holds a library's notice as its Debian source package"
    echo "states it (copyright), the licence texts it refers to, and where its"
    echo "source comes from (source.txt); components.txt lists the versions."
    echo
  } >"$stage/licences/README.txt"
  while IFS= read -r f; do
    n=$(wp_notices_of "$f")
    if [ -z "$n" ]; then
      echo "  ${f#"$stage"/} has no licence notice (add it to wp_notice_map in scripts/windows/package-lib.sh)" >&2
      bad=1; continue
    fi
    printf '%-32s %s\n' "${f#"$stage"/}" "$n" >>"$stage/licences/README.txt"
    needed+="$n "
  done < <(cd "$stage" && find . \( -iname '*.dll' -o -iname '*.exe' \) -not -path './licences/*' | sed "s|^\./|$stage/|" | sort)
  # shellcheck disable=SC2086
  for n in $(printf '%s\n' $needed | sort -u); do
    mkdir -p "$stage/licences/$n"
    while IFS= read -r src; do
      if [ ! -s "$src" ]; then
        echo "  notice $n: $src is missing or empty" >&2; bad=1; continue
      fi
      cp "$src" "$stage/licences/$n/$(basename "$src")"
    done < <(wp_notice_files "$n")
  done
  [ $bad = 0 ] || { echo "a shipped file would go without its licence notice" >&2; return 1; }
}

# Fails when a shipped file holds a path of the build machine: the library
# cache, a home folder, /usr/local. Windows reads "/root/x" as "C:\root\x",
# a folder any local user may create, so such a path is a place the program
# might load configuration or code from. Strings are read as 8-bit and as
# 16-bit little-endian text (Windows' wide strings).
wp_check_build_paths() {
  local stage=$1 f hits bad=0 pattern='/root(/|$)|/home/|/usr/local(/|$)'
  [ -n "${WPELVARO_WIN_CACHE:-}" ] && pattern+="|${WPELVARO_WIN_CACHE}"
  [ -n "${HOME:-}" ] && [ "$HOME" != / ] && pattern+="|${HOME}(/|$)"
  while IFS= read -r f; do
    hits=$( { strings -a -n 6 "$f"; strings -a -n 6 -e l "$f"; } | grep -E "$pattern" | sort -u | head -5 || true)
    if [ -n "$hits" ]; then
      echo "  ${f#"$stage"/} holds a path of the build machine:" >&2
      printf '      %s\n' "$hits" >&2
      bad=1
    fi
  done < <(find "$stage" -type f \( -iname '*.dll' -o -iname '*.exe' \) | sort)
  [ $bad = 0 ] || { echo "the package holds paths of the build machine" >&2; return 1; }
}

# The version and source of a library built by deps.sh, from its folder.
wp_source_line() { sed -n 's/^source: Debian source package //p' "$1/wpelvaro/source.txt"; }
wp_patch_note() {
  local s=$1/wpelvaro/source.txt a k
  a=$(grep -c '^applied ' "$s" || true)
  k=$(sed -n 's/^skipped \([^:]*\):.*/\1/p' "$s" | paste -sd, -)
  printf '%s Debian patches applied' "$a"
  [ -n "$k" ] && printf '; left out for Windows: %s (why: licences/*/source.txt)' "$k"
  return 0
}
wp_deb_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo "(not installed)"; }

# Writes STAGE/components.txt: each library with its version and source.
wp_write_components() {
  local stage=$1 version=$2
  {
    echo "wPelvaro $version for 64-bit Windows: the libraries it is built with"
    echo
    printf '%-15s %-26s %s\n' "library" "version" "from"
    printf '%-15s %-26s %s\n' "Qt base" "$(wp_source_line "$WP_WIN_QT" | cut -d' ' -f2)" \
      "Debian source package qt6-base, $(wp_patch_note "$WP_WIN_QT"); Qt6*.dll, platforms/, styles/"
    printf '%-15s %-26s %s\n' "OpenSSL" "$(wp_source_line "$WP_WIN_SSL" | cut -d' ' -f2)" \
      "Debian source package openssl, $(wp_patch_note "$WP_WIN_SSL"); libssl-3-x64.dll, libcrypto-3-x64.dll"
    printf '%-15s %-26s %s\n' "libpq" "$(wp_source_line "$WP_WIN_PQ" | cut -d' ' -f2)" \
      "Debian source package postgresql-15, $(wp_patch_note "$WP_WIN_PQ"); libpq.dll"
    printf '%-15s %-26s %s\n' "libxlsxwriter" "$(wp_source_line "$WP_WIN_XLSX" | cut -d' ' -f2)" \
      "Debian source package libxlsxwriter, $(wp_patch_note "$WP_WIN_XLSX"); linked into wPelvaro.exe"
    printf '%-15s %-26s %s\n' "zlib" "$(wp_deb_version $WP_PKG_ZLIB)" \
      "Debian package $WP_PKG_ZLIB; zlib1.dll, and linked into wPelvaro.exe"
    printf '%-15s %-26s %s\n' "GCC runtime" "$(wp_deb_version $WP_PKG_GCC)" \
      "Debian package $WP_PKG_GCC; libstdc++-6.dll, libgcc_s_seh-1.dll"
    printf '%-15s %-26s %s\n' "MinGW-w64" "$(wp_deb_version $WP_PKG_MINGW)" \
      "Debian package $WP_PKG_MINGW; libwinpthread-1.dll and the start-up code of every file"
    echo
    echo "Sources: apt-get source PACKAGE=VERSION on Debian 12, or https://snapshot.debian.org/package/PACKAGE/VERSION/"
  } >"$stage/components.txt"
}

# Writes the uninstaller's list: exactly the files of STAGE, then its folders
# deepest first. It never removes a folder's whole contents, so nothing of
# the user's goes with it.
wp_write_uninstall_list() {
  local stage=$1 out=$2 f d
  {
    (cd "$stage" && find . -type f | sed 's|^\./||' | sort) | while IFS= read -r f; do
      printf '  Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
    done
    (cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) | while IFS= read -r d; do
      printf '  RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"
    done
  } >"$out"
}
