#!/usr/bin/env bash
# Builds Zentavo for 64-bit Windows and runs every test under Wine, with a private
# prefix and a virtual X display. Installs what is missing first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
build=$root/build/x64
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build "$build"
bash "$root/scripts/check-exe.sh" "$build/app/Zentavo.exe" x86_64
cd "$build"
ctest --output-on-failure "$@"
