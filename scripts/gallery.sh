#!/usr/bin/env bash
# Saves a picture of every window of the program (main, splash, the about window's
# five pages, the progress window, the quarantine window) into build/gallery, to look at.
# An argument of 144 or 192 shows them at 150 % or 200 % (build/gallery-144...).
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_display "$@"
configure_x64
cmake --build "$build" --target gallery
picture_prefix gallery "${1:-96}"
/usr/lib/wine/wine64 "$build/tests/gallery.exe" 'Z:'"${out//\//\\}"
pictures_to_png
