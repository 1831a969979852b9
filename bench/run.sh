#!/usr/bin/env bash
# The detection bench: builds it, makes a synthetic drive of 100 000 entries on a
# removable drive E: of a private Wine prefix, and prints in one run the whole cleaning
# run against the floor of a hand-written loop, a second run over the cleaned drive
# against a bare listing, the digest's throughput beside md5sum's on the same 256 MiB
# file, the digest's peak memory, and the command line's cleaning beside the button's.
#   bench/run.sh [--reuse]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
need_display "$@"
configure_x64
cmake --build "$build" --target detection_bench Zentavo -j2

work=$build/bench-run
# --reuse keeps the drive and the prefix of the last run (the bench leaves the drive as
# it found it), which saves making 100 000 files while timing one change after another.
if [[ ${1:-} != --reuse || ! -f $work/data/big.bin || ! -d $work/prefix ]]; then
  rm -rf "$work/drive" "$work/data"
  mkdir -p "$work/drive" "$work/data"
  python3 "$root/bench/make_tree.py" "$work/drive" "$work/data/manifest.txt" "$work/data/big.bin"
  bash "$root/scripts/wine-prefix.sh" "$work/prefix" "e=floppy:$work/drive" "f=hd:$work/data"
  # Xvfb has no window manager: Wine then waits 2 s for the withdrawal of every managed
  # window it hides, which no desktop costs. Unmanaged windows are shown all the same.
  WINEPREFIX=$work/prefix WINEDEBUG=-all /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' \
    /v Managed /d N /f >/dev/null 2>&1
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -w
fi

export WINEPREFIX=$work/prefix WINEDEBUG=-all
# The program itself, for the command line's cleaning: a host path as Wine names it.
export ZENTAVO_EXE="Z:${build//\//\\}\\app\\Zentavo.exe"
out=$(mktemp)
/usr/lib/wine/wine64 "$build/bench/detection_bench.exe" 'E:' 'F:\manifest.txt' 'F:\big.bin' ${BENCH_ROUNDS:-} | tr -d '\r' | tee "$out"
/usr/lib/wine/wineserver -k 2>/dev/null || true

md5sum "$work/data/big.bin" >/dev/null  # the page cache, as the digest had it
best=
for _ in 1 2 3; do
  t=$( { TIMEFORMAT=%R; time md5sum "$work/data/big.bin" >/dev/null; } 2>&1 )
  if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$t; fi
done
digest=$(sed -n 's/^DIGEST_MIBS=//p' "$out")
rm -f "$out"
awk -v t="$best" -v d="$digest" 'BEGIN{
  m = 256 / t
  printf "md5sum of 256 MiB:     %.0f MiB/s (best of 3)\n", m
  printf "digest / md5sum:       %.2f (goal 0.8 or better)\n", d / m }'
