#!/usr/bin/env python3
"""What check_layers.py reports in small planted trees, and that a clean tree passes."""

import importlib.util
import os
import pathlib
import tempfile
import unittest

spec = importlib.util.spec_from_file_location(
    "check_layers", os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py"))
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

LAYERS = """\
base:
store: base
store/views: store
runtime: store
viewblocks/kit: store
app: store
app/main.cpp: runtime
    viewblocks/kit app
window/office: store viewblocks/kit
app/views: window/office
"""

# A tree whose includes keep to LAYERS, with the includes the check must leave alone: its own
# folder by bare name, system, Qt and helper-program headers, generated files.
CLEAN = {
    "base/Token.h": "#pragma once\n#include <atomic>\n",
    "store/OfficeStore.h": '#pragma once\n#include "base/Token.h"\n#include <QString>\n',
    "store/OfficeStore.cpp": '#include "store/OfficeStore.h"\n#include <sys/stat.h>\n#include "WakeWire.h"\n',
    "store/views/Card.h": '#pragma once\n#include "store/OfficeStore.h"\n',
    "runtime/Run.h": "#pragma once\n",
    "runtime/Run.cpp": '#include "Run.h"\n#include <store/OfficeStore.h>\n#include "Run.moc"\n',
    "viewblocks/kit/Button.h": '#pragma once\n#include "store/OfficeStore.h"\n',
    "app/Host.h": '#pragma once\n#include "store/OfficeStore.h"\n',
    "app/main.cpp": '#include "runtime/Run.h"\n#include "viewblocks/kit/Button.h"\n#include "app/Host.h"\n',
    "window/office/Window.h": '#pragma once\n#include "viewblocks/kit/Button.h"\n#include "store/OfficeStore.h"\n',
    "app/views/Application.cpp": '#include "window/office/Window.h"\n',
}


def write_block(root, layers):
    (root / "docs").mkdir(exist_ok=True)
    (root / "docs" / "architecture.md").write_text(f"# Layers\n\n```layers\n{layers}```\n\nMore text.\n")


def plant(root, layers, files):
    """A tree with the files, the block and a fresh drawing of the block."""
    write_block(root, layers)
    check.draw(root)
    for name, text in files.items():
        path = root / "Tallowmere" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


class LayerCheckTest(unittest.TestCase):
    def test_each_kind_of_offence_is_reported_at_its_line(self):
        # (what is planted, the changed files, the doc's block, the reports as (file, line, words))
        cases = [
            ("a clean tree", {}, LAYERS, []),
            ("an include of a higher layer",
             {"store/OfficeStore.cpp": '#include "store/OfficeStore.h"\n#include "runtime/Run.h"\n'}, LAYERS,
             [("Tallowmere/store/OfficeStore.cpp", 2, "runtime/ is not below store/")]),
            ("an include of a lower layer that is not listed",
             {"runtime/Run.cpp": '#include "store/OfficeStore.h"\n\n#include "base/Token.h"\n'}, LAYERS,
             [("Tallowmere/runtime/Run.cpp", 3, "base/ is not among the layers runtime/ may use")]),
            ("a project header in angle brackets",
             {"store/OfficeStore.cpp": '#include <runtime/Run.h>\n'}, LAYERS,
             [("Tallowmere/store/OfficeStore.cpp", 1, "runtime/ is not below store/")]),
            ("an include that climbs out of its folder",
             {"runtime/Run.cpp": '#include "../store/OfficeStore.h"\n'}, LAYERS,
             [("Tallowmere/runtime/Run.cpp", 1, "../store/OfficeStore.h is named from where")]),
            ("a folder's own subfolder named from inside it",
             {"store/OfficeStore.cpp": '#include "views/Card.h"\n'}, LAYERS,
             [("Tallowmere/store/OfficeStore.cpp", 1, "store/views/ is not below store/")]),
            ("a source directly in a folder that is only layers", {"viewblocks/Loose.cpp": "int x;\n"}, LAYERS,
             [("Tallowmere/viewblocks/Loose.cpp", 1, "is in no layer")]),
            ("a folder of a folder that is only layers without a line", {"viewblocks/extra/Thing.h": "#pragma once\n"},
             LAYERS, [("docs/architecture.md", 1, "Tallowmere/viewblocks/extra is in no layer")]),
            ("a source directly in Tallowmere/", {"Loose.h": "#pragma once\n"}, LAYERS,
             [("Tallowmere/Loose.h", 1, "is in no layer")]),
            ("a folder with no line", {"extra/Thing.h": "#pragma once\n"}, LAYERS,
             [("docs/architecture.md", 1, "Tallowmere/extra is in no layer")]),
            ("a listed use that nothing includes", {}, LAYERS.replace("runtime: store", "runtime: base store"),
             [("docs/architecture.md", 7, "runtime lists base, which none of its files includes")]),
            ("a listed use of a higher layer", {}, LAYERS.replace("store: base", "store: base runtime"),
             [("docs/architecture.md", 5, "store may use only layers above its line, not runtime")]),
            # The rules by top folder hold even where the block lists the use.
            ("a shared view block that uses a feature's views",
             {"viewblocks/kit/Button.h": '#pragma once\n#include "store/OfficeStore.h"\n#include "store/views/Card.h"\n'},
             LAYERS.replace("viewblocks/kit: store", "viewblocks/kit: store store/views"),
             [("docs/architecture.md", 8, "viewblocks/kit lists store/views: the shared view blocks"),
              ("Tallowmere/viewblocks/kit/Button.h", 3, "the shared view blocks of viewblocks/ build on no feature's")]),
            ("a feature's views that use the window",
             {"runtime/views/Page.cpp": '#include "window/office/Window.h"\n'},
             LAYERS + "runtime/views: window/office\n",
             [("docs/architecture.md", 14, "runtime/views lists window/office: only app/ uses the window"),
              ("Tallowmere/runtime/views/Page.cpp", 1, "only app/ uses the window of window/")]),
            ("a core layer that uses the window, unlisted",
             {"runtime/Run.cpp": '#include "store/OfficeStore.h"\n#include "window/office/Window.h"\n'}, LAYERS,
             [("Tallowmere/runtime/Run.cpp", 2, "only app/ uses the window of window/")]),
        ]
        for name, changed, layers, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                root = pathlib.Path(folder).resolve()
                plant(root, layers, {**CLEAN, **changed})
                problems = check.check(root)
                self.assertEqual(len(problems), len(expected), "\n".join(problems))
                for (path, line, words), problem in zip(expected, problems):
                    self.assertTrue(problem.startswith(f"{root / path}:{line}: error: "), problem)
                    self.assertIn(words, problem)


    def test_a_drawing_that_is_not_the_block_fails(self):
        def drawn_before(root):  # the block was changed after it was last drawn
            write_block(root, LAYERS.replace("app: store", "app: base"))
            check.draw(root)
            write_block(root, LAYERS)

        def edited(root):
            dot = root / "docs" / "layers.dot"
            dot.write_text(dot.read_text().replace('"app" -> "store"', '"app" -> "base"'))

        # (what is planted, how the fresh drawing is spoilt, the report's words or None for none)
        cases = [
            ("a drawing of the block", lambda root: None, None),
            ("a drawing of an older block", drawn_before, "run ./dev docs to draw it again"),
            ("a drawing changed by hand", edited, "run ./dev docs to draw it again"),
            ("no drawing", lambda root: (root / "docs" / "layers.dot").unlink(), "run ./dev docs to draw it"),
        ]
        for name, spoil, words in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                root = pathlib.Path(folder).resolve()
                plant(root, LAYERS, CLEAN)
                spoil(root)
                problems = check.check(root)
                if words is None:
                    self.assertEqual(problems, [])
                    continue
                self.assertEqual(len(problems), 1, "\n".join(problems))
                self.assertTrue(problems[0].startswith(f"{root / 'docs/layers.dot'}:1: error: "), problems[0])
                self.assertIn(words, problems[0])

    def test_the_drawing_leaves_out_the_uses_a_longer_path_reaches(self):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder).resolve()
            # c's use of a is reached through b (and d); e's two uses lead nowhere near each other.
            write_block(root, "a:\nb: a\nd: a\nc: a b d\ne: b d\n")
            check.draw(root)
            arrows = [line.strip() for line in (root / "docs" / "layers.dot").read_text().splitlines() if "->" in line]
            self.assertEqual(arrows, ['"b" -> "a";', '"c" -> "b";', '"c" -> "d";', '"d" -> "a";', '"e" -> "b";',
                                      '"e" -> "d";'])


if __name__ == "__main__":
    unittest.main()
