#!/usr/bin/env bash
# Automatic pricing on a large stock (the inventory benchmark's generated accounts): one batch over
# every game and one rule run of 1000 accounts, each with the store quotes pushed; beside them, as
# the machine's baseline, a page of the account list timed in the same run. Prints figures only.
# Needs python3-cryptography (the sign-in is sealed).
#   scripts/bench-pricing.sh [accounts=100000] [service binary]
set -euo pipefail
cd "$(dirname "$0")/.."
accounts="${1:-100000}"
bin="${2:-build/bin/qingchuan-service}"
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
if [ -n "${BENCH_DATA:-}" ] && [ -f "$BENCH_DATA/service.db" ]; then
  cp -r "$BENCH_DATA" "$data"  # a copy: the run changes prices
else
  start=$(date +%s)
  "$bin" --data "$data" --demo-password "$password" --tenant t_xinghe --generate-accounts "$accounts"
  echo "stock of $accounts accounts written in $(( $(date +%s) - start )) s"
  if [ -n "${BENCH_DATA:-}" ]; then rm -rf "$BENCH_DATA"; cp -r "$data" "$BENCH_DATA"; fi
fi

# The test control moves the clock past the rule's time; the ticker stays paused meanwhile.
"$bin" --listen 127.0.0.1:0 --data "$data" --demo-password "$password" --test-control >"$work/log" 2>&1 &
pid=$!
base=""
for _ in $(seq 1 300); do
  base=$(grep -m1 -o 'http://[0-9.:]*' "$work/log" || true)
  [ -n "$base" ] && break
  sleep 0.1
done
[ -n "$base" ] || { cat "$work/log"; exit 1; }
cookie=$(BASE="$base" PASSWORD="$password" python3 scripts/sealed-login.py)

BASE="$base" COOKIE="$cookie" python3 - <<'PY'
import http.client, json, os, time, urllib.parse
base, cookie = os.environ["BASE"], os.environ["COOKIE"]
u = urllib.parse.urlparse(base)
conn = http.client.HTTPConnection(u.hostname, u.port, timeout=120)

def call(method, path, body=None, auth=True):
    headers = {"X-QC-Client": "workbench"}
    if auth:
        headers["Cookie"] = cookie
    if body is not None:
        headers["Content-Type"] = "application/json"
    t = time.perf_counter()
    conn.request(method, path, body=None if body is None else json.dumps(body), headers=headers)
    r = conn.getresponse()
    data = r.read()
    ms = (time.perf_counter() - t) * 1000
    if r.status >= 300:
        raise SystemExit(f"{method} {path}: {r.status} {data[:300]!r}")
    return ms, json.loads(data) if data else None

call("POST", "/__test/jobs", {"paused": True}, auth=False)
# baseline: a page of the listed accounts, p50 of 20
times = sorted(call("GET", "/api/v1/game-accounts?statuses=%E5%B7%B2%E4%B8%8A%E6%9E%B6&pageSize=100")[0] for _ in range(20))
baseline = times[len(times) // 2]

ms, answer = call("POST", "/api/v1/auto-pricing/batches", {"amount": "1", "waitDays": 3, "minProfitRate": "0"})
batch_ms, batch_count = ms, answer["count"]

games = [g["id"] for g in call("GET", "/api/v1/games?page=1&pageSize=100")[1]["items"]]
now = call("POST", "/__test/clock", {"advanceSeconds": 0}, auth=False)[1]["now"]
t = time.gmtime(time.mktime(time.strptime(now, "%Y-%m-%dT%H:%M:%SZ")) - time.timezone + 8 * 3600 + 120)
run_time = f"{t.tm_hour:02d}:{t.tm_min:02d}"
call("POST", "/api/v1/auto-pricing/rules", {"gameIds": games, "percent": "1", "minProfitRate": "0", "waitDays": 3,
                                           "dailyLimit": 1000, "runTime": run_time})
# the demo's own rule stays out of the timing
for r in call("GET", "/api/v1/auto-pricing/rules")[1]["items"]:
    if r["runTime"] != run_time:
        call("PATCH", f"/api/v1/auto-pricing/rules/{r['id']}", {"enabled": False})
at = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.mktime(time.strptime(now, "%Y-%m-%dT%H:%M:%SZ")) - time.timezone + 180))
rule_ms, ran = call("POST", "/__test/pricing/run-rules", {"at": at}, auth=False)
rules = [r for r in call("GET", "/api/v1/auto-pricing/rules")[1]["items"] if r["runTime"] == run_time]
print(f"{'figure':<34}{'accounts':>9}{'ms':>10}{'goal ms':>9}")
print(f"{'baseline: list page of 100 (p50)':<34}{'':>9}{baseline:>10.1f}{'':>9}")
print(f"{'batch over every game':<34}{batch_count:>9}{batch_ms:>10.1f}{3000:>9}")
print(f"{'rule run, dailyLimit 1000':<34}{rules[0]['lastRunCount'] or 0:>9}{rule_ms:>10.1f}{1000:>9}")
print("(both include the store quotes pushed to the platforms and a log entry per account)")
PY
