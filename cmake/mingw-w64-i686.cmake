# Cross build for 32-bit x86 Windows (the bridge `ostrel.exe` and 32-bit plug-ins) with Debian's MinGW-w64 (posix
# threads), tests run under the 32-bit wine:
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KELVANE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
