#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Checks a manual page as a reader meets it.

The page renders without a warning (as lintian asks), fits a terminal of
80 columns, has no hyphen that the text does not have at a line break, and
with --version names that version in its footer.

With a README, also checks the page against the README's manual section:
every section has text, every line of its example blocks is in the page,
and every command of its COMMANDS table and every option of its OPTIONS
list starts a line of the page, as the tag of its paragraph.

Usage: check-man.py [--version VERSION] PAGE [README.md]
"""
import os
import re
import subprocess
import sys

WIDTH = 80
HYPHENS = "\u2010-\u2212"  # what groff may show for a hyphen or a minus


def render(page, width, *extra):
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH=str(width), MAN_KEEP_FORMATTING="")
    return subprocess.run(
        ["man", "--warnings", "-E", "UTF-8", "-l", *extra, page],
        env=env, capture_output=True, text=True, check=False,
    )


def manual_lines(readme):
    """The README's manual section, up to the next heading of level 1 to 3
    outside a fenced block."""
    lines = readme[readme.index("### tarnquill-cli(1)"):].splitlines()[1:]
    fenced = False
    for i, line in enumerate(lines):
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and re.match(r"#{1,3} ", line):
            return lines[:i]
    return lines


def readme_entries(lines):
    """The first cell of each COMMANDS row and the `--options` of OPTIONS."""
    heading, entries = "", []
    for line in lines:
        if line.startswith("#### "):
            heading = line[5:].strip()
        elif heading == "COMMANDS" and line.startswith("| `"):
            entries.append(re.split(r"(?<!\\)\|", line)[1].strip().strip("`").replace("\\|", "|"))
        elif heading == "OPTIONS" and line.startswith("- "):
            entries.append(line[2:].split(" \u2014 ")[0].replace("`", ""))
    return entries


def readme_examples(lines):
    """The lines of the fenced blocks, as they are typed."""
    out, fenced = [], False
    for line in lines:
        if line.startswith("```"):
            fenced = not fenced
        elif fenced and line.strip():
            out.append(line.strip())
    return out


def sections(text):
    """Each section of a rendered page: its heading and its lines."""
    found, heading = {}, None
    for line in text.splitlines()[1:-1]:  # without the header and footer lines
        if re.match(r"[A-Z][A-Z ]+$", line):
            heading = line.strip()
            found[heading] = []
        elif heading is not None and line.strip():
            found[heading].append(line)
    return found


def squeeze(text):
    return re.sub(r"\s+", " ", text.translate({ord(h): "-" for h in HYPHENS})).strip()


def layout_failures(page, version):
    failures = []
    narrow = render(page, WIDTH).stdout
    wide = squeeze(render(page, 250).stdout)
    lines = narrow.splitlines()
    for number, line in enumerate(lines, 1):
        if len(line) > WIDTH:
            failures.append("line %d is %d columns wide: %s" % (number, len(line), line.strip()))
    # A hyphen that ends a line is the text's own only when the page, laid
    # out without line breaks, has the two halves joined by it.
    for number, line in enumerate(lines[:-1], 1):
        end = re.search(r"(\S*)[%s]$" % HYPHENS, line)
        following = lines[number].split()
        if end and following and end.group(1) + "-" + following[0] not in wide:
            failures.append("a hyphen the text does not have, at the break of line %d: %s"
                            % (number, line.strip()))
    if version:
        footer = lines[-1] if lines else ""
        if "tarnquill " + version not in footer:
            failures.append("the footer does not name version %s: %s" % (version, footer.strip()))
    return failures


def readme_failures(text, readme):
    failures = []
    lines = manual_lines(readme)
    entries = readme_entries(lines)
    if not entries:
        failures.append("no commands found in the README's manual section")
    for entry in entries:
        if not re.search(r"^\s+" + re.escape(entry), text, re.MULTILINE):
            failures.append("not in the page: " + entry)
    found = sections(text)
    for line in lines:
        if line.startswith("#### "):
            heading = line[5:].strip().upper()
            if heading not in found:
                failures.append("no section " + heading)
            elif not found[heading]:
                failures.append("the section %s is empty" % heading)
    page = squeeze(text)
    for example in readme_examples(lines):
        if squeeze(example) not in page:
            failures.append("an example line is not in the page: " + example)
    return failures


def main():
    args = sys.argv[1:]
    version = None
    if args[:1] == ["--version"] and len(args) >= 2:
        version, args = args[1], args[2:]
    if len(args) not in (1, 2):
        sys.exit(__doc__.strip().splitlines()[-1])
    page = args[0]
    failures = []
    warnings = render(page, WIDTH, "-Tutf8", "-Z")
    if warnings.returncode != 0 or warnings.stderr.strip():
        failures.append("man warns about %s:\n%s" % (page, warnings.stderr))
    text = render(page, 250)
    if text.returncode != 0 or not text.stdout.strip():
        failures.append("man renders nothing for %s: %s" % (page, text.stderr))
    failures += layout_failures(page, version)
    if len(args) == 2:
        with open(args[1], encoding="utf-8") as f:
            failures += readme_failures(text.stdout, f.read())
    for failure in failures:
        print(failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
