#!/usr/bin/env bash
# Fuzzes the way from a shortcut's bytes to the paths it names (the reader,
# detection/ShortcutFile.cpp, then the command follower, detection/ShortcutCommand.cpp)
# natively with libFuzzer from Debian's clang, under AddressSanitizer and
# UndefinedBehaviorSanitizer, for a bounded time (ZENTAVO_FUZZ_SECONDS, 60 by default),
# starting from the seeds kept in tests/fuzz/shortcut-corpus (tests/fuzz/MakeSeeds.cpp
# writes the hostile commands among them). What it finds new stays in build/fuzz, never
# in the tree. Exits non-zero on a crash, an over-read, a leak, a path over the budget,
# or an input that takes more than 2 s or 512 MB; the input is left in build/fuzz.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" >/dev/null
out=$root/build/fuzz
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root" \
  "$root/detection/ShortcutFile.cpp" "$root/detection/ShortcutCommand.cpp" "$root/tests/fuzz/ShortcutFuzz.cpp" \
  -o "$out/shortcut-fuzz"
cd "$out"
# New inputs go to the first folder; the tree's seeds are only read.
# The longest seed is a 64 KB command: 128 KB of UTF-16 and a header. AddressSanitizer
# keeps 256 MB of freed memory by default, which the 512 MB limit would count against
# the input; a smaller quarantine leaves that limit to the code, and no single block
# of more than 64 MB is asked for by any input that is not greedy.
ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32} "$out/shortcut-fuzz" -max_total_time="${ZENTAVO_FUZZ_SECONDS:-60}" \
  -max_len=262144 -timeout=2 -rss_limit_mb=512 -malloc_limit_mb=64 \
  -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus" "$root/tests/fuzz/shortcut-corpus" 2>"$out/fuzz.log" ||
  { tail -40 "$out/fuzz.log"; exit 1; }
grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$out/fuzz.log" | tr '\n' ' '
echo
