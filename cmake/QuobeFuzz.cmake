# Fuzz targets: libFuzzer programs built by clang in the fuzz preset and run by `make fuzz`, each
# for a bounded time from its checked-in seed corpus.

option(QUOBE_BUILD_FUZZ "Build the fuzz targets (needs clang and its libFuzzer)" OFF)

if(QUOBE_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (cmake --preset fuzz)")
  endif()
  # Everything a fuzz target links reports its coverage to the fuzzer; only the targets themselves
  # get the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_custom_target(quobe_fuzzers)
endif()

# quobe_fuzz_target(<name> SOURCES <files>... [LINK <libs>...])
# The program <build>/fuzzers/<name>, whose seed corpus is fuzz/<name>/corpus in the sources. Its
# source defines LLVMFuzzerTestOneInput; an input that crashes it belongs, once fixed, as a row in
# the tests of the module it found the fault in.
function(quobe_fuzz_target name)
  if(NOT QUOBE_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  if(NOT IS_DIRECTORY "${PROJECT_SOURCE_DIR}/fuzz/${name}/corpus")
    message(FATAL_ERROR "Fuzz target ${name} has no seed corpus in fuzz/${name}/corpus")
  endif()
  add_executable(quobe_fuzz_${name} ${ARG_SOURCES})
  set_target_properties(quobe_fuzz_${name} PROPERTIES
    OUTPUT_NAME "${name}"
    RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/fuzzers")
  target_compile_options(quobe_fuzz_${name} PRIVATE ${QUOBE_WARNINGS} -fsanitize=fuzzer)
  target_link_options(quobe_fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(quobe_fuzz_${name} PRIVATE ${ARG_LINK})
  add_dependencies(quobe_fuzzers quobe_fuzz_${name})
endfunction()
