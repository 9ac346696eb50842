find_package(Qt5 5.12 REQUIRED COMPONENTS Widgets)

tarn_add_test(NAME tst_highlighter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_highlighter.cpp
              LIBS durnhelm_views)
tarn_add_test(NAME tst_sourceeditor SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sourceeditor.cpp
              LIBS durnhelm_views tarn_testsupport_widgets)
tarn_add_test(NAME tst_bookmarks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_bookmarks.cpp
              LIBS durnhelm_views tarn_testsupport_widgets)

# The sample pages end to end: the browser window in the test, the runtime host
# with the demonstration plugin as a second process, the trend store on the
# test database server.
if(EXISTS ${PROJECT_SOURCE_DIR}/durnhelm/mainwindow.cpp
   AND EXISTS ${PROJECT_SOURCE_DIR}/durnhelm/browsertests/xvfbserver.cpp
   AND EXISTS ${PROJECT_SOURCE_DIR}/Ostrel/CMakeLists.txt
   AND EXISTS ${PROJECT_SOURCE_DIR}/plugins/demo/CMakeLists.txt
   AND EXISTS ${PROJECT_SOURCE_DIR}/libtarnel/sqlsubscriber.cpp
   AND NOT TARN_COMPONENTS)
  tarn_add_test(NAME tst_displaypages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_displaypages.cpp
    LIBS durnhelm_window durnhelm_browsertest tarnel tarn_testsupport_widgets TIMEOUT 300)
  target_compile_definitions(tst_displaypages PRIVATE
    TARN_PAGES_DIR="${PROJECT_SOURCE_DIR}/pages"
    TARN_DEMO_PLUGIN="$<TARGET_FILE:demoplugin>")
  add_dependencies(tst_displaypages Ostrel ostrelconf demoplugin)
  # It wipes the trend tables of the one test database, as the trend store's tests do.
  set_tests_properties(tst_displaypages PROPERTIES RESOURCE_LOCK tarn_trend_database)
endif()
