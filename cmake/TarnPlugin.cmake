# The one build shape of a plugin (docs/writing-a-plugin.md).
#
# tarn_add_plugin(<name>
#     SOURCES <file>...        the sources of the plugin file itself
#     [CORE <file>...]         the plugin's classes as a static library that the
#                              plugin file and the tests link
#     [CORE_NAME <target>]     that library's name; <name in lower case>_core
#     [WHOLE]                  the plugin file takes the core whole (its root
#                              object and metadata live in the core; SOURCES
#                              may then be a file that only says so)
#     [LIBS <library>...]      what the plugin links besides platform (the
#                              core's public libraries when there is a core)
#     [MODULE_LIBS <lib>...]   what only the plugin file links
#     [QT <component>...]      Qt 5 components found and linked (Qt5::<component>)
#     [REQUIRES <target>...]   no plugin file unless these targets exist (the
#                              core and the tests are made all the same)
#     [OUTPUT_DIR <folder>]    where the plugin file lands;
#                              ${TARN_PLUGIN_OUTPUT_DIR} (<build>/bin/plugins)
#     [NO_TESTS])              else the folder tests/ is added when it exists
#                              and BUILD_TESTING is on
#
# The plugin file is a MODULE library lib<name>.so; the core, when there is
# one, shows its folder to those that link it.
set(TARN_PLUGIN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bin/plugins)

function(tarn_add_plugin name)
  cmake_parse_arguments(_tp "WHOLE;NO_TESTS" "CORE_NAME;OUTPUT_DIR"
    "SOURCES;CORE;LIBS;MODULE_LIBS;QT;REQUIRES" ${ARGN})
  if(_tp_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tarn_add_plugin(${name}): unknown arguments ${_tp_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT _tp_SOURCES)
    message(FATAL_ERROR "tarn_add_plugin(${name}): no SOURCES")
  endif()
  if(_tp_WHOLE AND NOT _tp_CORE)
    message(FATAL_ERROR "tarn_add_plugin(${name}): WHOLE without a CORE")
  endif()
  if(NOT _tp_OUTPUT_DIR)
    set(_tp_OUTPUT_DIR ${TARN_PLUGIN_OUTPUT_DIR})
  endif()

  set(_tp_qt "")
  if(_tp_QT)
    find_package(Qt5 5.12 REQUIRED COMPONENTS ${_tp_QT})
    foreach(c IN LISTS _tp_QT)
      list(APPEND _tp_qt Qt5::${c})
    endforeach()
  endif()

  set(_tp_links platform ${_tp_LIBS} ${_tp_qt})
  if(_tp_CORE)
    if(NOT _tp_CORE_NAME)
      string(TOLOWER "${name}_core" _tp_CORE_NAME)
    endif()
    add_library(${_tp_CORE_NAME} STATIC ${_tp_CORE})
    target_include_directories(${_tp_CORE_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${_tp_CORE_NAME} PUBLIC ${_tp_links})
    if(_tp_WHOLE)
      set(_tp_links "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_tp_CORE_NAME}>" ${_tp_links})
    else()
      set(_tp_links ${_tp_CORE_NAME} ${_tp_links})
    endif()
  endif()

  set(_tp_module TRUE)
  foreach(t IN LISTS _tp_REQUIRES)
    if(NOT TARGET ${t})
      set(_tp_module FALSE)
    endif()
  endforeach()
  if(_tp_module)
    add_library(${name} MODULE ${_tp_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${_tp_links} ${_tp_MODULE_LIBS})
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${_tp_OUTPUT_DIR})
  endif()

  if(BUILD_TESTING AND NOT _tp_NO_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endfunction()
