#!/usr/bin/env python3
"""Puts a target's sources into unity groups that cannot change what any of them means.

Compiling several sources as one unit is much cheaper than compiling them apart, but it can change
a program without any compile error: a later file can call a file-local helper of an earlier one
(an anonymous-namespace or static function with the same name and a better-matching signature), or
a function that only an earlier file's headers declare. So two sources share a unit only when
neither declares a name, file-locally or in a header the other does not include, that the other
(or a header it includes) calls, for a function, or names, for a variable, where lookup from the
namespaces its code is in could reach it before a nearer declaration of its own hides it; and
never when both declare one name file-locally in one namespace, unless as the same alias or
using-declaration. A source with a macro, an operator or a using-directive (other than the literal
ones) of its own is compiled alone.

Input (a file): one line per source, "<target>\t<cap>\t<path>"; a cap of "<cap>:<apart cap>" lets a
unit of sources that include a header given with --apart hold up to the second number. Output
(stdout): one line per source that shares a unit, "<path>\t<group>\t<target>". With --depends FILE,
the files it read go into FILE as a CMake list. Include folders: --include DIR, repeated. With
--apart HEADER (repeated), a unit holds only sources that include HEADER, directly or not, or only
sources that do not. With --alone SOURCE (repeated), that source is compiled on its own.
"""

import os
import re
import sys
from collections import namedtuple

KEYWORDS = set("""
alignas alignof and asm auto bool break case catch char char8_t char16_t char32_t class co_await
co_return co_yield concept const consteval constexpr constinit const_cast continue decltype default
delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline
int long mutable namespace new noexcept not nullptr operator or private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch
template this thread_local throw true try typedef typeid typename union unsigned using virtual void
volatile wchar_t while final override
""".split())

# Words that may stand before a call; any other word before "name(" is the type of a declaration.
NOT_TYPES = {"return", "co_return", "co_await", "co_yield", "throw", "case", "else", "do", "new",
             "delete", "sizeof", "typeid", "decltype", "noexcept", "not", "and", "or", "requires",
             "Q_EMIT"}

# A test's printer only changes how a failed assertion shows its values.
UNSEEN = {"PrintTo"}

# Literal operators only add suffixes; they cannot capture a call.
HARMLESS_USING = {"Qt::StringLiterals", "std::chrono_literals", "Qt::Literals::StringLiterals",
                  "std::literals", "std::string_literals", "std::literals::chrono_literals"}

TOKEN = re.compile(r"""
    (?P<ws>\s+)
  | (?P<id>[A-Za-z_]\w*)
  | (?P<num>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<punct>::|->|\[\[|\]\]|.)
""", re.X | re.S)


NOISE = re.compile(r"""
    (?P<pp>^[ \t]*\#(?:\\\n|[^\n])*)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?<![\w])(?:u8|u|U|L)?R"(?P<delimiter>[^(\s]{0,16})\(.*?\)(?P=delimiter)"
  | (?<![\w])(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"
  | (?<![\w])(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+'
""", re.X | re.S | re.M)


def strip(text):
    """Removes comments, string and character literals and preprocessor lines; returns the code,
    the quoted includes and whether the file defines a macro."""
    includes = []
    defines_macro = False

    def replace(m):
        nonlocal defines_macro
        if m.group("pp"):
            line = m.group("pp").strip()
            found = re.match(r'#\s*include\s*"([^"]+)"', line)
            if found:
                includes.append(found.group(1))
            if re.match(r"#\s*define\s", line):
                defines_macro = True
            return "\n"
        if m.group("comment"):
            return " "
        return ' "" '

    return NOISE.sub(replace, text), includes, defines_macro


def tokens(code):
    result = []
    for m in TOKEN.finditer(code):
        kind = m.lastgroup
        if kind == "ws":
            continue
        result.append((kind, m.group()))
    return result


