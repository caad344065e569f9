#!/usr/bin/env bash
# Figures of the built interface as the service serves it: the main script (as a browser asks for
# it, brotli accepted) beside a small static file of the same run, then what a cold /login
# fetches (npm run measure:first-load) against its goals. Needs wrk.
#   scripts/bench-static.sh [seconds=5] [connections=8]
set -euo pipefail
cd "$(dirname "$0")/.."
duration="${1:-5}"
connections="${2:-8}"
bin=build/bin/qingchuan-service
[ -x "$bin" ] || { echo "先构建本地服务：$bin 不存在"; exit 1; }
[ -f build/ui/index.html ] || { echo "先构建界面：build/ui 不存在"; exit 1; }
command -v wrk >/dev/null || { echo "需要 wrk（apt-get install wrk）"; exit 1; }

work=$(mktemp -d)
"$bin" --listen 127.0.0.1:0 --data "$work/data" --static build/ui --demo-password "Bench-pass-$RANDOM$RANDOM" >"$work/log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$work"' EXIT
base=""
for _ in $(seq 1 100); do
  base=$(grep -m1 -o 'http://[0-9.:]*' "$work/log" || true)
  [ -n "$base" ] && break
  sleep 0.1
done
[ -n "$base" ] || { cat "$work/log"; exit 1; }

script=$(grep -o 'src="/assets/[^"]*\.js"' build/ui/index.html | head -1 | sed 's#src="/assets/##; s#"$##')
small=/favicon.svg
run() {  # label path -> "req/s p50"
  local out
  out=$(wrk -t"$(( connections < 4 ? connections : 4 ))" -c"$connections" -d"${duration}s" --latency \
    -H 'Accept-Encoding: gzip, deflate, br' "$base$2")
  printf '%s %s\n' "$(awk '/Requests\/sec/ {print $2}' <<<"$out")" "$(awk '$1=="50%" {print $2}' <<<"$out")"
}
first=$(curl -s -o /dev/null -w '%{time_total} %{size_download}' -H 'Accept-Encoding: br' "$base/assets/$script")
read -r big_rps big_p50 <<<"$(run script "/assets/$script")"
read -r small_rps small_p50 <<<"$(run small "$small")"
echo "static files (wrk -c$connections -d${duration}s, Accept-Encoding: br)"
printf '%-44s %12s %10s\n' "file" "req/s" "p50"
printf '%-44s %12s %10s\n' "/assets/$script ($(stat -c %s "build/ui/assets/$script") B)" "$big_rps" "$big_p50"
printf '%-44s %12s %10s\n' "$small (baseline)" "$small_rps" "$small_p50"
awk -v a="$big_rps" -v b="$small_rps" 'BEGIN { printf "ratio main script : small file = %.2f (rate)\n", a / b }'
read -r first_s first_bytes <<<"$first"
awk -v s="$first_s" -v n="$first_bytes" 'BEGIN { printf "first request of the main script: %.1f ms, %d bytes sent\n", s * 1000, n }'

echo
echo "cold /login (goals: JS + CSS <= 170 KiB gzip, fonts <= 150 KiB)"
node tests/e2e/measure-first-load.mjs /login | tail -n 3
