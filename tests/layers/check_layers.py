#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer that its own layer may not use.

The layers are read from the `layers` block of docs/architecture.md, lowest first, one layer per
line: `<layer>: <layer it may use> <layer it may use> ...`; a line that begins with white space
continues the list of the line above. A layer is a folder of Tallowmere/; a line may also name a
subfolder (`accounts/views`), which then forms a layer of its own apart from its parent, and a line
may name one file (the entry point). A folder of Tallowmere/ that has no line of its own but whose
subfolders have lines is only those layers (the views' folders that hold no feature).

A file may include headers of its own layer and of the layers its layer's line lists, and every
listed layer must stand above it in the block, so the uses still go down the order. A listed layer
that no file of the layer includes any more is reported too, so that the lists say what the code
uses today. Every folder must be in a layer: each folder of a folder that is only layers and each
`views/` folder has a line of its own, so the views form layers like the rest and no two view
folders include each other; a source directly in Tallowmere/ or in a folder that is only layers
belongs to no layer and is reported.

Two rules hold by top folder, whatever the block lists: the shared view blocks (viewblocks/) include
no feature's views (a `views/` folder), and only the application (app/) and the window itself
include the window (window/). A file that breaks one is reported at the include, and so is a line of
the block that lists such a use.

An include is read the way the compiler finds it: a quoted one beside the including file first,
then below Tallowmere/; one in angle brackets below Tallowmere/ (the project's headers are thus
checked however they are written). An include that climbs out of its folder (`"../x.h"`) is
reported: it names a header by where the including file happens to be rather than by its layer.

The block is also drawn, in docs/layers.dot: one box per layer and an arrow from a layer to each
layer it uses, leaving out an arrow where a longer path of arrows already leads (the block's lists
name every direct use; the drawing shows the order). `--draw` writes that file, and the check
reports a drawing that differs from the block as it stands; `./dev docs` writes the file and renders
docs/layers.svg from it with Graphviz, which the check itself does not need.

Each offence is printed as `file:line: message`, the way compilers report, so editors can jump
to it.
"""

import pathlib
import re
import sys

# The top folders of the two rules: the shared view blocks, which build on no feature's views, and the
# window, which only the application uses.
BLOCKS = "viewblocks"
WINDOW = "window"
APP = "app"

INCLUDE = re.compile(r'\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".cpp", ".cc", ".cxx", ".inl", ".ipp")
LINE = re.compile(r"^([^\s:]+)\s*(?::(.*))?$")


class Layers:
    """The block's layers: their order and what each may use, with the line each was named on."""

    def __init__(self):
        self.rank = {}
        self.uses = {}
        self.line = {}
        self.problems = []


def read_layers(document):
    text = document.read_text(encoding="utf-8")
    block = re.search(r"^```layers\n(.*?)^```", text, re.S | re.M)
    layers = Layers()
    if not block:
        layers.problems.append(f"{document}:1: error: no ```layers block")
        return layers
    first = text[: block.start(1)].count("\n") + 1
    current = None
    for number, raw in enumerate(block.group(1).splitlines(), first):
        if not raw.strip():
            continue
        if raw[0].isspace():
            if current is None:
                layers.problems.append(f"{document}:{number}: error: a continued list without a layer above it")
                continue
            names = raw.split()
        else:
            match = LINE.match(raw.strip())
            if not match:
                layers.problems.append(f"{document}:{number}: error: not a layer line: {raw.strip()}")
                continue
            current = match.group(1)
            if current in layers.rank:
                layers.problems.append(f"{document}:{number}: error: {current} is named twice")
            layers.rank[current] = len(layers.rank)
            layers.uses[current] = {}
            layers.line[current] = number
            names = (match.group(2) or "").split()
        for name in names:
            layers.uses[current][name] = number
    for layer, uses in layers.uses.items():
        for name, number in uses.items():
            if name == layer:
                layers.problems.append(f"{document}:{number}: error: {layer} lists itself")
            elif name not in layers.rank or layers.rank[name] > layers.rank[layer]:
                layers.problems.append(
                    f"{document}:{number}: error: {layer} may use only layers above its line, not {name}")
    return layers


def top_folder_rule(user, used):
    """Why `user` may not use `used` whatever the block says, or None when it may."""
    user_top, used_top = user.split("/")[0], used.split("/")[0]
    if user_top == BLOCKS and used.endswith("/views"):
        return f"the shared view blocks of {BLOCKS}/ build on no feature's views"
    if used_top == WINDOW and user_top not in (WINDOW, APP):
        return f"only {APP}/ uses the window of {WINDOW}/"
    return None


def layer_folders(rank):
    """The folders of Tallowmere/ that are only layers: named in the block by their subfolders alone."""
    return {name.split("/")[0] for name in rank if "/" in name} - set(rank)


def layer_of(path, rank):
    """The layer of a path below Tallowmere/: the file itself when it has a line of its own (the
    entry point, which brings every layer together), else its subfolder when that has one."""
    if path in rank:
        return path
    parts = path.split("/")
    if len(parts) > 2 and f"{parts[0]}/{parts[1]}" in rank:
        return f"{parts[0]}/{parts[1]}"
    return parts[0]


def resolve(sources, including, header, quoted):
    """The path below Tallowmere/ that the compiler reads for `header`, or None when it is not one
    of ours (a system, Qt or helper-program header, or a generated file)."""
    candidates = ([including.parent / header] if quoted else []) + [sources / header]
    for candidate in candidates:
        if candidate.is_file():
            try:
                return candidate.resolve().relative_to(sources).as_posix()
            except ValueError:
                return None
    # A header that does not exist (yet) still names its layer when it names one of our folders.
    first = header.split("/")[0]
    if "/" in header and (sources / first).is_dir():
        return header
    return None


def drawing(layers):
    """The block in Graphviz's language, the same text for the same block: the layers and arrows in
    sorted order, each arrow a use that no path through the layer's other uses already reaches."""
    order = sorted(layers.rank, key=layers.rank.get)
    direct = {layer: {name for name in layers.uses[layer]
                      if name in layers.rank and layers.rank[name] < layers.rank[layer]} for layer in order}
    reach = {}
    for layer in order:  # every use stands above its user, so the layers it uses are done already
        reach[layer] = set().union(*({name} | reach[name] for name in direct[layer]))
    only_layers = layer_folders(layers.rank)
    lines = [
        "// Drawn by tests/layers/check_layers.py from the layers block of docs/architecture.md:",
        "// run ./dev docs after a change to the block, which also renders docs/layers.svg.",
        "digraph layers {",
        '    graph [ranksep=0.6, nodesep=0.15, fontname="DejaVu Sans", fontsize=11, labeljust=l];',
        '    label = "Each arrow goes from a layer to one that it uses. An arrow is left out where a longer path of\\l"',
        '        + "arrows leads to the same layer: the block in docs/architecture.md lists every layer that a layer\\l"',
        '        + "includes. The core\'s layers are grey, the views\' orange, the entry point green.\\l";',
        '    node [shape=box, style="rounded,filled", fillcolor="#eef2f7", fontname="DejaVu Sans", fontsize=11];',
        '    edge [color="#8090a0", arrowsize=0.5];',
    ]
    for layer in sorted(order):
        if "." in layer.rsplit("/", 1)[-1]:
            look = ' [fillcolor="#e3f1e3"]'
        elif layer.split("/")[0] in only_layers or layer.endswith("/views"):
            look = ' [fillcolor="#fdf1dc"]'
        else:
            look = ""
        lines.append(f'    "{layer}"{look};')
    for layer in sorted(order):
        for name in sorted(direct[layer]):
            if not any(name in reach[other] for other in direct[layer] if other != name):
                lines.append(f'    "{layer}" -> "{name}";')
    lines.append("}")
    return "\n".join(lines) + "\n"


def draw(root):
    """Writes the drawing of the block as it stands."""
    root = pathlib.Path(root).resolve()
    layers = read_layers(root / "docs" / "architecture.md")
    (root / "docs" / "layers.dot").write_text(drawing(layers), encoding="utf-8")


def check(root):
    root = pathlib.Path(root).resolve()
    sources = root / "Tallowmere"
    document = root / "docs" / "architecture.md"
    layers = read_layers(document)
    rank, uses = layers.rank, layers.uses
    problems = list(layers.problems)

    drawn = root / "docs" / "layers.dot"
    if not drawn.is_file():
        problems.append(f"{drawn}:1: error: the drawing of the layers is missing: run ./dev docs to draw it")
    elif drawn.read_text(encoding="utf-8") != drawing(layers):
        problems.append(
            f"{drawn}:1: error: the drawing no longer shows the layers block of docs/architecture.md: "
            f"run ./dev docs to draw it again")
    used = {layer: set() for layer in rank}
    only_layers = layer_folders(rank)

    for layer, listed in uses.items():
        for name, number in listed.items():
            if rule := top_folder_rule(layer, name):
                problems.append(f"{document}:{number}: error: {layer} lists {name}: {rule}")

    for folder in sorted(p for p in sources.iterdir() if p.is_dir()):
        children = sorted(p for p in folder.iterdir() if p.is_dir())
        if folder.name in only_layers:
            # Only its folders, each a layer.
            needed = [f"{folder.name}/{child.name}" for child in children]
        else:
            needed = [folder.name] + [f"{folder.name}/views" for child in children if child.name == "views"]
        for name in needed:
            if name not in rank:
                problems.append(f"{document}:1: error: the folder Tallowmere/{name} is in no layer")

    for path in sorted(sources.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        relative = path.relative_to(sources).as_posix()
        own = layer_of(relative, rank)
        if own not in rank:
            if path.parent == sources or (path.parent.parent == sources and path.parent.name in only_layers):
                problems.append(
                    f"{path}:1: error: {relative} is in no layer: sources belong in a layer's folder")
            continue  # its folder is in no layer (reported above)
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted = match.group(1) is not None
            header = match.group(1) if quoted else match.group(2)
            if ".." in header.split("/") or header.startswith(("/", "./")):
                problems.append(
                    f"{path}:{number}: error: {header} is named from where {relative} is: "
                    f"include a header by its layer's folder below Tallowmere/")
            target_path = resolve(sources, path, header, quoted)
            if target_path is None:
                continue
            target = layer_of(target_path, rank)
            if target == own or target not in rank:
                continue  # its own layer, or a folder in no layer (reported above)
            if rule := top_folder_rule(own, target):
                problems.append(f"{path}:{number}: error: {own}/ may not include {header}: {rule}")
                if target in uses[own]:
                    used[own].add(target)  # the listing is reported for the rule, not as unused
            elif rank[target] > rank[own]:
                problems.append(
                    f"{path}:{number}: error: {own}/ may not include {header}: "
                    f"{target}/ is not below {own}/ in the layers of docs/architecture.md")
            elif target not in uses[own]:
                problems.append(
                    f"{path}:{number}: error: {own}/ may not include {header}: "
                    f"{target}/ is not among the layers {own}/ may use in docs/architecture.md")
            else:
                used[own].add(target)

    for layer, listed in uses.items():
        for name, number in listed.items():
            if name in rank and rank[name] < rank[layer] and name not in used[layer]:
                problems.append(
                    f"{document}:{number}: error: {layer} lists {name}, which none of its files "
                    f"includes any more")
    return problems


def main():
    arguments = sys.argv[1:]
    if arguments[:1] == ["--draw"]:
        draw(arguments[1] if len(arguments) > 1 else ".")
        return 0
    problems = check(arguments[0] if arguments else ".")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
