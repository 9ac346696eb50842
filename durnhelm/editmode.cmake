find_package(Qt5 5.12 REQUIRED COMPONENTS Core Widgets)

# What edit mode of the display browser needs besides the window: the bridge
# members that edited pages call, the statements it puts into pages, page
# saving, and the element scripts injected into edited pages.
add_library(durnhelm_editmode STATIC
  ${CMAKE_CURRENT_LIST_DIR}/editmodebridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pagescript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pagefile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editmode.qrc
)
target_include_directories(durnhelm_editmode PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(durnhelm_editmode PUBLIC Qt5::Core)
