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
