#!/usr/bin/env python3
"""Which clock reads check_clock_reads.py reports, and which it leaves to the allowances."""

import importlib.util
import os
import pathlib
import tempfile
import unittest

spec = importlib.util.spec_from_file_location(
    "check_clock_reads", os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_clock_reads.py"))
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

ALLOWED = {("platform/WallClock.cpp", "system_clock::now"): "the wall clock itself"}
SEAM = {"platform/WallClock.cpp": "return std::chrono::system_clock::now();\n"}


class ClockReadsTest(unittest.TestCase):
    def test_reads_outside_the_clocks_are_reported_at_their_line(self):
        # (the planted sources, the allowances, the reports as (file, line, read))
        cases = [
            ("the seam alone", SEAM, ALLOWED, []),
            ("reads through the seam", {**SEAM, "runtime/Tick.cpp": "auto now = Date::now();\nBootTimer::now();\n"},
             ALLOWED, []),
            ("a wall-clock read",
             {**SEAM, "tessik/Sign.cpp": "int a;\nconst QDateTime t = QDateTime::currentDateTimeUtc();\n"}, ALLOWED,
             [("tessik/Sign.cpp", 2, "QDateTime::currentDateTimeUtc")]),
            ("a local-time read in a header", {**SEAM, "viewblocks/kit/Clock.h": "auto f = [] { return QDateTime::currentDateTime(); };\n"},
             ALLOWED, [("viewblocks/kit/Clock.h", 1, "QDateTime::currentDateTime")]),
            ("a monotonic deadline", {**SEAM, "mac/Run.cpp": "const QDeadlineTimer deadline(limit);\n"}, ALLOWED,
             [("mac/Run.cpp", 1, "QDeadlineTimer")]),
            ("a steady clock read", {**SEAM, "app/Host.cpp": "\n\nauto t = std::chrono::steady_clock::now();\n"},
             ALLOWED, [("app/Host.cpp", 3, "steady_clock::now")]),
            ("the seam's read in another file", {**SEAM, "model/Now.cpp": "std::chrono::system_clock::now();\n"},
             ALLOWED, [("model/Now.cpp", 1, "system_clock::now")]),
            ("reads named in comments",
             {**SEAM, "engines/Note.cpp": "// not QDateTime::currentDateTimeUtc()\n/* nor\n QElapsedTimer */ int x;\n"},
             ALLOWED, []),
            ("an allowance without a reason", SEAM, {**ALLOWED, ("app/Host.cpp", "steady_clock::now"): ""},
             [("check_clock_reads.py", 1, "gives no reason")]),
            ("an allowance that nothing uses", {}, ALLOWED, [("check_clock_reads.py", 1, "no longer reads")]),
        ]
        for name, files, allowed, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                sources = pathlib.Path(folder)
                for relative, text in files.items():
                    (sources / relative).parent.mkdir(parents=True, exist_ok=True)
                    (sources / relative).write_text(text)
                problems = check.check(sources, allowed)
                self.assertEqual(len(problems), len(expected), "\n".join(problems))
                for (path, line, words), problem in zip(expected, problems):
                    self.assertIn(f"{path}:{line}: error: ", problem)
                    self.assertIn(words, problem)


if __name__ == "__main__":
    unittest.main()
