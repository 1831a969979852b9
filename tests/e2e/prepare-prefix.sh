#!/usr/bin/env bash
# The prefix of the end-to-end scenarios: E: a removable drive (the stick, which each
# scenario fills afresh), and a folder for what failed steps leave behind.
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$dir/stick" "$dir/evidence"
mkdir -p "$dir/stick" "$dir/evidence"
exec "$here/../../scripts/wine-prefix.sh" "$dir/prefix" "e=floppy:$dir/stick"
