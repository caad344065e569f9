#!/usr/bin/env bash
# Load figures of the overview and the analyses with a large stock and 90 days of history: p95 of
# GET /api/v1/workbench for each range and of /statistics/analysis for each tab, beside the p95 of
# GET /api/v1/auth/me in the same run (the baseline of a request that does no work).
# Goals: the workbench under 100 ms, each tab under 300 ms. SQLite; needs python3-cryptography.
#   scripts/bench-reports.sh [accounts=100000] [requests per figure=60] [service binary]
set -euo pipefail
cd "$(dirname "$0")/.."
accounts="${1:-100000}"
requests="${2:-60}"
bin="${3:-build/bin/qingchuan-service}"
[ -x "$bin" ] || { echo "先构建本地服务：$bin 不存在"; exit 1; }

work=$(mktemp -d)
password="Bench-pass-$RANDOM$RANDOM"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
data="$work/data"

start=$(date +%s)
"$bin" --data "$data" --demo-password "$password" --tenant t_xinghe --generate-accounts "$accounts"
# The generated stock's sales become orders, confirmed a day after the sale, over the last 120 days.
DB="$data/service.db" python3 - <<'PY'
import os, sqlite3
db = sqlite3.connect(os.environ["DB"])
db.execute("""INSERT INTO sales_orders (id, tenant_id, account_rid, status, listing_id, channel_id, channel_name,
  operator_id, operator_name, order_no, sale_price_cents, platform_fee_cents, sold_at, completed_at, created_at)
  SELECT 'so_bench_' || a.rid, a.tenant_id, a.rid, CASE WHEN a.status = '出售中' THEN '处理中' ELSE '已完成' END,
    a.sale_listing_id, a.sale_channel_id, '螃蟹', CASE WHEN a.rid % 2 = 0 THEN 'u_merchant' ELSE 'u_seller' END, '',
    a.sale_order_no, a.sale_price_cents, 500, COALESCE(a.sold_at, a.created_at),
    CASE WHEN a.status = '出售中' THEN NULL ELSE COALESCE(a.sold_at, a.created_at) + 86400 END, a.created_at
  FROM game_accounts a WHERE a.sale_listing_id <> '' AND NOT EXISTS (SELECT 1 FROM sales_orders o WHERE o.account_rid = a.rid)""")
n = db.execute("SELECT COUNT(*) FROM sales_orders").fetchone()[0]
db.commit()
print(f"{n} sales orders")
PY
echo "stock and history written in $(( $(date +%s) - start )) s; database $(du -h "$data/service.db" | cut -f1)"

"$bin" --listen 127.0.0.1:0 --data "$data" --demo-password "$password" >"$work/log" 2>&1 &
pid=$!
base=""
for _ in $(seq 1 200); do
  base=$(grep -m1 -o 'http://[0-9.:]*' "$work/log" || true)
  [ -n "$base" ] && break
  sleep 0.1
done
[ -n "$base" ] || { cat "$work/log"; exit 1; }
cookie=$(BASE="$base" PASSWORD="$password" python3 scripts/sealed-login.py)
BASE="$base" COOKIE="$cookie" REQUESTS="$requests" python3 - <<'PY'
import datetime, http.client, os, time, urllib.parse
base, cookie, n = os.environ["BASE"], os.environ["COOKIE"], int(os.environ["REQUESTS"])
u = urllib.parse.urlparse(base)
conn = http.client.HTTPConnection(u.hostname, u.port)

def get(path):
    t = time.perf_counter()
    conn.request("GET", path, headers={"Cookie": cookie})
    r = conn.getresponse()
    data = r.read()
    ms = (time.perf_counter() - t) * 1000
    if r.status != 200:
        raise SystemExit(f"{path}: {r.status} {data[:200]!r}")
    return ms

def p95(path):
    get(path)
    times = sorted(get(path) for _ in range(n))
    return times[min(len(times) - 1, int(round(0.95 * (len(times) - 1))))]

today = (datetime.datetime.utcnow() + datetime.timedelta(hours=8)).date()
frm = (today - datetime.timedelta(days=29)).isoformat()
baseline = p95("/api/v1/auth/me")
print(f"n={n} requests per line; baseline GET /auth/me p95 {baseline:.2f} ms")
print(f"{'call':<44}{'p95 ms':>9}{'baseline':>10}{'goal':>7}")
for r in ("today", "last7", "month", "last30"):
    print(f"{'GET /workbench range=' + r:<44}{p95('/api/v1/workbench?range=' + r):>9.2f}{baseline:>10.2f}{100:>7}")
custom = f"range=custom&from={(today - datetime.timedelta(days=89)).isoformat()}&to={today.isoformat()}"
print(f"{'GET /workbench custom 90 days':<44}{p95('/api/v1/workbench?' + custom):>9.2f}{baseline:>10.2f}{100:>7}")
for tab in ("sales", "recovery", "stock", "stores", "pricing", "staff", "after-sale"):
    path = f"/api/v1/statistics/analysis?tab={tab}&from={frm}&to={today.isoformat()}"
    print(f"{'GET /statistics/analysis tab=' + tab:<44}{p95(path):>9.2f}{baseline:>10.2f}{300:>7}")
path = f"/api/v1/statistics/report?from={frm}&to={today.isoformat()}&granularity=day"
print(f"{'GET /statistics/report 30 days by day':<44}{p95(path):>9.2f}{baseline:>10.2f}{'—':>7}")
PY
