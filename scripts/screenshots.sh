#!/usr/bin/env bash
# The README's pictures, in docs/: the main window, the progress window during a
# cleaning, the final message over it, the quarantine window and the tray menu. The
# gallery program shows the windows, its tray and cleaning scenes the rest, all on a Wine
# desktop with a taskbar so that the windows have their frames; each picture is cropped
# to its window and kept under 100 KB. --i686 takes them from the shipped 32-bit build.
#   scripts/screenshots.sh [--i686]
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_display "$@"
choose_build "$@"
cmake --build "$tree" --target gallery
picture_prefix screenshots 96
docs=$root/docs

# Message boxes are titled with the program's file name: the user's is Zentavo.exe.
cp "$tree/tests/gallery.exe" "$out/Zentavo.exe"
for scene in windows cleaning tray; do
  "${in_wine[@]}" /usr/lib/wine/wine64 explorer.exe /desktop=shell,1280x800 "$out/Zentavo.exe" \
    'Z:'"${out//\//\\}" "$scene"
  "${in_wine[@]}" /usr/lib/wine/wineserver -w || true
done
pictures_to_png >/dev/null

taskbar=24
# Cuts a picture of the whole desktop down to what stands on it, the taskbar left out;
# with "tray", down to the screen's bottom, so that the tray icon under a menu shows.
crop_desktop() {
  local picture=$1 keep=${2:-}
  local width height w h x y
  read -r width height < <(identify -format '%w %h\n' "$picture")
  read -r w h x y < <(convert "$picture" -crop "${width}x$((height - taskbar))+0+0" +repage \
    -fuzz 4% -trim -format '%w %h %X %Y\n' info:)
  x=${x#+} y=${y#+}
  [[ $keep != tray ]] || { h=$((height - y)); w=$((width - x)); }
  convert "$picture" -crop "${w}x${h}+${x}+${y}" +repage "$picture"
}
crop_desktop "$out/final_message.png"
crop_desktop "$out/tray_menu.png" tray

mkdir -p "$docs"
while read -r from to; do
  # No time chunks: a picture made again from the same windows is the same file.
  convert "$out/$from.png" -strip -define png:exclude-chunks=date,time "$docs/$to.png"
  size=$(stat -c %s "$docs/$to.png")
  ((size < 100 * 1024)) || { echo "$docs/$to.png: $size bytes, over 100 KB" >&2; exit 1; }
  echo "$docs/$to.png: $(identify -format '%w x %h' "$docs/$to.png"), $size bytes"
done <<'EOF'
main main-window
progress progress-window
final_message final-message
quarantine quarantine-window
tray_menu tray-menu
EOF
