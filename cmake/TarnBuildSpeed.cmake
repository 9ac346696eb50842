# What makes a build of the whole project cheaper without changing what it
# builds: a faster linker where one is installed, and one precompiled Qt
# header for all programs and a smaller one for all libraries and plugins.

option(TARN_FAST_LINKER "Link with lld when it is installed" ON)
option(TARN_PCH "Precompile Qt's core headers once for all targets" ON)

if(TARN_FAST_LINKER AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_program(TARN_LLD ld.lld)
  if(TARN_LLD)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=lld)
    check_cxx_source_compiles("int main() { return 0; }" TARN_LINKS_WITH_LLD)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(TARN_LINKS_WITH_LLD)
      add_link_options(-fuse-ld=lld)
    endif()
  endif()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/TarnTargets.cmake)

# Sets out to TRUE when target compiles against Qt, directly or through the
# libraries it links.
function(_tarn_uses_qt target out)
  set(_todo ${target})
  set(_seen)
  set(_found FALSE)
  while(_todo AND NOT _found)
    list(POP_FRONT _todo _t)
    if(_t IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_t})
    if(_t MATCHES "^Qt5::")
      set(_found TRUE)
    elseif(TARGET ${_t})
      get_target_property(_type ${_t} TYPE)
      set(_links)
      if(NOT _type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(_direct ${_t} LINK_LIBRARIES)
        if(_direct)
          list(APPEND _links ${_direct})
        endif()
      endif()
      get_target_property(_interface ${_t} INTERFACE_LINK_LIBRARIES)
      if(_interface)
        list(APPEND _links ${_interface})
      endif()
      foreach(_l IN LISTS _links)
        # $<LINK_ONLY:x> and the like name x at the end.
        string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" _l "${_l}")
        list(APPEND _todo ${_l})
      endforeach()
    endif()
  endwhile()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# Gives every C++ target below the source root that compiles against Qt the
# precompiled header of its kind. Called once, after all directories.
#
# GCC takes a precompiled header only when every macro it was made with is
# defined alike where it is used: the two headers are made with what all Qt
# targets share (QT_CORE_LIB, the project's definitions) and nothing more.
# A target whose flags do not fit compiles the header's text as before.
function(tarn_use_precompiled_headers)
  if(NOT TARN_PCH)
    return()
  endif()
  # The headers are named as <...> and not by a file of ours: the header
  # CMake writes then holds no path of this clone, and the compiler cache
  # gives another clone the same precompiled header and with it the hits of
  # every source that uses it.
  #
  # Programs: Qt's core module, which nearly every test parses through
  # <QtTest> anyway, and the core of the test library.
  set(_header <QtCore/QtCore>)
  if(TARGET Qt5::Test)
    list(APPEND _header <QtTest/qtestcase.h> <QtTest/qsignalspy.h>)
  endif()
  # Libraries and plugins: the Qt core headers their sources include most.
  # Every source pays for loading the whole header, so it holds what most of
  # them parse and not all of QtCore.
  set(_lib_header)
  foreach(_h QString QStringList QVariant QList QObject QMap QLoggingCategory QHash QTimer QByteArray
             QFileInfo QMutex QFile QDebug QPointer QVector QThread QDateTime QSettings QCoreApplication
             QRegularExpression QUrl QDir QSet QElapsedTimer QtEndian QVarLengthArray QModelIndex)
    list(APPEND _lib_header <QtCore/${_h}>)
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/tarnpch/main.cpp "int main() { return 0; }\n")
  file(WRITE ${CMAKE_BINARY_DIR}/tarnpch/lib.cpp "int tarnPchAnchor() { return 0; }\n")

  # Programs (position-independent executables).
  add_executable(tarn_pch_programs EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/tarnpch/main.cpp)
  target_link_libraries(tarn_pch_programs PRIVATE Qt5::Core)
  if(TARGET Qt5::Test)
    target_include_directories(tarn_pch_programs SYSTEM PRIVATE
      $<TARGET_PROPERTY:Qt5::Test,INTERFACE_INCLUDE_DIRECTORIES>)
  endif()
  target_precompile_headers(tarn_pch_programs PRIVATE "${_header}")
  set_target_properties(tarn_pch_programs PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tarnpch)

  # Libraries and plugins (position-independent code).
  add_library(tarn_pch_libraries STATIC EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/tarnpch/lib.cpp)
  target_link_libraries(tarn_pch_libraries PRIVATE Qt5::Core)
  target_precompile_headers(tarn_pch_libraries PRIVATE "${_lib_header}")
  set_target_properties(tarn_pch_libraries PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tarnpch)

  tarn_targets_below(${PROJECT_SOURCE_DIR} _targets)
  foreach(_t IN LISTS _targets)
    if(_t MATCHES "^tarn_pch_")
      continue()
    endif()
    get_target_property(_type ${_t} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      set(_from tarn_pch_programs)
    elseif(_type MATCHES "^(SHARED|MODULE|STATIC|OBJECT)_LIBRARY$")
      set(_from tarn_pch_libraries)
    else()
      continue()
    endif()
    get_target_property(_off ${_t} DISABLE_PRECOMPILE_HEADERS)
    get_target_property(_own ${_t} PRECOMPILE_HEADERS)
    if(_off OR _own)
      continue()
    endif()
    _tarn_uses_qt(${_t} _qt)
    if(NOT _qt)
      continue()
    endif()
    set_property(TARGET ${_t} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${_from})
    add_dependencies(${_t} ${_from})
    # A program's moc file is mostly empty (tests include their moc output
    # themselves), and loading the header costs a second where compiling
    # nothing costs none.
    get_target_property(_automoc ${_t} AUTOMOC)
    if(_type STREQUAL "EXECUTABLE" AND _automoc AND NOT CMAKE_VERSION VERSION_LESS 3.18)
      get_target_property(_autogen ${_t} AUTOGEN_BUILD_DIR)
      if(NOT _autogen)
        get_target_property(_bin ${_t} BINARY_DIR)
        set(_autogen ${_bin}/${_t}_autogen)
      endif()
      set_source_files_properties(${_autogen}/mocs_compilation.cpp TARGET_DIRECTORY ${_t}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
