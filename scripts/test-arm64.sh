#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The arm64 build (a Raspberry Pi's, and most boards' with GPIO lines),
# proven on this amd64 machine: cross-builds both programs and every test
# suite with warnings as errors (cmake/aarch64-linux-gnu.cmake), runs the
# whole suite under qemu's user-mode emulator (no binfmt_misc needed), runs
# the main job of scripts/run-sim.sh with the arm64 tarnquill-cli, checks
# that direct port I/O is refused on a processor without x86 port I/O, then
# makes the arm64 Debian package and gives it the round of
# scripts/package-test.sh: installed with apt-get against the :arm64
# libraries, used as an ordinary user through the emulator, lintian,
# purged. The last step of scripts/test.sh; installs what is missing.
#
#   scripts/test-arm64.sh        (build folder: ${TQ_ARM64_BUILD_DIR:-build-arm64})
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
tq_install_deps
tq_install_arm64_deps

build=${TQ_ARM64_BUILD_DIR:-build-arm64}
jobs=$(nproc)
emulator=$(command -v qemu-aarch64-static)
export QT_QPA_PLATFORM=offscreen

fail() {
  echo "arm64: FAIL: $*" >&2
  exit 1
}

echo "== arm64: cross build (warnings are errors)"
# The main build's optimisation without its debug information: the package
# is stripped either way, and debug information makes the cross compile
# markedly slower.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DTQ_WERROR=ON -DTQ_GUI=ON -DTQ_TESTS=ON -DTQ_BENCH=OFF -DTQ_FUZZ=OFF >/dev/null
cmake --build "$build" -j"$jobs"
for program in "$build/cli/tarnquill-cli" "$build/app/tarnquill"; do
  [ -x "$program" ] || fail "$program was not built"
  file -b "$program" | grep -q 'ARM aarch64' || fail "$program is no arm64 program: $(file -b "$program")"
done

echo "== arm64: the tests under $(basename "$emulator")"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600

echo "== arm64: the main job on the simulated target (scripts/run-sim.sh's command)"
# As on a fresh clone: the first start measures the bus speed, here that of
# the emulated processor, and the Auto runs at the measured speed.
rm -f "$build/cli/tarnquil.ini" "$build/sim-flash.bin"
port="sim:flash=$PWD/$build/sim-flash.bin,erase-ms=30,page-ms=3"
out=$("$emulator" "$build/cli/tarnquill-cli" --port "$port" load examples/pattern.hex --mcu 4 auto read) ||
  fail "the main job exited with $?"
echo "$out" | sed 's/^/  | /'
echo "$out" | grep -q '^SIMULATED TARGET: ' || fail "the main job does not say the target is simulated"
echo "$out" | grep -qx 'Programing Success!!!' || fail "no successful Auto"
filled=$(echo "$out" | sed -n 's/^Fill (64k) Check Sum:\([0-9A-F]\{4\}\) .*/\1/p')
[ -n "$filled" ] || fail "no checksum of the loaded image"
[ "$(echo "$out" | tail -n 1)" == "Check Sum:$filled" ] ||
  fail "the chip read back does not hold the image (want Check Sum:$filled)"
grep -qE '^IIC_SPEED=[1-9][0-9]*$' "$build/cli/tarnquil.ini" || fail "no measured bus speed was stored"

echo "== arm64: direct port I/O is refused off x86"
io_dir=$(mktemp -d)
trap 'rm -rf "$io_dir"' EXIT
cp "$build/cli/tarnquill-cli" "$io_dir/"
printf '[INFORMATION]\nINI_VER=V1.3\nIIC_SPEED=0\n' >"$io_dir/tarnquil.ini"
status=0
out=$("$emulator" "$io_dir/tarnquill-cli" --port io:0x378 isp-on 2>"$io_dir/err.txt") || status=$?
echo "$out" | sed 's/^/  | /'
[ "$status" -eq 1 ] || fail "isp-on on io:0x378 exited with $status, not 1 (no ISP link)"
want="Port not available: direct I/O at 0x378: direct port I/O needs an x86 processor; use a ppdev device such as /dev/parport0"
echo "$out" | grep -qxF "$want" || fail "no line: $want"
grep -qx "error: Can't enter ISP mode!" "$io_dir/err.txt" || fail "isp-on did not fail: $(cat "$io_dir/err.txt")"

echo "== arm64: the Debian package"
rm -f "$build"/tarnquill_*.deb
cmake --build "$build" --target package >/dev/null
debs=("$build"/tarnquill_*_arm64.deb)
deb=${debs[0]}
[ -f "$deb" ] || fail "no arm64 package in $build: $(ls "$build"/*.deb 2>/dev/null)"
[ "$(dpkg-deb -f "$deb" Architecture)" == arm64 ] || fail "$deb says $(dpkg-deb -f "$deb" Architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "  Depends: $depends"
# dpkg-shlibdeps read the arm64 libraries: each one the programs link.
names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for library in libc6 libstdc++6 libgpiod2 libftdi1-2 libusb-1.0-0 libqt6core6 libqt6widgets6; do
  grep -qxF "$library" <<<"$names" || fail "Depends names no $library"
done
for program in tarnquill tarnquill-cli; do
  kind=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/bin/$program" | file -b -)
  grep -q 'ARM aarch64' <<<"$kind" || fail "the package's $program is no arm64 program: $kind"
done
scripts/package-test.sh "$build" "$emulator"
echo "== arm64: passed in $((SECONDS / 60)) min $((SECONDS % 60)) s"
