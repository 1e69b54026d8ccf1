# SPDX-License-Identifier: GPL-2.0-or-later
# The arm64 build on an amd64 Debian machine: Debian's cross compiler
# (crossbuild-essential-arm64) and the :arm64 libraries that multiarch puts
# beside the machine's own, with no sysroot of our own. The tests run under
# qemu's user-mode emulator, so neither binfmt_misc nor an arm64 machine is
# needed. scripts/deps.sh (tq_install_arm64_deps) installs all of it and
# scripts/test-arm64.sh uses it:
#
#   cmake -S . -B build-arm64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TQ_TARGET_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${TQ_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TQ_TARGET_TRIPLET}-g++)
# CMake takes the binutils (strip for CPack, objcopy, ...) with the
# compiler's prefix, and the library folder /usr/lib/aarch64-linux-gnu from
# what the compiler says of itself.

# No sysroot: the headers under /usr/include serve every architecture, and
# find_library looks in the architecture's own folder, so amd64 libraries
# are never taken. Programs (python3, gzip, bash, and moc through Qt's own
# files) are the build machine's.
set(CMAKE_LIBRARY_ARCHITECTURE ${TQ_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads only the arm64 .pc files (libgpiod, libusb-1.0). Debian
# cannot install libftdi1-dev for two architectures at once, and the amd64
# one stays for the main build: its ftdi.h serves both (it is the same
# header), and ports/CMakeLists.txt links the arm64 run-time library
# libftdi1.so.2 (libftdi1-2:arm64) by its full name when pkg-config finds
# no libftdi1.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TQ_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Qt 6: the arm64 libraries and CMake files (qt6-base-dev:arm64), the build
# machine's moc, uic and rcc (qt6-base-dev-tools and qt6-base-dev of the
# build machine's own architecture). Qt finds its host tools' CMake files
# under QT_HOST_PATH, in the build machine's multiarch folder.
execute_process(COMMAND dpkg-architecture --query DEB_BUILD_MULTIARCH
                OUTPUT_VARIABLE tq_build_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(NOT tq_build_multiarch)
  set(tq_build_multiarch x86_64-linux-gnu)
endif()
set(QT_HOST_PATH /usr CACHE PATH "Where the build machine's Qt tools live")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${tq_build_multiarch}/cmake CACHE PATH
    "The CMake files of the build machine's Qt tools")

# ctest, gtest_discover_tests and the tests that start the programs as
# processes run the arm64 binaries through the emulator. An absolute path,
# since tests exec it without a PATH search.
find_program(TQ_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(NOT TQ_QEMU_AARCH64)
  message(FATAL_ERROR "qemu-aarch64-static not found: install qemu-user-static "
                      "(scripts/deps.sh, tq_install_arm64_deps)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${TQ_QEMU_AARCH64})
