#!/usr/bin/env bash
# The stick pulled out at every change of a run, clean and torn: the ctest entry
# e2e_crash_points with the stick's fixture around it, in a build tree.
#   bash tests/stick/crash-points.sh [--all] [BUILD_TREE]
# Without --all, the command line's full cleaning runs at every point (on the reference
# stick and on the worm families' sticks), the button's run and the restore at a few
# points spread evenly (as in CI); --all runs every point of them all. BUILD_TREE defaults to build/x64 beside this script's tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
all=
tree=$here/../../build/x64
for argument in "$@"; do
  case $argument in
    --all) all=all ;;
    -*) echo "usage: $0 [--all] [BUILD_TREE]" >&2; exit 2 ;;
    *) tree=$argument ;;
  esac
done
source "$here/../../scripts/common.sh"
need_display "$@"
cd "$tree"
ZENTAVO_CRASH_POINTS=$all exec ctest --output-on-failure -V -R '^(stick_prefix|e2e_crash_points|stick_end)(_i686)?$'
