# The host's main window, its plugin management and its ownership table, as
# a library of its own that the program and the window tests link.
find_package(Qt5 5.12 REQUIRED COMPONENTS Core Gui Widgets)

add_library(ostrel_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ostrelmainwindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ostrelmainwindow.h
  ${CMAKE_CURRENT_LIST_DIR}/ostrelmainwindow.ui
  ${CMAKE_CURRENT_LIST_DIR}/ownershiptable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ownershiptable.h
  ${CMAKE_CURRENT_LIST_DIR}/trashcan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trashcan.h
  ${CMAKE_CURRENT_LIST_DIR}/ostrelwindow.qrc
)
target_include_directories(ostrel_window PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# ostrelcore: the start-up pass and the settings-file rules shared with the
# service mode (this file is included after it is defined).
target_link_libraries(ostrel_window PUBLIC ostrelcore platform tarnel veskor Qt5::Widgets)

if(BUILD_TESTING)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/window.cmake)
endif()
