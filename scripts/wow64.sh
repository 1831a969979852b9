#!/usr/bin/env bash
# Runs a command inside the Debian sid root whose Wine 10 runs 32-bit Windows programs
# (scripts/wow64-root.sh), as if it ran here: the checkout and /tmp (the X display's
# socket and authority, Wine's server sockets) are seen at their own paths, the
# environment and the working folder are kept, and the exit status is the command's.
#
#   wow64.sh COMMAND [ARGS...]
#   wow64.sh scripts/wine-run.sh PROGRAM.exe [ARGS...]    a 32-bit program of the build
#
# The mounts live in a mount namespace of this command's own and end with it.
# ZENTAVO_WOW64_SYSROOT names a root that is known to be ready (scripts/test.sh sets it),
# which saves checking it again at every command.
set -euo pipefail
# Already inside such a root: a command of one started by this script, or the emulated
# machine of scripts/wow64-vm.sh, which boots into it.
[[ ${ZENTAVO_WOW64_INSIDE:-} == 1 ]] && exec "$@"
here=$(cd "$(dirname "$0")" && pwd)
checkout=$(cd "$here/.." && pwd)
sysroot=${ZENTAVO_WOW64_SYSROOT:-}
[[ -n $sysroot ]] || sysroot=$(bash "$here/wow64-root.sh")
(($#)) || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

mkdir -p "$sysroot$checkout"
# The machine's own mount namespace, open for a command inside that must act there (the
# FUSE stick of tests/stick/stick.sh, which the root cannot build or serve).
exec 9</proc/self/ns/mnt
export ZENTAVO_WOW64_HOST_NS=/proc/self/fd/9
# Slaves of the machine's mounts: a shared one (the FUSE stick's folder, tests/stick/stick.sh)
# brings its later mounts in; the others are private and stay as they are.
exec unshare --mount --propagation slave /bin/sh -c '
  set -e
  sysroot=$1 checkout=$2 cwd=$3; shift 3
  mount -t proc proc "$sysroot/proc"
  mount --rbind /dev "$sysroot/dev"
  mount --rbind /sys "$sysroot/sys"
  mount --bind /tmp "$sysroot/tmp"
  mount --rbind "$checkout" "$sysroot$checkout"
  exec chroot "$sysroot" /usr/bin/env ZENTAVO_WOW64_INSIDE=1 /bin/sh -c '\''cd "$0" 2>/dev/null || cd /; exec "$@"'\'' "$cwd" "$@"
' wow64 "$sysroot" "$checkout" "$PWD" "$@"
