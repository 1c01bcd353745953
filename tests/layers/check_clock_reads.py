#!/usr/bin/env python3
"""Fails when a source of Tallowmere/ reads a clock of its own instead of the application's clocks.

Dates come from Date::now(), which reads platform/WallClock (tests install a ManualClock there),
and time limits run on platform/BootTimer (tests fire its timers through ManualBootTimers; its
now() is the boot-time count for deadlines kept by hand). A direct read of the system's clocks
escapes both: a test cannot move it, and a limit on the monotonic clock stops counting while the
computer sleeps. The allowances below name each read that stays, with why.
"""

import pathlib
import re
import sys

READS = re.compile(
    r"\b(?:QDateTime::currentDateTime(?:Utc)?|QDateTime::currentM?SecsSinceEpoch|QDate::currentDate"
    r"|QTime::currentTime|(?:system_clock|steady_clock|high_resolution_clock)::now"
    r"|QElapsedTimer|QDeadlineTimer|clock_gettime|gettimeofday|std::time)\b")

# (file below Tallowmere/, the read) -> why it stays.
ALLOWED = {
    ("platform/WallClock.cpp", "system_clock::now"): "the wall clock itself, read when no test installed one",
    ("platform/BootTimer.cpp", "clock_gettime"): "the boot-time clock itself",
    ("app/RuntimeHostControl.cpp", "steady_clock::now"):
        "the default of the control server's injected clock (RuntimeHostControl::Clock), which "
        "keeps the deadlines of its connections on the server's own thread; and the pause after the "
        "kernel had no descriptor for a new connection, which waits on the machine's own time for "
        "descriptors to come free, whatever clock the deadlines follow",
    ("capture/MicrophoneSource.cpp", "steady_clock::now"):
        "spaces the level readings on the audio thread: a throttle, not a time limit",
    # Still to move to the clocks; each file was being reworked in another change at the time.
    ("viewblocks/preview/FilePreview.cpp", "QDeadlineTimer"):
        "a preview's render limit; to move to BootTimer::now",
}


def code_of(line):
    """The line without a trailing // comment (a comment may name the clocks it explains)."""
    return re.sub(r"//.*", "", line)


def check(sources, allowed=ALLOWED):
    sources = pathlib.Path(sources)
    problems = []
    seen = set()
    for path in sorted(sources.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(sources).as_posix()
        in_comment = False
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            if in_comment:
                if "*/" not in line:
                    continue
                line = line.split("*/", 1)[1]
                in_comment = False
            line = re.sub(r"/\*.*?\*/", "", line)
            if "/*" in line:
                line, in_comment = line.split("/*", 1)[0], True
            for read in READS.findall(code_of(line)):
                if (relative, read) in allowed:
                    seen.add((relative, read))
                    continue
                problems.append(
                    f"{path}:{number}: error: {read} reads the system's clock: take dates from "
                    f"Date::now() and time limits from BootTimer (platform/), or allow the read in "
                    f"tests/layers/check_clock_reads.py with its reason")
    for (relative, read), reason in allowed.items():
        if not reason:
            problems.append(f"{__file__}:1: error: the allowance of {read} in {relative} gives no reason")
        elif (relative, read) not in seen:
            problems.append(f"{__file__}:1: error: {relative} no longer reads {read}: drop its allowance")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = check(root / "Tallowmere")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
