#!/usr/bin/env bash
# Saves a picture of every window of the program (main, splash, the about window's
# five pages, the progress window, the quarantine window) into build/gallery, to look at.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_display "$@"
configure_x64
cmake --build "$build" --target gallery
# An argument of 144 or 192 shows the windows at 150 % or 200 % (build/gallery-144...).
dpi=${1:-96}
[[ $dpi =~ ^[0-9]+$ ]] || { echo "usage: $0 [DPI]" >&2; exit 2; }
out=$root/build/gallery
[[ $dpi == 96 ]] || out+=-$dpi
export WINE_LOGPIXELS=$dpi
rm -rf "$out"; mkdir -p "$out/drives/e"
export WINEPREFIX=$out/prefix
bash "$root/scripts/wine-prefix.sh" "$WINEPREFIX" "e=floppy:$out/drives/e:MI_USB"
/usr/lib/wine/wine64 "$build/tests/gallery.exe" 'Z:'"${out//\//\\}"
for bmp in "$out"/*.bmp; do convert "$bmp" "${bmp%.bmp}.png" && rm "$bmp"; done
ls "$out"/*.png
