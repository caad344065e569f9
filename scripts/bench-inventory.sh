#!/usr/bin/env bash
# Load figures of the account list with a large stock: p50 and p95 of GET /api/v1/game-accounts for
# the default list, a keyword search, an attribute filter and a sort by update time, at page sizes
# 20 and 100, pages spread over the whole result; then the query plans behind them.
# The engine: SQLite (the default), PostgreSQL (a throwaway cluster, scripts/pg-test-cluster.sh) or
# both, one after the other on the same stock, then side by side.
# Needs python3-cryptography (the sign-in is sealed).
#   scripts/bench-inventory.sh [--engine sqlite|postgresql|both] [accounts=100000] [requests per figure=200] [service binary]
set -euo pipefail
cd "$(dirname "$0")/.."
engine=sqlite
if [ "${1:-}" = "--engine" ]; then engine="${2:?sqlite, postgresql or both}"; shift 2; fi
case "$engine" in sqlite | postgresql) engines=("$engine") ;; both) engines=(sqlite postgresql) ;;
  *) echo "未知的数据库引擎：$engine（sqlite、postgresql 或 both）"; exit 1 ;; esac
accounts="${1:-100000}"
requests="${2:-200}"
bin="${3:-build/bin/qingchuan-service}"
[ -x "$bin" ] || { echo "先构建本地服务：$bin 不存在"; exit 1; }

work=$(mktemp -d)
password="Bench-pass-$RANDOM$RANDOM"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -d "$work/pg" ] && scripts/pg-test-cluster.sh stop "$work/pg"
  rm -rf "$work"
}
trap cleanup EXIT

queries=(
  "default list|statuses=待上架,已上架"
  "keyword search|statuses=待上架,已上架&q=0012"
  "attribute filter|statuses=待上架,已上架&gameId=g_wzry&attribute.def-wzry-rank=def-wzry-rank-king"
  "sort by update time|statuses=待上架,已上架&sortBy=updatedAt&sortOrder=desc"
)

