#!/usr/bin/env bash
# Builds Zentavo and its tests twice and runs every test under Wine, each build in a
# private prefix, under a virtual X display when there is none:
#  - x86_64 (build/x64) under this machine's Wine, bookworm's Wine 8;
#  - i686, the shipped exe (build/i686), under the Wine 10 of a Debian sid root that
#    runs 32-bit programs (scripts/wow64-root.sh makes it once and keeps it); its ctest
#    entries are the same ones, named NAME_i686.
#    Where the kernel runs no 32-bit x86 code, the i686 tests that the bitness can break
#    (below) run on an emulated PC instead (scripts/wow64-vm.sh); ZENTAVO_I686_VM=all runs
#    them all there, and ZENTAVO_I686_VM=0 leaves them out (the last line says so).
# The Markdown files' links are checked first (scripts/check-links.py), also on a copy
# of the tree without git (scripts/check-links-test.sh).
# Then packs the shipped exe (scripts/package.sh) and checks the package
# (tests/package). Installs what is missing first. Extra arguments go to both ctest
# runs (-R cleaning) and leave the package out; an -R among them takes the place of the
# emulated run's own choice.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_display "$@"

status=0
summary=()
launcher=()  # what ctest runs under: nothing, or the emulated PC of scripts/wow64-vm.sh
# Runs ctest in a build tree, keeps going when it fails, and notes how it went and, for
# each test it ran, how that ended and how long it took.
run_ctest() {
  local label=$1 tree=$2; shift 2
  local start=$SECONDS rc=0 out
  out=$(mktemp)
  (cd "$tree" && "${launcher[@]}" ctest --output-on-failure "$@") 2>&1 | tee "$out" || rc=${PIPESTATUS[0]}
  summary+=("$label: ctest exit $rc, $((SECONDS - start)) s")
  # ctest's line per test: "  3/17 Test  #3: drives_tests .......   Passed    4.21 sec"
  summary+=("  $(sed -nE 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) [ .]*(\*\*\*)?([^0-9]*[^ 0-9]) +([0-9.]+) sec.*/\1 \3 \4/p' \
    "$out" | awk '{ t = $NF; $NF = ""; printf "%s%s%.0f s", (NR > 1 ? ", " : ""), $0, t }')")
  rm -f "$out"
  ((rc == 0)) || status=1
}

# The i686 tests an emulated PC runs: the end-to-end suite (the shipped exe itself, its
# buttons, watcher and command line) and the unit programs over code that is not the
# same in a 32-bit build: window, subclass and timer procedures and the owner-drawn
# menu called back by the system (gui_tests, gui_tray_tests), the structures of the
# drive queries (DeviceIoControl: drives_tests) and the handle checks of the drive's
# files (NtQueryObject's answer, FILE_RENAME_INFO: detection_tests, cleaning_tests).
emulated_i686='^(e2e_prefix|e2e|e2e_end|gui_tests|gui_tray_tests|drives_tests|detection_tests|cleaning_tests)_i686$'

# The documents: every relative link and anchor of the Markdown files leads somewhere.
rc=0
links=$(python3 "$root/scripts/check-links.py" "$root") || rc=$?
printf '%s\n' "$links"
summary+=("documents: $(tail -1 <<<"$links"), exit $rc")
((rc == 0)) || status=1
# The same check on a copy of the tree without git, as the source comes in an archive.
rc=0
links=$(bash "$root/scripts/check-links-test.sh") || rc=$?
printf '%s\n' "$links"
summary+=("documents without git: $(tail -1 <<<"$links"), exit $rc")
((rc == 0)) || status=1

configure_x64
cmake --build "$build"
bash "$root/scripts/check-exe.sh" "$build/app/Zentavo.exe" x86_64
run_ctest "x86_64 under Wine $(/usr/lib/wine/wine64 --version | sed 's/^wine-//')" "$build" "$@"

configure_i686
cmake --build "$build_i686"
bash "$root/scripts/check-exe.sh" "$build_i686/app/Zentavo.exe" i686
if bash "$root/scripts/kernel-runs-32bit.sh"; then
  where=native
elif [[ ${ZENTAVO_I686_VM:-1} == 0 ]]; then
  where=
  summary+=("i686: NOT RUN, ZENTAVO_I686_VM=0 left out its emulated run (this machine's kernel, $(uname -r), runs no 32-bit x86 code)")
else
  where=emulated
fi
if [[ -n $where ]]; then
  ZENTAVO_WOW64_SYSROOT=$(bash "$root/scripts/wow64-root.sh")
  export ZENTAVO_WOW64_SYSROOT
  wine32="i686 under Wine $("$root/scripts/wow64.sh" /usr/lib/wine/wine64 --version | sed 's/^wine-//') (WoW64)"
fi
if [[ $where == native ]]; then
  if "$root/scripts/wow64.sh" "$root/scripts/wow64-probe.sh"; then
    run_ctest "$wine32, native" "$build_i686" "$@"
  else
    summary+=("$wine32: FAILED, its Wine runs no 32-bit program on this machine")
    status=1
  fi
elif [[ $where == emulated ]]; then
  # The kernel runs no 32-bit code, but an emulated PC's CPU does (scripts/wow64-vm.sh).
  # It is a dozen times slower: only the tests the bitness can break, unless all are asked for.
  chosen=(-R "$emulated_i686")
  [[ ${ZENTAVO_I686_VM:-} == all ]] && chosen=()
  # Two volume tests of the same code as the rest, thousands of files and log lines, take
  # minutes each there (6 min for the five thousand threats on a loaded machine): they
  # stay out of it unless all are asked for.
  if [[ ${ZENTAVO_I686_VM:-} != all && -z ${GTEST_FILTER:-} ]]; then
    export GTEST_FILTER=-CleaningCommand.FiveThousandThreatsAndManyRuns:EventLog.KeepsAndShowsFarMoreThanAnEditControlsDefaultLimit
  fi
  launcher=("$root/scripts/wow64-vm.sh")
  run_ctest "$wine32, EMULATED (QEMU; this machine's kernel, $(uname -r), runs no 32-bit code)" \
    "$build_i686" "${chosen[@]}" "$@"
fi

# The shortcut reader fuzzed natively for a bounded time (scripts/fuzz-shortcut.sh):
# a crash or an over-read fails the run. ZENTAVO_FUZZ_SECONDS=0 leaves it out.
if [[ ${ZENTAVO_FUZZ_SECONDS:-60} != 0 ]]; then
  start=$SECONDS rc=0
  stats=$(bash "$root/scripts/fuzz-shortcut.sh") || rc=$?
  summary+=("shortcut fuzzing (libFuzzer, ${ZENTAVO_FUZZ_SECONDS:-60} s): exit $rc, $((SECONDS - start)) s, ${stats//stat::/}")
  ((rc == 0)) || status=1
else
  summary+=("shortcut fuzzing: NOT RUN, ZENTAVO_FUZZ_SECONDS=0")
fi

# The zip a Windows user downloads, checked and built a second time to compare. Left out
# of a run narrowed by ctest arguments, which asks for some tests only.
if (($# == 0)); then
  start=$SECONDS rc=0
  { bash "$root/scripts/package.sh" && bash "$root/tests/package/check-package.sh"; } || rc=$?
  summary+=("package (build/dist): exit $rc, $((SECONDS - start)) s")
  ((rc == 0)) || status=1
else
  summary+=("package: NOT RUN, ctest arguments were given")
fi

printf '%s\n' "${summary[@]}"
exit "$status"
