#!/usr/bin/env bash
# The FUSE stick of the tests and the bench (zentavo-stick.c): its folder DIR holds the
# backing folder (backing), the mount (mnt) and the link to it that a drive letter leads
# through (drive), the server, its control file (control), counters (counters.json) and
# log (stick.log).
#   stick.sh start DIR [OPTION...]   builds the server when its source is newer, mounts
#                                    DIR/mnt over DIR/backing with the options
#   stick.sh stop DIR                ends the server and takes the mount away, whatever state it is in
# Where the machine gives no FUSE, start leaves DIR/no-fuse saying why, exits 0 and
# mounts nothing: the tests on the stick then skip with that text.
# Inside the Debian sid root of scripts/wow64.sh, which has neither a compiler nor
# libfuse, the stick is served from the machine itself: this script goes on in the
# machine's own mount namespace (which wow64.sh keeps open for it), and DIR is a shared
# mount there, so that the stick's mount reaches the root's later commands (wow64.sh
# makes their namespaces its slaves), pulls and plugs included.
set -uo pipefail
action=${1:-} dir=${2:-}
[[ -n $action && -n $dir ]] || { echo "usage: $0 start|stop DIR [OPTION...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
if [[ ${ZENTAVO_WOW64_INSIDE:-} == 1 && -n ${ZENTAVO_WOW64_HOST_NS:-} ]] &&
  nsenter --mount="$ZENTAVO_WOW64_HOST_NS" true 2>/dev/null; then
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  exec nsenter --mount="$ZENTAVO_WOW64_HOST_NS" -- /usr/bin/env ZENTAVO_WOW64_INSIDE= ZENTAVO_WOW64_HOST_NS= \
    ZENTAVO_STICK_SHARED=1 /bin/bash "$here/stick.sh" "$action" "$dir" "${@:3}"
fi
shift 2

stop() {
  if [[ -f $dir/pid ]]; then
    local pid
    pid=$(cat "$dir/pid")
    if kill -0 "$pid" 2>/dev/null && grep -q zentavo-stick "/proc/$pid/cmdline" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/pid"
  fi
  # A server that died leaves its mount answering ENOTCONN until it is taken away.
  if mountpoint -q "$dir/mnt" 2>/dev/null || ! stat "$dir/mnt" >/dev/null 2>&1; then
    fusermount3 -u -z "$dir/mnt" 2>/dev/null || umount -l "$dir/mnt" 2>/dev/null || true
  fi
  mkdir -p "$dir/mnt"
}

no_fuse() {
  echo "$*" >"$dir/no-fuse"
  echo "stick.sh: $*" >&2
  exit 0
}

case $action in
  stop)
    stop
    if [[ ${ZENTAVO_STICK_SHARED:-} == 1 ]] && mountpoint -q "$dir"; then umount -l "$dir" || true; fi
    ;;
  start)
    mkdir -p "$dir/backing"
    stop
    if [[ ${ZENTAVO_STICK_SHARED:-} == 1 ]] && ! mountpoint -q "$dir"; then
      mount --bind "$dir" "$dir" && mount --make-shared "$dir" || no_fuse "the stick's folder cannot be shared with the sid root"
    fi
    rm -f "$dir/no-fuse" "$dir/control" "$dir/counters.json"
    [[ -e /dev/fuse ]] || modprobe fuse 2>/dev/null || true
    [[ -e /dev/fuse ]] || no_fuse "no FUSE on this machine (/dev/fuse is missing and the fuse module does not load)"
    command -v fusermount3 >/dev/null || no_fuse "fusermount3 is missing (Debian package fuse3)"
    server=$dir/zentavo-stick
    if [[ ! -x $server || $here/zentavo-stick.c -nt $server ]]; then
      flags=$(pkg-config --cflags --libs fuse3 2>/dev/null) || no_fuse "libfuse3 is missing (Debian packages libfuse3-dev, pkg-config)"
      # shellcheck disable=SC2086
      gcc -std=gnu11 -O2 -Wall -o "$server" "$here/zentavo-stick.c" $flags -lpthread ||
        no_fuse "the FUSE stick did not build"
    fi
    # Its own session and no descriptor of ours: ctest waits for every holder of its pipe.
    rm -f "$dir/drive"
    setsid "$server" --control="$dir/control" --counters="$dir/counters.json" --pid="$dir/pid" \
      --drive="$dir/drive" "$@" "$dir/backing" "$dir/mnt" </dev/null >"$dir/stick.log" 2>&1 &
    for _ in $(seq 100); do mountpoint -q "$dir/mnt" && [[ -L $dir/drive ]] && exit 0; sleep 0.05; done
    stop
    no_fuse "the FUSE stick did not mount: $(tr '\n' ' ' <"$dir/stick.log")"
    ;;
  *) echo "usage: $0 start|stop DIR [OPTION...]" >&2; exit 2 ;;
esac
