find_package(Qt5 5.12 REQUIRED COMPONENTS Core Widgets Sql)

include(${CMAKE_CURRENT_LIST_DIR}/editmode.cmake)

# The MIS report dock, its options dialog and the bridge members that serve
# the report pages.
add_library(durnhelm_mis STATIC
  ${CMAKE_CURRENT_LIST_DIR}/misbridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/misshiftplan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/misreportdatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/misoptionsdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/misoptionsdialog.ui
  ${CMAKE_CURRENT_LIST_DIR}/reportselector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reportselector.ui
)
target_include_directories(durnhelm_mis PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(durnhelm_mis PUBLIC durnhelm_editmode platform Qt5::Widgets Qt5::Sql)

if(BUILD_TESTING)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/mistests)
endif()

# The page bridge carries the MIS members, and the window opens the dock.
target_link_libraries(durnhelm_bridge PUBLIC durnhelm_mis)
# The window's edit mode: property dialogs, page statements and the source
# view.
target_link_libraries(durnhelm_window PUBLIC durnhelm_dialogs durnhelm_editmode durnhelm_views)
