#!/usr/bin/env bash
# Builds Zentavo and starts it under Wine with a demo USB drive E: that holds a small
# sample of an infected stick. With a display the program simply runs. Without one it
# runs under Xvfb and shows its main job: E: is selected and cleaned completely with
# the mouse, pictures of the main window, the progress window and the final message
# are saved, the final message and the quarantine folder are printed, and the program
# is ended. With --i686 it is the shipped 32-bit build, under the Wine 10 of the sid
# root (scripts/wow64.sh), in build/run-i686.
#   scripts/run.sh [--i686]
set -euo pipefail
source "$(dirname "$0")/common.sh"
choose_build "$@"
cmake --build "$tree" --target Zentavo show_cleaning

run=$root/build/run$arch_suffix
export WINEPREFIX=$run/prefix WINEARCH=win64 WINEDEBUG=-all
bash "$root/scripts/make-demo-drive.sh" "$run/drives/e"
"${in_wine[@]}" bash "$root/scripts/wine-prefix.sh" "$WINEPREFIX" "e=floppy:$run/drives/e:MI_USB"
wine=("${in_wine[@]}" /usr/lib/wine/wine64)

headless=0
if [[ -z ${DISPLAY:-} ]]; then
  headless=1
  display=:$((90 + RANDOM % 9))
  Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  sleep 1
fi

# What the malware hid: the real folders, hidden and marked as system.
"${wine[@]}" cmd /c 'attrib +h +s E:\Fotos & attrib +h +s E:\Trabajos & attrib +h E:\autorun.inf & attrib +h +s E:\sxs.exe' >/dev/null 2>&1 || true

cp "$tree/app/Zentavo.exe" "$run/Zentavo.exe"
if ((headless == 0)); then
  exec "${wine[@]}" explorer.exe /desktop=shell,1280x800 "$run/Zentavo.exe"
fi

shots=$run/screenshots
rm -rf "$shots"; mkdir -p "$shots"
status=0
"${wine[@]}" "$tree/tests/show_cleaning.exe" 'Z:'"${run//\//\\}"'\Zentavo.exe' "$shots" || status=$?
echo
echo "Screenshots:"
ls "$shots"/*.png || true
"${in_wine[@]}" /usr/lib/wine/wineserver -k || true
kill "$xvfb_pid" 2>/dev/null || true
exit "$status"
