# The Windows build: cross-compiled with MinGW-w64, its tests run under wine64 in a wine prefix of the build tree.
# Sourced by scripts/test after scripts/common.sh.

wine64_program=/usr/lib/wine/wine64
wineserver_program=/usr/lib/wine/wineserver64

# build_windows DIR: configures and builds the Windows tree.
build_windows() {
  build "$1" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVANE_WERROR=ON
}

# test_windows DIR [CTEST-ARGS...]: runs the Windows tree's tests under wine64. One wine server stays up for the
# whole run, so that each test program starts in a fraction of a second.
test_windows() {
  local dir; dir="$(cd "$1" && pwd)"; shift
  export WINEPREFIX="$dir/wine" WINEDEBUG=-all
  # No Mono or Gecko prompts: the tests need neither.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  "$wineserver_program" -k 2>/dev/null || true  # one left by an interrupted run
  "$wineserver_program" -p >/dev/null 2>&1
  "$wine64_program" wineboot --init >/dev/null 2>&1
  local status=0
  (cd "$dir" && ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@") || status=$?
  "$wineserver_program" -k || true
  return "$status"
}
