# SPDX-License-Identifier: GPL-2.0-or-later
# diagnose's projected Auto time against the measured one, on the simulated adapter.
add_executable(diagnose_bench ${CMAKE_CURRENT_SOURCE_DIR}/diagnose_bench.cpp)
target_link_libraries(diagnose_bench PRIVATE tarnquill_flows tarnquill_sim tarnquill_bus benchmark::benchmark_main)
