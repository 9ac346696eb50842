# Tests of the host window, its ownership table and its plugin trash.
find_package(Qt5 5.12 REQUIRED COMPONENTS Widgets)

set(_ostrel_window_test_libs ostrel_window tarn_testsupport_widgets Qt5::Widgets)

tarn_add_test(NAME tst_trashcan SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_trashcan.cpp
  LIBS ${_ostrel_window_test_libs})
tarn_add_test(NAME tst_ownershiptable SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ownershiptable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windowfixture.cpp ${CMAKE_CURRENT_LIST_DIR}/windowfixture.h
  LIBS ${_ostrel_window_test_libs})
tarn_add_test(NAME tst_ostrelmainwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ostrelmainwindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windowfixture.cpp ${CMAKE_CURRENT_LIST_DIR}/windowfixture.h
  LIBS ${_ostrel_window_test_libs} TIMEOUT 300)
foreach(t tst_ownershiptable tst_ostrelmainwindow)
  target_compile_definitions(${t} PRIVATE
    TARN_RECORDING_PLUGIN="$<TARGET_FILE:tarn_recordingplugin>"
    TARN_PLAINROOT_PLUGIN="$<TARGET_FILE:tarn_plainrootplugin>"
    TARN_GARBAGE_PLUGIN="${TARN_TEST_PLUGIN_DIR}/libtarn_garbageplugin.so")
  add_dependencies(${t} tarn_recordingplugin tarn_plainrootplugin)
endforeach()
if(TARGET ostrelcore)
  target_compile_definitions(tst_ostrelmainwindow PRIVATE OSTREL_HAVE_CORE)
  target_compile_definitions(tst_ownershiptable PRIVATE OSTREL_HAVE_CORE)
endif()
