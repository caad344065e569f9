#!/usr/bin/env bash
# GET /api/v1/auth/me with the service's own logs on (request timing, the log queue with its
# request samples, the operation log) next to the same service started with --no-request-logs.
# Two rounds each, alternating; the better of each is printed. Goal: on at most 5 % below off.
# Needs wrk and python3-cryptography.
#   scripts/bench-request-logs.sh [seconds] [connections]
set -euo pipefail
cd "$(dirname "$0")/.."
duration="${1:-8}"
connections="${2:-16}"
bin=${QC_SERVICE_BIN:-build/bin/qingchuan-service}
[ -x "$bin" ] || { echo "先构建本地服务：$bin 不存在"; exit 1; }
command -v wrk >/dev/null || { echo "需要 wrk（apt-get install wrk）"; exit 1; }

work=$(mktemp -d)
password="Bench-pass-$RANDOM$RANDOM"
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

round() {  # extra-flag → req/s
  "$bin" --listen 127.0.0.1:0 --data "$work/data" --demo-password "$password" $1 >"$work/log" 2>&1 &
  pid=$!
  local base=""
  for _ in $(seq 1 100); do
    base=$(grep -m1 -o 'http://[0-9.:]*' "$work/log" || true)
    [ -n "$base" ] && break
    sleep 0.1
  done
  [ -n "$base" ] || { cat "$work/log" >&2; exit 1; }
  local cookie
  cookie=$(BASE="$base" PASSWORD="$password" python3 scripts/sealed-login.py)
  wrk -t"$(( connections < 4 ? connections : 4 ))" -c"$connections" -d"${duration}s" -H "Cookie: $cookie" \
    "$base/api/v1/auth/me" | awk '/Requests\/sec/ {print $2}'
  kill $pid; wait $pid 2>/dev/null || true; pid=""
}
best() { awk 'BEGIN { m = 0 } { if ($1 > m) m = $1 } END { print m }'; }

on1=$(round ""); off1=$(round "--no-request-logs"); on2=$(round ""); off2=$(round "--no-request-logs")
on=$(printf '%s\n%s\n' "$on1" "$on2" | best)
off=$(printf '%s\n%s\n' "$off1" "$off2" | best)
echo "wrk -c$connections -d${duration}s GET /api/v1/auth/me, best of two rounds"
printf '%-34s %12s\n' "service logs" "req/s"
printf '%-34s %12s\n' "on (timing, log queue, oplog)" "$on"
printf '%-34s %12s\n' "off (--no-request-logs)" "$off"
awk -v a="$on" -v b="$off" 'BEGIN { printf "ratio on : off = %.3f (goal >= 0.95)\n", a / b }'
