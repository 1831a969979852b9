#!/usr/bin/env bash
# Pictures of Guardian mode on a Wine desktop with a taskbar: the tray icon with its
# balloon, the tray menu with "Explorar USB" open, and the uninstall message; and a
# full cleaning's final message over its progress window. Saved
# into build/tray-shots, to look at. Takes --i686 and a DPI as gallery.sh does.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_display "$@"
choose_build "$@"
[[ ${1:-} != --i686 ]] || shift
cmake --build "$tree" --target gallery
picture_prefix tray-shots "${1:-96}"
for what in tray cleaning; do
  "${in_wine[@]}" /usr/lib/wine/wine64 explorer.exe /desktop=shell,1280x800 "$tree/tests/gallery.exe" \
    'Z:'"${out//\//\\}" "$what"
  "${in_wine[@]}" /usr/lib/wine/wineserver -w || true
done
pictures_to_png
