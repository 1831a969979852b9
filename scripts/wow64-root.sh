#!/usr/bin/env bash
# Makes, or checks and reuses, the Debian sid root whose Wine runs the 32-bit build.
#
#   wow64-root.sh      prints the root's path, once it is ready
#
# Bookworm's Wine needs 32-bit Linux libraries for a 32-bit Windows program, and this
# machine runs 64-bit Linux code only. Wine 10 of Debian sid runs 32-bit programs
# inside a 64-bit process ("new WoW64": the i386-windows DLLs and wow64.dll come with
# the amd64 libwine), so a sid root with that Wine is all the 32-bit run needs, on a
# kernel that runs 32-bit x86 code at all (scripts/wow64-probe.sh tells).
#
# The root is kept outside the checkout (ZENTAVO_WOW64_ROOT, /var/cache/zentavo/wow64-sid
# by default) and made again when it was made by another recipe, when it fails its
# check (a make that was cut short, files removed), or when it is older than 30 days
# (sid moves on; a mirror that cannot be reached then keeps the old, sound root).
# A new root is made beside the old one and takes its place only once it passes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${ZENTAVO_WOW64_ROOT:-/var/cache/zentavo/wow64-sid}
max_age_days=30

# What goes into the root. Changing this list (or the setup below) changes the recipe,
# and every cached root made by the old one is made again.
# xvfb and cmake (ctest) serve scripts/wow64-vm.sh, whose emulated PC has only the root.
packages=(wine wine64 libwine fonts-wine fonts-dejavu-core imagemagick xvfb xauth cmake)
recipe_version=1
recipe=$(printf '%s\n' "$recipe_version" "${packages[@]}" | sha256sum | cut -c1-16)

log() { echo "wow64-root: $*" >&2; }

# The Debian mirror of this machine's own apt sources: the one that serves its release.
host_mirror() {
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  {
    # deb822 .sources files: paragraphs of Types, URIs, Suites...
    for f in /etc/apt/sources.list.d/*.sources; do
      [[ -f $f ]] || continue
      awk -v want="$codename" '
        function flush() { if (deb && suite && uri != "") print uri; deb = suite = 0; uri = "" }
        /^[[:space:]]*$/ { flush(); next }
        /^[[:space:]]*#/ { next }
        tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
        tolower($1) == "uris:" { uri = $2 }
        tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == want) suite = 1 }
        END { flush() }' "$f"
    done
    # One-line .list files: deb [options] URI SUITE COMPONENTS...
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [[ -f $f ]] || continue
      sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" | awk -v want="$codename" '$1 == "deb" && $3 == want { print $2 }'
    done
  } | head -n1
}

# Passes when the root's Wine is the one that runs 32-bit programs without 32-bit Linux code.
root_sound() {
  local dir=$1
  [[ -f $dir/.zentavo-recipe && $(cat "$dir/.zentavo-recipe") == "$recipe" ]] || return 1
  in_root "$dir" sh -c 'w=/usr/lib/x86_64-linux-gnu/wine
    test -f $w/i386-windows/kernel32.dll && test -f $w/x86_64-windows/wow64.dll &&
    test -x /usr/lib/wine/wineserver && test -x /usr/bin/import &&
    /usr/lib/wine/wine64 --version | grep -q "^wine-"' >/dev/null 2>&1
}

make_root() {
  local dir=$1 mirror
  mirror=$(host_mirror)
  [[ -n $mirror ]] || { log "no Debian mirror in this machine's apt sources"; return 1; }
  rm -rf "$dir"
  log "making a Debian sid root with Wine in $dir (from $mirror)"
  debootstrap --variant=minbase sid "$dir" "$mirror" >"$dir.log" 2>&1 || {
    log "debootstrap failed; its log ends:"; tail -n 20 "$dir.log" >&2; return 1; }
  # The mirror's sid Release file can be past its Valid-Until date: apt would refuse it.
  printf 'Acquire::Check-Valid-Until "false";\nAPT::Install-Recommends "false";\n' \
    >"$dir/etc/apt/apt.conf.d/99zentavo"
  printf 'deb %s sid main\n' "$mirror" >"$dir/etc/apt/sources.list"
  in_root "$dir" apt-get update -q >>"$dir.log" 2>&1 &&
    in_root "$dir" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${packages[@]}" >>"$dir.log" 2>&1 || {
    log "installing Wine into the root failed; its log ends:"; tail -n 20 "$dir.log" >&2; return 1; }
  in_root "$dir" apt-get clean
  # The project's scripts start Wine by bookworm's paths; the root answers to them too.
  # Scripts, not links: Wine finds its parts from the folder of the path it was started by.
  mkdir -p "$dir/usr/lib/wine"
  for tool in wine64:wine wineserver:wineserver; do
    printf '#!/bin/sh\nexec /usr/lib/x86_64-linux-gnu/wine/%s "$@"\n' "${tool#*:}" >"$dir/usr/lib/wine/${tool%%:*}"
    chmod +x "$dir/usr/lib/wine/${tool%%:*}"
  done
  echo "$recipe" >"$dir/.zentavo-recipe"
  rm -f "$dir.log"
}

# Runs a command inside a root, with /proc and /dev, in a mount namespace of its own.
in_root() {
  local dir=$1; shift
  unshare --mount --propagation private sh -c '
    dir=$1; shift
    mount -t proc proc "$dir/proc" && mount --rbind /dev "$dir/dev" && exec chroot "$dir" "$@"' sh "$dir" "$@"
}

mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
flock 9
if root_sound "$cache"; then
  if [[ -z $(find "$cache/.zentavo-recipe" -mtime +"$max_age_days" 2>/dev/null) ]]; then
    echo "$cache"; exit 0
  fi
  log "the root is older than $max_age_days days: making it again"
  if make_root "$cache.new" && root_sound "$cache.new"; then
    rm -rf "$cache"; mv "$cache.new" "$cache"
  else
    rm -rf "$cache.new"
    log "keeping the old root"; touch "$cache/.zentavo-recipe"
  fi
  echo "$cache"; exit 0
fi
[[ -e $cache ]] && log "the cached root in $cache is stale or broken: making it again"
make_root "$cache.new"
root_sound "$cache.new" || { log "the new root fails its check"; exit 1; }
rm -rf "$cache"
mv "$cache.new" "$cache"
echo "$cache"
