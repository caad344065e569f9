#!/usr/bin/env bash
# The spreadsheet import with a file just under the 5 MB limit, as .xlsx and as legacy .xls: the row
# count, the time of the preview and of the import (new accounts, every row new), and the service's
# peak memory (VmHWM) beside its peak before the file (the baseline). Goal: each call under 15 s
# (the interface waits 120 s) and under 256 MiB. Needs python3-xlwt and python3-cryptography.
#   scripts/bench-import.sh [service binary]
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/bin/qingchuan-service}"
[ -x "$bin" ] || { echo "先构建本地服务：$bin 不存在"; exit 1; }
py=/usr/bin/python3

work=$(mktemp -d)
password="Bench-pass-$RANDOM$RANDOM"
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; [ -n "$pid" ] && wait $pid 2>/dev/null; rm -rf "$work"' EXIT

# Files first: rows of 王者荣耀 with random logins, passwords and notes, grown until just under 5 MB.
WORK="$work" $py - <<'PY'
import os, random, sys
sys.path.insert(0, "scripts")
from import_sheets import xls, xlsx
rng = random.Random(5)
head = ["来源编号", "账号类型", "区服", "游戏账号", "游戏密码", "实名状态", "贵族等级", "回收价", "账号备注"]
types, servers = ["安卓QQ", "安卓微信", "苹果QQ"], ["QQ1区 暗影之地", "QQ2区 王者峡谷", "微信1区 长城守卫"]
hexs = lambda n: "".join(rng.choice("0123456789abcdef") for _ in range(n))
def rows(n, note):
    return [["游戏：王者荣耀（WZRY）"], head] + [
        [f"B{i:06d}", rng.choice(types[:1]), servers[0], f"bench{i:06d}{hexs(6)}", hexs(10), "可二次",
         rng.randint(0, 10), f"{rng.randint(1, 9999)}.{rng.randint(0, 99):02d}", hexs(note)] for i in range(n)]
limit = 5_242_880 - 16_384
for ext, write in (("xlsx", xlsx), ("xls", xls)):
    path = os.path.join(os.environ["WORK"], f"bench.{ext}")
    n, note = 40_000, 8
    for _ in range(12):
        write(path, [("王者荣耀-填写", rows(n, note))])
        size = os.path.getsize(path)
        if limit - 200_000 < size <= limit:
            break
        if size > limit and note == 0:
            n = int(n * limit / size * 0.98)
        elif size > limit:
            note = max(0, int(note * 0.8) - 1)
        else:
            note = int(note * limit / size) + 1
    print(f"{ext}: {n} rows, {size} bytes", file=sys.stderr)
PY

start_service() {
  rm -rf "$work/data"
  "$bin" --listen 127.0.0.1:0 --data "$work/data" --demo-password "$password" >"$work/log" 2>&1 &
  pid=$!
  base=""
  for _ in $(seq 1 300); do
    base=$(grep -m1 -o 'http://[0-9.:]*' "$work/log" || true)
    [ -n "$base" ] && break
    sleep 0.1
  done
  [ -n "$base" ] || { cat "$work/log"; exit 1; }
}

for ext in xlsx xls; do
  start_service
  cookie=$(BASE="$base" PASSWORD="$password" $py scripts/sealed-login.py)
  BASE="$base" COOKIE="$cookie" FILE="$work/bench.$ext" PID="$pid" EXT="$ext" $py - <<'PY'
import base64, http.client, json, os, time, urllib.parse
base, cookie, path, pid = os.environ["BASE"], os.environ["COOKIE"], os.environ["FILE"], os.environ["PID"]
u = urllib.parse.urlparse(base)
def hwm():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
body = json.dumps({"data": base64.b64encode(open(path, "rb").read()).decode(), "fileName": os.path.basename(path),
                   "source": "template", "resolutions": {}})
def call(route):
    conn = http.client.HTTPConnection(u.hostname, u.port, timeout=600)
    t = time.monotonic()
    conn.request("POST", route, body=body, headers={"Cookie": cookie, "Content-Type": "application/json",
                                                     "X-QC-Client": "bench"})
    r = conn.getresponse()
    answer = json.loads(r.read())
    took = time.monotonic() - t
    if r.status != 200:
        raise SystemExit(f"{route}: {r.status} {answer}")
    return took, answer
baseline = hwm()
tp, p = call("/api/v1/account-sync/imports/preview")
peak_preview = hwm()
ti, i = call("/api/v1/account-sync/imports")
peak = hwm()
ext = os.environ["EXT"]
print(f"{ext:5} {os.path.getsize(path):>8} bytes  {p['total']:>6} rows  preview {tp:6.2f} s  import {ti:6.2f} s "
      f"({i['counts'].get('新建', 0)} new)  peak {peak_preview:6.1f} MiB after preview, {peak:6.1f} MiB after import "
      f"(baseline {baseline:.1f} MiB)")
PY
  kill $pid; wait $pid 2>/dev/null || true; pid=""
done
