#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every source, script and build file of the project says its licence in an
# SPDX line near its top (after a #! line where there is one). Prints each
# file without one and fails; the test command runs it through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
while IFS= read -r file; do
  head -n 3 "$file" | grep -q 'SPDX-License-Identifier: GPL-2.0-or-later' || missing+=("$file")
done < <({ git ls-files --cached --others --exclude-standard 2>/dev/null ||
           find . \( -path './build*' -o -path ./.git \) -prune -o -type f -print | sed 's|^\./||'; } |
  grep -E '(\.(cpp|h|sh|py|cmake|bash)|/CMakeLists\.txt|^CMakeLists\.txt)$')
if ((${#missing[@]})); then
  printf 'no SPDX licence line in: %s\n' "${missing[@]}"
  exit 1
fi
echo "every source file carries its licence line"
