# kelvane_library(NAME SOURCES ... [LIBS ...])
# A component library, included from the repository root.
function(kelvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# kelvane_test_code(TARGET) and kelvane_test_folder()
# Code that only tests run is compiled without debug information (same optimisation and warnings): that is most of a
# test program's build time and size. The programs and libraries keep theirs; the sanitizer build keeps line tables
# everywhere, for its reports. kelvane_tests does it for its programs, kelvane_test_folder for a folder of test code.
function(kelvane_test_code target)
  if(NOT KELVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -g0)
  endif()
endfunction()

function(kelvane_test_folder)
  if(NOT KELVANE_SANITIZE)
    add_compile_options(-g0)
  endif()
endfunction()

# kelvane_tests(NAME [JACK] [DISPLAY FILTER] [SHARDS N] SOURCES ... [LIBS ...])
# One GoogleTest binary per component, each test registered with CTest.
# Tests run from the repository root so that fixtures resolve as ../shared/...; a binary that reads them links
# kelvane_shared_files, and its tests get the label "shared".
# JACK: the binary's tests use the one JACK server: they take its lock and run one at a time among the tests that
# do (a server without real-time priority misses cycles when clients pile up, and a missed cycle may lose MIDI
# between clients); in the sanitizer tree they run alone. They start first: together they are the longest chain of
# the run; each counts as two processors, so that the tests beside them leave the server a core. Keep such tests in a
# binary of their own.
# DISPLAY: the tests the GoogleTest filter FILTER names ("*" for all) open windows on the X display or send it input:
# they take the display's lock, one such test at a time, so that no other test's window takes their clicks and keys or
# changes the keyboard mapping under them.
# SHARDS: in the sanitizer and Windows trees, where a program is one entry, a program that runs long there is N
# entries side by side, each a GoogleTest shard of its tests.
function(kelvane_tests name)
  cmake_parse_arguments(ARG "JACK" "DISPLAY;SHARDS" "SOURCES;LIBS" ${ARGN})
  # The allocation counter replaces malloc, which the sanitizers own: the real-time tests run in the plain builds.
  set(excluded "")
  if(KELVANE_SANITIZE AND kelvane_alloc_counter IN_LIST ARG_LIBS)
    set(excluded EXCLUDE_FROM_ALL)
  endif()
  if(WIN32 AND (ARG_JACK OR kelvane_alloc_counter IN_LIST ARG_LIBS))
    return()  # no JACK server and no glibc allocator on Windows
  endif()
  add_executable(${name} ${excluded} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kelvane_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  kelvane_test_code(${name})
  if(excluded)
    return()
  endif()
  set(properties ENVIRONMENT "KELVANE_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(ARG_JACK AND KELVANE_SANITIZE)
    list(APPEND properties RUN_SERIAL TRUE)  # checked code is slow enough without others beside it
  elseif(ARG_JACK)
    list(APPEND properties RESOURCE_LOCK jack COST 1000 PROCESSORS 2)
  endif()
  set(shared OFF)
  if(kelvane_shared_files IN_LIST ARG_LIBS)
    set(shared ON)
    list(APPEND properties LABELS shared)
  endif()
  set(display_properties RESOURCE_LOCK x-display)
  if(KELVANE_SANITIZE OR WIN32)
    # Checked binaries and wine start slowly: one CTest entry per binary, not per test.
    if(ARG_DISPLAY)
      list(APPEND properties ${display_properties})
    endif()
    if(NOT ARG_SHARDS)
      add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
      set_tests_properties(${name} PROPERTIES ${properties})
    else()
      foreach(shard RANGE 1 ${ARG_SHARDS})
        set(test ${name}-${shard}of${ARG_SHARDS})
        math(EXPR index "${shard} - 1")
        add_test(NAME ${test} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
        set_tests_properties(${test} PROPERTIES ${properties})
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${index})
      endforeach()
    endif()
  elseif(ARG_DISPLAY)
    if(NOT ARG_DISPLAY STREQUAL "*")
      gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_MODE PRE_TEST
        TEST_FILTER "-${ARG_DISPLAY}" PROPERTIES ${properties})
    endif()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${ARG_DISPLAY}" PROPERTIES ${properties} ${display_properties})
  else()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_MODE PRE_TEST
      PROPERTIES ${properties})
  endif()
  if(shared)
    set(lock "")
    if(ARG_JACK)
      list(APPEND lock jack)
    endif()
    if(ARG_DISPLAY)
      list(APPEND lock x-display)
    endif()
    kelvane_without_shared(${name} "${lock}")
  endif()
endfunction()

# kelvane_without_shared(TARGET LOCKS)
# A clone alone has no ../shared: the whole program runs once more with the folder missing (outside CI's rule that
# such a skip fails), and each of its tests passes or skips. One entry for the program, labelled "without-shared",
# beside the entries of its tests.
function(kelvane_without_shared target locks)
  if(KELVANE_SANITIZE)
    return()  # the plain trees prove it
  endif()
  set(test ${target}_without_shared)
  add_test(NAME ${test} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(${test} PROPERTIES LABELS without-shared ENVIRONMENT_MODIFICATION "CI=unset:"
    ENVIRONMENT "KELVANE_BUILD_DIR=${CMAKE_BINARY_DIR};KELVANE_SHARED_DIR=${CMAKE_BINARY_DIR}/no-shared")
  if(locks)
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
endfunction()

# kelvane_bench(NAME SOURCES ... [LIBS ...])
function(kelvane_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# kelvane_debug_beside(TARGET)
# A Windows program's debug information goes to a file of its own beside it, NAME.exe.debug, which the program names
# in its .gnu_debuglink section: the program itself is a few MB and starts fast. Elsewhere programs keep theirs.
function(kelvane_debug_beside target)
  if(NOT WIN32)
    return()
  endif()
  set(program $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${program} ${program}.debug
    COMMAND ${CMAKE_STRIP} --strip-debug ${program}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${program}.debug ${program}
    VERBATIM)
endfunction()

# kelvane_beside_ostrel(TARGET)
# Puts the 32-bit bridge program `ostrel` beside a program that loads bridged plug-ins (it looks beside itself).
set(KELVANE_OSTREL_X86_DIR ${CMAKE_BINARY_DIR}/ostrel/x86)
set(KELVANE_OSTREL_X86 ${KELVANE_OSTREL_X86_DIR}/ostrel)
function(kelvane_beside_ostrel target)
  if(NOT KELVANE_HAVE_M32)
    return()
  endif()
  # One copy per folder, whatever number of programs share it.
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/ostrel)
  string(MAKE_C_IDENTIFIER "ostrel_in_${CMAKE_CURRENT_BINARY_DIR}" copier)
  if(NOT TARGET ${copier})
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KELVANE_OSTREL_X86} ${copy}
      DEPENDS ${KELVANE_OSTREL_X86} ostrel_x86
      VERBATIM)
    add_custom_target(${copier} ALL DEPENDS ${copy})
  endif()
  add_dependencies(${target} ${copier})
endfunction()
