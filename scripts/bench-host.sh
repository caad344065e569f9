#!/usr/bin/env bash
# Figures of the desktop host beside a bare WebKitGTK window loading the same interface page:
# executable size (as built and as released, stripped), start -> sign-in form painted (both
# report the same moment: two frames after the form's name field exists, QC_BENCH_PAINT_MARK),
# resident memory of the UI process and of its web process two seconds after that. The two
# alternate run by run; median of 5 rounds after one discarded warm-up round.
#   scripts/bench-host.sh [CMAKE_BUILD_DIR]      (default build/cmake; run `make build` first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/cmake}
host=build/bin/qingchuan-workbench
service=build/bin/qingchuan-service
bare=$build/host/qc_bench_bare
for f in "$host" "$service" "$bare"; do [ -x "$f" ] || { echo "missing $f (run make build)"; exit 1; }; done

work=$(mktemp -d)
"$service" --listen 127.0.0.1:0 --data "$work/service" --static build/ui --demo-password Bench-pass-123 >"$work/service.log" 2>&1 &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true; rm -rf "$work"' EXIT
url=""
for _ in $(seq 100); do
  url=$(grep -m1 -o 'http://[0-9.:]*' "$work/service.log" || true)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { cat "$work/service.log"; echo "service did not start"; exit 1; }

export BENCH_HOST=$(realpath "$host") BENCH_BARE=$(realpath "$bare") BENCH_URL=$url BENCH_WORK=$work
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c '
set -uo pipefail
export NO_AT_BRIDGE=1
openbox >/dev/null 2>&1 & wm=$!
sleep 0.5
rss_kb() { awk "/^VmRSS/ {print \$2}" /proc/$1/status 2>/dev/null || echo 0; }
descendants() { local p; for p in $(pgrep -P "$1"); do echo "$p"; descendants "$p"; done; }
web_rss_kb() {
  local total=0 p
  for p in $(descendants "$1"); do
    [ "$(cat /proc/$p/comm 2>/dev/null)" = "WebKitWebProces" ] && total=$((total + $(rss_kb "$p")))
  done
  echo $total
}
measure() {  # variant command...
  local variant=$1; shift
  local t0 t1 pid out=$BENCH_WORK/$variant.out
  : >"$out"
  t0=$(date +%s%N)
  QC_BENCH_PAINT_MARK=1 "$@" >"$out" 2>/dev/null &
  pid=$!
  until grep -q "^painted " "$out"; do
    kill -0 $pid 2>/dev/null || { echo "$variant died"; return 1; }
    [ $(( ($(date +%s%N) - t0) / 1000000 )) -gt 20000 ] && { echo "$variant never painted"; kill $pid; return 1; }
    sleep 0.005
  done
  t1=$(awk "/^painted / {print \$2; exit}" "$out")
  sleep 2
  echo "$variant $(( (t1 - t0) / 1000000 )) $(rss_kb $pid) $(web_rss_kb $pid)" >>"$BENCH_WORK/runs"
  kill $pid; wait $pid 2>/dev/null
  sleep 0.3
}
for i in 0 1 2 3 4 5; do
  measure host "$BENCH_HOST" --service "$BENCH_URL" --data-dir "$BENCH_WORK/host-data"
  measure bare "$BENCH_BARE" "$BENCH_URL/" "$BENCH_WORK/bare-data"
  [ $i = 0 ] && : >"$BENCH_WORK/runs"   # the first round warms caches and is discarded
done
kill $wm
'

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
col() { awk -v v="$1" -v c="$2" '$1 == v {print $c}' "$work/runs" | median; }
size=$(stat -c %s "$host")
stripped=$(strip --strip-debug --strip-unneeded -o "$work/stripped" "$host" && stat -c %s "$work/stripped")
printf 'executable: %s bytes as built, %s bytes stripped as released (%.2f)\n' "$size" "$stripped" \
  "$(awk -v a="$stripped" -v b="$size" 'BEGIN {print a / b}')"
printf '%-28s %10s %10s %8s\n' "median of 5" "host" "bare" "ratio"
row() {
  local label=$1 c=$2 div=$3 h b
  h=$(col host "$c"); b=$(col bare "$c")
  printf '%-28s %10s %10s %8s\n' "$label" "$(awk -v x="$h" -v d="$div" 'BEGIN {printf "%.1f", x / d}')" \
    "$(awk -v x="$b" -v d="$div" 'BEGIN {printf "%.1f", x / d}')" "$(awk -v h="$h" -v b="$b" 'BEGIN {printf "%.2f", (b > 0 ? h / b : 0)}')"
}
row "start -> sign-in painted (ms)" 2 1
row "UI process RSS (MB)" 3 1024
row "web process RSS (MB)" 4 1024
