# Views of the display browser that stand on their own: the bookmarks window
# and the source viewer with its HTML highlighter.
find_package(Qt5 5.12 REQUIRED COMPONENTS Widgets)

add_library(durnhelm_views STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bookmarkitem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bookmarks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bookmarks.ui
  ${CMAKE_CURRENT_LIST_DIR}/highlighter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sourceeditor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sourceeditor.ui
)
target_include_directories(durnhelm_views PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(durnhelm_views PUBLIC durnhelm_bridge Qt5::Widgets)
