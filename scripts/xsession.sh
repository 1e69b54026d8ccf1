#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the scripts that drive the window as a person would: a private X
# server (Xvfb) with a real window manager (openbox), so windows get their
# real title bars, and small helpers around xdotool, each with a time limit.
# Needs xvfb, openbox, xdotool, x11-utils and imagemagick.

# The model table of a fresh settings file.
_tq_models() {
  cat <<'ROWS'
KV200/KV210 0x55AA 120
KV200G 0x3B5C 120
KV200G 0x3B5C 128
KV230 0x3B2E 128
KV240/KV250 0x3B71 256
KV250A/240A 0x3A94 256
KV300/310-64K 0x3B2E 128
KV300/310-128K 0x3B71 256
KV320-64K 0x3B2E 128
KV320-128K 0x3B71 256
KV330-64K 0x3B2E 128
KV330-128K 0x3B71 256
ROWS
}

# tq_program BUILD DIR [FOLDER]: a copy of BUILD's tarnquill in DIR with a
# current tarnquil.ini beside it, so that no first-start speed detection
# runs; the open dialog starts in FOLDER (default DIR).
tq_program() {
  local build=$1 dir=$2 folder=${3:-$2}
  cp "$build/app/tarnquill" "$dir/"
  {
    printf '[INFORMATION]\nINI_VER=V1.3\nIIC_SPEED=40\nPATH=%s\nCOMPANY=Kelvane Test Bench\n' "$folder"
    local n=0 name id pages
    while read -r name id pages; do
      n=$((n + 1))
      printf '[MCU%02d]\nNAME=%s\nID=%d\nPAGES=%d\n' "$n" "$name" "$id" "$pages"
    done < <(_tq_models)
  } >"$dir/tarnquil.ini"
}

# The model dialog's item N (1 to 6, the left column) as a person clicks it:
# the rows of the default table are 32 pixels apart, the first at y 45.
tq_model_item_y() { echo $((45 + ($1 - 1) * 32)); }

# tq_wait SECONDS WHAT COMMAND...: runs COMMAND every tenth of a second until
# it succeeds; after SECONDS says what it was waiting for and fails.
tq_wait() {
  local seconds=$1 what=$2
  shift 2
  local tries=$((seconds * 10))
  while ((tries-- > 0)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "timed out after ${seconds}s waiting for $what" >&2
  return 1
}

# tq_x_start DIR: an X server on a free display and openbox on it; exports
# DISPLAY. DIR keeps their logs. tq_x_stop ends both. The programs started
# afterwards talk to this display, not to an offscreen one.
tq_x_start() {
  local dir=$1
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  mkdir -p -m 700 "$dir/runtime"
  export XDG_RUNTIME_DIR=$dir/runtime
  rm -f "$dir/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  TQ_XVFB_PID=$!
  tq_wait 10 "the X server" test -s "$dir/display" || return 1
  DISPLAY=:$(head -n1 "$dir/display")
  export DISPLAY
  tq_wait 10 "the X server to answer" xprop -root || return 1
  openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  TQ_WM_PID=$!
  tq_wait 10 "the window manager" _tq_wm_running || {
    cat "$dir/openbox.log" >&2
    return 1
  }
}

_tq_wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }

tq_x_stop() {
  local pid
  for pid in ${TQ_WM_PID:-} ${TQ_XVFB_PID:-}; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  TQ_WM_PID= TQ_XVFB_PID=
  return 0
}

# tq_window SECONDS TITLE: waits for a shown window whose title is TITLE
# (a regular expression) and prints its id.
tq_window() {
  local seconds=$1 title=$2
  tq_wait "$seconds" "a window titled '$title'" _tq_find "$title" || return 1
  _tq_find "$title"
}

_tq_find() { xdotool search --onlyvisible --name "$1" | tail -n1 | grep .; }

# tq_gone SECONDS ID: waits until the window is no longer shown.
tq_gone() { tq_wait "$1" "window $2 to close" _tq_not_shown "$2"; }

_tq_not_shown() { ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }

# tq_focus ID: gives the window the keyboard, as a click on its title would.
tq_focus() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"; }

# tq_keys ID KEY...: presses keys (xdotool names: ctrl+a, Return, alt+F4) in
# the window.
tq_keys() {
  local id=$1
  shift
  tq_focus "$id" && xdotool key --delay 40 "$@"
}

# tq_type ID TEXT: types TEXT into the focused field of the window.
tq_type() { tq_focus "$1" && xdotool type --delay 10 "$2"; }

# tq_click ID X Y: a left click at X,Y inside the window.
tq_click() { tq_focus "$1" && xdotool mousemove --window "$1" "$2" "$3" click 1; }

# tq_shot ID FILE: a picture of the window with its frame, as it is on screen.
tq_shot() { import -window "$1" -frame "$2"; }

# _tq_ended PID: true once the process has ended.
_tq_ended() { ! kill -0 "$1" 2>/dev/null || [[ $(ps -o stat= -p "$1") == Z* ]]; }
