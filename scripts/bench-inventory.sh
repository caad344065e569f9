#!/usr/bin/env bash
# Load figures of the account list with a large stock: p50 and p95 of GET /api/v1/game-accounts for
# the default list, a keyword search, an attribute filter and a sort by update time, at page sizes
# 20 and 100, pages spread over the whole result; then the query plans behind them.
# Needs python3-cryptography (the sign-in is sealed).
#   scripts/bench-inventory.sh [accounts=100000] [requests per figure=200] [service binary]
set -euo pipefail
cd "$(dirname "$0")/.."
accounts="${1:-100000}"
requests="${2:-200}"
bin="${3:-build/bin/qingchuan-service}"
[ -x "$bin" ] || { echo "先构建本地服务：$bin 不存在"; exit 1; }

work=$(mktemp -d)
password="Bench-pass-$RANDOM$RANDOM"
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; [ -n "$pid" ] && wait $pid 2>/dev/null; rm -rf "$work"' EXIT

if [ -n "${BENCH_DATA:-}" ] && [ -f "$BENCH_DATA/service.db" ]; then
  # Reuse a stock written before (BENCH_DATA=DIR keeps it between runs).
  rm -rf "$work"; work=$(mktemp -d); ln -s "$(realpath "$BENCH_DATA")" "$work/data"
else
  start=$(date +%s)
  "$bin" --data "$work/data" --demo-password "$password" --tenant t_xinghe --generate-accounts "$accounts"
  echo "stock written in $(( $(date +%s) - start )) s; database $(du -h "$work/data/service.db" | cut -f1)"
  [ -n "${BENCH_DATA:-}" ] && { rm -rf "$BENCH_DATA"; cp -r "$work/data" "$BENCH_DATA"; }
fi

queries=(
  "default list|statuses=待上架,已上架"
  "keyword search|statuses=待上架,已上架&q=0012"
  "attribute filter|statuses=待上架,已上架&gameId=g_wzry&attribute.def-wzry-rank=def-wzry-rank-king"
  "sort by update time|statuses=待上架,已上架&sortBy=updatedAt&sortOrder=desc"
)

echo
echo "query plans (page, then statistics):"
for entry in "${queries[@]}"; do
  echo "-- ${entry%%|*}: ${entry#*|}"
  "$bin" --data "$work/data" --demo-password "$password" --tenant t_xinghe --explain-accounts "${entry#*|}"
done

"$bin" --listen 127.0.0.1:0 --data "$work/data" --demo-password "$password" >"$work/log" 2>&1 &
pid=$!
base=""
for _ in $(seq 1 200); do
  base=$(grep -m1 -o 'http://[0-9.:]*' "$work/log" || true)
  [ -n "$base" ] && break
  sleep 0.1
done
[ -n "$base" ] || { cat "$work/log"; exit 1; }

echo
cookie=$(BASE="$base" PASSWORD="$password" python3 scripts/sealed-login.py)
BASE="$base" COOKIE="$cookie" REQUESTS="$requests" QUERIES="$(printf '%s\n' "${queries[@]}")" python3 - <<'PY'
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
PY
