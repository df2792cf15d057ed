#!/usr/bin/env python3
"""Checks that no file of the host changes the process's working folder: output folders are
given to the plug-in's calls instead, and previews run on threads meanwhile. The one place that
may is the classic extraction's (host/core/classic_calls.cpp), for plug-ins without handles,
whose classic calls write into the working folder. Exits 1 listing each change found."""
import os
import re
import sys

top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
allowed = {os.path.join("host", "core", "classic_calls.cpp")}

# A call that sets the folder. std::filesystem::current_path reads it with no argument or only
# an error code, and sets it with a path first.
setters = re.compile(r"\b(?:_?w?chdir|SetCurrentDirectory[AW]?|SetCurrentFolder|setCurrent)\s*\(")
current_path = re.compile(r"\bcurrent_path\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)")
comment = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def changes(text):
    """The lines (1-based) of `text` that change the working folder."""
    code = comment.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)
    found = [m.start() for m in setters.finditer(code)]
    for m in current_path.finditer(code):
        args = [a.strip() for a in m.group(1).split(",") if a.strip()]
        if len(args) > 1 or (args and not re.fullmatch(r"\w*ec\w*|\w*error\w*", args[0])):
            found.append(m.start())
    return sorted(code.count("\n", 0, at) + 1 for at in found)


# The check must see what it is for: each of these changes the folder, none of the rest does.
samples = {
    "std::filesystem::current_path(folder, ec);": True,
    "fs::current_path(platform::FsPath(out));": True,
    "chdir(path.c_str());": True,
    "SetCurrentDirectoryW(wide);": True,
    "QDir::setCurrent(folder);": True,
    "auto here = std::filesystem::current_path(ec);": False,
    "auto here = fs::current_path();": False,
    "// current_path(folder) would move every thread": False,
}
faults = [f"self-test: {s!r} {'missed' if want else 'taken for a change'}"
          for s, want in samples.items() if bool(changes(s)) != want]

for dirpath, _, files in os.walk(os.path.join(top, "host")):
    for name in sorted(files):
        if not name.endswith((".h", ".cpp")):
            continue
        path = os.path.join(dirpath, name)
        rel = os.path.relpath(path, top)
        if rel in allowed:
            continue
        with open(path, encoding="utf-8") as f:
            for line in changes(f.read()):
                faults.append(f"{rel}:{line}: changes the working folder")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
