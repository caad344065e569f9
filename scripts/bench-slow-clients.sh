#!/usr/bin/env bash
# Normal requests while slow clients hold connections: N sockets from 127.0.0.1 trickle a request
# head a byte at a time; meanwhile GET /api/v1/auth/status is timed from 127.0.0.1 and from
# 127.0.0.2. Prints how many were answered and p50/p95/max, with and without the slow clients.
#   scripts/bench-slow-clients.sh [slow-sockets] [requests]
set -euo pipefail
cd "$(dirname "$0")/.."
slow="${1:-300}"
requests="${2:-200}"
bin=build/bin/qingchuan-service
[ -x "$bin" ] || { echo "先构建本地服务：$bin 不存在"; exit 1; }

work=$(mktemp -d)
"$bin" --listen 127.0.0.1:0 --data "$work/data" --demo-password "Bench-pass-$RANDOM$RANDOM" >"$work/log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$work"' EXIT
port=""
for _ in $(seq 1 100); do
  port=$(grep -m1 -o 'http://127.0.0.1:[0-9]*' "$work/log" | sed 's/.*://' || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/log"; exit 1; }

PORT="$port" SLOW="$slow" REQUESTS="$requests" python3 - <<'PY'
import os, socket, statistics, threading, time

port, slow, requests = int(os.environ["PORT"]), int(os.environ["SLOW"]), int(os.environ["REQUESTS"])

def timed(source):
    t = time.perf_counter()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=15, source_address=(source, 0))
        s.sendall(b"GET /api/v1/auth/status HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n")
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
        return (time.perf_counter() - t) * 1000 if data.startswith(b"HTTP/1.1 200") else None
    except OSError:
        return None

def run(label, source):
    times = [timed(source) for _ in range(requests)]
    ok = sorted(t for t in times if t is not None)
    if not ok:
        print(f"{label:<38} answered 0/{requests}")
        return
    p95 = ok[min(len(ok) - 1, int(len(ok) * 0.95))]
    print(f"{label:<38} answered {len(ok)}/{requests}  p50 {statistics.median(ok):7.2f} ms  "
          f"p95 {p95:7.2f} ms  max {ok[-1]:7.2f} ms")

run("no slow clients, from 127.0.0.1", "127.0.0.1")
socks, stop = [], threading.Event()
for _ in range(slow):
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
        s.sendall(b"GET /api/v1/auth/status HTTP/1.1\r\nX-Slow: ")
        socks.append(s)
    except OSError:
        pass

def trickle():
    while not stop.is_set():
        for s in socks:
            try:
                s.send(b"a")
            except OSError:
                pass
        stop.wait(1)

threading.Thread(target=trickle, daemon=True).start()
print(f"{len(socks)} slow sockets opened from 127.0.0.1, trickling a byte a second each")
run("with slow clients, from 127.0.0.1", "127.0.0.1")
run("with slow clients, from 127.0.0.2", "127.0.0.2")
stop.set()
alive = 0
for s in socks:
    try:
        s.setblocking(False)
        alive += 0 if s.recv(1, socket.MSG_PEEK) == b"" else 1
    except BlockingIOError:
        alive += 1
    except OSError:
        pass
print(f"slow sockets the service still keeps open: {alive}")
PY
