# The Windows platform layer (included from platform/CMakeLists.txt).
kelvane_library(kelvane_platform
  SOURCES
    log_sink.cpp
    command_line.cpp
    atomic_file.cpp
    dynamic_library.cpp
    files.cpp
    pipe.cpp
    resident_memory.cpp
    audio_device.cpp
    key_input.cpp
    win32/arguments.cpp
    win32/atomic_file.cpp
    win32/audio_asio.cpp
    win32/audio_system.cpp
    win32/audio_wasapi.cpp
    win32/child_process.cpp
    win32/console_control.cpp
    win32/console_io.cpp
    win32/dynamic_library.cpp
    win32/editor_window.cpp
    win32/file_dialog.cpp
    win32/files.cpp
    win32/font_files.cpp
    win32/futex.cpp
    win32/midi_ports.cpp
    win32/named_event.cpp
    win32/parent.cpp
    win32/paths.cpp
    win32/pipe.cpp
    win32/process_lock.cpp
    win32/resident_memory.cpp
    win32/shared_section.cpp
    win32/system_error.cpp
    win32/thread.cpp
  LIBS kelvane_common Threads::Threads synchronization shell32 ole32 uuid winmm user32 gdi32 ntdll comdlg32)

# A program and a library the tests start and load.
add_executable(kelvane_win32_peer win32/tests/peer.cpp)
target_link_libraries(kelvane_win32_peer PRIVATE kelvane_platform)
add_library(kelvane_win32_test_module MODULE win32/tests/test_module.cpp)
set_target_properties(kelvane_win32_test_module PROPERTIES PREFIX "")
add_library(kelvane_asio_test_driver MODULE win32/tests/asio_test_driver.cpp)
set_target_properties(kelvane_asio_test_driver PROPERTIES PREFIX "")
target_include_directories(kelvane_asio_test_driver PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kelvane_asio_test_driver PRIVATE uuid)
# Exported as Windows looks them up in an in-process server: undecorated, also the 32-bit __stdcall ones
# (DllGetClassObject, not DllGetClassObject@12).
target_link_options(kelvane_asio_test_driver PRIVATE -Wl,--kill-at)

kelvane_tests(kelvane_platform_tests
  SOURCES
    tests/command_line_test.cpp
    tests/process_lock_test.cpp
    win32/tests/asio_driver_test.cpp
    win32/tests/audio_test.cpp
    win32/tests/editor_window_test.cpp
    win32/tests/midi_test.cpp
    win32/tests/platform_test.cpp
  LIBS kelvane_platform)
target_compile_definitions(kelvane_platform_tests PRIVATE
  KELVANE_WIN32_PEER="$<TARGET_FILE:kelvane_win32_peer>"
  KELVANE_WIN32_TEST_MODULE="$<TARGET_FILE:kelvane_win32_test_module>"
  KELVANE_WIN32_ASIO_DRIVER="$<TARGET_FILE:kelvane_asio_test_driver>")
add_dependencies(kelvane_platform_tests kelvane_win32_peer kelvane_win32_test_module kelvane_asio_test_driver)

# The main window (64-bit tree): GLFW and OpenGL under Dear ImGui, built from Debian's sources
# (cmake/windows-libraries.cmake), with the input layer between them.
if(TARGET kelvane_imgui)
  set_source_files_properties(gui_window.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  kelvane_library(kelvane_platform_gui
    SOURCES gui_window.cpp window_fit.cpp
    LIBS kelvane_platform kelvane_imgui)
  kelvane_tests(kelvane_platform_gui_tests SOURCES tests/window_fit_test.cpp win32/tests/file_dialog_test.cpp
    LIBS kelvane_platform_gui)
endif()
