#!/usr/bin/env bash
# Builds Zentavo for 64-bit Windows and runs every test under Wine, with a private
# prefix and a virtual X display. Installs what is missing first.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_display "$@"
configure_x64
cmake --build "$build"
bash "$root/scripts/check-exe.sh" "$build/app/Zentavo.exe" x86_64
cd "$build"
ctest --output-on-failure "$@"
