#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The programs built for users take no orders from the environment but the
# port choice (TARNQUILL_PORT) and the standard places for settings
# (XDG_CONFIG_HOME, HOME): every read of the environment in their sources
# must name one of those. Tests, benchmarks and fuzz targets may read more.
# Prints each other read and fails; the test command runs it through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

reads='getenv|qgetenv|qEnvironmentVariable|QProcessEnvironment|\<environ\>'
allowed='kPortEnvironmentVariable|"TARNQUILL_PORT"|"XDG_CONFIG_HOME"|"HOME"'

mapfile -t files < <(find . \( -path ./tests -o -path ./bench -o -path ./fuzz -o -path './build*' \
  -o -path ./.git \) -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
if ((${#files[@]} == 0)); then
  echo "no sources found under $PWD"
  exit 1
fi

found=$(grep -nE "$reads" "${files[@]}" | grep -vE '^[^:]+:[0-9]+:\s*//' | grep -vE "$allowed" || true)
if [[ -n $found ]]; then
  echo "environment reads outside the port choice and the settings places:"
  echo "$found"
  exit 1
fi
echo "the shipped sources read the environment for the port choice and the settings places only"
