#!/usr/bin/env bash
# The detection bench: builds it for 64-bit and for 32-bit Windows, makes a synthetic
# drive of 100 000 entries on a removable drive E: of a private Wine prefix, and prints
# in one run the whole cleaning run against the floor of a hand-written loop, a second
# run over the cleaned drive against a bare listing, the digest's throughput beside
# md5sum's on the same 256 MiB file, the digest's peak memory, and the command line's
# cleaning beside the button's.
# Each line comes twice, the x86_64 build's (bookworm's Wine 8) and under it the i686
# build's (the shipped one; Wine 10 in WoW64, scripts/wow64.sh): the i686 figures are
# the product's. Both builds clean the same drive, one after the other.
# Last, the slow stick: the whole cleaning and the floor on the FUSE stick of tests/stick
# (10 000 entries, the stick's default costs per call), with the calls each made of the
# stick; the x86_64 build only (see bench/README.md).
# --signatures runs only the comparison with a million outside signatures (their load, the
# reads they add, the whole cleaning with and without them), x86_64 build only, in a few
# minutes; BENCH_ROUNDS sets its rounds of the whole cleaning (2).
# --shortcuts runs only a simulated full cleaning of the bench drive against the same with
# 1 000 worm-shaped shortcuts spread over its folders, on both builds (BENCH_ROUNDS, 3).
#   bench/run.sh [--reuse] [--signatures | --shortcuts]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
need_display "$@"
reuse=0 signatures=0 shortcuts=0
for arg; do
  case $arg in
    --reuse) reuse=1 ;;
    --signatures) signatures=1 ;;
    --shortcuts) shortcuts=1 ;;
    *) echo "usage: bench/run.sh [--reuse] [--signatures | --shortcuts]" >&2; exit 2 ;;
  esac
done
configure_x64
cmake --build "$build" --target detection_bench Zentavo -j2
# The 32-bit build runs only where the kernel runs 32-bit x86 code (scripts/test.sh says more):
# not on the emulated PC the tests use there, whose times would say nothing of the program's.
runs32=0
if ((!signatures)) && bash "$root/scripts/kernel-runs-32bit.sh"; then
  runs32=1
  configure_i686
  cmake --build "$build_i686" --target detection_bench Zentavo -j2
  ZENTAVO_WOW64_SYSROOT=$(bash "$root/scripts/wow64-root.sh")
  export ZENTAVO_WOW64_SYSROOT
fi

work=$build/bench-run
prefix32=$build_i686/bench-run/prefix
# --reuse keeps the drive and the prefixes of the last run (the bench leaves the drive as
# it found it), which saves making 100 000 files while timing one change after another.
if ((!reuse)) || [[ ! -f $work/data/big.bin || ! -d $work/prefix ]] || { ((runs32)) && [[ ! -d $prefix32 ]]; }; then
  rm -rf "$work/drive" "$work/data"
  mkdir -p "$work/drive" "$work/data"
  python3 "$root/bench/make_tree.py" "$work/drive" "$work/data/manifest.txt" "$work/data/big.bin"
  # Xvfb has no window manager: Wine then waits 2 s for the withdrawal of every managed
  # window it hides, which no desktop costs. Unmanaged windows are shown all the same.
  drives=("e=floppy:$work/drive" "f=hd:$work/data")
  WINE_UNMANAGED_WINDOWS=1 bash "$root/scripts/wine-prefix.sh" "$work/prefix" "${drives[@]}"
  if ((runs32)); then
    WINE_UNMANAGED_WINDOWS=1 "$root/scripts/wow64.sh" bash "$root/scripts/wine-prefix.sh" "$prefix32" "${drives[@]}"
  fi
fi

export WINEDEBUG=-all
if ((signatures)); then
  echo "bench: the outside signatures, x86_64 build under Wine 8..." >&2
  WINEPREFIX=$work/prefix "$root/scripts/wine-run.sh" "$build/bench/detection_bench.exe" --signatures 'E:' \
    'F:\manifest.txt' 'F:\firmas-banco' ${BENCH_ROUNDS:-} | tr -d '\r' | sed 's/^/x86_64  /'
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  exit 0
fi
if ((shortcuts)); then
  echo "bench: worm-shaped shortcuts, x86_64 build under Wine 8..." >&2
  WINEPREFIX=$work/prefix "$root/scripts/wine-run.sh" "$build/bench/detection_bench.exe" --shortcuts 'E:' \
    'F:\manifest.txt' ${BENCH_ROUNDS:-} | tr -d '\r' | sed 's/^/x86_64  /'
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  if ((runs32)) && "$root/scripts/wow64.sh" "$root/scripts/wow64-probe.sh"; then
    echo "bench: worm-shaped shortcuts, i686 build under Wine 10 (WoW64)..." >&2
    WINEPREFIX=$prefix32 "$root/scripts/wow64.sh" "$root/scripts/wine-run.sh" "$build_i686/bench/detection_bench.exe" \
      --shortcuts 'E:' 'F:\manifest.txt' ${BENCH_ROUNDS:-} | tr -d '\r' | sed 's/^/i686    /'
    WINEPREFIX=$prefix32 "$root/scripts/wow64.sh" /usr/lib/wine/wineserver -k 2>/dev/null || true
  fi
  exit 0
