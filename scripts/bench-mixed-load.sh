#!/usr/bin/env bash
# A mixed read/write load on PostgreSQL, served by one service process and then by two processes on
# the same database (one wrk per process, the connections split between them, as a load balancer
# would): the request rate of each, and the CPU time the service processes and PostgreSQL used, to
# show which side was the limit. Starts its own throwaway cluster; needs postgresql-15, wrk and
# python3-cryptography.
#   scripts/bench-mixed-load.sh [seconds] [connections]
# Each wrk thread (one per connection, up to 16 per wrk) is signed in as one of five demo users (three of the tenant 星河数码,
# two of the operator) and sends, of every 10 requests, 8 reads (identity, recent pages, notifications,
# and for the tenant's users the 20-row account list of a stock of 5 000) and 2 writes (a visited page
# recorded, which trims the user's recent list; one user's visits wait for each other).
set -euo pipefail
cd "$(dirname "$0")/.."
duration="${1:-10}"
connections="${2:-32}"
bin=build/bin/qingchuan-service
[ -x "$bin" ] || { echo "先构建本地服务：$bin 不存在"; exit 1; }
command -v wrk >/dev/null || { echo "需要 wrk（apt-get install wrk）"; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  scripts/pg-test-cluster.sh stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
scripts/pg-test-cluster.sh start "$work/pg" >/dev/null
cluster=$(cat "$work/pg/address")
psql -q "$cluster" -c "CREATE DATABASE qc_bench" >/dev/null
database=${cluster/\/postgres\?//qc_bench?}
password="Bench-pass-$RANDOM$RANDOM"
mkdir -p "$work/data"

# The stock, when the inventory runs on this engine; without it the load has no list page.
with_list=1
"$bin" --data "$work/data" --database "$database" --demo-password "$password" --tenant t_xinghe \
  --generate-accounts "${BENCH_ACCOUNTS:-5000}" >"$work/generate.log" 2>&1 || with_list=0

started=""
start() {  # log: starts a process, its address in $started
  "$bin" --listen 127.0.0.1:0 --data "$work/data" --database "$database" --demo-password "$password" >"$work/$1" 2>&1 &
  pids+=($!)
  started=""
  for _ in $(seq 1 200); do
    started=$(grep -m1 -o 'http://[0-9.:]*' "$work/$1" || true)
    [ -n "$started" ] && break
    sleep 0.05
  done
  [ -n "$started" ] || { cat "$work/$1" >&2; exit 1; }
}
start one.log
first=$started

users=(merchant seller clerk operator ops)
cookies=()
for name in "${users[@]}"; do
  cookies+=("$(BASE="$first" PASSWORD="$password" SIGN_IN_NAME="$name" python3 scripts/sealed-login.py)")
done
if [ "$with_list" = 1 ] &&
  [ "$(curl -s -o /dev/null -w '%{http_code}' -H "Cookie: ${cookies[0]}" "$first/api/v1/game-accounts?page=1&pageSize=20")" != 200 ]; then
  with_list=0
fi

# Every request of the mix must succeed for every user, or the rates would count refusals.
for i in "${!cookies[@]}"; do
  cookie=${cookies[$i]}
  if [ "$i" -lt 3 ]; then
    reads="/api/v1/notifications?page=1&pageSize=20 $([ "$with_list" = 1 ] && echo "/api/v1/game-accounts?page=1&pageSize=20")"
  else
    reads="/api/v1/saas/notifications?page=1&pageSize=20"
  fi
  for path in /api/v1/auth/me /api/v1/navigation/recent $reads; do
    code=$(curl -s -o "$work/answer" -w '%{http_code}' -H "Cookie: $cookie" "$first$path")
    [ "$code" = 200 ] || { echo "GET $path: $code $(cat "$work/answer")" >&2; exit 1; }
  done
  code=$(curl -s -o "$work/answer" -w '%{http_code}' -H "Cookie: $cookie" -H 'Content-Type: application/json' \
    -d '{"path":"/bench/check"}' "$first/api/v1/navigation/recent")
  [ "$code" = 200 ] || { echo "POST /api/v1/navigation/recent: $code $(cat "$work/answer")" >&2; exit 1; }
done

cat >"$work/mixed.lua" <<EOF
local cookies = { "${cookies[0]}", "${cookies[1]}", "${cookies[2]}", "${cookies[3]}", "${cookies[4]}" }
local withList = $with_list == 1
local n = 0
local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("id", threads)
end
function init(args)
  local user = (id - 1) % #cookies + 1
  cookie = cookies[user]
  tenant = user <= 3
end
function request()
  n = n + 1
  local k = n % 10
  local h = { ["Cookie"] = cookie }
  if k < 2 then
    h["Content-Type"] = "application/json"
    return wrk.format("POST", "/api/v1/navigation/recent", h, '{"path":"/bench/' .. id .. '/' .. (n % 30) .. '"}')
  elseif k < 4 then
    return wrk.format("GET", "/api/v1/auth/me", h)
  elseif k < 6 then
    return wrk.format("GET", "/api/v1/navigation/recent", h)
  elseif not tenant then
    return wrk.format("GET", "/api/v1/saas/notifications?page=1&pageSize=20", h)
  elseif k < 8 or not withList then
    return wrk.format("GET", "/api/v1/notifications?page=1&pageSize=20", h)
  end
  return wrk.format("GET", "/api/v1/game-accounts?page=1&pageSize=20", h)
end
EOF

# CPU seconds (user + system) of the given processes and of the cluster's server processes.
ticks() {
  local total=0 p
  for p in "$@"; do [ -r "/proc/$p/stat" ] && total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat"))); done
  echo "$total"
}
pg_pids() {
  local postmaster
  postmaster=$(head -1 "$(cat "$work/pg/cluster" 2>/dev/null || echo "$work/pg")/db/postmaster.pid")
  echo "$postmaster" $(ps -o pid= --ppid "$postmaster")
}
hz=$(getconf CLK_TCK)

load() {  # label, then the addresses to share the connections between
  local label=$1
  shift
  local share=$(( connections / $# )) svc_before pg_before rps=0 i=0 loads=()
  svc_before=$(ticks "${pids[@]}")
  pg_before=$(ticks $(pg_pids))
  for base in "$@"; do
    i=$((i + 1))
    wrk -t"$(( share < 16 ? share : 16 ))" -c"$share" -d"${duration}s" --latency -s "$work/mixed.lua" "$base" >"$work/wrk.$i" 2>&1 &
    loads+=($!)
  done
  wait "${loads[@]}"
  local p50s="" f
  for f in "$work"/wrk.*; do
    rps=$(awk -v a="$rps" '/Requests\/sec/ {print a + $2}' "$f")
    p50s+="$(awk '$1=="50%" {print $2}' "$f") "
    # Every answer must be a success: a refused request is not a served one.
    if grep -q "Non-2xx" "$f"; then grep "Non-2xx" "$f" >&2; fi
  done
  rm -f "$work"/wrk.*
  local svc_cpu pg_cpu
  svc_cpu=$(awk -v a="$(ticks "${pids[@]}")" -v b="$svc_before" -v hz="$hz" -v d="$duration" 'BEGIN {printf "%.1f", (a - b) / hz / d}')
  pg_cpu=$(awk -v a="$(ticks $(pg_pids))" -v b="$pg_before" -v hz="$hz" -v d="$duration" 'BEGIN {printf "%.1f", (a - b) / hz / d}')
  printf '%-16s %10.0f %14s %14s   %s\n' "$label" "$rps" "$svc_cpu" "$pg_cpu" "$p50s"
  echo "$rps" >"$work/$label.rps"
}

echo "mixed load, wrk -c$connections -d${duration}s, 8 reads : 2 writes, five users$([ "$with_list" = 1 ] && echo ", account list at ${BENCH_ACCOUNTS:-5000} accounts" || echo " (no account list: the stock does not run on PostgreSQL here)")"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %10s %14s %14s   %s\n' "processes" "req/s" "service cores" "postgres cores" "p50 per wrk"
load "one" "$first"
start two.log
load "two" "$first" "$started"
# What the service logged about refused requests, if any.
grep -h "\] [A-Z]* /api" "$work"/one.log "$work"/two.log | sed 's/^\[[^]]*\] //' | sort | uniq -c | sort -rn | head -5 >&2 || true
awk -v a="$(cat "$work/one.rps")" -v b="$(cat "$work/two.rps")" \
  'BEGIN { printf "two processes : one = %.2f (goal >= 1.6)\n", b / a }'
