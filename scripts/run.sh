#!/usr/bin/env bash
# Builds Zentavo and starts it under Wine with a demo USB drive E: that holds a small
# sample of an infected stick. With a display the program simply runs. Without one it
# runs under Xvfb and shows its main job: E: is selected and cleaned completely with
# the mouse, pictures of the main window, the progress window and the final message
# are saved, the final message and the quarantine folder are printed, and the program
# is ended.
set -euo pipefail
# Wine names files through the Unix locale; without a UTF-8 one non-ASCII names fail.
export LC_ALL=C.UTF-8
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=$root/build/x64
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build "$build" --target Zentavo show_cleaning

run=$root/build/run
export WINEPREFIX=$run/prefix WINEARCH=win64 WINEDEBUG=-all
bash "$root/scripts/make-demo-drive.sh" "$run/drives/e"
bash "$root/scripts/wine-prefix.sh" "$WINEPREFIX" "e=floppy:$run/drives/e:MI_USB"
wine=/usr/lib/wine/wine64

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
"$wine" cmd /c 'attrib +h +s E:\Fotos & attrib +h +s E:\Trabajos & attrib +h E:\autorun.inf & attrib +h +s E:\sxs.exe' >/dev/null 2>&1 || true

cp "$build/app/Zentavo.exe" "$run/Zentavo.exe"
if ((headless == 0)); then
  exec "$wine" explorer.exe /desktop=shell,1280x800 "$run/Zentavo.exe"
fi

shots=$run/screenshots
rm -rf "$shots"; mkdir -p "$shots"
status=0
"$wine" "$build/tests/show_cleaning.exe" 'Z:'"${run//\//\\}"'\Zentavo.exe' "$shots" || status=$?
echo
echo "Screenshots:"
ls "$shots"/*.png || true
/usr/lib/wine/wineserver -k || true
kill "$xvfb_pid" 2>/dev/null || true
exit "$status"
