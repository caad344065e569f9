#!/usr/bin/env bash
# Runs inside the X server started by smoke.sh.
set -uo pipefail
export NO_AT_BRIDGE=1
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null' EXIT
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done

data="$QC_WORK/data"
log1="$QC_WORK/run1.log"
report="$QC_WORK/report.txt"
passed=0 failed=0
result() {  # name ok detail
  if [ "$2" = 1 ]; then echo "PASS $1" >>"$report"; passed=$((passed + 1));
  else echo "FAIL $1: $3" >>"$report"; failed=$((failed + 1)); fi
}

"$QC_HOST" --selftest --hold --no-launch --timeout 60 --service "$QC_URL" --data-dir "$data" --download-dir "$data/downloads" \
  --url /__selftest/index.html >"$log1" 2>"$QC_WORK/run1.err" &
pid=$!
for _ in $(seq 300); do grep -q '^selftest:' "$log1" && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done

wid=$(xdotool search --onlyvisible --class qingchuan-workbench 2>/dev/null | head -1)
geometry() {  # the client area's absolute place and size, as X=.. Y=.. WIDTH=.. HEIGHT=..
  xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print "X=" $4} /Absolute upper-left Y/ {print "Y=" $4}
    /Width:/ {print "WIDTH=" $2} /Height:/ {print "HEIGHT=" $2}'
}
if [ -n "$wid" ]; then
  eval "$(geometry)"
  result "window is 800 x 600 after the sign-in arrangement" $([ "$WIDTH" = 800 ] && [ "$HEIGHT" = 600 ] && echo 1 || echo 0) "${WIDTH}x${HEIGHT}"
  viewable=$(xwininfo -id "$wid" | grep -c 'IsViewable')
  result "window is mapped once shown" $([ "$viewable" = 1 ] && echo 1 || echo 0) "not viewable"
  import -window root "$QC_OUT/host-smoke.png" 2>/dev/null

  drag() {  # offset-x offset-y: press there, move by +150 +100, release
    eval "$(geometry)"
    local x0=$X y0=$Y
    xdotool mousemove $((X + $1)) $((Y + $2))
    sleep 0.2
    xdotool mousedown 1
    sleep 1  # the page asks the host to start the move; give it time under load
    for step in 1 2 3 4 5; do xdotool mousemove_relative -- 30 20; sleep 0.05; done
    sleep 0.2
    xdotool mouseup 1
    sleep 0.4
    eval "$(geometry)"
    echo "$((X - x0)) $((Y - y0))"
  }
  moved=$(drag 300 24)
  result "press on a drag region moves the window" $([ "$moved" = "150 100" ] && echo 1 || echo 0) "moved by $moved"
  moved=$(drag 600 24)
  result "press on a button inside the region does not" $([ "$moved" = "0 0" ] && echo 1 || echo 0) "moved by $moved"
  moved=$(drag 720 24)
  result "press on an unmarked child does not" $([ "$moved" = "0 0" ] && echo 1 || echo 0) "moved by $moved"
  moved=$(drag 300 200)
  result "press outside the region does not" $([ "$moved" = "0 0" ] && echo 1 || echo 0) "moved by $moved"
else
  result "window found" 0 "no window of class qingchuan-workbench"
fi

