#!/usr/bin/env bash
# Runs a Windows program of the build under 64-bit Wine, in the prefix named by
# WINEPREFIX (the test prefix of the build tree unless the caller chose one).
set -euo pipefail
# Wine names files through the Unix locale; without a UTF-8 one non-ASCII names fail.
export LC_ALL=C.UTF-8
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
: "${WINEPREFIX:?WINEPREFIX must name the private Wine prefix}"
export WINEPREFIX
exec /usr/lib/wine/wine64 "$@"
