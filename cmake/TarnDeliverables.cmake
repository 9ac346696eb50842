# tarn_write_deliverables(file)
# Writes one line "program NAME" or "plugin NAME" for every program and plugin
# of the build that a user runs or loads: executables built into bin/ and
# module libraries built into bin/plugins/. Test programs and plugins (built
# elsewhere, or defined in a "tests" folder), benchmarks and the test support
# are left out. Called once all directories have been added; the
# documentation test checks that the README names each of them.
include(${CMAKE_CURRENT_LIST_DIR}/TarnTargets.cmake)

function(tarn_write_deliverables file)
  set(_lines "")
  tarn_targets_below(${CMAKE_SOURCE_DIR} _targets)
  foreach(t IN LISTS _targets)
    get_target_property(_dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_dir})
    if(_rel MATCHES "(^|/)(tests|bench|testsupport)(/|$)" OR t MATCHES "^bench_")
      continue()
    endif()
    get_target_property(_type ${t} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      get_target_property(_out ${t} RUNTIME_OUTPUT_DIRECTORY)
      if(_out STREQUAL "${CMAKE_BINARY_DIR}/bin")
        list(APPEND _lines "program ${t}")
      endif()
    elseif(_type STREQUAL "MODULE_LIBRARY")
      get_target_property(_out ${t} LIBRARY_OUTPUT_DIRECTORY)
      if(_out STREQUAL "${CMAKE_BINARY_DIR}/bin/plugins")
        list(APPEND _lines "plugin ${t}")
      endif()
    endif()
  endforeach()
  list(SORT _lines)
  string(REPLACE ";" "\n" _text "${_lines}")
  file(WRITE ${file}.new "${_text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file}.new ${file})
  file(REMOVE ${file}.new)
endfunction()
