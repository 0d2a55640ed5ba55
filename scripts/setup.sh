#!/usr/bin/env bash
# Installs every Debian package Moravel builds, tests and runs with. Quick when all are present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git mold
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libsqlite3-dev nlohmann-json3-dev libicu-dev libssl-dev
  libcurl4-openssl-dev libcpp-httplib-dev libzip-dev libexpat1-dev
  libstb-dev libwebp-dev libtiff-dev libpng-dev libcairo2-dev uuid-dev libsecret-1-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins qt6-qpa-plugins qt6-translations-l10n
  libgl-dev libxkbcommon-dev libxcb1-dev
  fonts-inter fonts-cantarell fonts-noto-color-emoji
  gnome-keyring dbus dbus-x11 libsecret-tools ca-certificates
  iproute2 xvfb xauth xclip desktop-file-utils
  clang-16 libclang-rt-16-dev
  python3-xlib xdotool strace
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
