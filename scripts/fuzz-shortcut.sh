#!/usr/bin/env bash
# Fuzzes the shortcut reader (detection/ShortcutFile.cpp) natively with libFuzzer from
# Debian's clang, under AddressSanitizer and UndefinedBehaviorSanitizer, for a bounded
# time (ZENTAVO_FUZZ_SECONDS, 60 by default), starting from the seeds kept in
# tests/fuzz/shortcut-corpus. What it finds new stays in build/fuzz, never in the tree.
# Exits non-zero on a crash, an over-read or a leak; the input is left in build/fuzz.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" >/dev/null
out=$root/build/fuzz
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root" \
  "$root/detection/ShortcutFile.cpp" "$root/tests/fuzz/ShortcutFuzz.cpp" -o "$out/shortcut-fuzz"
cd "$out"
# New inputs go to the first folder; the tree's seeds are only read.
"$out/shortcut-fuzz" -max_total_time="${ZENTAVO_FUZZ_SECONDS:-60}" -max_len=4096 -rss_limit_mb=1024 \
  -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus" "$root/tests/fuzz/shortcut-corpus" 2>"$out/fuzz.log" ||
  { tail -40 "$out/fuzz.log"; exit 1; }
grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$out/fuzz.log" | tr '\n' ' '
echo
