#!/usr/bin/env bash
# Figures of the built interface in Chromium against its own service (scripts/bench-ui.mjs):
# sign-in form, inventory first rows, longest task, tab switch, work per row, each beside a trivial page.
#   scripts/bench-ui.sh [runs=5] [accounts=3000]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/bin/qingchuan-service ] || { echo "先构建本地服务：build/bin/qingchuan-service 不存在"; exit 1; }
[ -f build/ui/index.html ] || { echo "先构建界面：build/ui 不存在"; exit 1; }
node scripts/bench-ui.mjs "${1:-5}" "${2:-3000}"
