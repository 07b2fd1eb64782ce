#!/usr/bin/env python3
"""Holds the engine's includes to its library graph.

The graph is the one src/CMakeLists.txt declares: each vell_library(NAME FOLDER DEPS...) may
include its own folder and the folders of the libraries it links, directly or through them. An
include of any other engine folder climbs or crosses the graph and fails the check, as does a
source file that belongs to no library.

The folder tree draws the graph too: a library folder inside another library's folder (render/gl
in render) lies above that library and uses it, so no folder's library sits below the folder that
holds it.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
src = root / "src"
cmake = (src / "CMakeLists.txt").read_text()

folder_of = {}  # library name -> folder
deps_of = {}    # library name -> linked engine libraries
for name, folder, rest in re.findall(r"vell_library\(\s*(\w+)\s+([\w/]+)([^)]*)\)", cmake):
    folder_of[name] = folder
    deps_of[name] = [d for d in rest.split() if d.startswith("vell_")]

unknown = [d for deps in deps_of.values() for d in deps if d not in folder_of]
if unknown:
    sys.exit(f"check-includes: libraries linked before they are declared: {sorted(set(unknown))}")

def reachable(name, seen=None):
    seen = set() if seen is None else seen
    for dep in deps_of[name]:
        if dep not in seen:
            seen.add(dep)
            reachable(dep, seen)
    return seen

allowed = {folder_of[n]: {folder_of[n]} | {folder_of[d] for d in reachable(n)} for n in folder_of}
folders = sorted(allowed, key=len, reverse=True)

def library_folder(path):
    """The deepest declared library folder holding path (relative to src), or None."""
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            return folder
    return None

problems = []
library_of = {folder: name for name, folder in folder_of.items()}
for name, folder in folder_of.items():
    parent = folder.rsplit("/", 1)[0] if "/" in folder else None
    while parent is not None and parent not in library_of:
        parent = parent.rsplit("/", 1)[0] if "/" in parent else None
    if parent is not None and library_of[parent] not in reachable(name):
        problems.append(f"src/{folder}: {name} lies inside src/{parent} but does not use {library_of[parent]}")

include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
for file in sorted(src.rglob("*")):
    if file.suffix not in (".h", ".cpp"):
        continue
    relative = file.relative_to(src).as_posix()
    owner = library_folder(relative)
    if owner is None:
        problems.append(f"src/{relative}: belongs to no library in src/CMakeLists.txt")
        continue
    for target in include.findall(file.read_text(errors="replace")):
        target_folder = library_folder(target)
        if target_folder is not None and target_folder not in allowed[owner]:
            problems.append(f"src/{relative}: includes {target} ({target_folder} is not below {owner})")

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"check-includes: {len(folder_of)} libraries, no include climbs the graph")
