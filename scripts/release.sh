#!/usr/bin/env bash
# Builds a release of the desktop program, signs the package with minisign and writes the update
# feed document latest.json beside it.
#
#   scripts/release.sh VERSION            (or: make release VERSION=x.y.z)
#
# Settings (environment; none of them belongs in the repository):
#   QC_RELEASE_KEY        minisign secret key file that signs the package (required)
#   QC_UPDATE_PUBKEY      the matching public key as the build trusts it: base64 of the whole .pub
#                         file (required; compiled into the build, and the signature is checked against it)
#   QC_UPDATE_ENDPOINT    the feed address compiled into the build (…/download/console/latest.json)
#   QC_RELEASE_BASE_URL   where the package will be served; default: beside the feed, in a folder
#                         named after the version
#   QC_RELEASE_NOTES      a file with the release notes (markdown headings and "-" items)
#   QC_RELEASE_OUT        output folder (default build/release/VERSION)
#   QC_RELEASE_EXECUTABLE package this already built executable instead of building one; it must
#                         report VERSION with --version
# An encrypted secret key makes minisign ask for its password (on the terminal, or on standard input).
set -euo pipefail

fail() { echo "release: $*" >&2; exit 1; }
# Paths in the settings are the caller's; the build runs from the repository root.
abs() { [ -z "$1" ] || realpath -m -- "$1"; }
QC_RELEASE_KEY="$(abs "${QC_RELEASE_KEY:-}")"
QC_RELEASE_NOTES="$(abs "${QC_RELEASE_NOTES:-}")"
QC_RELEASE_OUT="$(abs "${QC_RELEASE_OUT:-}")"
QC_RELEASE_EXECUTABLE="$(abs "${QC_RELEASE_EXECUTABLE:-}")"
cd "$(dirname "$0")/.."

version="${1:-${VERSION:-}}"
[ -n "$version" ] || fail "usage: scripts/release.sh VERSION (e.g. 1.2.0)"
# MAJOR.MINOR.PATCH[-pre][+build], no leading zeros
num='(0|[1-9][0-9]*)'
ident='[0-9A-Za-z-]+'
[[ "$version" =~ ^$num\.$num\.$num(-$ident(\.$ident)*)?(\+$ident(\.$ident)*)?$ ]] ||
  fail "\"$version\" is not a semantic version (x.y.z)"

key="${QC_RELEASE_KEY:-}"
[ -n "$key" ] || fail "set QC_RELEASE_KEY to the minisign secret key file"
[ -f "$key" ] || fail "secret key file not found: $key"
pubkey_b64="${QC_UPDATE_PUBKEY:-}"
[ -n "$pubkey_b64" ] || fail "set QC_UPDATE_PUBKEY to the base64 of the public key file (base64 -w0 key.pub)"
command -v minisign >/dev/null || fail "minisign is missing (scripts/install-deps.sh installs it)"
command -v node >/dev/null || fail "node is missing"

base_url="${QC_RELEASE_BASE_URL:-}"
if [ -z "$base_url" ]; then
  [ -n "${QC_UPDATE_ENDPOINT:-}" ] || fail "set QC_RELEASE_BASE_URL (or QC_UPDATE_ENDPOINT) so the feed can name the package's address"
  base_url="${QC_UPDATE_ENDPOINT%/*}/$version"
fi
[[ "$base_url" =~ ^https?:// ]] || fail "QC_RELEASE_BASE_URL must be an http(s) address: $base_url"
base_url="${base_url%/}"

notes=""
if [ -n "${QC_RELEASE_NOTES:-}" ]; then
  [ -f "$QC_RELEASE_NOTES" ] || fail "notes file not found: $QC_RELEASE_NOTES"
  notes="$(cat "$QC_RELEASE_NOTES")"
fi

case "$(uname -s)-$(uname -m)" in
  Linux-x86_64 | Linux-amd64) target=linux-x86_64 ;;
  Linux-aarch64 | Linux-arm64) target=linux-aarch64 ;;
  *) fail "no release target for $(uname -s) $(uname -m)" ;;
esac

