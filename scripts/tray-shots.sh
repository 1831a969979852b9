#!/usr/bin/env bash
# Pictures of Guardian mode on a Wine desktop with a taskbar: the tray icon with its
# balloon, the tray menu with "Explorar USB" open, and the uninstall message; and a
# full cleaning's final message over its progress window. Saved
# into build/tray-shots, to look at. Takes a DPI as gallery.sh does.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_display "$@"
configure_x64
cmake --build "$build" --target gallery
picture_prefix tray-shots "${1:-96}"
/usr/lib/wine/wine64 explorer.exe /desktop=shell,1280x800 "$build/tests/gallery.exe" 'Z:'"${out//\//\\}" tray
/usr/lib/wine/wineserver -w || true
/usr/lib/wine/wine64 explorer.exe /desktop=shell,1280x800 "$build/tests/gallery.exe" 'Z:'"${out//\//\\}" cleaning
/usr/lib/wine/wineserver -w || true
pictures_to_png
