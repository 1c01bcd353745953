#!/usr/bin/env python3
"""Fails when a string literal of the program names a macOS thing that the owner does not have here.

Texts that the owner or an agent reads use the Linux words ("the system keyring", "a headset",
"autostart", "release archive" ...). The check reads every .h and .cpp file of Tallowmere/ and of
the helper programs beside it (every top-level folder except the tests, benchmarks, documents,
build trees and packaging) and looks only inside string literals, so the interface `Keychain`,
its header and comments about it do not count. Adjacent literals are read as one text, since a
sentence wrapped over two lines is still one sentence. Each hit is printed as `file:line: message`,
the way compilers report, so editors can jump to it.
"""

import pathlib
import re
import sys

# Matched case-sensitively: "keychain" in lower case is the name of the interface, not the product.
CASED = ["Keychain"]
# A leading lower-case letter also matches in upper case, where the words begin a sentence.
WORDS = [
    "Peekaboo",
    "AppleScript",
    "AirPods",
    "Reduce Motion",
    "Login Items",
    "Mac desktop",
    "disk image",
    "signing identity",
    "developer team",
    "Reinstall the complete",
    "Install the complete",
    "Everything needed is included",
]


def pattern(word, cased):
    first = re.escape(word[0])
    if not cased and word[0].islower():
        first = f"[{word[0]}{word[0].upper()}]"
    # Not inside a longer name: "tessikAuthorizeKeychain" is a widget's object name.
    return re.compile(r"(?<![A-Za-z])" + first + re.escape(word[1:]))


PATTERNS = [(word, pattern(word, True)) for word in CASED] + [(word, pattern(word, False)) for word in WORDS]

SKIPPED_FOLDERS = {"tests", "bench", "cmake", "docs", "packaging"}
INCLUDE = re.compile(r"[ \t]*#[ \t]*include\b")
PREFIX = re.compile(r"(?:u8|u|U|L)?R?$")


def literals(text):
    """The string literals of a C++ source as (content, lines) pairs: `lines[i]` is the line of
    `content[i]`. Adjacent literals (only spaces and comments between) form one pair; literals on
    #include lines are left out."""
    found = []
    current = None  # the pair being joined, while only spaces and comments follow it
    i, line, n = 0, 1, len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
            continue
        if c == "#" and INCLUDE.match(text, text.rfind("\n", 0, i) + 1):
            while i < n and text[i] != "\n":
                i += 1
            current = None
            continue
        if c == '"':
            # The letters right before the quote are its encoding prefix and raw marker, if any.
            start = i
            while start > 0 and (text[start - 1].isalnum() or text[start - 1] == "_"):
                start -= 1
            prefix = text[start:i]
            raw = prefix.endswith("R") and PREFIX.match(prefix) is not None
            content, lines = [], []
            if raw:
                open_paren = text.find("(", i + 1)
                closing = ")" + text[i + 1:open_paren] + '"'
                end = text.find(closing, open_paren + 1)
                end = n if end < 0 else end
                for ch in text[open_paren + 1:end]:
                    content.append(ch)
                    lines.append(line)
                    if ch == "\n":
                        line += 1
                i = end + len(closing)
            else:
                i += 1
                while i < n and text[i] != '"' and text[i] != "\n":
                    if text[i] == "\\" and i + 1 < n:
                        if text[i + 1] == "\n":
                            line += 1
                        content.append(text[i:i + 2])
                        lines.append(line)
                        i += 2
                        continue
                    content.append(text[i])
                    lines.append(line)
                    i += 1
                i += 1
            # A user-defined suffix (`_s`) belongs to the literal.
            while i < n and (text[i].isalnum() or text[i] == "_"):
                i += 1
            if current is None:
                current = ([], [])
                found.append(current)
            for piece, at in zip(content, lines):
                current[0].append(piece)
                current[1].extend([at] * len(piece))
            continue
        if c == "'":
            # A character literal, unless the quote separates the digits of a number (1'000).
            start = i
            while start > 0 and (text[start - 1].isalnum() or text[start - 1] == "_"):
                start -= 1
            if text[start:i] in ("", "u8", "u", "U", "L"):
                i += 1
                while i < n and text[i] != "'" and text[i] != "\n":
                    i += 2 if text[i] == "\\" else 1
            i += 1
            current = None
            continue
        current = None
        i += 1
    return [("".join(content), lines) for content, lines in found]


def hits(text):
    """(line, word) for every macOS word in a string literal of the source text."""
    result = []
    for content, lines in literals(text):
        for word, expression in PATTERNS:
            for match in expression.finditer(content):
                result.append((lines[match.start()], word))
    return sorted(result)


def sources(root):
    for folder in sorted(p for p in root.iterdir() if p.is_dir()):
        if folder.name in SKIPPED_FOLDERS or folder.name.startswith(".") or (folder / "CMakeCache.txt").exists():
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix in (".h", ".cpp") and path.is_file():
                yield path


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = 0
    for path in sources(root):
        for number, word in hits(path.read_text(encoding="utf-8", errors="replace")):
            print(f"{path}:{number}: error: a string literal says \u201c{word}\u201d, a macOS word; "
                  f"texts use the Linux word for it")
            problems += 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
