#!/usr/bin/env python3
"""Writes the manual page of vorlen-cli from the program's usage text and version, or a written
manual page with the version filled in.

usage: make_manpage.py VORLEN-CLI OUTPUT
       make_manpage.py --page SOURCE VERSION OUTPUT   (SOURCE holds @VERSION@ where it goes)

An OUTPUT ending in ".gz" is compressed as Debian wants manual pages: the most, with no name
and no time in the gzip header, so that the same page gives the same bytes.

The usage text is read as the program prints it: its first line is the synopsis; an unindented
line ending in ":" heads a section; indented lines are tables kept as they are laid out; other
lines are running text.
"""
import gzip
import subprocess
import sys

# Headings of the usage text that are sections of their own in a manual page.
OWN_SECTIONS = {"options": "OPTIONS", "exit status": "EXIT STATUS"}


def escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def page(usage, version):
    lines = usage.rstrip("\n").split("\n")
    synopsis = lines[0].split(":", 1)[1].strip() if lines[0].startswith("usage:") else "vorlen-cli"
    name, _, args = synopsis.partition(" ")
    out = [
        '.TH VORLEN\\-CLI 1 "" "%s" "User Commands"' % escape(version),
        ".SH NAME",
        "vorlen\\-cli \\- open, extract and rebuild game data archives from the command line",
        ".SH SYNOPSIS",
        ".B %s" % escape(name),
        escape(args),
        ".SH DESCRIPTION",
        "\\fBvorlen\\-cli\\fR "
        + escape("runs the host core of the Vorlen window: the same plug-in scan, file recognition and commands,")
        + " so that what works in the window works in a script.",
    ]
    preformatted = False
    paragraph = False  # a blank line was met: the next running text or table starts a paragraph
    for line in lines[1:]:
        indented = line[:1] == " "
        if preformatted and not indented:
            out.append(".fi")
            preformatted = False
        if not line.strip():
            paragraph = True
            continue
        if not indented and line.endswith(":"):
            heading = line[:-1]
            own = OWN_SECTIONS.get(heading.lower())
            out.append(".SH %s" % own if own else '.SS "%s"' % escape(heading))
        else:
            if paragraph:
                out.append(".PP")
            if indented and not preformatted:
                out.append(".nf")
                preformatted = True
            out.append(escape(line))
        paragraph = False
    if preformatted:
        out.append(".fi")
    out += [
        ".SH SEE ALSO",
        "The README in the documentation folder of the installation describes the window and"
        " every command in full.",
    ]
    return "\n".join(out) + "\n"


def write(output, text):
    data = text.encode("utf-8")
    if output.endswith(".gz"):
        with open(output, "wb") as raw, gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as f:
            f.write(data)
    else:
        with open(output, "wb") as f:
            f.write(data)


def main():
    if sys.argv[1] == "--page":
        source, version, output = sys.argv[2:5]
        with open(source, encoding="utf-8") as f:
            write(output, f.read().replace("@VERSION@", version))
        return
    program, output = sys.argv[1:3]
    usage = subprocess.run([program, "help"], check=True, capture_output=True, text=True).stdout
    version = subprocess.run([program, "--version"], check=True, capture_output=True, text=True).stdout.strip()
    write(output, page(usage, version.replace("vorlen-cli", "Vorlen", 1)))


if __name__ == "__main__":
    main()
