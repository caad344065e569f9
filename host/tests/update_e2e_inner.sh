#!/usr/bin/env bash
# Runs inside the X server started by update_e2e.sh.
set -uo pipefail
export NO_AT_BRIDGE=1
report="$QC_WORK/report.txt"
passed=0 failed=0
result() {  # name ok detail
  if [ "$2" = 1 ]; then echo "PASS $1" >>"$report"; passed=$((passed + 1));
  else echo "FAIL $1: $3" >>"$report"; failed=$((failed + 1)); fi
}
page_results() {  # log
  grep -E '^(PASS|FAIL) ' "$1" >>"$report"
  passed=$((passed + $(grep -c '^PASS ' "$1"))); failed=$((failed + $(grep -c '^FAIL ' "$1")))
}

# run SCENARIO REPORTS: starts the installed copy, waits for REPORTS page reports, then ends it.
run() {
  local scenario=$1 reports=$2 dir="$QC_WORK/$1"
  mkdir -p "$dir/app"
  cp "$QC_OLD" "$dir/app/qingchuan-workbench"
  chmod 0755 "$dir/app/qingchuan-workbench"
  local query="scenario=$scenario&old=$QC_OLD_VERSION&new=$QC_NEW_VERSION&size=$QC_SIZE&note=$(node -p 'encodeURIComponent(process.argv[1])' "$QC_NOTE")"
  "$dir/app/qingchuan-workbench" --selftest --hold --no-launch --timeout 120 --service "$QC_FEED" \
    --data-dir "$dir/data" --update-endpoint "$QC_FEED/$scenario/download/console/latest.json" \
    --update-pubkey "$QC_PUBKEY" --url "/__selftest/update.html?$query" >"$dir/out.log" 2>"$dir/err.log" &
  pid=$!
  for _ in $(seq 900); do
    [ "$(grep -c '^selftest:' "$dir/out.log")" -ge "$reports" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  alive=0
  kill -0 $pid 2>/dev/null && alive=1
  kill -TERM $pid 2>/dev/null
  wait $pid
  code=$?
  page_results "$dir/out.log"
}

run good 2
dir="$QC_WORK/good"
result "the updated program reported twice from one process" $([ "$(grep -c '^selftest:' "$dir/out.log")" = 2 ] && echo 1 || echo 0) \
  "$(grep '^selftest:' "$dir/out.log" | tr '\n' ' '); $(tail -3 "$dir/err.log" | tr '\n' ' ')"
result "the updated program was still running and ended cleanly" $([ $alive = 1 ] && [ $code = 0 ] && echo 1 || echo 0) "alive $alive, exit $code"
# The package is the new build stripped of its debug sections.
result "the installed file is the released package" $(cmp -s "$dir/app/qingchuan-workbench" "$QC_PACKAGE" && echo 1 || echo 0) "differs"
result "the installed file is executable" $([ -x "$dir/app/qingchuan-workbench" ] && echo 1 || echo 0) "mode $(stat -c %a "$dir/app/qingchuan-workbench")"
result "nothing is left beside the program" $([ "$(ls -A "$dir/app")" = qingchuan-workbench ] && echo 1 || echo 0) "$(ls -A "$dir/app" | tr '\n' ' ')"
result "the new program reports the new version" $("$dir/app/qingchuan-workbench" --version | grep -q " $QC_NEW_VERSION\$" && echo 1 || echo 0) "$("$dir/app/qingchuan-workbench" --version)"

run bad 1
dir="$QC_WORK/bad"
result "the program kept running after the failed update" $([ $alive = 1 ] && [ $code = 0 ] && echo 1 || echo 0) "alive $alive, exit $code; $(tail -3 "$dir/err.log" | tr '\n' ' ')"
result "the installed file is unchanged" $(cmp -s "$dir/app/qingchuan-workbench" "$QC_OLD" && echo 1 || echo 0) "differs"
result "the refused package is not left beside the program" $([ "$(ls -A "$dir/app")" = qingchuan-workbench ] && echo 1 || echo 0) "$(ls -A "$dir/app" | tr '\n' ' ')"
cp "$QC_WORK/good/out.log" "$QC_OUT/good.log" 2>/dev/null
cp "$QC_WORK/bad/out.log" "$QC_OUT/bad.log" 2>/dev/null

echo "$passed passed, $failed failed" >>"$report"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
