#!/usr/bin/env bash
# Makes a fresh private 64-bit Wine prefix with drive letters mapped to folders.
#
#   wine-prefix.sh PREFIX [LETTER=TYPE:FOLDER[:LABEL] ...]
#
# TYPE is floppy (a removable drive), hd (a fixed disk) or cdrom. A FOLDER that does
# not exist gives a drive letter whose folder is gone. A LABEL is kept in the folder's
# .windows-label file, which is where Wine reads a volume label from.
# WINE_UNMANAGED_WINDOWS=1 keeps windows out of the X window manager's hands (tests).
# WINE_LOGPIXELS=144 (or 120, 192...) gives the prefix a screen of that DPI.
# ZENTAVO_WINE_PREFIX_BASE names a folder where a fresh prefix of this Wine is kept, made
# the first time and copied for every prefix after: the emulated PC of scripts/wow64-vm.sh
# takes minutes for a wineboot, and a copy in its memory takes seconds. The folder must be
# on the same file system as the prefixes (the copies share their system files).
set -euo pipefail
# Wine names files through the Unix locale; without a UTF-8 one non-ASCII names fail.
export LC_ALL=C.UTF-8
prefix=$1; shift
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all

# A server left from an earlier prefix at the same path would keep the old drives.
/usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
# wineboot must make the prefix itself: on a folder made beforehand it stalls for minutes.
make_prefix() {
  WINEPREFIX=$1 /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  WINEPREFIX=$1 /usr/lib/wine/wineserver -w 2>/dev/null || true
  # In the sid root, 32-bit programs load their system files from syswow64, which only
  # the last step of wineboot fills: a 32-bit rundll32 that runs wine.inf's Wow64Install.
  # When that process fails to start (it did on a loaded emulated PC), wineboot says
  # nothing, stamps the prefix as made, and no later wineboot tries again; every 32-bit
  # program then fails with c0000135. That step is run once more, by the program's own
  # path: syswow64 holds no rundll32.exe yet.
  local wow64=$1/drive_c/windows/syswow64 rundll32=/usr/lib/x86_64-linux-gnu/wine/i386-windows/rundll32.exe
  if [[ ${ZENTAVO_WOW64_INSIDE:-} == 1 && ! -e $wow64/kernel32.dll ]]; then
    echo "wine-prefix: wineboot left syswow64 empty; running its 32-bit step again" >&2
    WINEPREFIX=$1 /usr/lib/wine/wine64 "$rundll32" setupapi.dll,InstallHinfSection Wow64Install 128 \
      '\\?\unix/usr/share/wine/wine.inf' >/dev/null 2>&1 || true
    WINEPREFIX=$1 /usr/lib/wine/wineserver -w 2>/dev/null || true
    [[ -e $wow64/kernel32.dll ]] || { echo "wine-prefix: syswow64 is still empty: no 32-bit program can run" >&2; exit 1; }
  fi
}
# A copy of a kept prefix. The system folders are most of its size and no test writes
# there: they are hard links, which costs neither the time nor the memory of a copy
# (the emulated PC keeps everything in memory).
copy_prefix() {
  local from=$1 to=$2 windows=drive_c/windows
  mkdir -p "$to"
  (cd "$from" && find . -mindepth 1 -maxdepth 1 ! -name drive_c -exec cp -a {} "$to/" \;)
  mkdir -p "$to/drive_c"
  (cd "$from/drive_c" && find . -mindepth 1 -maxdepth 1 ! -name windows -exec cp -a {} "$to/drive_c/" \;)
  mkdir -p "$to/$windows"
  (cd "$from/$windows" && find . -mindepth 1 -maxdepth 1 ! -name system32 ! -name syswow64 -exec cp -a {} "$to/$windows/" \;)
  local folder
  for folder in system32 syswow64; do
    [[ -d $from/$windows/$folder ]] && cp -al "$from/$windows/$folder" "$to/$windows/$folder"
  done
  return 0
}
base=${ZENTAVO_WINE_PREFIX_BASE:-}
if [[ -n $base ]]; then
  # Wine brings a prefix up to date (a new wineboot) when this stamp differs from the
  # time of its wine.inf: a kept prefix is good while they agree.
  if [[ $(cat "$base/prefix/.update-timestamp" 2>/dev/null) == "$(stat -c %Y /usr/share/wine/wine.inf)" ]]; then
    copy_prefix "$base/prefix" "$prefix"
  else
    make_prefix "$prefix"
    rm -rf "$base/new" "$base/prefix"
    copy_prefix "$prefix" "$base/new" && mv "$base/new" "$base/prefix"
  fi
else
  make_prefix "$prefix"
fi
# Debian's Wine does not load the Marlett font it ships, and without it caption buttons
# show as the letters "0 1 r": the prefix's font folder gets a copy.
if [[ -f /usr/share/wine/fonts/marlett.ttf ]]; then
  cp /usr/share/wine/fonts/marlett.ttf "$prefix/drive_c/windows/Fonts/"
fi

reg=$(mktemp --suffix=.reg)
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\n' >"$reg"
# The mount manager reads the drive letters when the server starts: link them while none runs.
for drive in "$@"; do
  letter=${drive%%=*}; rest=${drive#*=}
  type=${rest%%:*}; rest=${rest#*:}
  folder=${rest%%:*}; label=
  [[ $rest == *:* ]] && label=${rest#*:}
  if [[ -n $label ]]; then mkdir -p "$folder"; printf '%s' "$label" >"$folder/.windows-label"; fi
  ln -sfn "$folder" "$prefix/dosdevices/$letter:"
  printf '"%s:"="%s"\n' "$letter" "$type" >>"$reg"
done
# A crash prints its backtrace and ends the program: Wine's crash dialog would wait for
# a click that no one gives, and a crashed test would hang until its time limit.
printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\n"ShowCrashDialog"=dword:00000000\n' >>"$reg"
if [[ ${WINE_UNMANAGED_WINDOWS:-0} == 1 ]]; then
  # Xvfb runs no window manager, and Wine waits up to 2 s for one to withdraw every
  # window it hides: windows that no window manager handles are hidden at once.
  printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n' >>"$reg"
fi
if [[ -n ${WINE_LOGPIXELS:-} ]]; then
  printf '\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:%08x\n' "$WINE_LOGPIXELS" >>"$reg"
fi
/usr/lib/wine/wine64 regedit.exe /S "$reg" >/dev/null 2>&1
rm -f "$reg"
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true
