#!/usr/bin/env bash
# Starts the local service with demo data and opens the desktop window against it.
set -euo pipefail
cd "$(dirname "$0")/.."
data_home="${XDG_DATA_HOME:-$HOME/.local/share}/qingchuan"
service_data="${QC_SERVICE_DATA:-$data_home/service}"
listen="${QC_LISTEN:-127.0.0.1:16580}"
mkdir -p "$service_data"

log=$(mktemp)
build/bin/qingchuan-service --listen "$listen" --data "$service_data" --static build/ui >"$log" 2>&1 &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true; rm -f "$log"' EXIT

url=""
for _ in $(seq 1 100); do
  url=$(grep -m1 -o 'http://[^ ]*' "$log" 2>/dev/null || true)
  [ -n "$url" ] && break
  kill -0 $service_pid 2>/dev/null || { cat "$log"; echo "本地服务启动失败"; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { cat "$log"; echo "本地服务没有在 10 秒内就绪"; exit 1; }
# The first start prints the demo sign-in names and their one-time passwords.
cat "$log"
tail -n0 -f "$log" &

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "opening the desktop window against $url"
  build/bin/qingchuan-workbench --service "$url"
else
  echo "没有图形显示（DISPLAY 未设置），无法打开桌面窗口。"
  echo "请在浏览器中打开：$url"
  echo "按 Ctrl+C 结束本地服务。"
  wait $service_pid
fi
