# Small helpers that keep every module's CMakeLists.txt a few lines long.

# Designated initializers leave the members they do not name at their defaults on purpose; g++ 12
# warns about each one under -Wextra.
set(QUOBE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                   -Wno-missing-field-initializers)

if(QUOBE_SANITIZE)
  set(QUOBE_SANITIZE_FLAGS -fsanitize=${QUOBE_SANITIZE} -fno-omit-frame-pointer)
  if(QUOBE_SANITIZE MATCHES "undefined")
    list(APPEND QUOBE_SANITIZE_FLAGS -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${QUOBE_SANITIZE_FLAGS})
  if(QUOBE_SANITIZE MATCHES "thread")
    # Asio fences its handlers with std::atomic_thread_fence, which ThreadSanitizer does not model;
    # g++ warns about it in every file that includes Asio.
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(${QUOBE_SANITIZE_FLAGS})
endif()

# quobe_library(<target> [LINK <libs>...] [PUBLIC_LINK <libs>...] [EXCLUDE <files>...])
# A static library from src/*.cpp with its public headers in include/; EXCLUDE names files under
# src/ that a target of their own builds.
function(quobe_library target)
  cmake_parse_arguments(ARG "" "" "LINK;PUBLIC_LINK;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/src/${file}")
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                        PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_compile_options(${target} PRIVATE ${QUOBE_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LINK} PRIVATE ${ARG_LINK})
endfunction()

# A test program's files share most of what they include (GoogleTest, Asio, the module's headers)
# and instantiate the same templates; built as one translation unit per few files they take about a
# third of the compiler's time. So the file-local helpers of one program's test files need names of
# their own (or a home in the program's shared test header).
option(QUOBE_UNITY_TESTS "Build each test program from few translation units" ON)

# quobe_tests(<target> [LINK <libs>...] [LABELS <labels>...] [DIR <folder>])
# One GoogleTest program from <folder>/*.cpp (default tests/), each test case its own CTest test.
function(quobe_tests target)
  if(NOT QUOBE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "LINK;LABELS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR tests)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp")
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${QUOBE_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LINK} GTest::gmock GTest::gtest_main)
  if(QUOBE_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    # In a unity file g++ takes each included test file for a header and warns that its
    # file-local types end up in other "headers'" templates; each test file is still built once.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  # Each property value must be free of ";" (gtest_discover_tests flattens lists), hence one
  # variable through ENVIRONMENT and the other through ENVIRONMENT_MODIFICATION; an empty LABELS
  # value would swallow the next property name, so it is only given when set.
  set(properties ENVIRONMENT "QUOBE_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                 ENVIRONMENT_MODIFICATION "QUOBE_BINARY_DIR=set:${PROJECT_BINARY_DIR}")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  # The concurrency tests alone, for the ThreadSanitizer half of `make test`, which builds only what
  # they need.
  if("tsan" IN_LIST ARG_LABELS)
    if(NOT TARGET quobe_tsan_tests)
      add_custom_target(quobe_tsan_tests)
    endif()
    add_dependencies(quobe_tsan_tests ${target})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()

# quobe_bench(<target> SOURCES <files>... [LINK <libs>...] [SMOKE <args>...])
# A Google Benchmark program, run by `make bench`. A build with the tests (make test) also runs it
# once as the test bench.<target> (label bench-smoke): one iteration of each benchmark, SMOKE's
# arguments narrowing one whose full sizes would take long under the sanitizers. Its figures mean
# nothing there; it fails on a crash, a sanitizer's report, a benchmark that stops with an error,
# or a SMOKE filter that no longer matches anything (the program still ends with 0 for the last two).
function(quobe_bench target)
  if(NOT QUOBE_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;SMOKE" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${QUOBE_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LINK} benchmark::benchmark benchmark::benchmark_main)
  # make bench runs every program in this one folder.
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/benchmarks")
  if(QUOBE_BUILD_TESTS)
    add_test(NAME bench.${target} COMMAND ${target} --benchmark_min_time=0 ${ARG_SMOKE})
    set_tests_properties(bench.${target} PROPERTIES LABELS bench-smoke
                         FAIL_REGULAR_EXPRESSION "ERROR OCCURRED;Failed to match any benchmarks")
  endif()
endfunction()
