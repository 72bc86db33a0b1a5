# SPDX-License-Identifier: GPL-3.0-or-later
# The libraries of the Windows build, all from Debian: the mingw packages (libgcrypt, zlib) are
# found in the mingw tree by the toolchain; the header-only ones are copied from the Linux
# system's include folder (never put on the search path: its C library headers would shadow
# mingw's); GoogleTest is built from its Debian sources.
set(ZR_WINDOWS_HEADERS ${CMAKE_BINARY_DIR}/third_party/include)

function(zr_header_only_library target)
  cmake_parse_arguments(arg "" "" "PATHS" ${ARGN})
  foreach(path ${arg_PATHS})
    if(NOT EXISTS /usr/include/${path})
      message(FATAL_ERROR "/usr/include/${path} is missing: run scripts/setup")
    endif()
    get_filename_component(parent ${ZR_WINDOWS_HEADERS}/${path} DIRECTORY)
    file(COPY /usr/include/${path} DESTINATION ${parent})
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${ZR_WINDOWS_HEADERS})
endfunction()

zr_header_only_library(CLI11::CLI11 PATHS CLI)
zr_header_only_library(nlohmann_json::nlohmann_json PATHS nlohmann)
# The loopback server's HTTP, over winsock and without TLS: the whole header from Debian's source
# package (the installed one declares only what its shared library holds).
set(ZR_HTTPLIB_SOURCE /usr/src/cpp-httplib CACHE PATH "cpp-httplib's whole header (Debian's source package)")
if(NOT EXISTS ${ZR_HTTPLIB_SOURCE}/httplib.h)
  message(FATAL_ERROR "${ZR_HTTPLIB_SOURCE}/httplib.h is missing: run scripts/setup")
endif()
file(COPY ${ZR_HTTPLIB_SOURCE}/httplib.h DESTINATION ${ZR_WINDOWS_HEADERS})
add_library(cpp-httplib INTERFACE IMPORTED GLOBAL)
target_include_directories(cpp-httplib SYSTEM INTERFACE ${ZR_WINDOWS_HEADERS})

set(ZR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
if(BUILD_TESTING)
  if(NOT EXISTS ${ZR_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "${ZR_GOOGLETEST_SOURCE} has no GoogleTest sources: run scripts/setup")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # It names its targets GTest::gtest and GTest::gmock, as the installed package does.
  add_subdirectory(${ZR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
