# The files of the core library's rooms against the build (docs/platformlib.md,
# "How the arrows are kept"), run as the CTest case platform_room_files:
#
#   cmake -DROOT=<platformlib folder> -DLISTED=<file> -P TarnRoomFiles.cmake
#
# LISTED names, one a line and relative to ROOT, the files of the rooms'
# SOURCES. Fails when a source or header below ROOT outside the tests/
# folders is not listed, or when any source or header below ROOT includes a
# path that climbs out of a folder ("../").
cmake_minimum_required(VERSION 3.16)
if(NOT ROOT OR NOT LISTED)
  message(FATAL_ERROR "usage: cmake -DROOT=<folder> -DLISTED=<file> -P TarnRoomFiles.cmake")
endif()
file(STRINGS "${LISTED}" listed)
file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*")
list(SORT files)
set(problems "")
foreach(f IN LISTS files)
  if(NOT f MATCHES "\\.(h|hh|hpp|hxx|c|cc|cpp|cxx)$")
    continue()
  endif()
  file(STRINGS "${ROOT}/${f}" relative REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  foreach(line IN LISTS relative)
    string(STRIP "${line}" line)
    list(APPEND problems "${f}: includes by a relative path: ${line}")
  endforeach()
  if(NOT f MATCHES "(^|/)tests/" AND NOT f IN_LIST listed)
    list(APPEND problems "${f}: in no room's SOURCES (platformlib/CMakeLists.txt)")
  endif()
endforeach()
if(problems)
  string(REPLACE ";" "\n" problems "${problems}")
  message(FATAL_ERROR "${problems}")
endif()
list(LENGTH files count)
message(STATUS "${count} files: every source listed, no relative include")
