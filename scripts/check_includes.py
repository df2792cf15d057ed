#!/usr/bin/env python3
"""Checks the include rules of the plug-in and of the host. The plug-in's engine folders never
include the session, the busy bar or the C contract; host/core includes no Qt and nothing of
host/gui or host/cli, and those two do not include each other. In neither tree do folders
include each other in a circle. Exits 1 listing what breaks a rule."""
import os
import re
import sys

top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
quoted = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
angled = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)
faults = []


def sources(root, folder):
    """(path relative to root, text) of each header and source file below root/folder."""
    for dirpath, _, files in os.walk(os.path.join(root, folder)):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8") as f:
                    yield os.path.relpath(path, root), f.read()


def circles(edges, tree):
    """A fault for each circle between folders: a folder that reaches itself through the graph."""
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
    for folder in sorted(edges):
        circle = reaches(folder, folder, set())
        if circle and frozenset(circle) not in reported:
            reported.add(frozenset(circle))
            steps = ", ".join(f"{a} -> {b} ({edges[a][b]})" for a, b in zip(circle, circle[1:]))
            faults.append(f"include circle in {tree}: " + steps)


# The plug-in: includes name their folder ("mesh/mesh.h").
plugin = os.path.join(top, "plugin")
engine = {"engine", "io", "archive", "datafile", "texture", "mesh", "formats"}
outside_engine = {"session", "busy"}
folders = sorted(d for d in os.listdir(plugin) if os.path.isdir(os.path.join(plugin, d)))
edges = {d: {} for d in folders}
for folder in folders:
    for rel, text in sources(plugin, folder):
        for target in quoted.findall(text):
            head = target.split("/", 1)[0] if "/" in target else None
            if folder in engine and (head in outside_engine or target.endswith("vorlen_plugin.h")):
                faults.append(f"plugin/{rel}: the engine includes {target}")
            if head in edges and head != folder:
                edges[folder].setdefault(head, rel)
circles(edges, "plugin")

# The host: each folder is an include directory of its own, so a bare name is the file of the
# includer's folder or of the one other host folder that holds it.
host = os.path.join(top, "host")
layers = ["core", "gui", "cli"]
owner = {}
for folder in layers:
    for name in os.listdir(os.path.join(host, folder)):
        owner.setdefault(name, folder)
edges = {d: {} for d in layers}
for folder in layers:
    for rel, text in sources(host, folder):
        for target in quoted.findall(text):
            where = folder if os.path.exists(os.path.join(host, folder, target)) else owner.get(target)
            if where is None or where == folder:
                continue
            edges[folder].setdefault(where, rel)
            if folder == "core" or {folder, where} == {"gui", "cli"}:
                faults.append(f"host/{rel}: host/{folder} includes {target} of host/{where}")
        if folder == "core":
            for target in angled.findall(text):
                if re.match(r"(Q[A-Z]|Qt|qt)", target):
                    faults.append(f"host/{rel}: host/core includes the Qt header <{target}>")
circles(edges, "host")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
