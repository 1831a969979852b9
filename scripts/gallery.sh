#!/usr/bin/env bash
# Saves a picture of every window of the program (main, splash, the about window's
# five pages, the progress window) into build/gallery, to look at.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
build=$root/build/x64
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build "$build" --target gallery
out=$root/build/gallery
rm -rf "$out"; mkdir -p "$out/drives/e"
export WINEPREFIX=$out/prefix
bash "$root/scripts/wine-prefix.sh" "$WINEPREFIX" "e=floppy:$out/drives/e:MI_USB"
/usr/lib/wine/wine64 "$build/tests/gallery.exe" 'Z:'"${out//\//\\}"
for bmp in "$out"/*.bmp; do convert "$bmp" "${bmp%.bmp}.png" && rm "$bmp"; done
ls "$out"/*.png
