# Third-party libraries, all from Debian packages (scripts/debian-packages).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(FastFloat REQUIRED)
find_package(dragonbox REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(tl-expected REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)

# The libraries that only some of the tracker's work needs (the HTTP transport, the update's
# signature check and unpacking) are opened by that work when it first comes, not linked: the
# dynamic linker loads and binds what a program links, and what those bring, before its main
# function. quobe_opened_library(<target> <macro> <library file> <include folders>) makes a target
# that gives their headers and, as the macro, the soname of the library that a link would have
# used (platform/shared_library.hpp opens it).
function(quobe_opened_library target macro library)
  execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${library}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed OR NOT dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "Can't read the soname of ${library}")
  endif()
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${ARGN}"
    INTERFACE_COMPILE_DEFINITIONS "${macro}=\"${CMAKE_MATCH_1}\"")
endfunction()
list(GET CURL_LIBRARIES 0 curl_library)
quobe_opened_library(quobe::opened_curl QUOBE_CURL_SONAME "${curl_library}" ${CURL_INCLUDE_DIRS})
list(GET SODIUM_LINK_LIBRARIES 0 sodium_library)
quobe_opened_library(quobe::opened_sodium QUOBE_SODIUM_SONAME "${sodium_library}" ${SODIUM_INCLUDE_DIRS})
list(GET LIBARCHIVE_LINK_LIBRARIES 0 archive_library)
quobe_opened_library(quobe::opened_archive QUOBE_ARCHIVE_SONAME "${archive_library}" ${LIBARCHIVE_INCLUDE_DIRS})

# Standalone Asio is header-only and ships no CMake package.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
if(NOT TARGET asio::asio)
  add_library(asio::asio INTERFACE IMPORTED)
  set_target_properties(asio::asio PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${ASIO_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS "ASIO_STANDALONE;ASIO_NO_DEPRECATED"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endif()

# cpp-httplib serves the fake web service of the tests. Debian ships it compiled (the header only
# declares), built with its OpenSSL, zlib and Brotli support, whose flags the header must see too.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
if(NOT TARGET httplib::httplib)
  add_library(httplib::httplib INTERFACE IMPORTED)
  set_target_properties(httplib::httplib PROPERTIES
    INTERFACE_LINK_LIBRARIES "PkgConfig::HTTPLIB;Threads::Threads")
endif()

if(QUOBE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QUOBE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
