# The libraries of others for 64-bit Windows, built as static libraries from Debian's source packages, the versions
# the Linux build links: for the main window Dear ImGui with its GLFW and OpenGL 3 backends, and GLFW for Win32; for
# the window's frame benchmark Google Benchmark. The sources are in the tree's debian-sources folder
# (scripts/windows-sources puts them there). Included from windows.cmake.

set(KELVANE_DEBIAN_SOURCES ${CMAKE_BINARY_DIR}/debian-sources CACHE PATH
  "Folder of the unpacked Debian source packages imgui, glfw3 and benchmark")
set(imgui_source ${KELVANE_DEBIAN_SOURCES}/imgui-1.86+ds)
set(glfw_source ${KELVANE_DEBIAN_SOURCES}/glfw3-3.3.8)
set(benchmark_source ${KELVANE_DEBIAN_SOURCES}/benchmark-1.7.1)
foreach(folder ${imgui_source} ${glfw_source} ${benchmark_source})
  if(NOT EXISTS ${folder}/.unpacked)
    message(FATAL_ERROR "${folder} is missing: run scripts/windows-sources ${CMAKE_BINARY_DIR} first")
  endif()
endforeach()

# GLFW's own build names its Win32 files; its options are defines.
set(glfw_files context.c init.c input.c monitor.c vulkan.c window.c win32_init.c win32_joystick.c win32_monitor.c
  win32_time.c win32_thread.c win32_window.c wgl_context.c egl_context.c osmesa_context.c)
list(TRANSFORM glfw_files PREPEND ${glfw_source}/src/)
add_library(kelvane_glfw STATIC ${glfw_files})
target_compile_definitions(kelvane_glfw PRIVATE _GLFW_WIN32)
target_include_directories(kelvane_glfw SYSTEM PUBLIC ${glfw_source}/include)
target_link_libraries(kelvane_glfw PUBLIC gdi32)

# Dear ImGui with its own copies of stb's font rasteriser and rectangle packer (Debian's Linux library takes stb's
# package).
add_library(kelvane_imgui STATIC
  ${imgui_source}/imgui.cpp ${imgui_source}/imgui_draw.cpp ${imgui_source}/imgui_tables.cpp
  ${imgui_source}/imgui_widgets.cpp ${imgui_source}/misc/cpp/imgui_stdlib.cpp
  ${imgui_source}/backends/imgui_impl_glfw.cpp ${imgui_source}/backends/imgui_impl_opengl3.cpp)
# Where Debian's Linux package puts the headers: imgui_stdlib.h beside imgui.h, the backends below.
target_include_directories(kelvane_imgui SYSTEM PUBLIC ${imgui_source} ${imgui_source}/misc/cpp)
target_link_libraries(kelvane_imgui PUBLIC kelvane_glfw opengl32 imm32)

# Google Benchmark with what its own build finds on this toolchain: std::regex and a steady clock. Its system
# information is written for the ANSI Windows interface.
file(GLOB benchmark_files ${benchmark_source}/src/*.cc)
list(REMOVE_ITEM benchmark_files ${benchmark_source}/src/benchmark_main.cc)
add_library(kelvane_benchmark STATIC ${benchmark_files})
target_compile_definitions(kelvane_benchmark PRIVATE HAVE_STD_REGEX HAVE_STEADY_CLOCK PUBLIC BENCHMARK_STATIC_DEFINE)
target_compile_options(kelvane_benchmark PRIVATE -UUNICODE -U_UNICODE)
target_include_directories(kelvane_benchmark SYSTEM PUBLIC ${benchmark_source}/include)
target_link_libraries(kelvane_benchmark PUBLIC Threads::Threads shlwapi)
add_library(kelvane_benchmark_main STATIC ${benchmark_source}/src/benchmark_main.cc)
target_link_libraries(kelvane_benchmark_main PUBLIC kelvane_benchmark)
add_library(benchmark::benchmark ALIAS kelvane_benchmark)
add_library(benchmark::benchmark_main ALIAS kelvane_benchmark_main)

# Code of others: its warnings are not ours to fix, and it builds file by file.
foreach(target kelvane_glfw kelvane_imgui kelvane_benchmark kelvane_benchmark_main)
  target_compile_options(${target} PRIVATE -w)
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
endforeach()

