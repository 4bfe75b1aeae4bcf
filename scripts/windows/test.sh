#!/usr/bin/env bash
# Runs the cross-built test programs under Wine, as ctest lists them:
#   scripts/windows/test.sh BUILD_DIR [ctest arguments...]
# A fresh Wine prefix made under a Romanian locale (Wine takes the regional
# settings when the prefix is made), real windows on a private Xvfb display,
# and a throw-away PostgreSQL with SSL on 127.0.0.1 that plays the registry
# and the company servers.
set -euo pipefail
build=$(cd "$1" && pwd); shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
host=x86_64-w64-mingw32
cache=${WPELVARO_WIN_CACHE:-$HOME/.cache/wpelvaro-win}
# shellcheck source=/dev/null
. "$cache/win-deps.env"
say() { printf '[windows tests %s] %s\n' "$(date +%H:%M:%S)" "$*"; }

# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
pgdir=$(mktemp -d /tmp/wpelvaro-winpg.XXXXXX)
cleanup() {
  wine_session_end
  "$root/scripts/pg.sh" pooler-stop "$pgdir" 2>/dev/null || true
  "$root/scripts/pg.sh" stop "$pgdir" 2>/dev/null || true
  rm -rf "$pgdir"
}
trap cleanup EXIT
say "making a fresh Wine prefix under a Romanian locale"
wine_session "$build/wine-ro" "$build/locale"
# Wine keeps the host's QT_* variables from Windows programs (ctest's
# QT_QPA_PLATFORM among them); the prefix's own environment carries them.
# Without a console, Qt Test would report to the debugger instead of stdout.
wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
wine reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f >/dev/null 2>&1

# The libraries' DLLs, found where the build left them.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
gccdir=$(dirname "$($host-g++-posix -print-libgcc-file-name)")
WINEPATH="$(winpath "$WP_WIN_QT/bin");$(winpath "$WP_WIN_PQ/bin");$(winpath "$WP_WIN_SSL/bin");$(winpath "$WP_WIN_ZIP/bin");$(winpath "$gccdir");$(winpath "/usr/$host/lib")"
export WINEPATH

# The test server takes the password the program was built with: the data
# module signs in to the company databases with it.
password=$(sed -n 's/^WPELVARO_DB_PASSWORD:STRING=//p' "$build/CMakeCache.txt")
[ -n "$password" ] || { echo "the build has no database password; the tests need one (-DWPELVARO_DB_PASSWORD=...)" >&2; exit 1; }
# A missing workbook reader fails the suite instead of skipping its checks.
export CI=${CI:-1}
export WPELVARO_TEST_HOST=127.0.0.1 WPELVARO_TEST_PORT=${WPELVARO_WIN_TEST_PORT:-55452} WPELVARO_TEST_PASSWORD=$password
# WPELVARO_TEST_PGDIR is unset (a Linux run's may be in the environment): a
# Windows program cannot run pg.sh to stop and start the server, so the
# tests that do say they were skipped.
unset WPELVARO_TEST_PGDIR
"$root/scripts/pg.sh" start "$pgdir" "$WPELVARO_TEST_PORT" "$WPELVARO_TEST_PASSWORD"
# A transaction pooler in front of it, as firms run one: the Windows libpq's
# fetch goes through it too.
export WPELVARO_TEST_POOL_PORT=${WPELVARO_WIN_TEST_POOL_PORT:-55462}
"$root/scripts/pg.sh" pooler "$pgdir" "$WPELVARO_TEST_PORT" "$WPELVARO_TEST_POOL_PORT" "$WPELVARO_TEST_PASSWORD"

say "running the suite under $(wine --version)"
cd "$build"
ctest --output-on-failure -j"${WIN_TEST_JOBS:-2}" "$@"
