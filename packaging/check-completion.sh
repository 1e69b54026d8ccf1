#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Checks the bash completion of tarnquill-cli against a table of command
# lines, as bash-completion would run it for a user pressing Tab, with the
# program on PATH (the port's completions come from it), and the simulated
# target's options and faults it completes against the ones its --help names.
#   check-completion.sh COMPLETION_FILE TARNQUILL_CLI [EMULATOR]
# EMULATOR (a cross build's, e.g. qemu-aarch64-static, with its arguments
# in one word separated by spaces) runs the program: a stand-in of the
# program's name that starts it through the emulator goes first on PATH.
set -uo pipefail
source /usr/share/bash-completion/bash_completion || exit 1
source "$1" || exit 1
program=$(realpath "$2") || exit 1
emulated=""
if [[ -n ${3:-} ]]; then
  emulated=$(mktemp -d) || exit 1
  printf '#!/bin/sh\nexec %s %q "$@"\n' "$3" "$program" >"$emulated/tarnquill-cli"
  chmod 755 "$emulated/tarnquill-cli"
  program=$emulated/tarnquill-cli
fi
PATH=$(dirname "$program"):$PATH
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD" ${emulated:+"$emulated"}' EXIT
touch a.hex B.HEX c.h01 d.bin e.txt
mkdir sub

failures=0
# $1: the words after the program name, the one being completed marked by a
# leading "^" (alone: an empty word); $2: the replies expected, sorted.
expect() {
  local words=(tarnquill-cli) cword=0 line="tarnquill-cli" point=0 w piece
  for w in $1; do
    piece=${w#^}
    line+=" $piece"
    [[ $w == ^* ]] && point=${#line}
    # Readline splits words at ":" and "=" too.
    while [[ $piece =~ ^([^:=]*)([:=])(.*)$ ]]; do
      [[ -n ${BASH_REMATCH[1]} ]] && words+=("${BASH_REMATCH[1]}")
      words+=("${BASH_REMATCH[2]}")
      piece=${BASH_REMATCH[3]}
    done
    [[ $w == ^* ]] && cword=${#words[@]}
    [[ -n $piece || $w == ^* ]] && words+=("$piece")
  done
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$cword
  COMP_LINE=$line
  COMP_POINT=$point
  COMPREPLY=()
  _tarnquill_cli tarnquill-cli "${words[cword]}" "${words[cword - 1]}" 2>/dev/null
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed 's|/$||' | sort | xargs)
  if [[ $got != "$2" ]]; then
    echo "tarnquill-cli $1: expected '$2', got '$got'"
    failures=$((failures + 1))
  fi
}

expect "^" "auto diagnose erase isp-off isp-on load mcus program read report save speed store-port verify view"
expect "^st" "store-port"
expect "store-port ^--c" "--clear"
expect "^is" "isp-off isp-on"
expect "^--" "--help --no --port --record --repeat --trace --verbose --yes"
expect "load a.hex ^--" "--help --kind --mcu --no --port --record --repeat --trace --verbose --yes"
expect "save x.hex ^--f" "--fill"
expect "report ^--c" "--company"
expect "speed ^--" "--detect --help --no --port --record --repeat --set --trace --verbose --yes"
expect "load ^" "B.HEX a.hex c.h01 d.bin sub"
# A kind given after the file, when the file name is edited later.
expect "load ^d --kind bin" "d.bin"
expect "load ^a --kind bin" ""
expect "load ^c --kind=bank" "c.h01"
expect "load ^a --kind hex auto" "a.hex"
expect "save ^d --fill bin" "d.bin"
expect "save ^a --fill bin" ""
expect "save ^a --fill 60k" "a.hex"
expect "load a.hex --kind ^" "bank bin hex"
expect "save x --fill ^" "128k 32k 60k 64k bin"
expect "--record ^" "B.HEX a.hex c.h01 d.bin e.txt sub"
expect "--port ^s" "sim sim:"
expect "--port ^i" "io io:0x378"
expect "--port ^g" "gpio gpio:"
expect "--port ^gpio:" "chip= drive= scl= sda="
expect "--port ^gpio:sda=17,drive=" "sda=17,drive=emulated sda=17,drive=open-drain"
expect "--port ^sim:" "byte-ms= erase-ms= fault= flash= id= page-ms= pages= pinmap= random-flip= random-ignore= random-lose= random= read-ms= seed= vcd="
expect "--port ^sim:fault=s" "fault=scl-low fault=scl-no-drive fault=scl-no-pullup fault=sda-low fault=sda-no-drive fault=sda-no-pullup fault=stretch fault=stuck-busy"
expect "--port ^sim:pages=64,er" "pages=64,erase-ms="
expect "--port ^sim:flash=d" "flash=d.bin"
expect "--port ^sim:pages=8,vcd=e" "pages=8,vcd=e.txt"
expect "--port ^sim:pinmap=" "pinmap=0 pinmap=1 pinmap=2 pinmap=3"
expect "--mcu ^" ""
expect "load ^load" ""

# Every option and fault the program offers can be completed.
help=$("$program" --help) || { echo "$program --help failed"; exit 1; }
names() { tr ' \n' '\n\n' | sed -E 's/^sim:(fault=)?//; s/[:=[].*//' | grep . | sort -u | xargs; }
offered=$(sed -nE 's/^  ([a-z-]+)=[A-Z].*/\1/p' <<<"$help" | names)
listed=$("$program" --complete-port sim: | sed 's/^sim://' | names)
[[ $offered == "$listed" ]] ||
  { echo "sim options: --help has '$offered', the completion '$listed'"; failures=$((failures + 1)); }
offered=$(sed -nE 's/^    ([a-z-]+)[[:space:]:[].*/\1/p' <<<"$help" | names)
listed=$("$program" --complete-port sim:fault= | names)
[[ $offered == "$listed" ]] ||
  { echo "sim faults: --help has '$offered', the completion '$listed'"; failures=$((failures + 1)); }

if ((failures)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "all completion cases pass"