out="${QC_RELEASE_OUT:-build/release/$version}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The public key must be a minisign key, and it is what the build will trust from now on.
printf '%s' "$pubkey_b64" | base64 -d >"$work/key.pub" 2>/dev/null || fail "QC_UPDATE_PUBKEY is not base64"
head -n1 "$work/key.pub" | grep -q '^untrusted comment:' || fail "QC_UPDATE_PUBKEY is not a minisign public key file"

exe="${QC_RELEASE_EXECUTABLE:-}"
if [ -z "$exe" ]; then
  echo "release: building $version"
  make --no-print-directory ui
  build_dir="build/release-cmake"
  cmake_args=(-DCMAKE_BUILD_TYPE=Release -DQC_BUILD_SERVICE=OFF -DQC_BIN_DIR="$PWD/$build_dir/bin"
    -DQC_VERSION="$version" -DQC_UPDATE_PUBKEY="$pubkey_b64")
  [ -n "${QC_UPDATE_ENDPOINT:-}" ] && cmake_args+=(-DQC_UPDATE_ENDPOINT="$QC_UPDATE_ENDPOINT")
  cmake -S . -B "$build_dir" "${cmake_args[@]}" >/dev/null
  cmake --build "$build_dir" --target qingchuan-workbench -j "${JOBS:-4}"
  exe="$build_dir/bin/qingchuan-workbench"
fi
[ -x "$exe" ] || fail "executable not found: $exe"

# A package whose program reports another version would be offered again and again.
reported="$("$exe" --version 2>/dev/null || true)"
if [[ "$reported" != *" $version" ]]; then
  hint=""
  [ -z "${QC_RELEASE_EXECUTABLE:-}" ] && hint=" (the host build must take its version from the cache variable QC_VERSION)"
  fail "$exe reports \"$reported\", not version $version$hint"
fi

# Everything is made in $work and moved to $out only once it is complete and checked.
name="qingchuan-workbench_${version}_${target}"
pkg="$work/pkg"
mkdir "$pkg"
# Debug sections are three quarters of the build's executable and no use to a user (a program
# that is no ELF file, such as a wrapper script, is packed as it is).
if [ "$(head -c 4 "$exe" | od -An -c | tr -d ' ')" = '177ELF' ]; then
  strip --strip-debug --strip-unneeded -o "$pkg/$name" "$exe" || fail "cannot strip $exe"
else
  cp "$exe" "$pkg/$name"
fi
chmod 0755 "$pkg/$name"

# The host refuses a package whose trusted comment names another version than the feed offers.
comment="timestamp:$(date +%s)"$'\t'"file:$name"$'\t'"version:$version"
minisign -S -s "$key" -m "$pkg/$name" -x "$pkg/$name.minisig" -t "$comment" \
  -c "signature of $name" >/dev/null || fail "signing failed"
minisign -V -q -p "$work/key.pub" -m "$pkg/$name" -x "$pkg/$name.minisig" ||
  fail "the signature does not verify with QC_UPDATE_PUBKEY: the secret key and the public key do not belong together"

NAME="$name" VERSION_TEXT="$version" NOTES="$notes" TARGET="$target" URL="$base_url/$name" \
  SIG_FILE="$pkg/$name.minisig" PUB_DATE="$(date -u +%Y-%m-%dT%H:%M:%SZ)" OUT_FILE="$pkg/latest.json" \
  node -e '
    const fs = require("fs");
    const e = process.env;
    const doc = {
      version: e.VERSION_TEXT,
      notes: e.NOTES,
      pub_date: e.PUB_DATE,
      platforms: { [e.TARGET]: { url: e.URL, signature: fs.readFileSync(e.SIG_FILE).toString("base64") } },
    };
    fs.writeFileSync(e.OUT_FILE, JSON.stringify(doc, null, 2) + "\n");
  '

mkdir -p "$out"
mv -f "$pkg/$name" "$pkg/$name.minisig" "$pkg/latest.json" "$out/"

echo "release: $out/$name"
echo "release: $out/$name.minisig"
echo "release: $out/latest.json (package at $base_url/$name)"
