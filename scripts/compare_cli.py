#!/usr/bin/env python3
"""Runs every vorlen-cli command twice, with the Linux build and with the Windows build under Wine,
each in a fresh folder holding the same inputs, each program with the plug-in of its own build
beside it, and compares what they did: exit statuses, every file written (byte for byte), stdout,
and the log on stderr (with the folder's own path, the plug-in folder's and the path separators
made alike).

usage: compare_cli.py LINUX_BUILD WINDOWS_BUILD WORK_FOLDER
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

linux_build, windows_build, work = (Path(a).resolve() for a in sys.argv[1:4])
linux_cli = linux_build / "vorlen-cli"
windows_cli = windows_build / "vorlen-cli.exe"
plugin_folders = {"L": linux_build / "plugins", "W": windows_build / "plugins"}

# Each case: a name and the commands run one after the other in the same folder, so that a later
# one may open what an earlier one wrote (a rebuilt archive, a rebuilt datafile).
CASES = [
    ("plugins", [["plugins"]]),
    ("help", [["help"]]),
    ("version", [["--version"]]),
    ("list", [["list", "sample.forge"]]),
    ("list expanded", [["list", "-v", "sample.forge"]]),
    ("info by name", [["info", "sample.forge", "Menu_Main.data"]]),
    ("info expanded by index", [["info", "-v", "sample.forge", "-i", "1"]]),
    ("info of the unnamed entry", [["info", "sample.forge", "-i", "3"]]),
    ("extract all (LZO1X, LZO2A, stored)", [["extract", "-C", "out", "sample.forge"]]),
    ("extract dump", [["extract", "-d", "-C", "out", "sample.forge"]]),
    ("extract into a folder by index and match", [["extract", "-C", "out", "sample.forge", "-i", "0,2", "-m", "tex"]]),
    ("replace, then extract the rebuilt archive",
     [["replace", "sample.forge", "Menu_Main.data", "Menu_MainNEW"], ["list", "-v", "sampleNEW.forge"],
      ["extract", "-C", "out", "sampleNEW.forge"]]),
    ("replace the stored entry by a larger file",
     [["replace", "sample.forge", "-i", "2", "Rock_Texture.data"], ["extract", "-C", "out", "sampleNEW.forge"]]),
    ("remove, then extract the rebuilt archive",
     [["remove", "sample.forge", "-i", "1"], ["list", "sampleNEW.forge"], ["extract", "-C", "out", "sampleNEW.forge"]]),
    ("remove the last entry", [["remove", "sample.forge", "sample0003"], ["list", "-v", "sampleNEW.forge"]]),
    ("data-list", [["data-list", "Menu_Main.data"]]),
    ("data-list expanded", [["data-list", "-v", "Rock_Texture.data"], ["data-list", "-v", "Crate_Mesh.data"]]),
    ("data-info (not offered)", [["data-info", "Menu_Main.data", "-i", "0"]]),
    ("data-extract strings and dump", [["data-extract", "-C", "out", "Menu_Main.data"]]),
    ("data-extract texture set and texture", [["data-extract", "-C", "out", "Rock_Texture.data"]]),
    ("data-extract mesh", [["data-extract", "-C", "out", "Crate_Mesh.data"]]),
    ("data-extract dump", [["data-extract", "-d", "-C", "out", "Rock_Texture.data"]]),
    ("data-replace string package, then list and extract the rebuilt datafile",
     [["data-replace", "Menu_Main.data", "Menu_Strings", "edited.txt"], ["data-list", "-v", "Menu_MainNEW"],
      ["data-extract", "-C", "out", "Menu_MainNEW"]]),
    ("data-replace texture", [["data-replace", "Rock_Texture.data", "Tex_Rock", "Menu_Strings.txt"]]),
    ("data-replace texture from its PNG, encoded, then extract the rebuilt datafile",
     [["data-extract", "--png", "Rock_Texture.data", "Tex_Rock"],
      ["data-replace", "Rock_Texture.data", "Tex_Rock", "Tex_Rock.png"], ["data-extract", "-C", "out", "Rock_TextureNEW"]]),
    ("data-remove (not offered)", [["data-remove", "Menu_Main.data", "-i", "0"]]),
    ("forced plug-in, no tag check", [["-p", "1", "-a", "data-list", "sample0003"]]),
    ("autoconvert (a lone mesh, its materials not in the file)", [["--autoconvert", "data-list", "Crate_Mesh.415D9568"]]),
    ("unpack a game folder", [["unpack", "-j", "3", "-C", "unpacked", "game"]]),
    ("unpack one archive", [["unpack", "-C", "unpacked", "game/DataPC/Area_00.forge"]]),
    ("unpack twice: the second run keeps what is whole",
     [["unpack", "-C", "unpacked", "game"], ["unpack", "-j", "1", "-C", "unpacked", "game"]]),
    ("unpack with PNG images and glTF models", [["unpack", "--png", "--gltf", "-C", "unpacked", "game"]]),
    ("pack with nothing changed", [["unpack", "-C", "unpacked", "game"], ["pack", "-C", "new", "unpacked"]]),
    ("pack an edited text, then unpack the new game",
     [["pack", "--dry-run", "-C", "new", "edited-out"], ["pack", "-C", "new", "edited-out"],
      ["unpack", "-C", "back", "new"]]),
    ("pack --into the game, unpack it, restore it",
     [["pack", "--dry-run", "--into", "game", "edited-out"], ["pack", "--into", "game", "edited-out"],
      ["unpack", "-C", "back", "game"], ["pack", "--into", "game", "edited-out"], ["restore", "game"],
      ["restore", "game"]]),
    ("list archives named beyond ASCII", [["list", "fileö.forge"], ["list", "-v", "dir日本/fileΩ.forge"]]),
    ("extract into a folder named beyond ASCII", [["extract", "-C", "wout_ö", "fileö.forge", "-i", "0,1"]]),
    ("unpack names beyond ASCII", [["unpack", "-C", "uout_ö", "game2"]]),
    ("extract entries named as Windows cannot hold",
     [["list", "-v", "names.forge"], ["info", "names.forge", "Tëxture.data"], ["extract", "-C", "out", "names.forge"],
      ["extract", "-d", "-C", "dir日本", "names.forge", "-m", "con"]]),
    ("data-extract records named as Windows cannot hold",
     [["extract", "-C", "dir日本", "names.forge", "Last.data"], ["data-extract", "-C", "dir日本", "dir日本/Last.data"]]),
    ("missing file", [["list", "missing.forge"]]),
    ("not an archive", [["list", "Menu_Strings.txt"]]),
    ("unknown command", [["frobnicate"]]),
    ("name matching no item", [["extract", "sample.forge", "nothing.data"]]),
    ("list with exact sizes", [["list", "--bytes", "sample.forge"], ["data-list", "--bytes", "Rock_Texture.data"]]),
    ("extract by shell patterns", [["extract", "-C", "out", "sample.forge", "menu*", "[cr]*"]]),
    ("extract the names of a file", [["data-extract", "-C", "out", "-T", "names.txt", "Rock_Texture.data"]]),
    ("names from a missing file", [["extract", "sample.forge", "-T", "missing.txt"]]),
    ("quiet", [["-q", "extract", "-C", "out", "sample.forge"], ["-q", "list", "Menu_Strings.txt"]]),
]


def run(side, folder, args):
    command = [str(linux_cli)] + args if side == "L" else ["wine", str(windows_cli)] + args
    # No plug-ins of the user's own: each program loads only those beside it. Wine maps file names
    # through the locale's character set: UTF-8, as the Linux build's names are.
    env = dict(os.environ, XDG_DATA_HOME=str(work / "no-user-data"), LC_ALL="C.UTF-8")
    done = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    return done.returncode, done.stdout, done.stderr


# Each system words its own error codes; these are the same codes.
SAME_ERRORS = {"File not found": "No such file or directory", "Path not found": "No such file or directory",
               "The system cannot find the file specified": "No such file or directory",
               "The system cannot find the path specified": "No such file or directory",
               "Access denied": "Permission denied", "Access is denied": "Permission denied"}


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def normalise(side, folder, text):
    text = text.decode("latin-1").replace("\r\n", "\n")
    if side == "W":
        text = text.replace(windows_path(plugin_folders[side]), "<plugins>")
        text = text.replace(windows_path(folder), "<folder>").replace("\\", "/")
        for theirs, ours in SAME_ERRORS.items():
            text = text.replace(". " + theirs + "\n", ". " + ours + "\n").replace(": " + theirs + "\n", ": " + ours + "\n")
    else:
        text = text.replace(str(plugin_folders[side]), "<plugins>")
    text = text.replace(str(folder), "<folder>")
    # How long an unpack took is the machine's, not the program's.
    return re.sub(r" in \d+:\d\d(:\d\d)?\n", " in <time>\n", text)


def files_of(folder, side=None):
    found = {}
    for path in sorted(folder.rglob("*")):
        rel = path.relative_to(folder)
        if path.is_file():
            data = path.read_bytes()
            # The unpack manifest names each archive by its absolute path, as its system writes it.
            if side and path.name == "vorlen-manifest.tsv":
                data = normalise(side, folder, data.replace(b"\\\\", b"\\")).encode("latin-1")
            found[rel.as_posix()] = data
    return found


# Files older than this have been given an archive entry's time, which both builds must give alike.
GIVEN_TIMES_BEFORE = 1500000000


def given_times(folder):
    return {path.relative_to(folder).as_posix(): int(path.stat().st_mtime) for path in sorted(folder.rglob("*"))
            if path.is_file() and path.stat().st_mtime < GIVEN_TIMES_BEFORE}


def one_case(index, name, commands, inputs):
    results, times = {}, {}
    for side in ("L", "W"):
        folder = work / f"case{index:02d}" / side
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(inputs, folder)
        runs = []
        for args in commands:
            status, out, err = run(side, folder, args)
            runs.append((status, normalise(side, folder, out), normalise(side, folder, err)))
        results[side] = (runs, files_of(folder, side))
        times[side] = given_times(folder)
    problems = []
    (l_runs, l_files), (w_runs, w_files) = results["L"], results["W"]
    for args, (ls, lo, le), (ws, wo, we) in zip(commands, l_runs, w_runs):
        what = " ".join(args)
        if ls != ws:
            problems.append(f"{what}: exit status {ls} here, {ws} under Wine")
        if lo != wo:
            problems.append(f"{what}: stdout differs\n--- here\n{lo}--- Wine\n{wo}")
        if le != we:
            problems.append(f"{what}: log differs\n--- here\n{le}--- Wine\n{we}")
    if sorted(l_files) != sorted(w_files):
        problems.append(f"files differ: here {sorted(l_files)}, Wine {sorted(w_files)}")
    for rel in sorted(set(l_files) & set(w_files)):
        if l_files[rel] != w_files[rel]:
            problems.append(f"{rel}: contents differ ({len(l_files[rel])} and {len(w_files[rel])} bytes)")
    if times["L"] != times["W"]:
        problems.append(f"entry times differ: here {times['L']}, Wine {times['W']}")
    statuses = ",".join(str(r[0]) for r in l_runs)
    before = files_of(inputs)
    written = sum(1 for rel, data in l_files.items() if before.get(rel) != data)
    return name, problems, statuses, written


def make_inputs():
    inputs = work / "inputs"
    shutil.rmtree(work, ignore_errors=True)
    (inputs / "out").mkdir(parents=True)
    subprocess.run([str(linux_build / "tests" / "make-sample"), str(inputs / "sample.forge")], check=True,
                   stdout=subprocess.DEVNULL)
    # The datafiles and the string text, as the Linux build extracts them, and the crate's mesh
    # record alone, a datafile of one item; then an edited text.
    scratch = work / "scratch"
    shutil.copytree(inputs, scratch)
    for args in (["extract", "sample.forge"], ["data-extract", "Menu_Main.data"],
                 ["data-replace", "Menu_Main.data", "Menu_Strings", "Menu_Strings.txt"],
                 ["data-extract", "-d", "Crate_Mesh.data", "Crate_Mesh"]):
        status, _, err = run("L", scratch, args)
        if status != 0:
            sys.exit(f"preparing the inputs: vorlen-cli {' '.join(args)} failed:\n{err.decode()}")
    for name in ("Menu_Main.data", "Rock_Texture.data", "Crate_Mesh.data", "Crate_Mesh.415D9568", "sample0003",
                 "Menu_Strings.txt", "Menu_MainNEW"):
        shutil.copy(scratch / name, inputs / name)
    text = (scratch / "Menu_Strings.txt").read_bytes().decode("utf-16-le")
    edited = text.replace("Options", "Einstellungen").replace("Quit", "Quit\x1a now")
    (inputs / "edited.txt").write_bytes(edited.encode("utf-16-le"))
    (inputs / "names.txt").write_bytes(b"tex_*\r\nRock_Set\n")
    shutil.rmtree(scratch)
    # A game folder: the sample twice, in two folders, beside a file that is no archive.
    for rel in ("game/DataPC/Area_00.forge", "game/DataPC/Sub/Area_01.forge"):
        (inputs / rel).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(inputs / "sample.forge", inputs / rel)
    (inputs / "game" / "readme.txt").write_text("Not an archive.\n")
    # Names beyond ASCII for archives and folders, and an archive whose entries and records bear
    # names that Windows cannot hold as files (a device's, refused characters, a trailing dot or
    # space), names beyond ASCII in UTF-8 and one in Latin-1.
    for rel in ("fileö.forge", "dir日本/fileΩ.forge"):
        (inputs / rel).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(inputs / "sample.forge", inputs / rel)
    (inputs / "wout_ö").mkdir()
    # A game whose folders, archives, entries and records bear names beyond ASCII.
    subprocess.run([str(linux_build / "tests" / "make-sample"), str(inputs / "beyond.forge"), "Tëxture.data",
                    "Ωmega.data", "日本.data"], check=True, stdout=subprocess.DEVNULL)
    for rel, archive in (("fileö.forge", "sample.forge"), ("fileΩ.forge", "beyond.forge"),
                         ("dirö/fileö.forge", "sample.forge"), ("dirΩ/fileΩ.forge", "beyond.forge"),
                         ("dir日本/日本.forge", "beyond.forge")):
        (inputs / "game2" / rel).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(inputs / archive, inputs / "game2" / rel)
    names = ["CON", "NUL.data", "AUX", "LPT1", "com1.txt", "con.d", "a?b*.data", "x<y>|z", 'q"uote', "dot.",
             "space ", "Tëxture.data", "T\xebxture-latin1.data".encode("latin-1"), "Ωmega.data", "日本.data",
             "Last.data"]
    subprocess.run([str(linux_build / "tests" / "make-sample"), str(inputs / "names.forge")] + names, check=True,
                   stdout=subprocess.DEVNULL)
    # An unpack of it by the Linux build with one text edited: its manifest names the archives of
    # this folder by their absolute paths, which Wine finds on its drive of the root folder.
    status, _, err = run("L", inputs, ["unpack", "-C", "edited-out", "game"])
    if status != 0:
        sys.exit(f"preparing the inputs: vorlen-cli unpack failed:\n{err.decode()}")
    shutil.copy(inputs / "edited.txt", inputs / "edited-out/DataPC/Area_00/Menu_Main.data.d/Menu_Strings.txt")
    return inputs


def main():
    inputs = make_inputs()
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        futures = [pool.submit(one_case, i, name, commands, inputs) for i, (name, commands) in enumerate(CASES)]
        for future in futures:
            name, problems, statuses, written = future.result()
            if problems:
                failed += 1
                print(f"FAIL {name}")
                for p in problems:
                    print("     " + p.replace("\n", "\n     "))
            else:
                print(f"ok   {name} (exit {statuses}, {written} files written alike)")
    print(f"compare: {len(CASES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