run() {  # ENGINE: writes the stock, prints the plans and the figures (also to $work/ENGINE.tsv)
  local engine=$1 data="$work/data-$1" db=()
  echo "== $engine"
  if [ "$engine" = postgresql ]; then
    chmod 711 "$work"  # the server runs as the postgres user when this runs as root
    scripts/pg-test-cluster.sh start "$work/pg" >/dev/null
    local cluster
    cluster=$(cat "$work/pg/address")
    psql -q "$cluster" -c "CREATE DATABASE qc_bench"
    db=(--database "${cluster/\/postgres\?//qc_bench?}")
  fi
  if [ "$engine" = sqlite ] && [ -n "${BENCH_DATA:-}" ] && [ -f "$BENCH_DATA/service.db" ]; then
    # Reuse a stock written before (BENCH_DATA=DIR keeps it between runs).
    ln -s "$(realpath "$BENCH_DATA")" "$data"
  else
    local start
    start=$(date +%s)
    "$bin" --data "$data" "${db[@]}" --demo-password "$password" --tenant t_xinghe --generate-accounts "$accounts"
    if [ "$engine" = postgresql ]; then
      size=$(psql -qtA "${db[1]}" -c "SELECT pg_size_pretty(pg_database_size(current_database()))")
    else
      size=$(du -h "$data/service.db" | cut -f1)
    fi
    echo "stock written in $(( $(date +%s) - start )) s; database $size"
    if [ "$engine" = sqlite ] && [ -n "${BENCH_DATA:-}" ]; then rm -rf "$BENCH_DATA"; cp -r "$data" "$BENCH_DATA"; fi
  fi

  echo
  echo "query plans (page, then statistics):"
  for entry in "${queries[@]}"; do
    echo "-- ${entry%%|*}: ${entry#*|}"
    "$bin" --data "$data" "${db[@]}" --demo-password "$password" --tenant t_xinghe --explain-accounts "${entry#*|}"
  done

  "$bin" --listen 127.0.0.1:0 --data "$data" "${db[@]}" --demo-password "$password" >"$work/log-$engine" 2>&1 &
  pid=$!
  local base=""
  for _ in $(seq 1 200); do
    base=$(grep -m1 -o 'http://[0-9.:]*' "$work/log-$engine" || true)
    [ -n "$base" ] && break
    sleep 0.1
  done
  [ -n "$base" ] || { cat "$work/log-$engine"; exit 1; }

  echo
  local cookie
  cookie=$(BASE="$base" PASSWORD="$password" python3 scripts/sealed-login.py)
  BASE="$base" COOKIE="$cookie" REQUESTS="$requests" QUERIES="$(printf '%s\n' "${queries[@]}")" \
    OUT="$work/$engine.tsv" python3 - <<'PY'
import http.client, json, os, random, time, urllib.parse, urllib.request
base = os.environ["BASE"]
cookie = os.environ["COOKIE"]

u = urllib.parse.urlparse(base)
conn = http.client.HTTPConnection(u.hostname, u.port)
def get(path):
    # Timed from sending the request to the last byte of the answer; decoding is not counted.
    t = time.perf_counter()
    conn.request("GET", path, headers={"Cookie": cookie})
    r = conn.getresponse()
    data = r.read()
    ms = (time.perf_counter() - t) * 1000
    if r.status != 200:
        raise SystemExit(f"{path}: {r.status} {data[:200]!r}")
    return ms, data

def quote(q):
    return "&".join(k + "=" + urllib.parse.quote(v, safe=",") for k, v in (p.split("=", 1) for p in q.split("&")))

n = int(os.environ["REQUESTS"])
rng = random.Random(42)
print(f"n={n} requests per line, pages drawn uniformly over the whole result; 'first' is the first call of a filter")
print("(its statistics are counted; later pages of the same filter reuse them until the stock changes)")
print(f"{'query':<22}{'size':>5}{'matches':>9}{'first ms':>10}{'p50 ms':>9}{'p95 ms':>9}{'max ms':>9}")
with open(os.environ["OUT"], "w") as out:
    for line in os.environ["QUERIES"].splitlines():
        name, q = line.split("|", 1)
        path = "/api/v1/game-accounts?" + quote(q)
        for size in (20, 100):
            first, data = get(f"{path}&pageSize={size}")
            total = json.loads(data)["total"]
            for _ in range(5):
                get(f"{path}&pageSize={size}")
            last = max(1, -(-total // size))
            times = sorted(get(f"{path}&pageSize={size}&page={rng.randint(1, last)}")[0] for _ in range(n))
            p = lambda f: times[min(len(times) - 1, int(round(f * (len(times) - 1))))]
            print(f"{name:<22}{size:>5}{total:>9}{first:>11.2f}{p(0.5):>9.2f}{p(0.95):>9.2f}{times[-1]:>9.2f}")
            out.write(f"{name}\t{size}\t{total}\t{p(0.5):.2f}\t{p(0.95):.2f}\n")
PY
  kill "$pid" && wait "$pid" 2>/dev/null || true
  pid=""
  echo
}

for e in "${engines[@]}"; do run "$e"; done

if [ ${#engines[@]} -eq 2 ]; then
  echo "side by side (ms; goal: PostgreSQL p95 within 2x SQLite's):"
  python3 - "$work/sqlite.tsv" "$work/postgresql.tsv" <<'PY'
import sys
rows = [[l.rstrip("\n").split("\t") for l in open(f)] for f in sys.argv[1:3]]
print(f"{'query':<22}{'size':>5}{'matches':>9}{'SQLite p50':>12}{'p95':>8}{'PG p50':>9}{'p95':>8}{'p95 PG/SQLite':>15}")
for s, p in zip(*rows):
    ratio = float(p[4]) / max(float(s[4]), 0.01)
    print(f"{s[0]:<22}{s[1]:>5}{s[2] + ('' if s[2] == p[2] else '≠' + p[2]):>9}{s[3]:>12}{s[4]:>8}{p[3]:>9}{p[4]:>8}"
          f"{ratio:>14.2f}x")
PY
fi
