#!/usr/bin/env python3
"""Checks that the host does not read the plug-in's log: no string literal in host/ holds a message
text of the plug-in (a string literal of plugin/ of a few words, as its log lines and refusals are
made of), but for the few texts both sides may hold; and FailureReason, which reads a reason out of
log lines for a plug-in that tells it no other way, is named in no host file but the one that
keeps it to that path. Exits 1 naming each text and the host file that holds it."""
import os
import re
import sys

top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
# A string literal, or a comment or character literal to pass over.
token = re.compile(r'"((?:[^"\\\n]|\\.)*)"|//[^\n]*|/\*.*?\*/|\'(?:[^\'\\\n]|\\.)*\'', re.S)
# Texts both sides may hold: each side's own words for a file it cannot use, and the sentence by
# which a plug-in that reports no outcomes tells a name collision (the host's fallback for such a
# plug-in).
allowed = {
    "Cannot open file",
    "Cannot create file",
    "Cannot write file",
    "not a plain file",
    "an earlier item of this run wrote a file of that name",
}


def sources(folder):
    for dirpath, _, files in os.walk(os.path.join(top, folder)):
        for name in sorted(files):
            if name.endswith((".h", ".cpp", ".c")):
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8") as f:
                    yield os.path.relpath(path, top), f.read()


def literals(text):
    """The string literals of a source, outside its comments."""
    return [m.group(1) for m in token.finditer(text) if m.group(1) is not None]


def messages(text):
    """The sentence-like string literals of a source: at least three words and 16 letters."""
    for found in literals(text):
        words = found.strip(" .,:;!-\"\\")
        if len(words) >= 16 and len(words.split()) >= 3 and "%" not in words and "\\" not in words:
            yield words


plugin = {}
for rel, text in sources("plugin"):
    for m in messages(text):
        plugin.setdefault(m, rel)
faults = []
for rel, text in sources("host"):
    held = "\n".join(literals(text))
    for m, origin in sorted(plugin.items()):
        if m not in allowed and m in held:
            faults.append(f'{rel} holds "{m}", a message of {origin}')
# Where the host falls back on the log: behind its outcomes and reasons, in one file.
log_reader = re.compile(r"\bFailureReason\b")
for rel, text in sources("host"):
    code = token.sub(lambda m: '""' if m.group(1) is not None else " ", text)
    if log_reader.search(code) and rel.replace(os.sep, "/") != "host/core/game_plugins.cpp":
        faults.append(f"{rel} reads a reason from log lines (FailureReason) outside host/core/game_plugins.cpp")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
