#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package, proven as a user would install it: builds it from an
# already built tree, installs it with apt-get, runs lintian on it, uses the
# installed programs as an ordinary user created for the check (the CLI on
# the simulated target, the manual page, the window on the offscreen
# platform), then purges it and checks that nothing of it is left under
# /usr. Needs root (or sudo) for apt-get and useradd; asks nothing.
#
#   scripts/package-test.sh [BUILD_DIR [EMULATOR]]      (default: build)
#
# EMULATOR runs the installed programs of a cross build's package, e.g.
# `scripts/package-test.sh build-arm64 qemu-aarch64-static` for the arm64
# package on an amd64 machine whose dpkg has arm64 as a foreign
# architecture (scripts/test-arm64.sh): apt-get then takes the package's
# dependencies from the arm64 libraries beside the machine's own. The
# emulator starts the programs by their full path, as it searches no PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
emulator=${2:-}
if [ -n "$emulator" ]; then
  cli=("$emulator" /usr/bin/tarnquill-cli)
  window=("$emulator" /usr/bin/tarnquill)
else
  cli=(tarnquill-cli)
  window=(tarnquill)
fi
user=tq-package-check
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

fail() {
  echo "package test: FAIL: $*" >&2
  exit 1
}

if dpkg-query -W -f='${Status}' tarnquill 2>/dev/null | grep -q "install ok installed"; then
  fail "a tarnquill package is installed already; remove it first (apt-get purge tarnquill)"
fi

echo "== package"
rm -f "$build"/tarnquill_*.deb
cmake --build "$build" --target package >/dev/null
debs=("$build"/tarnquill_*.deb)
[ -f "${debs[0]}" ] || fail "no package was made in $build"
# A folder apt's own download user may read, so that apt needs no fallback.
stage=$(mktemp -d)
chmod 755 "$stage"
cp "${debs[0]}" "$stage/"
deb="$stage/$(basename "${debs[0]}")"
chmod 644 "$deb"

# The machine's packages before the install: whatever apt-get brings in
# for the package goes again with it, and none of these may be gone after.
installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 ~ /^.i/ { print $2 }' | sort
}
before=$(installed_packages)
brought_in=""

cleanup() {
  if dpkg-query -W -f='${Status}' tarnquill 2>/dev/null | grep -q "install ok installed"; then
    $sudo apt-get purge -y -qq tarnquill </dev/null >/dev/null 2>&1 || true
  fi
  if [ -n "$brought_in" ]; then
    # shellcheck disable=SC2086
    $sudo apt-get purge -y -qq $brought_in </dev/null >/dev/null 2>&1 || true
  fi
  if id "$user" >/dev/null 2>&1; then $sudo userdel -r "$user" >/dev/null 2>&1 || true; fi
  rm -rf "$stage"
}
trap cleanup EXIT

echo "== install $(basename "$deb")"
# Never at the cost of another package: a package of another architecture
# whose dependencies clash with the machine's own must fail here.
$sudo apt-get install -y -qq --no-remove "$deb" </dev/null >/dev/null
brought_in=$(comm -13 <(echo "$before") <(installed_packages) | grep -v '^tarnquill\(:.*\)\?$' || true)
[ -z "$brought_in" ] || echo "  apt-get brought in for it: $(echo $brought_in)"

echo "== lintian"
# Errors fail the check; warnings are shown.
status=0
report=$(lintian --fail-on error "$deb" 2>&1) || status=$?
echo "$report" | grep -v "^running with root privileges" | sed 's/^/  | /' || true
[ "$status" -eq 0 ] || fail "lintian reports errors"

echo "== as the user $user"
if id "$user" >/dev/null 2>&1; then $sudo userdel -r "$user" >/dev/null 2>&1 || true; fi
$sudo useradd --create-home --user-group --shell /bin/sh "$user"
home=$(getent passwd "$user" | cut -d: -f6)
# A clean environment; the runtime folder inside the home, so that nothing
# of the check outlives the user.
as_user() {
  $sudo runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    TERM=dumb XDG_RUNTIME_DIR="$home/.run" "$@" </dev/null
}
# A settings file of an older layout that holds a bus speed: the start-up
# repairs it (and writes the MCU table) but has no speed to measure.
as_user mkdir -p -m 700 "$home/.run"
as_user mkdir -p "$home/.config/tarnquill" "$home/work"
printf '[INFORMATION]\nINI_VER=V1.2\nIIC_SPEED=0\n' |
  $sudo runuser -u "$user" -- tee "$home/.config/tarnquill/tarnquil.ini" >/dev/null
$sudo cp examples/pattern.hex "$home/work/"
$sudo chown "$user:" "$home/work/pattern.hex"

