#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Pictures of the window for the documentation, taken the way a person uses
# it: the real tarnquill under Xvfb with the openbox window manager (so every
# window has its real title bar), driven by xdotool on the simulated target.
# Start, Load File through the open dialog, the MCU model dialog, Auto, then
# View Buffer, File -> Creat CheckSum File and Option -> Set Speed.
# Writes docs/screenshots/*.png.
#
#   scripts/screenshot.sh [IMAGE.hex]      default: examples/pattern.hex
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${TQ_BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
out=$root/docs/screenshots
source scripts/deps.sh
tq_install_deps
source scripts/xsession.sh

if [[ ! -f $build/build.ninja ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$jobs" --target tarnquill

image=$(realpath "${1:-examples/pattern.hex}")
work=$(mktemp -d)
tq_pid=
finish() {
  [[ -n $tq_pid ]] && kill "$tq_pid" 2>/dev/null
  tq_x_stop
  rm -rf "$work"
}
trap finish EXIT

tq_program "$build" "$work" "$(dirname "$image")"
tq_x_start "$work"
export XDG_CONFIG_HOME=$work/config
mkdir -p "$out"

# The default simulated chip is a KV230, item 4 of the model dialog; busy
# times as a real chip has them.
(cd "$work" && TARNQUILL_PORT="sim:erase-ms=30,page-ms=3" \
  exec ./tarnquill >"$work/tarnquill.log" 2>&1) &
tq_pid=$!

shot() { tq_shot "$1" "$out/$2.png" && echo "saved $out/$2.png"; }
# Long enough for the window to have painted what it just did.
settle() { sleep 0.5; }

main=$(tq_window 20 '^Kelvane Tarnquill')
settle
shot "$main" main-window-start

tq_keys "$main" l  # File -> Load File
open=$(tq_window 10 '^Open$')
settle
shot "$open" open-dialog
tq_type "$open" "$image"
tq_keys "$open" Return

mcu=$(tq_window 10 '^Select MCU model for CheckSum$')
settle
shot "$mcu" mcu-dialog
tq_click "$mcu" 60 "$(tq_model_item_y 4)"
tq_gone 5 "$mcu"

# Auto, then View Buffer at once: the window takes no input while the run
# goes on, so the viewer opens when Auto has ended. The main window's picture
# is taken after the viewer has closed again, as Auto left it.
tq_keys "$main" a v
viewer=$(tq_window 60 '^EditForm$')
settle
shot "$viewer" buffer-viewer
tq_keys "$viewer" Escape
tq_gone 5 "$viewer"
settle
shot "$main" main-window

tq_keys "$main" alt+f c  # File -> Creat CheckSum File
report=$(tq_window 10 '^Check Sum Dialog$')
settle
shot "$report" checksum-dialog
tq_keys "$report" Escape
tq_gone 5 "$report"

tq_keys "$main" alt+o Return  # Option -> Set Speed
speed=$(tq_window 10 '^SetupForm$')
settle
shot "$speed" speed-dialog
tq_keys "$speed" alt+F4
tq_gone 5 "$speed"

tq_keys "$main" alt+F4
tq_wait 10 "tarnquill to end" _tq_ended "$tq_pid"
wait "$tq_pid" || { echo "tarnquill ended with an error:" >&2; cat "$work/tarnquill.log" >&2; exit 1; }
tq_pid=
ls -l "$out"
