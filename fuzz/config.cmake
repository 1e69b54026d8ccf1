# SPDX-License-Identifier: GPL-2.0-or-later
# The INI reader and writer under libFuzzer, linked with the settings library
# the programs use, so that it follows every change of it.
add_executable(ini_fuzz ${CMAKE_CURRENT_LIST_DIR}/ini_fuzz.cpp)
target_link_libraries(ini_fuzz PRIVATE tarnquill_config)
target_link_options(ini_fuzz PRIVATE -fsanitize=fuzzer)
