#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Makes the tarnquill-cli(1) manual page from the README's manual section.

The README's "tarnquill-cli(1)" section is the one text of the manual; this
turns the small part of Markdown it is written in into man(7) source:
"####" headings, paragraphs, fenced code blocks, "- " lists (an item that
starts with `code` and " — " becomes a tagged paragraph), tables (each row a
tagged paragraph: the first cell the tag, the others the text), `code`,
**strong**, *emphasis* and [links](address).

Usage: readme-man.py README.md OUTPUT.1 VERSION
"""
import re
import sys

SECTION_TITLE = "### tarnquill-cli(1)"

# Characters the README uses beyond ASCII, as groff names them; any other
# one is written by its code point.
GLYPHS = {
    "\u2014": r"\(em",  # em dash
    "\u2013": r"\(en",  # en dash
    "\u00d7": r"\(mu",  # multiplication sign
    "\u2018": r"\(oq",
    "\u2019": r"\(cq",
    "\u201c": r"\(lq",
    "\u201d": r"\(rq",
    "\u2192": r"\(->",
    "\u2265": r"\(>=",
    "\u2264": r"\(<=",
    "\u00b5": r"\(mc",
    "\u00a0": r"\~",
}


def glyphs(text):
    return "".join(
        c if ord(c) < 128 else GLYPHS.get(c, r"\[u%04X]" % ord(c)) for c in text
    )


def plain(text):
    """Text with no Markdown in it, escaped for troff."""
    return glyphs(text.replace("\\", r"\e"))


def literal(text):
    """Text shown as typed: options, commands, file names."""
    return plain(text).replace("-", r"\-")


INLINE = re.compile(r"`([^`]+)`|\*\*([^*]+)\*\*|\*([^*\s][^*]*)\*|\[([^\]]+)\]\(([^)]+)\)")


def inline(text):
    out = []
    at = 0
    for m in INLINE.finditer(text):
        out.append(plain(text[at : m.start()]))
        code, strong, emph, label, address = m.groups()
        if code is not None:
            # The page is not hyphenated (.nh); a "\%" here would mark a
            # hyphenation point after a "(" before the code.
            out.append(r"\fB" + literal(code) + r"\fR")
        elif strong is not None:
            out.append(r"\fB" + inline(strong) + r"\fR")
        elif emph is not None:
            out.append(r"\fI" + inline(emph) + r"\fR")
        else:
            out.append(inline(label) + " <" + literal(address) + ">")
        at = m.end()
    out.append(plain(text[at:]))
    return "".join(out)


def text_line(text):
    """One line of running text; a leading dot or quote would be a request."""
    return "\\&" + text if text[:1] in (".", "'") else text


def table_cells(row):
    cells = re.split(r"(?<!\\)\|", row.strip())[1:-1]
    return [c.strip().replace("\\|", "|") for c in cells]


def manual_section(readme):
    """The lines of the manual section: up to the next heading of level 1
    to 3 outside a fenced block (a shell comment in an example is none)."""
    lines = readme.splitlines()
    try:
        start = lines.index(SECTION_TITLE)
    except ValueError:
        sys.exit("readme-man: no '%s' section in the README" % SECTION_TITLE)
    end = len(lines)
    fenced = False
    for i in range(start + 1, len(lines)):
        if lines[i].startswith("```"):
            fenced = not fenced
        elif not fenced and re.match(r"#{1,3} ", lines[i]):
            end = i
            break
    return lines[start + 1 : end]


def convert(lines, version):
    out = [
        '.\\" Made from the README\'s "tarnquill-cli(1)" section; edit the README, not this page.',
        '.TH TARNQUILL\\-CLI 1 "" "tarnquill %s" "User Commands"' % version,
        # No hyphen where groff breaks a line: options and file names are
        # typed as they read, and a break after "(" showed as "(-".
        ".nh",
    ]
    heading = ""
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
        elif line.startswith("#### "):
            heading = line[5:].strip().upper()
            out.append(".SH " + glyphs(heading))
            i += 1
        elif line.startswith("```"):
            i += 1
            out += [".PP", ".RS 4", ".nf"]
            while i < len(lines) and not lines[i].startswith("```"):
                out.append(text_line(literal(lines[i])) if lines[i] else "")
                i += 1
            out += [".fi", ".RE"]
            i += 1
        elif line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(table_cells(lines[i]))
                i += 1
            # The first row names the columns, the second is the rule below it.
            for cells in rows[2:]:
                out += [".TP", text_line(inline(cells[0])), text_line(inline(" ".join(cells[1:])))]
        elif line.startswith("- "):
            item = [line[2:].strip()]
            i += 1
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                item.append(lines[i].strip())
                i += 1
            text = " ".join(item)
            tagged = re.match(r"((?:`[^`]+`(?:, )?)+) \u2014 (.*)", text)
            if tagged:
                out += [".TP", text_line(inline(tagged.group(1))), text_line(inline(tagged.group(2)))]
            else:
                out += [".IP \\(bu 2", text_line(inline(text))]
        else:
            para = []
            while i < len(lines) and lines[i].strip() and not re.match(r"(#|```|\||- )", lines[i]):
                para.append(lines[i].strip())
                i += 1
            text = " ".join(para)
            if heading == "NAME":
                # The whatis line: the name, "\-", what it is, all in plain text.
                name, _, what = text.partition(" \u2014 ")
                out.append(text_line(literal(name.strip("`")) + r" \- " + plain(what.replace("`", ""))))
            else:
                out += [".PP", text_line(inline(text))]
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    with open(sys.argv[1], encoding="utf-8") as f:
        page = convert(manual_section(f.read()), sys.argv[3])
    with open(sys.argv[2], "w", encoding="ascii") as f:
        f.write(page)


if __name__ == "__main__":
    main()
