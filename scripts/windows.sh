# The Windows builds: cross-compiled with MinGW-w64, their tests run under wine in a wine prefix of each build tree
# (the 64-bit tree under wine64; the 32-bit tree of the bridge under the 32-bit wine). Sourced by scripts/test after
# scripts/common.sh.

wine64_program=/usr/lib/wine/wine64
wineserver_program=/usr/lib/wine/wineserver64

# build_windows DIR: fetches the window's sources into the tree (once), then configures and builds it.
build_windows() {
  "$root/scripts/windows-sources" "$1"
  build "$1" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVANE_WERROR=ON
}

# build_windows32 DIR: configures and builds the 32-bit Windows tree: the bridge ostrel.exe, the test plug-ins as
# 32-bit DLLs and the test ASIO driver, which the 64-bit tree's tests use; its own tests only where they can run
# (kernel_runs_x86): elsewhere nothing would run them.
build_windows32() {
  local targets=()
  kernel_runs_x86 || targets=(-- ostrel kelvane_test_plugins kelvane_asio_test_driver)
  build "$1" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVANE_WERROR=ON "${targets[@]}"
}

# put_ostrel32 WIN32-DIR WIN64-DIR: copies the 32-bit tree's ostrel.exe, with the file of its debug information that
# it names, beside each kelvane.exe of the 64-bit tree, where kelvane.exe looks for it.
put_ostrel32() {
  local program
  while IFS= read -r program; do
    cp -p "$1/ostrel/ostrel.exe" "$1/ostrel/ostrel.exe.debug" "$(dirname "$program")/"
  done < <(find "$2" -name kelvane.exe -not -path "$2/wine/*")
}

# Whether the kernel runs 32-bit x86 programs. The 32-bit wine loader is one, and qemu-i386 cannot stand in for
# the kernel there: wine starts its further processes (wineboot, the server's clients, the tests) by exec.
kernel_runs_x86() {
  /lib/ld-linux.so.2 --version >/dev/null 2>&1
}

# use_windows32 DIR: names the 32-bit tree to the 64-bit tree's tests (KELVANE_WINDOWS32_BUILD_DIR), which check
# its programs. Where the kernel runs 32-bit programs it also installs the 32-bit wine when missing and says so to
# those tests (KELVANE_WINDOWS32_RUNS=1), whose bridge tests then start its ostrel.exe; elsewhere it says why not and
# fails.
use_windows32() {
  KELVANE_WINDOWS32_BUILD_DIR="$(cd "$1" && pwd)"
  export KELVANE_WINDOWS32_BUILD_DIR
  if ! kernel_runs_x86; then
    echo "32-bit Windows tests not run: the 32-bit wine needs a kernel that runs 32-bit x86 programs, and this one does not" >&2
    return 1
  fi
  local missing; missing="$(missing_packages wine32:i386)"
  if [[ -n "$missing" ]]; then install_packages wine32:i386; fi
  export KELVANE_WINDOWS32_RUNS=1
}

# test_windows DIR [CTEST-ARGS...]: runs the Windows tree's tests under wine (each tree's programs name their own
# loader). One wine server stays up for the whole run, so that each test program starts in a fraction of a second.
test_windows() {
  local dir; dir="$(cd "$1" && pwd)"; shift
  export WINEPREFIX="$dir/wine" WINEDEBUG=-all
  # No Mono or Gecko prompts (the tests need neither), and no crash debugger: a test that crashes fails at once.
  export WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe="
  mkdir -p "$WINEPREFIX"
  "$wineserver_program" -k 2>/dev/null || true  # one left by an interrupted run
  "$wineserver_program" -p >/dev/null 2>&1
  # --update: a prefix made before the 32-bit wine was installed gets its 32-bit system folder.
  "$wine64_program" wineboot --update >/dev/null 2>&1
  # The fonts a Windows machine has in its font folder, which the window's look takes: here wine's own Tahoma
  # (fonts-wine), a face with Cyrillic, and the free monospace and symbol faces the Linux build draws with.
  cp -n /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
    /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf \
    "$WINEPREFIX/drive_c/windows/Fonts/" || true
  local status=0
  run_tests "$dir" --timeout 300 -j "$(nproc)" "$@" || status=$?
  "$wineserver_program" -k || true
  return "$status"
}
