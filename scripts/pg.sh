#!/usr/bin/env bash
# Throw-away PostgreSQL cluster with SSL (self-signed certificate made at start).
#   scripts/pg.sh start DIR PORT PASSWORD   creates (if needed) and starts it; role "kav" gets PASSWORD
#   scripts/pg.sh stop DIR
#   scripts/pg.sh pooler DIR PORT POOLPORT PASSWORD
#                          starts PgBouncer in front of the cluster in DIR, in
#                          transaction mode with one server connection per
#                          database and user, so that clients share it as they
#                          do when many desks connect
#   scripts/pg.sh pooler-stop DIR
#                          stops it (a server stopped and started again under
#                          it, as a test may do, keeps it)
# The server runs as the "postgres" system user when started by root, which
# PostgreSQL requires; DIR is then owned by that user.
set -euo pipefail
cmd=$1; dir=$2
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
run() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
case "$cmd" in
start)
  port=$3; password=$4
  if [ ! -f "$dir/PG_VERSION" ]; then
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir"
    chmod 700 "$dir"
    run "$PGBIN/initdb" -D "$dir" -U postgres --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >/dev/null
    run openssl req -new -x509 -days 3650 -nodes -subj "/CN=localhost" \
        -keyout "$dir/server.key" -out "$dir/server.crt" >/dev/null 2>&1
    run chmod 600 "$dir/server.key"
    cat >> "$dir/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
ssl = on
ssl_cert_file = 'server.crt'
ssl_key_file = 'server.key'
unix_socket_directories = '$dir'
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 256MB
work_mem = 64MB
max_connections = 200
CONF
    # superuser "postgres" over loopback without a password, for setup and tests only
    printf 'local all all trust\nhost all postgres 127.0.0.1/32 trust\nhost all all 127.0.0.1/32 scram-sha-256\n' > "$dir/pg_hba.conf"
    [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir/pg_hba.conf" "$dir/postgresql.conf"
  fi
  run "$PGBIN/pg_ctl" -D "$dir" -l "$dir/server.log" -w -t 60 start >/dev/null
  run "$PGBIN/psql" -h "$dir" -p "$port" -U postgres -d postgres -qtA -v ON_ERROR_STOP=1 -c \
    "do \$\$ begin if not exists (select 1 from pg_roles where rolname='kav') then create role kav login; end if; end \$\$; alter role kav password '$password';" >/dev/null
  ;;
pooler)
  port=$3; poolport=$4; password=$5
  pool=$dir/pgbouncer
  run mkdir -p "$pool"
  # The client side speaks TLS with the cluster's own certificate, so the
  # program connects with sslmode=require as it does to the server itself.
  run tee "$pool/pgbouncer.ini" >/dev/null <<CONF
[databases]
* = host=127.0.0.1 port=$port
[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $poolport
unix_socket_dir =
auth_type = scram-sha-256
auth_file = $pool/users.txt
pool_mode = transaction
default_pool_size = 1
max_client_conn = 100
server_tls_sslmode = require
client_tls_sslmode = allow
client_tls_cert_file = $dir/server.crt
client_tls_key_file = $dir/server.key
ignore_startup_parameters = extra_float_digits,options
logfile = $pool/pgbouncer.log
pidfile = $pool/pgbouncer.pid
CONF
  printf '"kav" "%s"\n' "$password" | run tee "$pool/users.txt" >/dev/null
  run chmod 600 "$pool/users.txt"
  run pgbouncer -d -q "$pool/pgbouncer.ini"
  for _ in $(seq 50); do pg_isready -q -h 127.0.0.1 -p "$poolport" && break; sleep 0.1; done
  ;;
pooler-stop)
  if [ -f "$dir/pgbouncer/pgbouncer.pid" ]; then
    kill "$(cat "$dir/pgbouncer/pgbouncer.pid")" 2>/dev/null || true
  fi
  ;;
stop)
  [ -f "$dir/postmaster.pid" ] && run "$PGBIN/pg_ctl" -D "$dir" -m fast -w stop >/dev/null || true
  ;;
*) echo "usage: $0 start DIR PORT PASSWORD | pooler DIR PORT POOLPORT PASSWORD | pooler-stop DIR | stop DIR" >&2; exit 2 ;;
esac
