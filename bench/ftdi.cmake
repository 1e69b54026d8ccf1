# SPDX-License-Identifier: GPL-2.0-or-later
# An Auto of 64 KB through an FTDI adapter (the fake device's cost model)
# beside the parallel port (1.5 us a port access, IIC_SPEED 1250), modelled.
add_executable(ftdi_bench ${CMAKE_CURRENT_SOURCE_DIR}/ftdi_bench.cpp)
target_link_libraries(ftdi_bench PRIVATE tarnquill_flows tarnquill_ftdi_fake tarnquill_sim
                      tarnquill_bus benchmark::benchmark_main)
