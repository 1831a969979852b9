#!/usr/bin/env bash
# Pictures of Guardian mode on a Wine desktop with a taskbar: the tray icon with its
# balloon, the tray menu with "Explorar USB" open, and the uninstall message; and a
# full cleaning's final message over its progress window. Saved
# into build/tray-shots, to look at.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_display "$@"
configure_x64
cmake --build "$build" --target gallery
# An argument of 144 or 192 shows the windows at 150 % or 200 % (build/tray-shots-144...).
dpi=${1:-96}
[[ $dpi =~ ^[0-9]+$ ]] || { echo "usage: $0 [DPI]" >&2; exit 2; }
out=$root/build/tray-shots
[[ $dpi == 96 ]] || out+=-$dpi
export WINE_LOGPIXELS=$dpi
rm -rf "$out"; mkdir -p "$out/drives/e"
export WINEPREFIX=$out/prefix
bash "$root/scripts/wine-prefix.sh" "$WINEPREFIX" "e=floppy:$out/drives/e:MI_USB"
/usr/lib/wine/wine64 explorer.exe /desktop=shell,1280x800 "$build/tests/gallery.exe" 'Z:'"${out//\//\\}" tray
/usr/lib/wine/wineserver -w || true
/usr/lib/wine/wine64 explorer.exe /desktop=shell,1280x800 "$build/tests/gallery.exe" 'Z:'"${out//\//\\}" cleaning
/usr/lib/wine/wineserver -w || true
for bmp in "$out"/*.bmp; do convert "$bmp" "${bmp%.bmp}.png" && rm "$bmp"; done
ls "$out"/*.png
