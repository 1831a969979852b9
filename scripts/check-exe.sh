#!/usr/bin/env bash
# Checks that a built Zentavo.exe is a Windows GUI program of the expected kind that
# imports nothing but Windows' own DLLs.
#   check-exe.sh EXE i686|x86_64
set -euo pipefail
exe=$1 arch=$2
kind=$(file -b "$exe")
case $arch in
  i686)   want='PE32 executable (GUI) Intel 80386' ;;
  x86_64) want='PE32+ executable (GUI) x86-64' ;;
esac
[[ $kind == "$want"* ]] || { echo "$exe: expected '$want', got '$kind'"; exit 1; }
allowed='^(KERNEL32|USER32|GDI32|COMCTL32|COMDLG32|SHELL32|ADVAPI32|OLE32|OLEAUT32|OLEACC|WINDOWSCODECS|msvcrt|MSIMG32|UXTHEME|SHLWAPI|api-ms-win-crt-[a-z0-9-]+|CRYPT32|BCRYPT)\.dll$'
bad=0
while read -r dll; do
  if ! grep -qiE "$allowed" <<<"$dll"; then echo "$exe imports $dll, which is not part of Windows"; bad=1; fi
done < <("$arch-w64-mingw32-objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
((bad == 0)) || exit 1
echo "$exe: $kind; imports: $("$arch-w64-mingw32-objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')"
