#!/usr/bin/env python3
"""Checks the plug-in's include rules: the engine's folders never include the session, the
forwarding headers, the busy bar or the C contract, and no two of the plug-in's folders include
each other in a circle. Exits 1 listing what breaks a rule."""
import os
import re
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "plugin")
engine = {"engine", "io", "archive", "datafile", "texture", "mesh", "formats"}
outside_engine = {"session", "core", "busy"}
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

folders = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)))
edges = {d: {} for d in folders}
faults = []
for folder in folders:
    for dirpath, _, files in os.walk(os.path.join(root, folder)):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for target in include.findall(text):
                head = target.split("/", 1)[0] if "/" in target else None
                if folder in engine and (head in outside_engine or target.endswith("vorlen_plugin.h")):
                    faults.append(f"{rel}: the engine includes {target}")
                if head in edges and head != folder:
                    edges[folder].setdefault(head, rel)

# A circle between folders: a folder that reaches itself through the include graph.
def reaches(start, goal, seen):
    for nxt in edges[start]:
        if nxt == goal:
            return [start, nxt]
        if nxt not in seen:
            seen.add(nxt)
            path = reaches(nxt, goal, seen)
            if path:
                return [start] + path
    return None

reported = set()
for folder in folders:
    circle = reaches(folder, folder, set())
    if circle and frozenset(circle) not in reported:
        reported.add(frozenset(circle))
        steps = ", ".join(f"{a} -> {b} ({edges[a][b]})" for a, b in zip(circle, circle[1:]))
        faults.append("include circle: " + steps)

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
