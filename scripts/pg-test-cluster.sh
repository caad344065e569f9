#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for the service's tests: `start DIR` creates it under DIR on a
# free port (socket only, no TCP) and writes DIR/address; `stop DIR` stops it and removes DIR.
# As root the server's programs run as the `postgres` user (initdb refuses root); when that user
# cannot reach DIR (a checkout under a private home folder), the cluster lives in a folder under
# /tmp that DIR/cluster names.
set -euo pipefail
cmd=${1:?start|stop} dir=${2:?directory}
bin=${QC_PG_BIN:-/usr/lib/postgresql/15/bin}
as_pg=()
[ "$(id -u)" -eq 0 ] && as_pg=(runuser -u postgres --)

if [ "$cmd" = stop ]; then
  home=$dir
  [ -f "$dir/cluster" ] && home=$(cat "$dir/cluster")
  if [ -f "$home/db/postmaster.pid" ]; then "${as_pg[@]}" "$bin/pg_ctl" -D "$home/db" -m immediate -w stop >/dev/null || true; fi
  [ "$home" != "$dir" ] && case "$home" in /tmp/qc-pg-cluster.*) rm -rf "$home" ;; esac
  rm -rf "$dir"
  exit 0
fi

if [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "PostgreSQL 15 is not installed ($bin/initdb missing): install postgresql-15 (scripts/install-deps.sh)" >&2
  exit 1
fi
"$0" stop "$dir"
mkdir -p "$dir"
home=$dir
if [ ${#as_pg[@]} -gt 0 ]; then
  chmod 755 "$dir"
  if ! "${as_pg[@]}" test -x "$dir"; then
    home=$(mktemp -d /tmp/qc-pg-cluster.XXXXXX)
    chmod 755 "$home"
    echo "$home" >"$dir/cluster"
  fi
fi
mkdir -p "$home/db" "$home/sock"
[ ${#as_pg[@]} -gt 0 ] && chown postgres "$home/db" "$home/sock"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"${as_pg[@]}" "$bin/initdb" -D "$home/db" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; exit 1; }
# A test cluster: nothing it holds must survive a crash.
"${as_pg[@]}" "$bin/pg_ctl" -D "$home/db" -l "$home/sock/server.log" -w start \
  -o "-p $port -k $home/sock -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
  >/dev/null || { cat "$home/sock/server.log" >&2; exit 1; }
echo "postgresql://postgres@/postgres?host=$home/sock&port=$port" >"$dir/address"
echo "PostgreSQL test cluster: $(cat "$dir/address")"