kill -TERM $pid 2>/dev/null
wait $pid
rc1=$?
grep -E '^(PASS|FAIL) ' "$log1" >>"$report"
p=$(grep -c '^PASS ' "$log1"); f=$(grep -c '^FAIL ' "$log1")
passed=$((passed + p)); failed=$((failed + f))
result "first run exits 0" $([ $rc1 = 0 ] && echo 1 || echo 0) "exit $rc1; $(tail -3 "$QC_WORK/run1.err" | tr '\n' ' ')"
result "opener did not launch, it reported" $(grep -q '^opener: vavidod://open$' "$log1" && echo 1 || echo 0) "no opener line"
opened=$(grep '^opener: ' "$log1" | sort | tr '\n' ' ')
expected=$(printf 'opener: %s\n' https://example.com/base https://example.com/blank https://example.com/ctrl https://example.com/plain https://example.invalid/ \
  https://example.com/shift mailto:help@example.com vavidod://open | sort | tr '\n' ' ')
result "intercepted links reached the opener, nothing else did" $([ "$opened" = "$expected" ] && echo 1 || echo 0) "opened: $opened"

saved=$(cat "$data/downloads/报表.csv" 2>/dev/null)
result "download saved with its name and bytes" $([ "$saved" = "$(printf '名称,数量\n晴川,3')" ] && echo 1 || echo 0) "got: $(ls "$data/downloads" 2>&1 | tr '\n' ' ')"

mode=$(stat -c %a "$data/cookies.txt" 2>/dev/null)
result "cookie jar is mode 600" $([ "$mode" = 600 ] && echo 1 || echo 0) "mode ${mode:-missing}"

log2="$QC_WORK/run2.log"
"$QC_HOST" --selftest --no-launch --timeout 30 --service "$QC_URL" --data-dir "$data" \
  --url '/__selftest/index.html?phase=2' >"$log2" 2>"$QC_WORK/run2.err"
rc2=$?
grep -E '^(PASS|FAIL) ' "$log2" >>"$report"
p=$(grep -c '^PASS ' "$log2"); f=$(grep -c '^FAIL ' "$log2")
passed=$((passed + p)); failed=$((failed + f))
result "second run exits 0" $([ $rc2 = 0 ] && echo 1 || echo 0) "exit $rc2; $(tail -3 "$QC_WORK/run2.err" | tr '\n' ' ')"

log5="$QC_WORK/run5.log"
"$QC_HOST" --selftest --no-launch --timeout 30 --service "$QC_URL" --data-dir "$data" \
  --url '/__selftest/index.html?phase=restart' >"$log5" 2>"$QC_WORK/run5.err" &
pid=$!
wait $pid
rc5=$?
grep -E '^(PASS|FAIL) ' "$log5" >>"$report"
p=$(grep -c '^PASS ' "$log5"); f=$(grep -c '^FAIL ' "$log5")
passed=$((passed + p)); failed=$((failed + f))
result "restarted program reported and exited 0" $([ $rc5 = 0 ] && [ "$p" = 1 ] && echo 1 || echo 0) "exit $rc5, $p passed"

# Double-click on the drag region toggles maximize (the window is made maximizable first).
log4="$QC_WORK/run4.log"
"$QC_HOST" --selftest --hold --no-launch --timeout 60 --service "$QC_URL" --data-dir "$data" \
  --url '/__selftest/index.html?phase=4' >"$log4" 2>"$QC_WORK/run4.err" &
pid=$!
for _ in $(seq 300); do grep -q '^selftest:' "$log4" && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
wid=$(xdotool search --onlyvisible --class qingchuan-workbench 2>/dev/null | head -1)
if [ -n "$wid" ]; then
  dblclick() {
    eval "$(geometry)"
    xdotool mousemove $((X + 300)) $((Y + 24))
    sleep 0.2
    xdotool click --repeat 2 --delay 80 1
    sleep 1.2
    eval "$(geometry)"
    echo "${WIDTH}x${HEIGHT}"
  }
  size=$(dblclick)
  result "double-click on the drag region maximizes" $([ "${size%x*}" = 1920 ] && echo 1 || echo 0) "size $size"
  size=$(dblclick)
  result "double-click again restores" $([ "$size" = 1000x700 ] && echo 1 || echo 0) "size $size"
else
  result "window found for the double-click" 0 "no window"
fi
kill -TERM $pid 2>/dev/null
wait $pid
grep -E '^(PASS|FAIL) ' "$log4" >>"$report"
p=$(grep -c '^PASS ' "$log4"); f=$(grep -c '^FAIL ' "$log4")
passed=$((passed + p)); failed=$((failed + f))

kill $wm 2>/dev/null
wait $wm 2>/dev/null
log3="$QC_WORK/run3.log"
"$QC_HOST" --selftest --no-launch --timeout 30 --service "$QC_URL" --data-dir "$data" \
  --url '/__selftest/index.html?phase=3' >"$log3" 2>"$QC_WORK/run3.err"
rc3=$?
grep -E '^(PASS|FAIL) ' "$log3" >>"$report"
p=$(grep -c '^PASS ' "$log3"); f=$(grep -c '^FAIL ' "$log3")
passed=$((passed + p)); failed=$((failed + f))
result "run without a window manager exits 0" $([ $rc3 = 0 ] && echo 1 || echo 0) "exit $rc3"

echo "$passed passed, $failed failed" >>"$report"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
