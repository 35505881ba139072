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
  # Asio only offers co_await to clang with <experimental/coroutine>, which libstdc++ lacks; clang
  # 14 takes the standard <coroutine> the way g++ does.
  add_compile_definitions(ASIO_HAS_CO_AWAIT=1)
  add_custom_target(quobe_fuzzers)
endif()

# clang 14 cannot build a coroutine with both UBSan and the fuzzer's coverage ("Cannot represent a
# difference across sections"): every source that has or starts a coroutine of its own is built with
# AddressSanitizer and coverage only. Called once, after every module has made its targets.
function(quobe_fuzz_coroutine_sources)
  if(NOT QUOBE_BUILD_FUZZ)
    return()
  endif()
  set(folders "${PROJECT_SOURCE_DIR}")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE path)
        if(NOT path MATCHES "\\.cpp$" OR NOT EXISTS "${path}")
          continue()
        endif()
        file(STRINGS "${path}" coroutine_lines REGEX "co_await|co_return|co_yield|awaitable|co_spawn")
        if(coroutine_lines)
          set_property(SOURCE "${path}" DIRECTORY "${source_dir}"
                       APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=undefined)
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()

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
  target_include_directories(quobe_fuzz_${name} PRIVATE "${PROJECT_SOURCE_DIR}/fuzz/support")
  target_link_libraries(quobe_fuzz_${name} PRIVATE quobe_json ${ARG_LINK})
  add_dependencies(quobe_fuzzers quobe_fuzz_${name})
endfunction()
