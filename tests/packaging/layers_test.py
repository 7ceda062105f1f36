#!/usr/bin/env python3
"""The include picture follows the layers: a file includes only files of its
own folder or of a layer below it, so no include runs back up and none goes
round in a circle.

    layers_test.py SOURCE_DIR

Prints the arrows between folders (how many includes each) and fails on any
that runs up or sideways between two layers of the same height.
"""
import os
import re
import sys
from collections import Counter

# Each folder's layer, from the ground up; a file belongs to the longest
# folder that holds it. Folders of one height do not include each other.
LAYERS = [
    ["include/detoken"],                    # the installed headers: types and declarations
    ["src/io", "src/scan"],                 # file I/O and progress; byte scans and their kernels
    ["src/steps", "src/pipeline"],          # text steps around a pass; the ordered block pipeline
    ["src/passes"],                         # the line passes
    ["src/registry"],                       # which pass, which dictionary
    ["src/api"],                            # the public operations over the units above
    ["plugin"],                             # the plug-in's entry points
    ["cli", "detoken_test"],                # the command; the plug-in's test driver
    ["python"],                             # the Python module (runs the command's filter too)
    ["examples", "bench", "tests"],         # programs over all of it, the tests' support among them
    ["fuzz"],                               # the harnesses, which share the tests' reference passes
]
HEIGHT = {folder: height for height, folders in enumerate(LAYERS) for folder in folders}
ROOTS = ["src", "include", "tests", ""]  # where quoted includes are found, as the build finds them


def folder_of(path):
    best = None
    for folder in HEIGHT:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main(source):
    files = []
    for top in {f.split("/")[0] for f in HEIGHT}:
        for dirpath, _, names in os.walk(os.path.join(source, top)):
            for name in names:
                if name.endswith((".h", ".cpp")):
                    files.append(os.path.relpath(os.path.join(dirpath, name), source))
    known = set(files)
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
    arrows = Counter()
    wrong = []
    for f in sorted(files):
        here = folder_of(f)
        with open(os.path.join(source, f), encoding="utf-8") as text:
            spelled = include.findall(text.read())
        for spelling in spelled:
            candidates = [os.path.normpath(os.path.join(os.path.dirname(f), spelling))]
            candidates += [os.path.normpath(os.path.join(root, spelling)) for root in ROOTS]
            target = next((c for c in candidates if c in known), None)
            if target is None:
                continue  # a system header, or a generated one
            there = folder_of(target)
            if there == here:
                continue
            arrows[(here, there)] += 1
            if HEIGHT[there] >= HEIGHT[here]:
                wrong.append(f"{f} includes {target}: {here} (layer {HEIGHT[here]}) may not include "
                             f"{there} (layer {HEIGHT[there]})")
    for (a, b), n in sorted(arrows.items(), key=lambda kv: (-HEIGHT[kv[0][0]], kv[0])):
        print(f"{a} -> {b}: {n}")
    print(f"{len(files)} files, {len(arrows)} arrows between folders, {len(wrong)} against the layers",
          flush=True)
    for line in wrong:
        print("FAIL: " + line, file=sys.stderr)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
