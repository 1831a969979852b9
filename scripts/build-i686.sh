#!/usr/bin/env bash
# Builds the shipped 32-bit Zentavo.exe and checks it (scripts/test.sh also tests it).
set -euo pipefail
source "$(dirname "$0")/common.sh"
configure_i686
cmake --build "$build_i686" --target Zentavo
bash "$root/scripts/check-exe.sh" "$build_i686/app/Zentavo.exe" i686
