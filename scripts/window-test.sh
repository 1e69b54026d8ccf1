#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# End-to-end test of the window as a person uses it: the built tarnquill
# under Xvfb with the openbox window manager, driven by xdotool on the
# simulated target with its flash kept in a file. Load File (L) through the
# open dialog with a typed path, a click on the KV230 model, Auto (A), close
# the window (Alt+F4); then the flash file must hold examples/pattern.hex,
# erased bytes (0xFF) after it. Every wait has a time limit and the whole run
# ends within 100 seconds. Prints one PASS or FAIL line; exits 0 on pass.
#
#   scripts/window-test.sh          the program of ${TQ_BUILD_DIR:-build}
set -uo pipefail
# The whole run, however it goes: no step may hold up the test command.
if [[ -z ${TQ_WINDOW_TEST_BOUNDED:-} ]]; then
  TQ_WINDOW_TEST_BOUNDED=1 exec timeout -k 5 100 "$0" "$@"
fi
cd "$(dirname "$0")/.."
root=$PWD
build=${TQ_BUILD_DIR:-build}
source scripts/xsession.sh

if [[ ! -x $build/app/tarnquill ]]; then
  echo "window-test: FAIL - $build/app/tarnquill is not built"
  exit 1
fi
for tool in Xvfb openbox xdotool xprop xwininfo import objcopy; do
  if ! command -v "$tool" >/dev/null; then
    echo "window-test: FAIL - $tool is missing (scripts/deps.sh installs it)"
    exit 1
  fi
done

work=$(mktemp -d)
tq_pid=
outcome=
finish() {
  [[ -n $tq_pid ]] && kill "$tq_pid" 2>/dev/null
  tq_x_stop
  rm -rf "$work"
  [[ -n $outcome ]] || echo "window-test: FAIL - stopped before the end"
}
trap finish EXIT
trap 'exit 124' TERM INT

fail() {
  echo "window-test: FAIL - $*"
  if [[ -n ${DISPLAY:-} ]]; then
    import -window root "$build/window-test-failure.png" 2>/dev/null &&
      echo "window-test: the screen at the failure: $build/window-test-failure.png"
  fi
  [[ -s $work/tarnquill.log ]] && sed 's/^/tarnquill: /' "$work/tarnquill.log"
  outcome=fail
  exit 1
}

image=$root/examples/pattern.hex
flash=$work/chip.bin
want=$work/want.bin
# The default simulated chip: 128 pages of 512 bytes. It starts all zeros,
# so that the test sees the erase as well as the programming.
chip_size=$((128 * 512))
head -c "$chip_size" /dev/zero >"$flash"
objcopy -I ihex -O binary --gap-fill 0xff --pad-to "$chip_size" "$image" "$want" ||
  fail "objcopy could not convert $image"

tq_program "$build" "$work"
tq_x_start "$work" || fail "no X server with a window manager"
export XDG_CONFIG_HOME=$work/config

(cd "$work" && TARNQUILL_PORT="sim:flash=$flash" exec ./tarnquill >"$work/tarnquill.log" 2>&1) &
tq_pid=$!

main=$(tq_window 20 '^Kelvane Tarnquill') || fail "the main window did not appear"
tq_keys "$main" l || fail "could not press L in the main window"
open=$(tq_window 10 '^Open$') || fail "L did not open the open dialog"
tq_type "$open" "$image" && tq_keys "$open" Return || fail "could not type into the open dialog"
tq_gone 10 "$open" || fail "the open dialog did not take the typed path"
mcu=$(tq_window 10 '^Select MCU model for CheckSum$') || fail "no model dialog after the load"
tq_click "$mcu" 60 "$(tq_model_item_y 4)" || fail "could not click the model"
tq_gone 5 "$mcu" || fail "a click on the KV230 did not close the model dialog"
tq_keys "$main" a || fail "could not press A"
tq_wait 30 "the flash to hold the image" cmp -s "$want" "$flash" ||
  fail "after Auto the flash file does not hold $image"
tq_keys "$main" alt+F4 || fail "could not close the main window"
tq_wait 15 "tarnquill to end" _tq_ended "$tq_pid" || fail "the window did not close"
wait "$tq_pid"
status=$?
tq_pid=
((status == 0)) || fail "tarnquill ended with exit status $status"
cmp -s "$want" "$flash" || fail "after closing, the flash file does not hold $image"

outcome=pass
echo "window-test: PASS - Load File, model, Auto and close left $(basename "$image") in the flash"
