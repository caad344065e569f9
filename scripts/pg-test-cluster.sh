#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for the service's tests: `start DIR` creates it under DIR on a
# free port (socket only, no TCP) and writes DIR/address; `stop DIR` stops it and removes DIR.
# As root the server's programs run as the `postgres` user (initdb refuses root).
set -euo pipefail
cmd=${1:?start|stop} dir=${2:?directory}
bin=${QC_PG_BIN:-/usr/lib/postgresql/15/bin}
as_pg=()
[ "$(id -u)" -eq 0 ] && as_pg=(runuser -u postgres --)

if [ "$cmd" = stop ]; then
  if [ -f "$dir/db/postmaster.pid" ]; then "${as_pg[@]}" "$bin/pg_ctl" -D "$dir/db" -m immediate -w stop >/dev/null || true; fi
  rm -rf "$dir"
  exit 0
fi

if [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "PostgreSQL 15 is not installed ($bin/initdb missing): install postgresql-15 (scripts/install-deps.sh)" >&2
  exit 1
fi
"$0" stop "$dir"
mkdir -p "$dir/db" "$dir/sock"
chmod 755 "$dir"
[ ${#as_pg[@]} -gt 0 ] && chown postgres "$dir/db" "$dir/sock"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"${as_pg[@]}" "$bin/initdb" -D "$dir/db" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; exit 1; }
# A test cluster: nothing it holds must survive a crash.
"${as_pg[@]}" "$bin/pg_ctl" -D "$dir/db" -l "$dir/sock/server.log" -w start \
  -o "-p $port -k $dir/sock -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
  >/dev/null || { cat "$dir/sock/server.log" >&2; exit 1; }
echo "postgresql://postgres@/postgres?host=$dir/sock&port=$port" >"$dir/address"
echo "PostgreSQL test cluster: $(cat "$dir/address")"
