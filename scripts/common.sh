# Shared by the scripts: the project's root, the missing packages installed, a
# display (Xvfb when there is none), and the configured x86_64 and i686 build trees.
#   source "$(dirname "$0")/common.sh" "$@"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/x64
build_i686=$root/build/i686
# Wine makes Windows file names through the Unix locale: without a UTF-8 one (a fresh
# machine has none) names outside ASCII cannot be created or listed.
export LC_ALL=C.UTF-8
bash "$root/scripts/install-deps.sh"

# Runs the calling script again under a virtual X display when there is none.
need_display() {
  if [[ -z ${DISPLAY:-} ]]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
  fi
}

configure_x64() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
}

# The shipped 32-bit build, with its tests (they run under scripts/wow64.sh, on an
# emulated PC where the kernel runs no 32-bit code: there they get four times as long).
configure_i686() {
  local factor=4
  ! bash "$root/scripts/kernel-runs-32bit.sh" || factor=1
  cmake -S "$root" -B "$build_i686" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DZENTAVO_I686_TIMEOUT_FACTOR=$factor >/dev/null
}

# The build a script shows: x86_64 under this machine's Wine 8, or, when its first
# argument is --i686, the shipped 32-bit build under the Wine 10 of the sid root
# (scripts/wow64.sh). Configures it and sets tree (its build tree), arch_suffix ("" or
# -i686) and in_wine (what goes before a Wine command). The caller shifts --i686 away.
choose_build() {
  if [[ ${1:-} == --i686 ]]; then
    # Pictures and runs to look at, not tests: the emulated PC of scripts/test.sh would
    # take minutes for what a look needs at once, so they are shown natively only.
    if ! bash "$root/scripts/kernel-runs-32bit.sh"; then
      echo "$(basename "$0") --i686: NOT RUN, this machine's kernel runs no 32-bit x86 code ($(uname -r));" \
        "the 32-bit build is shown only where it does (bash scripts/test.sh runs its tests here, emulated)" >&2
      exit 1
    fi
    configure_i686
    tree=$build_i686 arch_suffix=-i686
    ZENTAVO_WOW64_SYSROOT=$(bash "$root/scripts/wow64-root.sh")
    export ZENTAVO_WOW64_SYSROOT
    in_wine=("$root/scripts/wow64.sh")
  else
    configure_x64
    tree=$build arch_suffix= in_wine=()
  fi
}

# The output folder and fresh Wine prefix of a script that takes pictures of the windows:
# build/NAME, or build/NAME-DPI on a screen of another DPI (144 is 150 %, 192 is 200 %),
# with -i686 after NAME for the 32-bit build. Sets out and WINEPREFIX; the prefix's E:
# is a removable drive labelled MI_USB. Needs choose_build first.
picture_prefix() {
  local name=$1 dpi=$2
  [[ $dpi =~ ^[0-9]+$ ]] || { echo "usage: $0 [--i686] [DPI]" >&2; exit 2; }
  out=$root/build/$name$arch_suffix
  [[ $dpi == 96 ]] || out+=-$dpi
  rm -rf "$out"; mkdir -p "$out/drives/e"
  export WINEPREFIX=$out/prefix
  WINE_LOGPIXELS=$dpi "${in_wine[@]}" bash "$root/scripts/wine-prefix.sh" "$WINEPREFIX" "e=floppy:$out/drives/e:MI_USB"
}

# Converts the BMP pictures a Windows program saved in $out to PNG and lists them.
pictures_to_png() {
  for bmp in "$out"/*.bmp; do convert "$bmp" "${bmp%.bmp}.png" && rm "$bmp"; done
  ls "$out"/*.png
}
