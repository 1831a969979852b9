#!/usr/bin/env bash
# Run inside the root of scripts/wow64-root.sh: passes when its Wine runs a 32-bit
# Windows program here, which needs the kernel to run 32-bit x86 code. Some kernels
# cannot ("32-bit emulation disabled" in the kernel log, ia32_emulation=off, or a
# virtual machine that leaves compatibility mode out): the program then dies at its
# first instruction, and wineboot leaves syswow64 empty.
set -euo pipefail
export LC_ALL=C.UTF-8 WINEARCH=win64 WINEDEBUG=-all
WINEPREFIX=$(mktemp -d)/prefix
export WINEPREFIX
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$(dirname "$WINEPREFIX")"' EXIT
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
[[ -f $WINEPREFIX/drive_c/windows/syswow64/cmd.exe ]] || exit 1
code=0
/usr/lib/wine/wine64 'C:\windows\syswow64\cmd.exe' /c exit 7 >/dev/null 2>&1 || code=$?
((code == 7))
