# SPDX-License-Identifier: GPL-2.0-or-later
# The Intel HEX reader (and writer) under libFuzzer, linked with the image
# library the programs use.
add_executable(hex_fuzz ${CMAKE_CURRENT_LIST_DIR}/hex_fuzz.cpp)
target_link_libraries(hex_fuzz PRIVATE tarnquill_image)
target_link_options(hex_fuzz PRIVATE -fsanitize=fuzzer)
