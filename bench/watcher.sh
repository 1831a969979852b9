#!/usr/bin/env bash
# The watcher's bench (bench/WatcherBench.cpp), x86_64 build under this machine's Wine 8,
# in a prefix of its own whose E: and F: are removable drives: idle CPU over a minute,
# then private memory and handles after 1,000 insert/remove cycles and 1,000 root events.
#   bench/watcher.sh [SECONDS] [CYCLES]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
need_display "$@"
configure_x64
cmake --build "$build" --target watcher_bench -j2
work=$build/bench-watcher
rm -rf "$work"
mkdir -p "$work/e" "$work/f"
WINE_UNMANAGED_WINDOWS=1 bash "$root/scripts/wine-prefix.sh" "$work/prefix" "e=floppy:$work/e" "f=floppy:$work/f:KINGSTON"
export WINEDEBUG=-all
WINEPREFIX=$work/prefix "$root/scripts/wine-run.sh" "$build/bench/watcher_bench.exe" "${1:-60}" "${2:-1000}" | tr -d '\r'
WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
