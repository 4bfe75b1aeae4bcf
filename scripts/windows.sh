#!/usr/bin/env bash
# Builds wPelvaro for 64-bit Windows on this Debian machine and tests it under Wine.
#
#   scripts/windows.sh [--no-tests] [-DWPELVARO_REGISTRY_HOST=... -DWPELVARO_REGISTRY_PORT=... -DWPELVARO_DB_PASSWORD=...]
#
# Takes the build settings of the Linux build (the demo's when none are given),
# builds the Windows libraries into the cache the first time (scripts/windows/deps.sh),
# cross-compiles the program and its test programs, and leaves in dist/:
#   wPelvaro-<version>-win64.zip     the program with every DLL it needs
#   wPelvaro-<version>-setup.exe     the installer (all users, Start menu, uninstaller, /S)
# Then runs the test suite under Wine in a fresh Romanian Wine prefix against
# a throw-away PostgreSQL with SSL (WPELVARO_TEST_PORT, default 55452).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win=$root/scripts/windows
host=x86_64-w64-mingw32
run_tests=1
settings=()
for a in "$@"; do
  case "$a" in
  --no-tests) run_tests=0 ;;
  -D*) settings+=("$a") ;;
  *) echo "usage: $0 [--no-tests] [-DWPELVARO_REGISTRY_HOST=...] [-DWPELVARO_REGISTRY_PORT=...] [-DWPELVARO_DB_PASSWORD=...]" >&2; exit 2 ;;
  esac
done
say() { printf '[windows %s] %s\n' "$(date +%H:%M:%S)" "$*"; }

"$win/setup.sh"
"$win/deps.sh"
cache=${WPELVARO_WIN_CACHE:-$HOME/.cache/wpelvaro-win}
# shellcheck source=/dev/null
. "$cache/win-deps.env"

build=${WIN_BUILD_DIR:-$root/build-win}
mkdir -p "$build"
# Every step's whole output goes to a log in the build folder (never the
# source tree); a step that fails stops the script and shows its end.
fail() { local log=$1; shift; tail -40 "$log" >&2; echo "$* (whole log: $log)" >&2; exit 1; }
say "configuring the cross build in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWPELVARO_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$win/toolchain-mingw64.cmake" \
  -DCMAKE_PREFIX_PATH="$WP_WIN_QT;$WP_WIN_PQ;$WP_WIN_XLSX;$WP_WIN_ZIP;$WP_WIN_SSL" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DPostgreSQL_INCLUDE_DIR="$WP_WIN_PQ/include" -DPostgreSQL_LIBRARY="$WP_WIN_PQ/lib/libpq.a" \
  -DPostgreSQL_TYPE_INCLUDE_DIR="$WP_WIN_PQ/include/postgresql/server" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$win/wine-run.sh" \
  -DWPELVARO_REGISTRY_HOST=127.0.0.1 -DWPELVARO_REGISTRY_PORT=55433 -DWPELVARO_DB_PASSWORD=kav-demo-pw \
  "${settings[@]}" >"$build/configure.log" 2>&1 || fail "$build/configure.log" "configuring the cross build failed"
say "compiling"
# The build's status is its own, taken before anything reads its log: a
# compile error must stop here, not pack the wPelvaro.exe an earlier build left.
status=0
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || status=$?
grep -E "warning: unused" "$build/build.log" || true
[ $status = 0 ] || { grep -E "error|FAILED" "$build/build.log" | head -20 >&2; fail "$build/build.log" "the cross build failed (status $status)"; }

version=$(sed -n 's/^WPELVARO_VERSION_TEXT:INTERNAL=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no version in $build/CMakeCache.txt" >&2; exit 1; }
"$win/package.sh" "$build" "$root/dist" "$version"

[ $run_tests = 1 ] || exit 0
"$win/test.sh" "$build"
