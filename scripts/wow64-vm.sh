#!/usr/bin/env bash
# Runs a command inside the sid root of scripts/wow64-root.sh on an emulated PC, for a
# machine whose kernel runs no 32-bit x86 code (scripts/kernel-runs-32bit.sh fails):
# QEMU without hardware help emulates the whole CPU, compatibility mode included, so
# the root's Wine 10 runs the 32-bit build there. It is slow: Wine starts about twelve
# times slower than on the machine itself.
#
#   wow64-vm.sh COMMAND [ARGS...]      e.g. wow64-vm.sh ctest --output-on-failure
#
# The emulated PC boots the Debian kernel of this machine's release with the root as its
# file system and the checkout at its own path (both 9p shares of this machine), a /tmp
# of its own on a scratch disk, and a virtual X display. The command runs in the folder it was
# started from, with ZENTAVO_WOW64_INSIDE=1 (scripts/wow64.sh then runs its command as
# it is: it is inside the root already). Its output is shown as it comes, and its exit
# status is this script's.
#
# The i686 build tree is copied into the PC's /tmp first, and used there at its own
# path: Wine reads a program on a 9p share as zeros past its first megabyte (measured),
# so a test program would crash at its first call into that part.
#
# For measuring: ZENTAVO_WOW64_VM_CPU names another CPU model (Nehalem by default),
# ZENTAVO_WOW64_VM_APPEND adds to the kernel's command line (mitigations=off...),
# ZENTAVO_WOW64_VM_TIMEOUT ends the PC after that many seconds (5400).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checkout=$(cd "$here/.." && pwd)
(($#)) || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
cache=${ZENTAVO_WOW64_VM:-/var/cache/zentavo/wow64-vm}

bash "$here/install-deps.sh" qemu-system-x86 busybox-static cpio kmod e2fsprogs >&2
sysroot=${ZENTAVO_WOW64_SYSROOT:-}
[[ -n $sysroot ]] || sysroot=$(bash "$here/wow64-root.sh")

# The modules the PC needs, with whatever they need, loaded in that order: a 9p root, and
# a scratch disk (virtio_blk, ext4) for /tmp. Not a tmpfs: Wine keeps a file's DOS
# attributes in a user.* extended attribute, which the tmpfs of this kernel does not
# store, and no test that hides a file would hold there.
modules=(virtio_pci 9pnet_virtio 9p virtio_blk crc32c_generic ext4)

# The kernel and a small first file system of busybox and those modules, made once.
make_boot() {
  local dir=$1 work image
  work=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "rm -rf '$work'" RETURN
  (cd "$work" && apt-get download -q linux-image-amd64 >/dev/null 2>&1)
  image=$(dpkg-deb -f "$work"/linux-image-amd64_*.deb Depends | grep -o 'linux-image-[^ ,]*')
  (cd "$work" && apt-get download -q "$image" >/dev/null 2>&1)
  mkdir -p "$work/k" "$work/ird"/{bin,m,proc,sys,dev,newroot}
  dpkg-deb -x "$work/$image"_*.deb "$work/k"
  local release
  release=$(ls "$work/k/lib/modules")
  PATH=$PATH:/sbin:/usr/sbin depmod -b "$work/k" "$release"
  # Each module after those it depends on (modules.dep names them); a module built into
  # the kernel is not listed, and needs nothing.
  local dep=$work/k/lib/modules/$release/modules.dep m path order=()
  add_module() {
    local d
    [[ " ${order[*]} " == *" $1 "* ]] && return
    for d in $(grep "^$1:" "$dep" | cut -d: -f2); do add_module "$d"; done
    order+=("$1")
  }
  for m in "${modules[@]}"; do
    path=$(grep -o "^kernel/[^:]*/$m\.ko[^:]*" "$dep" || true)
    [[ -z $path ]] || add_module "$path"
  done
  local n=10
  for path in "${order[@]}"; do
    cp "$work/k/lib/modules/$release/$path" "$work/ird/m/$((n++))-$(basename "$path")"
  done
  cp "$(command -v busybox)" "$work/ird/bin/busybox"
  cat >"$work/ird/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev
for m in /m/*.ko; do insmod \$m; done
o=trans=virtio,version=9p2000.L,msize=512000
mount -t 9p -o \$o,cache=loose sysroot /newroot
mkdir -p /newroot/zentavo-job
mount -t 9p -o \$o,cache=mmap job /newroot/zentavo-job
mount -t proc proc /newroot/proc; mount -t sysfs sys /newroot/sys; mount -t devtmpfs dev /newroot/dev
mount -t ext4 /dev/vda /newroot/tmp && chmod 1777 /newroot/tmp
mkdir -p /newroot/dev/shm /newroot/dev/pts; mount -t tmpfs shm /newroot/dev/shm; mount -t devpts pts /newroot/dev/pts
chroot /newroot /bin/sh /zentavo-job/run.sh >/newroot/zentavo-job/out 2>&1
sync
poweroff -f
EOF
  chmod +x "$work/ird/init"
  mkdir -p "$dir"
  (cd "$work/ird" && find . | cpio -o -H newc 2>/dev/null | gzip -1) >"$dir/initrd.gz"
  cp "$work/k/boot/vmlinuz-$release" "$dir/vmlinuz"
  echo "$image" >"$dir/kernel"
}

mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
flock 9
# Made again when their recipe (the module list, or how they are made) changes, or when
# the kernel of the release may have moved on.
recipe=$({ printf '%s\n' "${modules[@]}"; declare -f make_boot; } | sha256sum | cut -c1-16)
if [[ ! -f $cache/vmlinuz || ! -f $cache/initrd.gz || $(cat "$cache/recipe" 2>/dev/null) != "$recipe" ]] ||
   [[ -n $(find "$cache/kernel" -mtime +30 2>/dev/null) ]]; then
  echo "wow64-vm: making the emulated PC's kernel and first file system in $cache" >&2
  make_boot "$cache"
  echo "$recipe" >"$cache/recipe"
fi
flock -u 9

job=$(mktemp -d)
scratch=$(mktemp)
trap 'rm -rf "$job" "$scratch"' EXIT
# The PC's /tmp: a sparse file of this machine, written back only as the PC writes to it.
# A scratch disk needs no journal.
truncate -s 16G "$scratch"
PATH=$PATH:/sbin:/usr/sbin mkfs.ext4 -q -F -O ^has_journal "$scratch"
{
  # E2E_PATIENCE: the end-to-end suite waits four times as long for each answer here.
  # The first test prefix is kept in the PC's /tmp and every later one is a copy of it
  # (scripts/wine-prefix.sh): a wineboot takes minutes here. A prefix is some 900 MB of
  # small files, and reading one from a share of this machine took longer than making it.
  echo 'export LC_ALL=C.UTF-8 HOME=/root ZENTAVO_WOW64_INSIDE=1 ZENTAVO_WINE_PREFIX_BASE=/tmp/zentavo-prefix-base E2E_PATIENCE=4'
  # A gtest filter chosen outside reaches the test programs inside.
  [[ -z ${GTEST_FILTER:-} ]] || printf 'export GTEST_FILTER=%q\n' "$GTEST_FILTER"
  echo 'o=trans=virtio,version=9p2000.L,msize=512000,cache=mmap'
  printf 'mkdir -p %q && mount -t 9p -o $o checkout %q\n' "$checkout" "$checkout"
  # What the tests need of the tree: not the objects, nor prefixes that they make afresh.
  # What they leave (the end-to-end suite's evidence, ctest's logs) is copied back.
  if [[ -d $checkout/build/i686 ]]; then
    printf 'tree=%q\n' "$checkout/build/i686"
    echo 'mkdir -p /tmp/zentavo-i686 && tar -C "$tree" -c --exclude=CMakeFiles --exclude="*.obj" --exclude="*.a" \
      --exclude=./wine/prefix --exclude=./e2e/prefix --exclude=./bench-run . | tar -C /tmp/zentavo-i686 -x &&
      mount --bind /tmp/zentavo-i686 "$tree" || exit 1'
  fi
  printf 'cd %q || exit 1\n' "$PWD"
  printf 'xvfb-run -a -s "-screen 0 1280x1024x24" %s\n' "$(printf '%q ' "$@")"
  echo 'echo $? >/zentavo-job/rc'
  if [[ -d $checkout/build/i686 ]]; then
    # A Wine server of a test's prefix may still hold the tree: it is let go lazily.
    echo 'cd / && umount -l "$tree" && for d in e2e/evidence Testing; do
      [ -d "/tmp/zentavo-i686/$d" ] && mkdir -p "$tree/$d" && cp -a "/tmp/zentavo-i686/$d/." "$tree/$d/"; done'
  fi
} >"$job/run.sh"

# No SMAP and no protection keys: with them the emulator faults Wine's return from a
# system call (iretq on a user stack), and every Windows program dies at its start.
# The command's output is shown as it comes, from the shared folder it is written to.
: >"$job/out"
timeout "${ZENTAVO_WOW64_VM_TIMEOUT:-5400}" qemu-system-x86_64 -accel tcg,thread=multi -smp "$(nproc)" -m 4096 \
  -cpu "${ZENTAVO_WOW64_VM_CPU:-Nehalem}" -nographic -no-reboot -kernel "$cache/vmlinuz" -initrd "$cache/initrd.gz" \
  -append "console=ttyS0 quiet loglevel=0 panic=-1 ${ZENTAVO_WOW64_VM_APPEND:-}" \
  -fsdev "local,id=root,path=$sysroot,security_model=passthrough" -device virtio-9p-pci,fsdev=root,mount_tag=sysroot \
  -fsdev "local,id=checkout,path=$checkout,security_model=passthrough" \
  -device virtio-9p-pci,fsdev=checkout,mount_tag=checkout \
  -fsdev "local,id=job,path=$job,security_model=passthrough" -device virtio-9p-pci,fsdev=job,mount_tag=job \
  -drive "file=$scratch,if=virtio,format=raw,cache=unsafe" \
  >"$job/console" 2>&1 &
pc=$!
tail -n +1 -f --pid="$pc" "$job/out"
wait "$pc" || { echo "wow64-vm: the emulated PC failed or timed out" >&2; tail -n 20 "$job/console" >&2; }
[[ -f $job/rc ]] || { echo "wow64-vm: the command did not finish" >&2; exit 1; }
exit "$(cat "$job/rc")"
