# SPDX-License-Identifier: GPL-2.0-or-later
add_executable(gpio_bench ${CMAKE_CURRENT_SOURCE_DIR}/gpio_bench.cpp)
target_link_libraries(gpio_bench PRIVATE tarnquill_port_gpio tarnquill_bus benchmark::benchmark_main)
