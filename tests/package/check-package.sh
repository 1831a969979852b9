#!/usr/bin/env bash
# Checks the package that scripts/package.sh wrote in build/dist: its entries, the
# encodings and line ends of its texts, that its exe is the one just built in
# build/i686, that LEEME.txt names every switch and exit code `Zentavo.exe /?` prints
# (the x86_64 build's, under this machine's Wine), and that a second build of the
# same sources in another tree, without ccache, packs the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/tests/package
work=$root/build/package-check
export LC_ALL=C.UTF-8 WINEDEBUG=-all WINEARCH=win64
mkdir -p "$work"

# The help as a user sees it: printed by the program itself.
cmake --build "$root/build/x64" --target Zentavo >/dev/null
export WINEPREFIX=$work/prefix
[[ -f $WINEPREFIX/system.reg ]] || bash "$root/scripts/wine-prefix.sh" "$WINEPREFIX"
/usr/lib/wine/wine64 "$root/build/x64/app/Zentavo.exe" '/?' >"$work/help.txt"
/usr/lib/wine/wineserver -w || true

python3 "$here/check_package.py" "$root/build/dist" "$root/build/i686/app/Zentavo.exe" "$root/package" "$work/help.txt"

# Another tree at another path, every object compiled afresh: ccache would hand back
# the first build's objects, and a build path that leaks into the exe would show.
again=$work/again
rm -rf "$again"
cmake -S "$root" -B "$again/i686" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DZENTAVO_TESTS=OFF >/dev/null
start=$SECONDS
CCACHE_DISABLE=1 bash "$root/scripts/package.sh" --tree "$again/i686" --out "$again/dist" >/dev/null
if ! cmp "$root/build/dist/SHA256SUMS" "$again/dist/SHA256SUMS" || ! diff -r "$root/build/dist" "$again/dist"; then
  echo "package: a second build of the same sources packs other bytes:"
  diff "$root/build/dist/SHA256SUMS" "$again/dist/SHA256SUMS" || true
  exit 1
fi
echo "package: a second build without ccache ($((SECONDS - start)) s) packs the same bytes"
rm -rf "$again"
