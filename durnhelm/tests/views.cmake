find_package(Qt5 5.12 REQUIRED COMPONENTS Widgets)

tarn_add_test(NAME tst_highlighter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_highlighter.cpp
              LIBS durnhelm_views)
tarn_add_test(NAME tst_sourceeditor SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sourceeditor.cpp
              LIBS durnhelm_views tarn_testsupport_widgets)
tarn_add_test(NAME tst_bookmarks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_bookmarks.cpp
              LIBS durnhelm_views tarn_testsupport_widgets)
