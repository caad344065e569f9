#!/usr/bin/env bash
# Load figures of the local service on loopback: GET /api/v1/auth/me signed in, next to a static
# JSON file of the same size served by the same process. Needs wrk and python3-cryptography.
#   scripts/bench-service.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
duration="${1:-10}"
connections="${2:-16}"
bin=build/bin/qingchuan-service
[ -x "$bin" ] || { echo "先构建本地服务：$bin 不存在"; exit 1; }
command -v wrk >/dev/null || { echo "需要 wrk（apt-get install wrk）"; exit 1; }

work=$(mktemp -d)
password="Bench-pass-$RANDOM$RANDOM"
mkdir -p "$work/ui"
echo '<!doctype html>' >"$work/ui/index.html"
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
me_size=$(curl -s -H "Cookie: $cookie" "$base/api/v1/auth/me" | wc -c)
# The same number of bytes as a static file.
python3 -c "import json,sys; n=int(sys.argv[1]); s=json.dumps({'pad':''}); print(json.dumps({'pad':'x'*(n-len(s))}), end='')" "$me_size" >"$work/ui/same-size.json"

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
echo "wrk -t4 -c$connections -d${duration}s on $base (body $me_size bytes)"
printf '%-28s %12s %10s %10s\n' "endpoint" "req/s" "p50" "p99"
run "GET /api/v1/auth/me" "$base/api/v1/auth/me" "Cookie: $cookie" me
run "GET /same-size.json" "$base/same-size.json" "" static
awk -v a="$(cat "$work/me.rps")" -v b="$(cat "$work/static.rps")" \
  'BEGIN { printf "ratio auth/me : static = %.2f\n", a / b }'
