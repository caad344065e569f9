#!/usr/bin/env bash
# Starts the real host under Xvfb with a window manager against a loopback backend, runs the self-test
# page, checks the window from outside (size, visibility, drag regions), restarts once to see that storage
# and the session cookie persist, saves a screenshot, and prints "N passed, N failed".
#   smoke.sh HOST_EXECUTABLE BACKEND_EXECUTABLE OUT_DIR
set -uo pipefail
host=$1 backend=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'kill $backend_pid 2>/dev/null; rm -rf "$work"' EXIT

"$backend" >"$work/backend.out" 2>&1 &
backend_pid=$!
url=""
for _ in $(seq 50); do
  url=$(grep -m1 -o 'http://[0-9.:]*' "$work/backend.out" 2>/dev/null || true)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { echo "backend did not start"; exit 1; }

export QC_HOST="$host" QC_URL="$url" QC_WORK="$work" QC_OUT="$out"
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$here/smoke_inner.sh"
rc=$?
cat "$work/report.txt" 2>/dev/null
exit $rc
