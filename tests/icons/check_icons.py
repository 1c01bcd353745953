#!/usr/bin/env python3
"""Every symbol the window names has its own SVG file (the build compiles in every file of the folder).

Symbol names appear in the sources as the literal passed to OfficeIcons::pixmap or
OfficeIcons::has, or as a literal returned by a function whose name ends in symbol (symbol(), statusSymbol(...)):
any QStringLiteral of its body, and a u""_s literal after `return`, `?` or `:` (one compared with is no symbol). Prints each name that
has no file, with the file and line that names it, and fails.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else '.')
icons = root / 'Tallowmere' / 'viewblocks' / 'icons'
listed = {svg.stem for svg in (icons / 'svg').glob('*.svg')}
problems = []

call = re.compile(r'OfficeIcons::(?:pixmap|has)\(\s*(?:QStringLiteral\(\s*)?u?"([^"]+)"')
symbol_function = re.compile(r'\b\w*[sS]ymbol\([^)]*\)\s*(?:const\s*)?\n?\{')
literal = re.compile(r'QStringLiteral\(\s*"([^"]+)"\s*\)|(?:\breturn|[?:])\s*u"([^"]+)"_s\b')
uses = 0
for source in sorted((root / 'Tallowmere').rglob('*')):
    if source.suffix not in ('.cpp', '.h'):
        continue
    text = source.read_text(encoding='utf-8')
    found = [(m.start(), m.group(1)) for m in call.finditer(text)]
    for m in symbol_function.finditer(text):
        end = text.find('\n}', m.end())
        body = text[m.end():end if end >= 0 else len(text)]
        found += [(m.end() + n.start(), n.group(1) or n.group(2)) for n in literal.finditer(body)]
    for offset, name in found:
        uses += 1
        if name not in listed:
            line = text.count('\n', 0, offset) + 1
            problems.append(f'{source.relative_to(root)}:{line}: the symbol "{name}" has no SVG file')

for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print(f'{uses} symbol uses, {len(listed)} files')
