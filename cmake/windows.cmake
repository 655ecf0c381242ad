# The Windows build (MinGW-w64 cross compiler): libraries from Debian's headers and sources, tests under wine64.
# Included from the root CMakeLists.txt in place of the Linux package look-ups.

# Windows 8 and later (WaitOnAddress), wide-character system calls, no min/max macros.
add_compile_definitions(_WIN32_WINNT=0x0602 WINVER=0x0602 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
# One self-contained file per program: no MinGW runtime DLLs to ship beside it.
add_link_options(-static)

find_package(Threads REQUIRED)

# fmt, spdlog and nlohmann-json are header-only here, from Debian's Linux headers: only their folders are put on the
# include path, never the whole /usr/include.
set(kelvane_system_headers ${CMAKE_BINARY_DIR}/system-headers)
file(MAKE_DIRECTORY ${kelvane_system_headers})
foreach(folder fmt spdlog nlohmann)
  if(NOT EXISTS ${kelvane_system_headers}/${folder})
    file(CREATE_LINK /usr/include/${folder} ${kelvane_system_headers}/${folder} SYMBOLIC)
  endif()
endforeach()
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${kelvane_system_headers})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${kelvane_system_headers})
add_library(spdlog::spdlog INTERFACE IMPORTED)
target_link_libraries(spdlog::spdlog INTERFACE fmt::fmt)
# find_package(spdlog) then finds these targets.
file(WRITE ${CMAKE_BINARY_DIR}/packages/spdlogConfig.cmake "")
set(spdlog_DIR ${CMAKE_BINARY_DIR}/packages CACHE PATH "" FORCE)

# GoogleTest from Debian's sources, built by the cross compiler (it names its targets GTest::...).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(target gtest gtest_main gmock gmock_main)
  target_compile_options(${target} PRIVATE -w)
  kelvane_test_code(${target})
endforeach()

# The 32-bit tree holds only what the bridge `ostrel.exe` and the 32-bit test plug-ins need; SSE2 math there, so
# that the denormal flags govern the float math of the bridge and its plug-ins' calls.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_options(-msse2 -mfpmath=sse)
  set(KELVANE_WINDOWS_COMPONENTS common platform engine router vst2host ostrel tests)
  set(KELVANE_WINE_LOADER wine)
else()
  # Every component, bottom to top (of the benchmarks the window's frame).
  set(KELVANE_WINDOWS_COMPONENTS common platform engine router midi vst2host vst3host ostrel project host sty-format
    style-engine song-format song-engine look editing style-editor song-editor console gui app tests bench)
  set(KELVANE_WINE_LOADER wine64)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-libraries.cmake)
endif()

# The tests run under wine (wine64, or the 32-bit loader for the 32-bit tree), in a wine prefix of the build
# tree's own.
find_program(KELVANE_WINE ${KELVANE_WINE_LOADER} PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT KELVANE_WINE)
  # The 32-bit tree still builds where its loader is missing; its tests then cannot run.
  set(KELVANE_WINE /usr/lib/wine/${KELVANE_WINE_LOADER})
endif()
# No Mono or Gecko prompts (the tests need neither), and no crash debugger: a test that crashes fails at once.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all
  "WINEDLLOVERRIDES=mscoree,mshtml,winedbg.exe=" ${KELVANE_WINE})
