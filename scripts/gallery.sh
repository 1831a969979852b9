#!/usr/bin/env bash
# Saves a picture of every window of the program (main, splash, the about window's
# five pages, the progress window, the quarantine window) into build/gallery, to look at.
# An argument of 144 or 192 shows them at 150 % or 200 % (build/gallery-144...); a first
# argument of --i686 shows the shipped 32-bit build under Wine 10 (build/gallery-i686...).
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_display "$@"
choose_build "$@"
[[ ${1:-} != --i686 ]] || shift
cmake --build "$tree" --target gallery
picture_prefix gallery "${1:-96}"
"${in_wine[@]}" /usr/lib/wine/wine64 "$tree/tests/gallery.exe" 'Z:'"${out//\//\\}"
pictures_to_png
