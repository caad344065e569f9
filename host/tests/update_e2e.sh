#!/usr/bin/env bash
# Self-update from end to end: a loopback feed serves a newer build, signed by the release tooling
# with a fresh key. The installed program (a copy of this build) shows the notice, downloads,
# installs and restarts into the new version. A second feed serves a package altered after signing:
# the program says "更新失败，请稍后重试", keeps running, and its file stays byte-identical.
#   update_e2e.sh OLD_EXECUTABLE NEW_EXECUTABLE OUT_DIR
set -uo pipefail
old=$1 new=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$(mktemp -d)
feed_pid=""
trap '[ -n "$feed_pid" ] && kill $feed_pid 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "update_e2e: $*"; exit 1; }

for tool in minisign node xvfb-run; do command -v $tool >/dev/null || fail "$tool is missing"; done
old_version=$("$old" --version | awk '{print $NF}')
new_version=$("$new" --version | awk '{print $NF}')
[ -n "$old_version" ] && [ -n "$new_version" ] && [ "$old_version" != "$new_version" ] ||
  fail "the two builds must report different versions ($old_version, $new_version)"

minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null || fail "minisign -G failed"
pubkey=$(base64 -w0 "$work/key.pub")

node "$here/feed_server.mjs" "$work/feed" >"$work/feed.out" 2>&1 &
feed_pid=$!
mkdir -p "$work/feed"
url=""
for _ in $(seq 50); do
  url=$(grep -m1 -o 'http://[0-9.:]*' "$work/feed.out" 2>/dev/null || true)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || fail "the feed server did not start: $(cat "$work/feed.out")"

note="更新后自动重启到新版本"
printf '## 新功能\n- %s\n' "$note" >"$work/notes.md"
QC_RELEASE_EXECUTABLE="$new" QC_RELEASE_KEY="$work/key.sec" QC_UPDATE_PUBKEY="$pubkey" \
  QC_RELEASE_BASE_URL="$url/good/download/console" QC_RELEASE_OUT="$work/feed/good/download/console" \
  QC_RELEASE_NOTES="$work/notes.md" "$here/../../scripts/release.sh" "$new_version" >"$work/release.out" 2>&1 ||
  fail "release.sh failed: $(cat "$work/release.out")"
package=$(ls "$work/feed/good/download/console/" | grep -v -e '\.minisig$' -e '^latest\.json$')
size=$(stat -c %s "$work/feed/good/download/console/$package")

# The same release, but the package changed after it was signed.
cp -r "$work/feed/good" "$work/feed/bad"
sed -i "s#$url/good/#$url/bad/#" "$work/feed/bad/download/console/latest.json"
bad_pkg="$work/feed/bad/download/console/$package"
at=$((size / 2))
byte=$(dd if="$bad_pkg" bs=1 skip=$at count=1 status=none | od -An -tu1 | tr -d ' ')
printf "\\x$(printf %02x $((byte ^ 255)))" | dd of="$bad_pkg" bs=1 seek=$at conv=notrunc status=none
cmp -s "$bad_pkg" "$new" && fail "the altered package did not change"

export QC_OLD="$old" QC_NEW="$new" QC_OLD_VERSION="$old_version" QC_NEW_VERSION="$new_version" QC_FEED="$url"
export QC_PACKAGE="$work/feed/good/download/console/$package" QC_PUBKEY="$pubkey" QC_SIZE="$size" QC_NOTE="$note" QC_WORK="$work" QC_OUT="$out"
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$here/update_e2e_inner.sh"
rc=$?
cat "$work/report.txt" 2>/dev/null
exit $rc
