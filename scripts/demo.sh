#!/usr/bin/env bash
# Installs, builds, starts a local PostgreSQL with the demo registry and one
# demo company, and starts wPelvaro against it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
port=${WPELVARO_DEMO_PORT:-55433}
password=${WPELVARO_DEMO_PASSWORD:-kav-demo-pw}
build=${BUILD_DIR:-$root/build-demo}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DWPELVARO_REGISTRY_HOST=127.0.0.1 -DWPELVARO_REGISTRY_PORT=$port -DWPELVARO_DB_PASSWORD=$password >/dev/null
cmake --build "$build" -j"$(nproc)" --target wPelvaro
export WPELVARO_DEMO_PORT=$port WPELVARO_DEMO_PASSWORD=$password
"$root/scripts/demo-db.sh" start
trap '"$root/scripts/demo-db.sh" stop' EXIT
export XDG_CONFIG_HOME=${WPELVARO_DEMO_CONFIG:-/tmp/wpelvaro-demo-config}  # keeps the user's own remembered login untouched
mkdir -p "$XDG_CONFIG_HOME"
cat <<TXT

  wPelvaro demo (PostgreSQL on 127.0.0.1:$port)
    Company:  Demo Alimentara SRL
    UserName: operator
    Password: demo123

TXT
"$build/shell/wPelvaro"
