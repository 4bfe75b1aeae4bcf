#!/usr/bin/env bash
# Runs every test program with its functions reversed and shuffled, against a
# throw-away PostgreSQL on the ports scripts/test.sh uses (the build holds the
# registry port; run after scripts/test.sh has built the suite, not beside it).
#   scripts/test-order.sh [SEED]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WPELVARO_TEST_HOST=127.0.0.1
export WPELVARO_TEST_PORT=${WPELVARO_TEST_PORT:-55432}
export WPELVARO_TEST_PASSWORD=${WPELVARO_TEST_PASSWORD:-kav-test-pw}
export WPELVARO_TEST_POOL_PORT=${WPELVARO_TEST_POOL_PORT:-55442}
build=${BUILD_DIR:-$root/build}
pgdir=$(mktemp -d /tmp/wpelvaro-pg.XXXXXX)
export WPELVARO_TEST_PGDIR=$pgdir
"$root/scripts/pg.sh" start "$pgdir" "$WPELVARO_TEST_PORT" "$WPELVARO_TEST_PASSWORD"
trap '"$root/scripts/pg.sh" pooler-stop "$pgdir"; "$root/scripts/pg.sh" stop "$pgdir"; rm -rf "$pgdir"' EXIT
"$root/scripts/pg.sh" pooler "$pgdir" "$WPELVARO_TEST_PORT" "$WPELVARO_TEST_POOL_PORT" "$WPELVARO_TEST_PASSWORD"
/usr/bin/python3 "$root/scripts/test-order.py" "$build" "$@"
