#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Checks a manual page as lintian does: man renders it without a warning.

With a README, also checks the page against the README's manual section:
every command of its COMMANDS table and every option of its OPTIONS list
starts a line of the rendered page, as the tag of its paragraph.

Usage: check-man.py PAGE [README.md]
"""
import os
import re
import subprocess
import sys


def render(page, *extra):
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="250", MAN_KEEP_FORMATTING="")
    return subprocess.run(
        ["man", "--warnings", "-E", "UTF-8", "-l", *extra, page],
        env=env, capture_output=True, text=True, check=False,
    )


def readme_entries(readme):
    """The first cell of each COMMANDS row and the `--options` of OPTIONS."""
    lines = readme[readme.index("### tarnquill-cli(1)"):].splitlines()
    heading, entries = "", []
    for line in lines[1:]:
        if re.match(r"#{1,3} ", line):
            break
        if line.startswith("#### "):
            heading = line[5:].strip()
        elif heading == "COMMANDS" and line.startswith("| `"):
            entries.append(re.split(r"(?<!\\)\|", line)[1].strip().strip("`").replace("\\|", "|"))
        elif heading == "OPTIONS" and line.startswith("- "):
            entries.append(line[2:].split(" \u2014 ")[0].replace("`", ""))
    return entries


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[-1])
    page = sys.argv[1]
    failures = []
    warnings = render(page, "-Tutf8", "-Z")
    if warnings.returncode != 0 or warnings.stderr.strip():
        failures.append("man warns about %s:\n%s" % (page, warnings.stderr))
    text = render(page)
    if text.returncode != 0 or not text.stdout.strip():
        failures.append("man renders nothing for %s: %s" % (page, text.stderr))
    if len(sys.argv) == 3:
        with open(sys.argv[2], encoding="utf-8") as f:
            entries = readme_entries(f.read())
        if not entries:
            failures.append("no commands found in the README's manual section")
        for entry in entries:
            if not re.search(r"^\s+" + re.escape(entry), text.stdout, re.MULTILINE):
                failures.append("not in the page: " + entry)
    for failure in failures:
        print(failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
