# SPDX-License-Identifier: GPL-2.0-or-later
# The window's two timings: the buffer viewer opening a full 128 KB buffer,
# and the program's start to its main window painted. The second starts
# tarnquill_first_paint: the window's own main() and libraries with a quit on
# the first paint added, built for this benchmark and never installed.
if(TARGET tarnquill_ui AND TARGET tarnquill)
  add_executable(tarnquill_first_paint ${CMAKE_SOURCE_DIR}/app/main.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/first_paint.cpp)
  target_link_libraries(tarnquill_first_paint PRIVATE $<TARGET_PROPERTY:tarnquill,LINK_LIBRARIES>)

  add_executable(app_bench ${CMAKE_CURRENT_SOURCE_DIR}/app_bench.cpp)
  target_link_libraries(app_bench PRIVATE tarnquill_ui benchmark::benchmark)
  target_compile_definitions(app_bench
    PRIVATE TQ_FIRST_PAINT_PROGRAM="$<TARGET_FILE:tarnquill_first_paint>")
  add_dependencies(app_bench tarnquill_first_paint)
endif()
