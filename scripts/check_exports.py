#!/usr/bin/env python3
"""Checks that a plug-in library exports the contract and nothing else: every defined dynamic
symbol (nm -D) is a function that common/vorlen_plugin.h declares or its "gameicon" data export.
Usage: check_exports.py LIBRARY [NM]. Exits 1 listing the symbols that do not belong."""
import os
import re
import subprocess
import sys

header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common", "vorlen_plugin.h")
with open(header, encoding="utf-8") as f:
    contract = set(re.findall(r"\b(Vorlen[A-Za-z0-9_]*)\s*\(", f.read())) | {"gameicon"}

library = sys.argv[1]
nm = sys.argv[2] if len(sys.argv) > 2 else "nm"
listing = subprocess.run([nm, "-D", "--defined-only", library], capture_output=True, text=True, check=True).stdout
exported = {line.split()[-1] for line in listing.splitlines() if line.strip()}

faults = sorted(exported - contract)
for name in faults:
    print(f"{os.path.basename(library)} exports {name}, which is no part of the contract")
for name in ("VorlenInfo", "VorlenTags"):
    if name not in exported:
        faults.append(name)
        print(f"{os.path.basename(library)} does not export {name}")
sys.exit(1 if faults else 0)
