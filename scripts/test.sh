#!/usr/bin/env bash
# Builds Zentavo and its tests twice and runs every test under Wine, each build in a
# private prefix, under a virtual X display when there is none:
#  - x86_64 (build/x64) under this machine's Wine, bookworm's Wine 8;
#  - i686, the shipped exe (build/i686), under the Wine 10 of a Debian sid root that
#    runs 32-bit programs (scripts/wow64-root.sh makes it once and keeps it); its ctest
#    entries are the same ones, named NAME_i686.
# Then packs the shipped exe (scripts/package.sh) and checks the package
# (tests/package). Installs what is missing first. Extra arguments go to both ctest
# runs (-R cleaning) and leave the package out.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_display "$@"

status=0
summary=()
launcher=()  # what ctest runs under: nothing, or the emulated PC of scripts/wow64-vm.sh
# Runs ctest in a build tree, keeps going when it fails, and notes how it went.
run_ctest() {
  local label=$1 tree=$2; shift 2
  local start=$SECONDS rc=0
  (cd "$tree" && "${launcher[@]}" ctest --output-on-failure "$@") || rc=$?
  summary+=("$label: ctest exit $rc, $((SECONDS - start)) s")
  ((rc == 0)) || status=1
}

configure_x64
cmake --build "$build"
bash "$root/scripts/check-exe.sh" "$build/app/Zentavo.exe" x86_64
run_ctest "x86_64 under Wine $(/usr/lib/wine/wine64 --version | sed 's/^wine-//')" "$build" "$@"

configure_i686
cmake --build "$build_i686"
bash "$root/scripts/check-exe.sh" "$build_i686/app/Zentavo.exe" i686
if ! bash "$root/scripts/kernel-runs-32bit.sh"; then
  if [[ ${ZENTAVO_I686_VM:-} == 1 ]]; then
    # On an emulated PC whose CPU runs 32-bit code (scripts/wow64-vm.sh): slow, so asked for.
    launcher=("$root/scripts/wow64-vm.sh")
    run_ctest "i686 under Wine 10 (WoW64) on an emulated PC" "$build_i686" "$@"
  else
    # Not a fault of the program: nothing 32-bit runs on this machine. Its tests were
    # built (a fault the compiler sees still fails), and run wherever the kernel allows,
    # or here on an emulated PC with ZENTAVO_I686_VM=1.
    summary+=("i686: NOT RUN, this machine's kernel runs no 32-bit x86 code ($(uname -r)); ZENTAVO_I686_VM=1 runs it emulated")
  fi
else
  ZENTAVO_WOW64_SYSROOT=$(bash "$root/scripts/wow64-root.sh")
  export ZENTAVO_WOW64_SYSROOT
  wine32="Wine $("$root/scripts/wow64.sh" /usr/lib/wine/wine64 --version | sed 's/^wine-//') (WoW64)"
  if "$root/scripts/wow64.sh" "$root/scripts/wow64-probe.sh"; then
    run_ctest "i686 under $wine32" "$build_i686" "$@"
  else
    summary+=("i686 under $wine32: FAILED, its Wine runs no 32-bit program on this machine")
    status=1
  fi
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
