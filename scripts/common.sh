# Shared by the scripts: the project's root, the missing packages installed, a
# display (Xvfb when there is none), and the configured x86_64 build tree.
#   source "$(dirname "$0")/common.sh" "$@"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/x64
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
