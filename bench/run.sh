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
# Counted, not timed (also at the end of the whole bench; --count runs only this): the
# system calls of the Wine process tree (strace -f -c) and the wineserver's requests (its
# own trace) per entry, for a bare listing, the floor, the whole cleaning and a run over
# the cleaned drive, each less what a start of the bench that does nothing costs. These
# are the same from run to run whatever the machine's load. BENCH_TREE names another
# checkout whose build/x64 and build/i686 benches are counted instead (a "before");
# BENCH_COUNT_BUILDS="x86_64" (or "i686") counts one build only; --no-count leaves the
# counting out of the whole bench.
#   bench/run.sh [--reuse] [--signatures | --count | --no-count]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
need_display "$@"
reuse=0 signatures=0 count_only=0 no_count=0
for arg; do
  case $arg in
    --reuse) reuse=1 ;;
    --signatures) signatures=1 ;;
    --count) count_only=1 ;;
    --no-count) no_count=1 ;;
    *) echo "usage: bench/run.sh [--reuse] [--signatures | --count | --no-count]" >&2; exit 2 ;;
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
# count_piece PREFIX EXE PIECE [WRAPPER]: prints "CALLS REQUESTS" of one piece of the
# bench (--count PIECE), the whole Wine process tree traced. The wineserver is started on
# its own first, with its trace of every request on (-d1), and its requests are counted
# from that trace as they go (a request line is "0024: name( args )"; the replies,
# "name() = STATUS", are not counted); strace follows the program and the processes
# Wine starts for it (services, the desktop, the device manager); a WoW64 process's
# calls come in two tables, its 64-bit and its 32-bit ones, added up.
count_piece() {
  local prefix=$1 exe=$2 piece=$3 wrap=${4:-}
  local out=$work/count
  mkdir -p "$out"
  WINEPREFIX=$prefix $wrap /usr/lib/wine/wineserver -k 2>/dev/null || true
  sleep 1
  (WINEPREFIX=$prefix $wrap /usr/lib/wine/wineserver -f -d1 2>&1 |
    awk '/^[0-9a-f]+: [a-z_0-9]+\(/ && !/^[0-9a-f]+: [a-z_0-9]+\(\) = / {n++} END {print n+0}' >"$out/requests") &
  local server=$!
  sleep 2
  WINEPREFIX=$prefix strace -f -c -o "$out/calls" $wrap "$root/scripts/wine-run.sh" "$exe" --count "$piece" 'E:' \
    'F:\manifest.txt' 'F:\count-state.txt' | tr -d '\r' | tee "$out/$piece.txt" >&2
  WINEPREFIX=$prefix $wrap /usr/lib/wine/wineserver -w 2>/dev/null || true
  wait "$server" || true
  echo "$(awk '$NF == "total" {calls += $4} END {print calls + 0}' "$out/calls") $(cat "$out/requests")"
}

# count_build NAME PREFIX EXE [WRAPPER]: the counted comparison of one build.
count_build() {
  local name=$1 prefix=$2 exe=$3 wrap=${4:-}
  local none listing floor whole clean entries
  restore() { WINEPREFIX=$prefix $wrap "$root/scripts/wine-run.sh" "$exe" --count restore 'E:' 'F:\manifest.txt' \
    'F:\count-state.txt' >/dev/null; }
  restore
  read -r -a none < <(count_piece "$prefix" "$exe" none "$wrap")
  read -r -a listing < <(count_piece "$prefix" "$exe" listing "$wrap")
  read -r -a floor < <(count_piece "$prefix" "$exe" floor "$wrap")
  restore
  read -r -a whole < <(count_piece "$prefix" "$exe" whole "$wrap")
  cp "$work/count/whole.txt" "$work/count/whole-first.txt"
  read -r -a clean < <(count_piece "$prefix" "$exe" whole "$wrap")
  restore
  local peak
  peak=$(sed -n 's/^peak memory of the whole cleaning/&/p' "$work/count/whole-first.txt")
  entries=$(sed -n 's/^listed //p' "$work/count/listing.txt")
  awk -v n="$name" -v e="$entries" -v c0="${none[0]}" -v r0="${none[1]}" -v cl="${listing[0]}" -v rl="${listing[1]}" \
    -v cf="${floor[0]}" -v rf="${floor[1]}" -v cw="${whole[0]}" -v rw="${whole[1]}" -v cc="${clean[0]}" \
    -v rc="${clean[1]}" 'BEGIN {
    printf "%-7s counted per entry (%d entries; system calls / wineserver requests, a start doing nothing taken off: %d / %d)\n", n, e, c0, r0
    printf "%-7s   listing %.2f / %.3f, floor %.2f / %.3f, whole cleaning %.2f / %.3f, run on the clean tree %.2f / %.3f\n", n,
      (cl-c0)/e, (rl-r0)/e, (cf-c0)/e, (rf-r0)/e, (cw-c0)/e, (rw-r0)/e, (cc-c0)/e, (rc-r0)/e
    printf "%-7s   whole / floor: system calls %.2f (goal 1.25 or less), wineserver requests %.2f\n", n, (cw-c0)/(cf-c0), (rw-r0)/(rf-r0)
    printf "%-7s   clean tree / listing: system calls %.2f, wineserver requests %.2f\n", n, (cc-c0)/(cl-c0), (rc-r0)/(rl-r0) }'
  [[ -z $peak ]] || printf '%-7s   %s\n' "$name" "$peak"
}

count_all() {
  local tree=${BENCH_TREE:-$root} builds=${BENCH_COUNT_BUILDS:-x86_64 i686}
  if [[ $builds == *x86_64* ]]; then
    echo "bench: counting, x86_64 build under Wine 8..." >&2
    count_build x86_64 "$work/prefix" "$tree/build/x64/bench/detection_bench.exe"
  fi
  if ((runs32)) && [[ $builds == *i686* ]]; then
    echo "bench: counting, i686 build under Wine 10 (WoW64)..." >&2
    count_build i686 "$prefix32" "$tree/build/i686/bench/detection_bench.exe" "$root/scripts/wow64.sh"
  fi
}
if ((count_only)); then
  count_all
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

((no_count)) || count_all