out=$(as_user sh -c "cd \"\$HOME/work\" && ${cli[*]} --port sim --verbose load pattern.hex --mcu 4 auto read 2>\"\$HOME/err.txt\"") ||
  fail "tarnquill-cli exited with $?: $(as_user cat "$home/err.txt")"
echo "$out" | sed 's/^/  | /'
echo "$out" | grep -qx 'Programing Success!!!' || fail "no successful Auto"
echo "$out" | tail -n 1 | grep -q '^Check Sum:' || fail "no checksum read back"
settings="$home/.config/tarnquill/tarnquil.ini"
as_user grep -qx "settings file: $settings" "$home/err.txt" || fail "--verbose does not name $settings"
as_user grep -qx 'INI_VER=V1.3' "$settings" || fail "the settings were not repaired in $settings"
as_user grep -qx '\[MCU12\]' "$settings" || fail "no MCU table in $settings"
[ ! -e /usr/bin/tarnquil.ini ] || fail "a settings file was written to /usr/bin"
echo "  settings in $settings"

page=/usr/share/man/man1/tarnquill-cli.1.gz
if [ -f "$page" ]; then
  as_user sh -c 'MANWIDTH=80 man tarnquill-cli 2>"$HOME/man-err.txt"' >"$stage/man.txt" ||
    fail "man tarnquill-cli failed"
else
  # Machines made small for containers may tell dpkg to leave out manual
  # pages; the page is then rendered from the package itself.
  echo "  (dpkg left out $page here: rendering it from the package)"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ".$page" | gzip -dc >"$stage/page.1"
  chmod 644 "$stage/page.1"
  as_user sh -c "MANWIDTH=80 man -l '$stage/page.1' 2>\"\$HOME/man-err.txt\"" >"$stage/man.txt" ||
    fail "man -l tarnquill-cli.1 failed"
fi
[ ! -s "$home/man-err.txt" ] || fail "man complains: $($sudo cat "$home/man-err.txt")"
grep -q 'tarnquill-cli' "$stage/man.txt" || fail "the manual page rendered empty"
echo "  man tarnquill-cli: $(wc -l <"$stage/man.txt") lines"

# The hardware guide that diagnose and the manual send users to, and the
# path --help names for it.
guide=/usr/share/doc/tarnquill/hardware.md
if [ -f "$guide" ]; then
  for drawing in hardware-adapter.svg ftdi-wiring.svg; do
    [ -f "/usr/share/doc/tarnquill/$drawing" ] || fail "the guide's drawing $drawing is not installed"
  done
  [ -f /usr/share/doc/tarnquill/61-tarnquill-ftdi.rules ] || fail "the FTDI udev rule is not installed"
  help=$(as_user "${cli[@]}" --help)
  grep -qF "$guide" <<<"$help" || fail "tarnquill-cli --help does not name $guide"
  echo "  the hardware guide is $guide"
else
  dpkg-deb -c "$deb" | grep -q "\.$guide\$" || fail "the package holds no $guide"
  echo "  (dpkg left out $guide here; the package holds it)"
fi

# The window: it must still be running when the timeout ends it.
status=0
as_user env QT_QPA_PLATFORM=offscreen TARNQUILL_PORT=sim timeout 10 "${window[@]}" \
  >"$stage/window.txt" 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "tarnquill ended by itself with $status: $(cat "$stage/window.txt")"
echo "  tarnquill ran on the offscreen platform until stopped"

echo "== purge"
files=$(dpkg -L tarnquill)
$sudo apt-get purge -y -qq tarnquill </dev/null >/dev/null
left=()
while IFS= read -r path; do
  # Shared folders such as /usr/share/man stay; the package's files and its
  # own folders go.
  if [ -e "$path" ] && { ! [ -d "$path" ] || [[ $path == */tarnquill ]]; }; then
    left+=("$path")
  fi
done <<<"$files"
while IFS= read -r path; do
  [[ " ${left[*]} " == *" $path "* ]] || left+=("$path")
done < <(find /usr -xdev -name '*tarnquil*' -not -path '/usr/local/*' 2>/dev/null)
((${#left[@]} == 0)) || fail "left under /usr after the purge: ${left[*]}"
echo "  nothing of the package is left under /usr"
if [ -n "$brought_in" ]; then
  # shellcheck disable=SC2086
  $sudo apt-get purge -y -qq $brought_in </dev/null >/dev/null
  echo "  purged what apt-get brought in for it"
  brought_in=""
fi
gone=$(comm -23 <(echo "$before") <(installed_packages))
[ -z "$gone" ] || fail "packages installed before are gone: $(echo $gone)"
echo "== package test passed"