fi
# The program itself, for the command line's cleaning: a host path as Wine names it.
exe_of() { printf 'Z:%s\\app\\Zentavo.exe' "${1//\//\\}"; }
out64=$(mktemp) out32=$(mktemp)
echo "bench: the x86_64 build under Wine 8..." >&2
WINEPREFIX=$work/prefix ZENTAVO_EXE=$(exe_of "$build") "$root/scripts/wine-run.sh" "$build/bench/detection_bench.exe" \
  'E:' 'F:\manifest.txt' 'F:\big.bin' ${BENCH_ROUNDS:-} | tr -d '\r' >"$out64"
WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
if ((runs32)) && "$root/scripts/wow64.sh" "$root/scripts/wow64-probe.sh"; then
  echo "bench: the i686 build under Wine 10 (WoW64)..." >&2
  WINEPREFIX=$prefix32 ZENTAVO_EXE=$(exe_of "$build_i686") "$root/scripts/wow64.sh" "$root/scripts/wine-run.sh" \
    "$build_i686/bench/detection_bench.exe" 'E:' 'F:\manifest.txt' 'F:\big.bin' ${BENCH_ROUNDS:-} | tr -d '\r' >"$out32"
  WINEPREFIX=$prefix32 "$root/scripts/wow64.sh" /usr/lib/wine/wineserver -k 2>/dev/null || true
else
  grep -v '^DIGEST_MIBS=' "$out64" | sed 's/.*/(not run: this machine'"'"'s kernel runs no 32-bit x86 code, and an emulated PC'"'"'s times say nothing)/' >"$out32"
fi

# Line by line, the 64-bit build's line and under it the 32-bit build's.
paste -d '\n' <(grep -v '^DIGEST_MIBS=' "$out64" | sed 's/^/x86_64  /') \
  <(grep -v '^DIGEST_MIBS=' "$out32" | sed 's/^/i686    /')

md5sum "$work/data/big.bin" >/dev/null  # the page cache, as the digest had it
best=
for _ in 1 2 3; do
  t=$( { TIMEFORMAT=%R; time md5sum "$work/data/big.bin" >/dev/null; } 2>&1 )
  if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$t; fi
done
awk -v t="$best" -v d64="$(sed -n 's/^DIGEST_MIBS=//p' "$out64")" -v d32="$(sed -n 's/^DIGEST_MIBS=//p' "$out32")" 'BEGIN{
  m = 256 / t
  printf "md5sum of 256 MiB:     %.0f MiB/s (best of 3)\n", m
  printf "x86_64  digest / md5sum:       %.2f (goal 0.8 or better)\n", d64 / m
  if (d32 != "") printf "i686    digest / md5sum:       %.2f (goal 0.8 or better)\n", d32 / m }'
rm -f "$out64" "$out32"

# The slow stick: its own drive and prefix in build/x64/bench-run/stick, kept by --reuse.
stick=$work/stick
if ((!reuse)) || [[ ! -f $stick/manifest.txt || ! -d $stick/prefix ]]; then
  bash "$root/tests/stick/stick.sh" stop "$stick"
  rm -rf "$stick/backing"
  mkdir -p "$stick/backing"
  python3 "$root/bench/make_tree.py" "$stick/backing" "$stick/manifest.txt" - 10000 >/dev/null
  rebuild_prefix=1
fi
bash "$root/tests/stick/stick.sh" start "$stick"
trap 'bash "$root/tests/stick/stick.sh" stop "$stick"' EXIT
if [[ -f $stick/no-fuse ]]; then
  echo "x86_64  slow stick: not run, $(cat "$stick/no-fuse")"
else
  if [[ -n ${rebuild_prefix:-} || ! -d $stick/prefix ]]; then
    echo "scale=0" >"$stick/control"  # making the prefix writes the label through the stick
    WINE_UNMANAGED_WINDOWS=1 bash "$root/scripts/wine-prefix.sh" "$stick/prefix" "e=floppy:$stick/mnt:MI_USB" \
      "f=hd:$stick"
  fi
  echo "bench: the slow stick, x86_64 build under Wine 8..." >&2
  WINEPREFIX=$stick/prefix "$root/scripts/wine-run.sh" "$build/bench/detection_bench.exe" --slow-stick 'E:' \
    'F:\manifest.txt' 'F:\control' 'F:\counters.json' ${BENCH_SLOW_ROUNDS:-2} | tr -d '\r' | sed 's/^/x86_64  /'
  WINEPREFIX=$stick/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
fi
