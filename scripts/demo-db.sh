#!/usr/bin/env bash
# The demo's PostgreSQL: the registry and one demo company, made on first start.
#   scripts/demo-db.sh start|stop
# WPELVARO_DEMO_PORT (55433), WPELVARO_DEMO_PASSWORD, WPELVARO_DEMO_PGDIR as for the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
port=${WPELVARO_DEMO_PORT:-55433}
password=${WPELVARO_DEMO_PASSWORD:-kav-demo-pw}
pgdir=${WPELVARO_DEMO_PGDIR:-/tmp/wpelvaro-demo-pg}
if [ "${1:-}" = stop ]; then
  exec "$root/scripts/pg.sh" stop "$pgdir"
fi
fresh=0; [ -f "$pgdir/PG_VERSION" ] || fresh=1
"$root/scripts/pg.sh" start "$pgdir" "$port" "$password"
psql_su() { psql -h 127.0.0.1 -p "$port" -U postgres -v ON_ERROR_STOP=1 -qtA "$@"; }
if [ "$fresh" = 1 ]; then
  psql_su -d postgres -c "create database kav_mob owner kav" -c "create database demo_alimentara owner kav"
  psql_su -d kav_mob -f "$root/data/sql/registry.sql"
  psql_su -d kav_mob -c "insert into m_firma(nume_firma, ip, port, db_name, pw_hash_type) values ('Demo Alimentara SRL', '127.0.0.1', $port, 'demo_alimentara', 'HashSHA2')"
  psql_su -d demo_alimentara -f "$root/data/sql/company.sql"
  psql_su -d demo_alimentara -f "$root/data/sql/demo.sql"
  psql_su -d kav_mob -c "grant select on all tables in schema public to kav"
  psql_su -d demo_alimentara -c "grant select, insert, update, delete on all tables in schema public to kav" \
          -c "grant usage on all sequences in schema public to kav"
  # The record of declarations, as a database owner makes it (its own
  # grants: kav adds declarations, never changes them), and one declared period.
  psql_su -d demo_alimentara -f "$root/data/sql/declaration.sql"
  psql_su -d demo_alimentara -f "$root/data/sql/demo-declaration.sql"
  # The change log of packaging data, after the demo's own rows (they are the
  # starting point, not changes).
  psql_su -d demo_alimentara -f "$root/data/sql/changelog.sql"
fi
