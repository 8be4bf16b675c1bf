include_guard(GLOBAL)

# quillfend_library(NAME <target> SOURCES ... [DEPS ...] [INCLUDE <dir>])
# One static library per module. General libraries under libs/ expose include/; the daemon's
# modules are included from the repository root ("core/src/money.hpp").
function(quillfend_library)
  cmake_parse_arguments(ARG "" "NAME;INCLUDE" "SOURCES;DEPS" ${ARGN})
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  if(ARG_INCLUDE)
    target_include_directories(${ARG_NAME} PUBLIC ${ARG_INCLUDE})
  else()
    target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  endif()
  if(ARG_DEPS)
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# quillfend_test(NAME <name> SOURCES ... [DEPS ...] [LABELS ...])
# A GoogleTest executable registered with ctest; QUILLFEND_DATA_DIR reaches it as a macro.
# LABELS single_threaded marks a program that starts no thread and opens no socket: the tsan leg
# leaves it out. A program without the label runs under ThreadSanitizer too, so a forgotten label
# costs minutes, never a race unseen.
function(quillfend_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${ARG_NAME} PRIVATE
    QUILLFEND_DATA_DIR="${QUILLFEND_DATA_DIR}"
    QUILLFEND_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
  if(ARG_LABELS)
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# quillfend_record_cases(NAME <name> SOURCES ... [DEPS ...])
# A module's program for the shared table of JSON reading cases (tests/data/json): the case types
# that its cases_*.cpp files register, behind the one driver in tests/support. Each module links
# only what it owns; record_cases_test (tests/record_cases) feeds the table to every such program.
function(quillfend_record_cases)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE quillfend_record_cases_main ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY QUILLFEND_RECORD_CASE_PROGRAMS ${ARG_NAME})
endfunction()

# quillfend_bench(NAME <name> SOURCES ... [DEPS ...])
# A Google Benchmark program. ctest runs it once for a moment (label bench), so that a benchmark
# that no longer builds or runs is seen; its figures come from running it by hand. A benchmark
# that skips with an error still exits with 0, so its report fails the test.
function(quillfend_bench)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_compile_definitions(${ARG_NAME} PRIVATE QUILLFEND_DATA_DIR="${QUILLFEND_DATA_DIR}")
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} --benchmark_min_time=0.01)
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS bench FAIL_REGULAR_EXPRESSION "ERROR OCCURRED")
endfunction()

# quillfend_fuzz(NAME <name> SECONDS <n> SOURCES ... [DEPS ...] [SEEDS <dir>])
# A libFuzzer target, built only in the fuzz preset and run by ctest for SECONDS. What it finds
# goes to a corpus in the build tree; SEEDS, a folder in the repository, only starts it off.
function(quillfend_fuzz)
  cmake_parse_arguments(ARG "" "NAME;SECONDS;SEEDS" "SOURCES;DEPS" ${ARGN})
  if(NOT QUILLFEND_FUZZ)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  set(corpus "${CMAKE_BINARY_DIR}/fuzz-corpus/${ARG_NAME}")
  file(MAKE_DIRECTORY "${corpus}")
  set(seeds)
  if(ARG_SEEDS)
    set(seeds "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SEEDS}")
  endif()
  # An input that runs for 30 s is a hang, and reported as one before ctest's own time-out.
  add_test(NAME ${ARG_NAME}
           COMMAND ${ARG_NAME} -max_total_time=${ARG_SECONDS} -timeout=30 -rss_limit_mb=2048
                   -print_final_stats=1 "${corpus}" ${seeds})
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS fuzz TIMEOUT 600)
  # The sanitizers look for a symbolizer beside clang-19 only, where Debian ships none: without
  # one, a report names no function.
  find_program(QUILLFEND_SYMBOLIZER NAMES llvm-symbolizer-19 llvm-symbolizer)
  if(QUILLFEND_SYMBOLIZER)
    set_tests_properties(${ARG_NAME} PROPERTIES
                         ENVIRONMENT "ASAN_SYMBOLIZER_PATH=${QUILLFEND_SYMBOLIZER}")
  endif()
endfunction()
