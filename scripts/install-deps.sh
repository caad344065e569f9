#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, skipping what is already there.
set -euo pipefail
packages=(
  build-essential cmake pkg-config ca-certificates
  # desktop host
  libwebkit2gtk-4.1-dev libcurl4-openssl-dev libsodium-dev libbrotli-dev nlohmann-json3-dev
  # local service
  libcpp-httplib-dev libsqlite3-dev libpq-dev postgresql-15 libssl-dev libxlsxwriter-dev libzip-dev libpugixml-dev libfreexl-dev sqlite3
  libqrencode-dev libpng-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev openssl minisign wrk curl python3-cryptography python3-xlwt
  xvfb xauth openbox x11-utils xdotool imagemagick fonts-noto-cjk chromium
  nodejs npm
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node and npm may come from elsewhere than Debian; only ask for them when absent.
command -v node >/dev/null && missing=("${missing[@]/nodejs}")
command -v npm >/dev/null && missing=("${missing[@]/npm}")
read -r -a missing <<<"${missing[*]}"
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
