#!/usr/bin/env bash
# Installs the Debian 12 packages QuorPages needs. Idempotent and non-interactive.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libpcre2-dev libicu-dev libcurl4-openssl-dev libmodest-dev
  nlohmann-json3-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 time
  clang libclang-rt-14-dev clang-format
  qt6-base-dev qt6-webengine-dev libqscintilla2-qt6-dev
  xvfb imagemagick
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
