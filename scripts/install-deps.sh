#!/usr/bin/env bash
# Installs the Debian packages that building and testing Zentavo need, if missing, and
# those named as arguments (what only one script needs).
set -euo pipefail
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
          binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 googletest wine64
          fonts-wine xvfb xauth x11-utils imagemagick file python3 debootstrap
          python3-pil fonts-dejavu-core fuse3 libfuse3-dev pkg-config gcc
          clang libclang-rt-14-dev git "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
