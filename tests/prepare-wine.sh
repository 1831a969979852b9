#!/usr/bin/env bash
# The test prefix: E: a removable drive without label, F: a removable drive labelled
# KINGSTON, G: a removable drive letter whose folder is gone.
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$dir/drives"
mkdir -p "$dir/drives/e" "$dir/drives/f"
WINE_UNMANAGED_WINDOWS=1 exec "$here/../scripts/wine-prefix.sh" "$dir/prefix" \
  "e=floppy:$dir/drives/e" "f=floppy:$dir/drives/f:KINGSTON" "g=floppy:$dir/drives/gone"
