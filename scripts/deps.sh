#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages the build, the tests and the tools need, when missing.
# Sourced by the other scripts; safe to run again.

# The packages named that are not installed, one a line.
_tq_missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

tq_install_deps() {
  local pkgs=(cmake g++ ninja-build make binutils libgtest-dev libgmock-dev libbenchmark-dev
              qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev fonts-dejavu-core
              locales nlohmann-json3-dev python3 man-db sigrok-cli pkg-config libgpiod-dev libftdi1-dev
              dpkg-dev fakeroot file lintian bash-completion clang libclang-rt-dev
              xvfb openbox xdotool x11-utils imagemagick)
  local missing
  mapfile -t missing < <(_tq_missing "${pkgs[@]}")
  if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# The arm64 cross build and its tests under qemu (scripts/test-arm64.sh):
# Debian's cross compiler, qemu's user-mode emulator (no binfmt_misc
# needed) and the arm64 libraries through multiarch, beside the machine's
# own, which the main build keeps using. Debian cannot install libftdi1-dev
# for two architectures at once, so the amd64 one stays and only the arm64
# run-time library comes (cmake/aarch64-linux-gnu.cmake says how the build
# takes it); libusb-1.0-0-dev:arm64 is what pkg-config finds beside it.
# apt-get may bring the machine's own copies of shared libraries to the
# same version as the arm64 ones, as multiarch needs; it removes nothing.
tq_install_arm64_deps() {
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  local pkgs=(crossbuild-essential-arm64 qemu-user-static
              libgtest-dev:arm64 libgmock-dev:arm64 libgpiod-dev:arm64 libftdi1-2:arm64
              libusb-1.0-0-dev:arm64 qt6-base-dev:arm64)
  local update=0
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "== adding arm64 as a foreign architecture of dpkg"
    $sudo dpkg --add-architecture arm64
    update=1
  fi
  local missing
  mapfile -t missing < <(_tq_missing "${pkgs[@]}")
  if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    update=1
  fi
  if ((update)); then
    $sudo apt-get update -qq
  fi
  if ((${#missing[@]})); then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends --no-remove \
      "${missing[@]}"
  fi
}
