# What package.sh checks and writes into the package, as functions of the
# staged folder, so that each can be tried on a small folder of its own
# (scripts/windows/selftest.sh) without the Windows libraries.
#
# The library folders come from win-deps.env (WP_WIN_QT, WP_WIN_SSL,
# WP_WIN_PQ, WP_WIN_XLSX, WP_WIN_ZIP); each holds a wpelvaro/ folder written by deps.sh:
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
  "libzip.dll|libzip mingw-w64"
  "libstdc++-6.dll|gcc-runtime mingw-w64"
  "libgcc_s_seh-1.dll|gcc-runtime mingw-w64"
  "libwinpthread-1.dll|mingw-w64"
  "zlib1.dll|zlib mingw-w64"
)

# The files each notice is made of, one a line: the source package's own
# copyright file and the licence texts it refers to; "FILE|NAME" ships FILE
# under another name.
wp_notice_files() {
  case "$1" in
  Qt) echo "$WP_WIN_QT/wpelvaro/source.txt"; echo "$WP_WIN_QT/wpelvaro/copyright"
      echo "$WP_WIN_QT/wpelvaro/LGPL-3.0-only.txt"; echo "$WP_WIN_QT/wpelvaro/GPL-3.0-only.txt"
      echo "$WP_WIN_QT/wpelvaro/GPL-2.0-only.txt" ;;
  OpenSSL) echo "$WP_WIN_SSL/wpelvaro/source.txt"; echo "$WP_WIN_SSL/wpelvaro/copyright"
      echo "$WP_WIN_SSL/wpelvaro/LICENSE.txt" ;;
  # (PostgreSQL's own COPYRIGHT beside Debian's copyright: on Windows the
  # two names are one, so it keeps the name COPYRIGHT.txt)
  PostgreSQL) echo "$WP_WIN_PQ/wpelvaro/source.txt"; echo "$WP_WIN_PQ/wpelvaro/copyright"
      echo "$WP_WIN_PQ/wpelvaro/COPYRIGHT|COPYRIGHT.txt" ;;
  libxlsxwriter) echo "$WP_WIN_XLSX/wpelvaro/source.txt"; echo "$WP_WIN_XLSX/wpelvaro/copyright"
      echo "$WP_WIN_XLSX/wpelvaro/License.txt"; echo "$WP_LICENSES/MPL-2.0" ;; # its tmpfileplus is MPL-2.0
  libzip) echo "$WP_WIN_ZIP/wpelvaro/source.txt"; echo "$WP_WIN_ZIP/wpelvaro/copyright"
      echo "$WP_WIN_ZIP/wpelvaro/LICENSE" ;;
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
  local stage=$1 f n src as bad=0 needed=" "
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
    while IFS='|' read -r src as; do
      if [ ! -s "$src" ]; then
        echo "  notice $n: $src is missing or empty" >&2; bad=1; continue
      fi
      cp "$src" "$stage/licences/$n/${as:-$(basename "$src")}"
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

# Fails when two shipped names differ only in case ("copyright" and
# "COPYRIGHT"): Windows takes them for one, so unzipping or installing would
# keep one and silently lose the other.
wp_check_case_clashes() {
  local stage=$1 clashes
  clashes=$(cd "$stage" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort |
    awk '{ k = tolower($0); if (k in seen) print "  " seen[k] " and " $0; else seen[k] = $0 }')
  [ -z "$clashes" ] && return 0
  printf '%s\n' "$clashes" >&2
  echo "the package holds names that differ only in case (one name on Windows)" >&2
  return 1
}

# The version and source of a library built by deps.sh, from its folder:
# a Debian source package, or an upstream tarball under the patches of an
# earlier Debian packaging (its "version:" and "patches-from:" lines).
wp_source_line() { sed -n 's/^source: Debian source package //p' "$1/wpelvaro/source.txt"; }
wp_lib_version() {
  local v; v=$(sed -n 's/^version: //p' "$1/wpelvaro/source.txt")
  [ -n "$v" ] || v=$(wp_source_line "$1" | cut -d' ' -f2)
  echo "$v"
}
wp_lib_origin() {
  local dir=$1 pkg=$2 pv
  pv=$(sed -n 's/^patches-from: //p' "$dir/wpelvaro/source.txt")
  if [ -n "$pv" ]; then
    printf 'upstream tarball, signature verified, with the patches of Debian source package %s %s, %s' "$pkg" "$pv" "$(wp_patch_note "$dir")"
  else
    printf 'Debian source package %s, %s' "$pkg" "$(wp_patch_note "$dir")"
  fi
}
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
    # (package.sh signs exactly when a certificate is given, and stops when it cannot)
    if [ -n "${WPELVARO_SIGN_PFX:-}" ]; then
      echo "Signature: wPelvaro.exe, the DLLs built here, the installer and the uninstaller are signed"
      echo "(Authenticode, SHA-256); each file's Properties, Digital Signatures, shows by whom."
    else
      echo "Signature: none. This is an unsigned build: no file of it is signed, and Windows"
      echo "shows its publisher as unknown. Install a signed build where one is required."
    fi
    echo
    printf '%-15s %-26s %s\n' "library" "version" "from"
    printf '%-15s %-26s %s\n' "Qt base" "$(wp_lib_version "$WP_WIN_QT")" \
      "$(wp_lib_origin "$WP_WIN_QT" qt6-base); Qt6*.dll, platforms/, styles/"
    printf '%-15s %-26s %s\n' "OpenSSL" "$(wp_lib_version "$WP_WIN_SSL")" \
      "$(wp_lib_origin "$WP_WIN_SSL" openssl); libssl-3-x64.dll, libcrypto-3-x64.dll"
    printf '%-15s %-26s %s\n' "libpq" "$(wp_lib_version "$WP_WIN_PQ")" \
      "$(wp_lib_origin "$WP_WIN_PQ" postgresql-15); libpq.dll"
    printf '%-15s %-26s %s\n' "libxlsxwriter" "$(wp_lib_version "$WP_WIN_XLSX")" \
      "$(wp_lib_origin "$WP_WIN_XLSX" libxlsxwriter); linked into wPelvaro.exe"
    printf '%-15s %-26s %s\n' "libzip" "$(wp_lib_version "$WP_WIN_ZIP")" \
      "$(wp_lib_origin "$WP_WIN_ZIP" libzip); libzip.dll"
    printf '%-15s %-26s %s\n' "zlib" "$(wp_deb_version $WP_PKG_ZLIB)" \
      "Debian package $WP_PKG_ZLIB; zlib1.dll (libzip.dll's too), and linked into wPelvaro.exe"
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
    # (the installer's check that every file went, before the folders)
    echo '  !insertmacro FILES_REMOVED'
    (cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) | while IFS= read -r d; do
      printf '  RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"
    done
  } >"$out"
}
