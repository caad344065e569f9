#!/usr/bin/env bash
# The embedded interface under its security policy in the real window: the sign-in form is painted
# against a real local service and the policy refused nothing on the way.
#   interface_paint.sh HOST SERVICE WORK_DIR
set -uo pipefail
host=$1 service=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
"$service" --listen 127.0.0.1:0 --data "$work/service" --demo-password Paint-pass-123 >"$work/service.log" 2>&1 &
spid=$!
trap 'kill $spid 2>/dev/null; wait $spid 2>/dev/null' EXIT
url=""
for _ in $(seq 100); do
  url=$(grep -m1 -o 'http://[0-9.:]*' "$work/service.log" || true)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { echo "FAIL the service did not start"; exit 1; }
export QC_HOST=$host QC_URL=$url QC_WORK=$work
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c '
  export NO_AT_BRIDGE=1 QC_BENCH_PAINT_MARK=1
  "$QC_HOST" --service "$QC_URL" --data-dir "$QC_WORK/data" --no-launch >"$QC_WORK/host.out" 2>"$QC_WORK/host.err" &
  pid=$!
  for _ in $(seq 300); do grep -q "^painted " "$QC_WORK/host.out" && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill $pid 2>/dev/null; wait $pid 2>/dev/null; true'
line=$(grep -m1 '^painted ' "$work/host.out")
if [ -z "$line" ]; then
  echo "FAIL the sign-in form was never painted: $(tail -5 "$work/host.err" | tr '\n' ' ')"
  exit 1
fi
refused=$(awk '{print $3}' <<<"$line")
[ "$refused" = 0 ] || { echo "FAIL the security policy refused $refused loads"; exit 1; }
echo "PASS the sign-in form was painted and the policy refused nothing"
