#!/usr/bin/env bash
# Load figures of the local service on loopback: GET /api/v1/auth/me and a 20-row page of the account
# list, signed in, each next to a static JSON file of the same size served by the same process.
# Needs wrk and python3-cryptography.
#   scripts/bench-service.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
duration="${1:-10}"
connections="${2:-16}"
bin=${QC_SERVICE_BIN:-build/bin/qingchuan-service}
[ -x "$bin" ] || { echo "先构建本地服务：$bin 不存在"; exit 1; }
command -v wrk >/dev/null || { echo "需要 wrk（apt-get install wrk）"; exit 1; }

work=$(mktemp -d)
password="Bench-pass-$RANDOM$RANDOM"
mkdir -p "$work/ui"
echo '<!doctype html>' >"$work/ui/index.html"
# A stock of a few thousand accounts, so the list page is a real query and not a near-empty table.
"$bin" --data "$work/data" --demo-password "$password" --tenant t_xinghe --generate-accounts "${BENCH_ACCOUNTS:-5000}" >/dev/null
"$bin" --listen 127.0.0.1:0 --data "$work/data" --static "$work/ui" --demo-password "$password" >"$work/log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$work"' EXIT
base=""
for _ in $(seq 1 100); do
  base=$(grep -m1 -o 'http://[0-9.:]*' "$work/log" || true)
  [ -n "$base" ] && break
  sleep 0.1
done
[ -n "$base" ] || { cat "$work/log"; exit 1; }

# A real sealed sign-in, then the cookie for wrk.
cookie=$(BASE="$base" PASSWORD="$password" python3 scripts/sealed-login.py)
list_path="/api/v1/game-accounts?statuses=%E5%BE%85%E4%B8%8A%E6%9E%B6,%E5%B7%B2%E4%B8%8A%E6%9E%B6&page=1&pageSize=20"
# The same number of bytes as a static file, one for each answer.
same_size() {  # bytes file
  python3 -c "import json,sys; n=int(sys.argv[1]); s=json.dumps({'pad':''}); print(json.dumps({'pad':'x'*(n-len(s))}), end='')" "$1" >"$work/ui/$2"
}
me_size=$(curl -s -H "Cookie: $cookie" "$base/api/v1/auth/me" | wc -c)
list_size=$(curl -s -H "Cookie: $cookie" "$base$list_path" | wc -c)
same_size "$me_size" same-size.json
same_size "$list_size" same-size-list.json

run() {  # name url header tag
  local out
  out=$(wrk -t"$(( connections < 4 ? connections : 4 ))" -c"$connections" -d"${duration}s" --latency ${3:+-H "$3"} "$2")
  local rps p50 p99
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p50=$(awk '$1=="50%" {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {print $2}' <<<"$out")
  printf '%-28s %12s %10s %10s\n' "$1" "$rps" "$p50" "$p99"
  echo "$rps" >"$work/$4.rps"
}
echo "wrk -t4 -c$connections -d${duration}s on $base (bodies: auth/me $me_size B, list $list_size B)"
printf '%-28s %12s %10s %10s\n' "endpoint" "req/s" "p50" "p99"
run "GET /api/v1/auth/me" "$base/api/v1/auth/me" "Cookie: $cookie" me
run "GET /same-size.json" "$base/same-size.json" "" static
run "GET game-accounts (20)" "$base$list_path" "Cookie: $cookie" list
run "GET /same-size-list.json" "$base/same-size-list.json" "" static_list
ratio() { awk -v a="$(cat "$work/$2.rps")" -v b="$(cat "$work/$3.rps")" -v g="$4" \
  "BEGIN { printf \"ratio %s : static = %.2f (goal >= %s)\\n\", \"$1\", a / b, g }"; }
ratio "auth/me" me static 0.5
ratio "20-row list" list static_list 0.25