def skip_template_head(stmt, k):
    while k < len(stmt) and stmt[k][1] == "template":
        k += 1
        if k < len(stmt) and stmt[k][1] == "<":
            depth = 0
            while k < len(stmt):
                t = stmt[k][1]
                if t == "<":
                    depth += 1
                elif t == ">":
                    depth -= 1
                    if depth == 0:
                        k += 1
                        break
                k += 1
    return k


def names_type(kind):
    return kind == "type" or kind.startswith(("alias ", "using-type "))


def declared_name(stmt, has_body, in_header):
    """The name a namespace-scope declaration introduces and its kind ("function", "variable",
    "type", or "alias ..." and "using ..." with what they name); None for what introduces no
    name (a macro's use, a qualified definition, a static_assert). In a source, a name with
    parentheses is a function only where a body follows: without one it is more likely a variable
    given its value directly."""
    k = skip_template_head(stmt, 0)
    body = stmt[k:]
    if not body:
        return None
    words = [t for _, t in body]
    if words[0] in ("static_assert", "friend"):
        return None
    # An alias or a using-declaration: its kind holds what it names, so that two sources that
    # give one name to the same thing are told from two that declare the name apart.
    if words[0] == "namespace" and "=" in words:
        return (words[1], "alias namespace " + "".join(words[3:]))
    if words[0] == "using":
        if len(words) > 1 and words[1] == "namespace":
            return None
        if "=" in words:
            return (words[words.index("=") - 1], "alias " + "".join(words[words.index("=") + 1:]))
        ids = [t for kind, t in body if kind == "id"]
        return (ids[-1], "using " + "".join(words[1:])) if ids else None
    first_paren = words.index("(") if "(" in words else len(words)
    first_eq = words.index("=") if "=" in words else len(words)
    for key in ("struct", "class", "union", "enum"):
        if key in words[:min(first_paren, first_eq)]:
            j = words.index(key) + 1
            while j < len(words) and (words[j] in ("class", "struct", "[[", "alignas") or words[j] == "final"):
                if words[j] == "[[":
                    while j < len(words) and words[j] != "]]":
                        j += 1
                j += 1
            if j < len(words) and re.match(r"[A-Za-z_]\w*$", words[j]):
                return (words[j], "type")
            return None
    if first_paren < first_eq:
        j = first_paren - 1
        if j < 0:
            return None
        name = words[j]
        for back in (1, 2):
            if j >= back and words[j - back] == "operator":
                if j > back and words[j - back - 1] == "::":
                    return None
                return ("operator" + "".join(words[j - back + 1:j + 1]), "function")
        if not re.match(r"[A-Za-z_]\w*$", name) or name in KEYWORDS:
            return None
        if j >= 1 and words[j - 1] == "::":
            return None
        if name.isupper() or re.match(r"^[A-Z][A-Z0-9_]+$", name):
            return None  # a macro's use (a test, a meta-type declaration)
        return (name, "function" if has_body or in_header else "variable")
    j = first_eq - 1 if first_eq < len(words) else len(words) - 1
    while j >= 0 and not re.match(r"[A-Za-z_]\w*$", words[j]):
        if words[j] == "]":
            while j >= 0 and words[j] != "[":
                j -= 1
        j -= 1
    if j < 0 or words[j] in KEYWORDS:
        return None
    if j >= 1 and words[j - 1] == "::":
        return None
    return (words[j], "variable")


