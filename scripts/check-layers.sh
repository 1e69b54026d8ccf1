#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Keeps the layers apart: each folder includes only itself and the folders it
# stands on, and the layers below the window include no Qt header. Prints each
# offending line and exits 1; silent and 0 when all is well.
set -euo pipefail
cd "$(dirname "$0")/.."

# The one table of layers: each folder and the folders right below it. A
# folder may include anything it reaches downwards through this table.
declare -A stands_on=(
  [core]=""
  [config]="core"
  [image]="core"
  [bus]="core"
  [sim]="bus"
  [isp]="bus"
  [flows]="config image isp"
  [ports]="bus sim"
  [cli]="flows ports"
  [dialogs]="flows"
  [app]="dialogs ports"
)
# Plain C++ layers: the linker would catch a Qt call only at the end.
no_qt="core config image bus sim isp flows ports"

reach() {  # prints the folders $1 reaches, itself included
  local layer=$1 seen=" $1 " todo=$1 next
  while [[ -n $todo ]]; do
    next=""
    for l in $todo; do
      for b in ${stands_on[$l]}; do
        [[ $seen == *" $b "* ]] && continue
        seen+="$b "
        next+=" $b"
      done
    done
    todo=$next
  done
  echo "$seen"
}

failed=0
complain() {
  echo "check-layers: $*" >&2
  failed=1
}

for layer in "${!stands_on[@]}"; do
  [[ -d $layer ]] || continue
  allowed=$(reach "$layer")
  qt_banned=0
  [[ " $no_qt " == *" $layer "* ]] && qt_banned=1
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    text=${rest#*:}
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
      path=${BASH_REMATCH[1]}
      if [[ $path == ../* || $path == */../* ]]; then
        complain "$file:$line: include by a relative path upwards: $path"
      elif [[ $path == */* ]]; then
        target=${path%%/*}
        if [[ $allowed != *" $target "* ]]; then
          complain "$file:$line: $layer/ may not include $target/ ($layer/ may use:$allowed)"
        fi
      fi
    elif ((qt_banned)) && [[ $text =~ \#[[:space:]]*include[[:space:]]*\<(Q[^\>]*)\> ]]; then
      complain "$file:$line: $layer/ includes no Qt header: <${BASH_REMATCH[1]}>"
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' "$layer" \
             --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' || true)
done

exit "$failed"
