#!/usr/bin/env bash
# The prefix of the scenarios on the FUSE stick: its E: is the stick's mount, through the
# link the stick keeps to it (a removable drive labelled MI_USB), served with no cost
# per call until a scenario asks for one through the control file.
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$dir/evidence" "$dir/backing"
mkdir -p "$dir/evidence" "$dir/backing"
bash "$here/stick.sh" start "$dir" --scale=0
exec "$here/../../scripts/wine-prefix.sh" "$dir/prefix" "e=floppy:$dir/drive:MI_USB"
