# Qt's test library names the build folder in every test's compile line
# (QT_TESTCASE_BUILDDIR, only for QFINDTESTDATA, which no test uses): two
# clones at different paths would share no compiled test with the compiler
# cache.
get_target_property(_tarn_test_defs Qt5::Test INTERFACE_COMPILE_DEFINITIONS)
if(_tarn_test_defs)
  list(FILTER _tarn_test_defs EXCLUDE REGEX "^QT_TESTCASE_BUILDDIR=")
  set_property(TARGET Qt5::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS "${_tarn_test_defs}")
endif()

# tarn_add_test(NAME name SOURCES a.cpp ... [LIBS ...] [LABELS ...] [TIMEOUT s] [ENV k=v ...])
# One test executable registered with CTest. Qt Test and GoogleTest both fit:
# link GTest::gtest_main in LIBS for GoogleTest.
function(tarn_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # The test's own sources (those in the folder that adds it) compile at -O1
  # in an optimised build: half the work of -O2 for code that mostly waits
  # on peers and timers. The code under test keeps the flags of the build.
  if(NOT TARN_SANITIZE)
    foreach(_src IN LISTS T_SOURCES)
      get_filename_component(_abs ${_src} ABSOLUTE)
      get_filename_component(_dir ${_abs} DIRECTORY)
      get_property(_opts SOURCE ${_src} PROPERTY COMPILE_OPTIONS)
      if(_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR AND _src MATCHES "\\.cpp$"
          AND NOT _opts MATCHES "-O1")
        set_property(SOURCE ${_src} APPEND PROPERTY COMPILE_OPTIONS
          $<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>>:-O1>)
      endif()
    endforeach()
  endif()
  target_link_libraries(${T_NAME} PRIVATE Qt5::Core Qt5::Test tarn_testsupport ${T_LIBS})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_property(GLOBAL APPEND PROPERTY TARN_TEST_PROGRAMS ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(_env "QT_QPA_PLATFORM=offscreen" "TARN_BIN_DIR=${CMAKE_BINARY_DIR}/bin" ${T_ENV})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${_env}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# The target "tarn_tests": every test program and what each says it needs
# (its add_dependencies), without the rest of "all". Called once, after all
# directories.
function(tarn_add_test_programs_target)
  get_property(_tests GLOBAL PROPERTY TARN_TEST_PROGRAMS)
  add_custom_target(tarn_tests)
  if(_tests)
    add_dependencies(tarn_tests ${_tests})
  endif()
endfunction()