class Scan:
    """What one file declares at namespace scope and which identifiers it mentions."""

    def __init__(self, path):
        self.in_header = path.endswith(".h")
        with open(path, encoding="utf-8", errors="replace") as f:
            code, self.includes, self.defines_macro = strip(f.read())
        toks = tokens(code)
        self.local = set()       # (name, namespace, kind) that no other file sees: anonymous or static
        self.anonymous = set()   # those of them in an anonymous namespace
        self.named = set()       # (name, namespace, kind) in a named or the global namespace
        self.namespace_names = set()
        self.using_directives = set()
        where = self._walk(toks)
        # A member's name (after . or ->) never reaches a namespace's name, so it is not a
        # mention. Calls (and a template's use) are where an overload from elsewhere can win
        # unnoticed; a name after a type ("QString title(", "bool kept") is declared there,
        # neither called nor named.
        # Unqualified names map to the namespaces of the code that names them; a qualified name
        # (after "scope::") is kept with its scope.
        self.mentions = {}
        self.calls = {}
        self.qualified = set()  # (scope, name, is_call)
        for k, (kind, t) in enumerate(toks):
            if kind != "id" or t in KEYWORDS or (k > 0 and toks[k - 1][1] in (".", "->")):
                continue
            before = toks[k - 1] if k > 0 else ("punct", ";")
            declared = (before[0] == "id" and before[1] not in NOT_TYPES) or before[1] == "~"
            is_call = k + 1 < len(toks) and toks[k + 1][1] in ("(", "<") and not declared
            if before[1] == "::" and k > 1 and toks[k - 2][0] == "id":
                self.qualified.add((toks[k - 2][1], t, is_call))
                continue
            if declared:
                continue  # a new variable or member of that name, which hides any other
            self.mentions.setdefault(t, set()).add(where[k])
            if is_call:
                self.calls.setdefault(t, set()).add(where[k])

    def _walk(self, toks):
        # The namespaces around the current statement: ("named", part) for each part of a named
        # one followed by ("end", parts), ("anon", "") or ("extern", ""). Any other brace (a
        # class, a function's body, an initializer) is skipped whole.
        scopes = []
        stmt = []
        i = 0
        n = len(toks)
        where = [""] * n

        def anonymous():
            return any(kind == "anon" for kind, _ in scopes)

        def path():
            return "::".join(name for kind, name in scopes if kind == "named")

        def finish(statement, has_body=False):
            if not statement:
                return
            words = [t for _, t in statement]
            if words[:2] == ["using", "namespace"]:
                self.using_directives.add("".join(words[2:]))
                return
            found = declared_name(statement, has_body, self.in_header)
            if not found:
                return
            name, kind = found
            static = "static" in words[:words.index(name)] if name in words else False
            if anonymous() or static:
                self.local.add((name, path(), kind))
                if anonymous():
                    self.anonymous.add((name, path(), kind))
            else:
                self.named.add((name, path(), kind))

        while i < n:
            kind, t = toks[i]
            where[i] = path()
            if t == "{":
                words = [w for _, w in stmt]
                if words and words[0] in ("namespace", "inline") and "namespace" in words[:2]:
                    named = [w for w in words[words.index("namespace") + 1:] if re.match(r"[A-Za-z_]", w)]
                    if named:
                        self.namespace_names.update(named)
                        for part in named:
                            scopes.append(("named", part))
                        scopes.append(("end", len(named)))
                    else:
                        scopes.append(("anon", ""))
                    stmt = []
                    i += 1
                    continue
                if words[:1] == ["extern"] and len(words) <= 2:
                    scopes.append(("extern", ""))
                    stmt = []
                    i += 1
                    continue
                # Skip the balanced block; the declaration it belongs to may go on after it.
                depth = 0
                j = i
                while j < n:
                    if toks[j][1] == "{":
                        depth += 1
                    elif toks[j][1] == "}":
                        depth -= 1
                        if depth == 0:
                            break
                    j += 1
                where[i:j + 1] = [path()] * (j + 1 - i)
                if "enum" in words and not {"class", "struct"} & set(words[words.index("enum"):]):
                    # An unscoped enumeration's values are names of the namespace around it.
                    for k in range(i + 1, j):
                        if toks[k][0] == "id" and toks[k - 1][1] in ("{", ","):
                            target = self.local if anonymous() else self.named
                            target.add((toks[k][1], path(), "variable"))
                            if anonymous():
                                self.anonymous.add((toks[k][1], path(), "variable"))
                is_type = any(w in ("struct", "class", "union", "enum") for w in words) and "(" not in words
                # "= {" or "name{" gives a value; an "=" inside parentheses is a default argument.
                before_paren = words[:words.index("(")] if "(" in words else words
                initializer = "=" in before_paren or (stmt and stmt[-1][0] == "id" and "(" not in words)
                # A brace inside open parentheses is an argument's value ("= {}"), not a body.
                in_parens = words.count("(") > words.count(")")
                stmt.append(("block", "{}"))
                i = j + 1
                if not (is_type or initializer or in_parens):
                    finish(stmt[:-1], has_body=True)
                    stmt = []
                continue
            if t == "}":
                finish(stmt)
                stmt = []
                if scopes:
                    kind_, count = scopes.pop()
                    if kind_ == "end":
                        del scopes[len(scopes) - count:]
                i += 1
                continue
            if t == ";":
                finish(stmt)
                stmt = []
                i += 1
                continue
            stmt.append((kind, t))
            i += 1

        return where


