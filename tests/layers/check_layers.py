#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

The layers are read from the `layers` block of docs/architecture.md, lowest first, one folder of
Tallowmere/ per line; a line may also name a subfolder (`ui/kit`, `accounts/views`), which then
forms a layer of its own apart from its parent, and a line may name one file (the entry point).
A file may include headers of its own folder and
of lower layers. Every folder must be in a layer: each folder of ui/ and each `views/` folder has
a line of its own, so the views form layers like the rest and no two view folders include each
other.
Each offence is printed as `file:line: message`, the way compilers report, so editors can jump
to it.
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s*"([^"/]+)/([^"]+)"')


def read_layers(document):
    text = document.read_text(encoding="utf-8")
    block = re.search(r"^```layers\n(.*?)^```", text, re.S | re.M)
    if not block:
        sys.exit(f"{document}:1: error: no ```layers block")
    names = [line.strip() for line in block.group(1).splitlines() if line.strip()]
    return {name: rank for rank, name in enumerate(names)}


def layer_of(path, rank):
    """The layer of a path below Tallowmere/: the file itself when it has a line of its own (the
    entry point, which brings every layer together), else its subfolder when that has one."""
    if path in rank:
        return path
    parts = path.split("/")
    if len(parts) > 2 and f"{parts[0]}/{parts[1]}" in rank:
        return f"{parts[0]}/{parts[1]}"
    return parts[0]


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    sources = root / "Tallowmere"
    document = root / "docs" / "architecture.md"
    rank = read_layers(document)
    problems = []

    for folder in sorted(p for p in sources.iterdir() if p.is_dir()):
        children = sorted(p for p in folder.iterdir() if p.is_dir())
        if folder.name == "ui":
            # ui/ is only its folders, each a layer.
            needed = [f"ui/{child.name}" for child in children]
        else:
            needed = [folder.name] + [f"{folder.name}/views" for child in children if child.name == "views"]
        for name in needed:
            if name not in rank:
                problems.append(f"{document}:1: error: the folder Tallowmere/{name} is in no layer")

    for path in sorted(sources.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(sources).as_posix()
        own = layer_of(relative, rank)
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = f"{match.group(1)}/{match.group(2)}"
            target = layer_of(header, rank)
            if target == own or not (sources / target).exists() or target not in rank:
                continue  # its own folder, not ours, or a folder in no layer (reported above)
            if rank[target] < rank.get(own, len(rank)):
                continue
            problems.append(
                f"{path}:{number}: error: {own}/ may not include {header}: "
                f"{target}/ is not below {own}/ in the layers of docs/architecture.md")


    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
