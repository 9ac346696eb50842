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

# The real program in window mode.
find_package(Qt5 5.12 REQUIRED COMPONENTS Gui)
add_executable(tarn_screengrab ${CMAKE_CURRENT_LIST_DIR}/screengrab.cpp)
target_link_libraries(tarn_screengrab PRIVATE Qt5::Gui)
set_target_properties(tarn_screengrab PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
tarn_add_test(NAME tst_ostrelwindowrun SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ostrelwindowrun.cpp
  LIBS platform tarn_testsupport_x Qt5::Gui TIMEOUT 180)
target_compile_definitions(tst_ostrelwindowrun PRIVATE
  TARN_RECORDING_PLUGIN="$<TARGET_FILE:tarn_recordingplugin>"
  TARN_SCREENGRAB="$<TARGET_FILE:tarn_screengrab>"
  TARN_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(tst_ostrelwindowrun Ostrel tarn_screengrab tarn_recordingplugin)
# The ownership test follows a plugin's calls through a named pipe; a loaded
# machine can reorder its opens, so it runs on its own.
set_tests_properties(tst_ownershiptable PROPERTIES RUN_SERIAL TRUE)
# It puts a stand-in "qtolvproject" beside the test programs, as the trending
# plugin host's window test does.
set_tests_properties(tst_ostrelmainwindow PROPERTIES RESOURCE_LOCK tarn_ide_standin)