def where(decls):
    """Each declaration's name with its namespace."""
    return {(name, ns) for name, ns, _ in decls}


# What the grouping knows of one source, its headers' declarations and uses included.
Source = namedtuple("Source", "own itself anonymous headers mentions calls spaces alone side")


def main():
    args = sys.argv[1:]
    include_dirs = []
    spec = None
    depends = None
    apart = []
    kept_alone = set()
    while args:
        a = args.pop(0)
        if a == "--include":
            include_dirs.append(args.pop(0))
        elif a == "--depends":
            depends = args.pop(0)
        elif a == "--apart":
            apart.append(os.path.normpath(args.pop(0)))
        elif a == "--alone":
            kept_alone.add(os.path.normpath(args.pop(0)))
        else:
            spec = a
    targets = {}
    caps = {}
    apart_caps = {}
    with open(spec) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            target, cap, path = line.split("\t")
            targets.setdefault(target, []).append(path)
            cap, _, apart_cap = cap.partition(":")
            caps[target] = int(cap)
            apart_caps[target] = int(apart_cap or cap)

    scans = {}

    def scan(path):
        if path not in scans:
            scans[path] = Scan(path)
        return scans[path]

    def resolve(include, from_path):
        for base in [os.path.dirname(from_path)] + include_dirs:
            candidate = os.path.normpath(os.path.join(base, include))
            if os.path.isfile(candidate):
                return candidate
        return None

    closure_cache = {}

    def headers(path):
        """The project headers a file includes, directly or through others."""
        if path in closure_cache:
            return closure_cache[path]
        closure_cache[path] = set()
        result = set()
        for inc in scan(path).includes:
            h = resolve(inc, path)
            if h and h.endswith(".h") and h not in result:
                result.add(h)
                result |= headers(h)
        closure_cache[path] = result
        return result

    for target in targets:
        for f in targets[target]:
            headers(f)
    if depends:
        with open(depends, "w") as f:
            f.write(";".join(sorted(scans)))
    namespaces = set()
    for s in scans.values():
        namespaces |= s.namespace_names

    def uses(s):
        """The names a file mentions and calls: unqualified, with the namespaces they are named
        in, and qualified by the last part of a namespace's name, where alone qualified lookup
        could reach a namespace's declaration."""
        mentions = {name: set(spaces) for name, spaces in s.mentions.items()}
        calls = {name: set(spaces) for name, spaces in s.calls.items()}
        for scope, name, is_call in s.qualified:
            if scope in namespaces:
                mentions[(scope, name)] = set()
                if is_call:
                    calls[(scope, name)] = set()
        return mentions, calls

    def merge(into, more):
        for name, spaces in more.items():
            into.setdefault(name, set()).update(spaces)

    for target in sorted(targets):
        files = sorted(targets[target])
        info = {}
        for f in files:
            s = scan(f)
            hs = headers(f)
            mentions, calls = uses(s)
            from_headers = set()
            for h in hs:
                hscan = scan(h)
                more_mentions, more_calls = uses(hscan)
                merge(mentions, more_mentions)
                merge(calls, more_calls)
                from_headers |= hscan.named | hscan.local
            # A definition in a named namespace that no header declares is as good as local to
            # the file: only the unit's later files could call it.
            declared = {name for name, _, _ in from_headers}
            own = set(s.local) | {d for d in s.named if d[0] not in declared}
            # A using-declaration of what the headers declare only as a type is no more than a
            # type's name to the other sources.
            types = {name for name, _, kind in from_headers if names_type(kind)} - \
                {name for name, _, kind in from_headers if not names_type(kind)}

            def as_seen(decls):
                return {(name, ns, "using-type" + kind[5:]) if kind.startswith("using ") and name in types
                        else (name, ns, kind) for name, ns, kind in decls}

            own = as_seen(own)
            # Everything it declares itself, also what a header declares too: two definitions of
            # one name in one namespace may be one overload defined twice.
            itself = as_seen(s.local | s.named)
            # An operator of its own can take over another file's use of an operator unseen.
            alone = (f in kept_alone or s.defines_macro
                     or any(u not in HARMLESS_USING for u in s.using_directives)
                     or any(name.startswith("operator") for name, _, _ in own))
            side = tuple(h in hs or h == f for h in apart)
            # Where the file and its headers declare each name: lookup stops at the first
            # namespace out from the code that declares it.
            spaces = {}
            for name, ns, _ in s.local | s.named | from_headers:
                spaces.setdefault(name, set()).add(ns)
            in_anonymous = {a[:2] for a in s.anonymous}
            anonymous = {d for d in own if d[:2] in in_anonymous}
            info[f] = Source(own, itself, anonymous, from_headers, mentions, calls, spaces, alone, side)

        def reaches(names, anonymous, mentions, calls, spaces):
            # Unqualified lookup goes out from the namespace the code is in through every
            # enclosing one; "scope::name" looks in the namespaces named scope. A function can
            # win an overload unnoticed; a variable can hide the one that was meant; a type that
            # hides another fails to compile, and is left to that. Lookup stops at the first
            # namespace that declares the name, so a declaration further out is hidden from code
            # whose own file declares the name nearer; only for one in an anonymous namespace,
            # which argument-dependent lookup never sees.
            for decl in names:
                name, ns, kind = decl
                if names_type(kind) or name in UNSEEN:
                    continue
                # What a using-declaration brings in may be a function; taken as one.
                pool = calls if kind == "function" or kind.startswith("using ") else mentions
                if (ns.rsplit("::", 1)[-1], name) in pool:
                    return True

                def hidden(o):
                    return decl in anonymous and any(
                        (o == n or o.startswith(n + "::")) and (n.startswith(ns + "::") or (ns == "" and n))
                        for n in spaces.get(name, ()))

                if any((ns == "" or o == ns or o.startswith(ns + "::")) and not hidden(o)
                       for o in pool.get(name, ())):
                    return True
            return False

        def conflict(a, b):
            a, b = info[a], info[b]
            # The same alias or using-declaration in the same namespace of both changes neither:
            # each already sees what it names, and a namespace may repeat one.
            same = {d for d in a.itself & b.itself if d[2].startswith(("using ", "using-type ", "alias "))}
            # One name in two namespaces is the lookup's matter, below.
            if where(a.itself - same) & where(b.itself) or where(b.itself - same) & where(a.itself):
                return True  # would be defined twice, or overload each other
            return (reaches((a.own - same) | (a.headers - b.headers), a.anonymous, b.mentions, b.calls, b.spaces)
                    or reaches((b.own - same) | (b.headers - a.headers), b.anonymous, a.mentions, a.calls, a.spaces))

        groups = []
        for f in files:
            if info[f].alone:
                continue
            cap = apart_caps[target] if any(info[f].side) else caps[target]
            for g in groups:
                if (len(g) < cap and info[g[0]].side == info[f].side
                        and not any(conflict(f, other) for other in g)):
                    g.append(f)
                    break
            else:
                groups.append([f])
        number = 0
        for g in groups:
            if len(g) < 2:
                continue
            number += 1
            for f in g:
                print(f"{f}\t{target}_{number}\t{target}")


if __name__ == "__main__":
    main()
