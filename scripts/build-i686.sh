#!/usr/bin/env bash
# Builds the shipped 32-bit Zentavo.exe and checks it. Nothing 32-bit runs here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=$root/build/i686
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DZENTAVO_TESTS=OFF >/dev/null
cmake --build "$build"
bash "$root/scripts/check-exe.sh" "$build/app/Zentavo.exe" i686
