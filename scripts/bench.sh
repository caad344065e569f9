#!/usr/bin/env bash
# Runs every benchmark script and prints their figures; none of them fails on a slow machine.
set -uo pipefail
cd "$(dirname "$0")/.."
for b in scripts/bench-*.sh; do
  [ -x "$b" ] || continue
  echo "== $b"
  "$b" || echo "($b did not finish)"
done
