#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The whole test run on a fresh Debian machine: installs what is missing, builds with
# warnings as errors, runs the suite and the window's end-to-end test, then builds and
# runs the suite again under AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs every fuzzer briefly. Last, the arm64 build: cross-built, its suite run
# under qemu, its Debian package installed, used and purged.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
tq_install_deps

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== layers"
scripts/check-layers.sh

echo "== build (warnings are errors)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQ_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600
echo "== the window end to end (Xvfb, openbox, xdotool)"
scripts/window-test.sh
echo "== the Debian package: install, lintian, use as an ordinary user, purge"
scripts/package-test.sh build

echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTQ_SANITIZE=ON -DTQ_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
echo "== tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900

echo "== the fuzzers, built with clang against the same libraries, 20 s each"
FUZZ_JOBS=$jobs scripts/fuzz.sh 20

echo "== the arm64 build under qemu: cross build, tests, the main job, the Debian package"
scripts/test-arm64.sh
