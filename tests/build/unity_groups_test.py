#!/usr/bin/env python3
"""Which sources cmake/unity_groups.py lets share a compile: never two where the one could change
what a call or a name of the other means."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "unity_groups.py")


def groups(files, cap=8, apart=(), alone=()):
    """Writes the files into a temporary folder and returns the groups, as sets of file names, that
    the script makes of the .cpp files among them."""
    with tempfile.TemporaryDirectory() as folder:
        for name, text in files.items():
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        spec = os.path.join(folder, "spec")
        with open(spec, "w") as f:
            for name in sorted(files):
                if name.endswith(".cpp"):
                    f.write(f"t\t{cap}\t{os.path.join(folder, name)}\n")
        extra = [arg for header in apart for arg in ("--apart", os.path.join(folder, header))]
        extra += [arg for source in alone for arg in ("--alone", os.path.join(folder, source))]
        out = subprocess.run([sys.executable, SCRIPT, spec, "--include", folder, *extra],
                             check=True, capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        path, group, _ = line.split("\t")
        result.setdefault(group, set()).add(os.path.basename(path))
    return sorted(result.values(), key=sorted)


HELPER = """
namespace lnh {
namespace {
QList<QJsonObject> objects(const QJsonValue& value) { return {}; }
const int kLimit = 3;
} // namespace
void A::read() { objects(QJsonValue()); }
}
"""


class UnityGroupsTest(unittest.TestCase):
    def test_what_keeps_two_sources_apart(self):
        # (what the second source says, whether it may share a unit with HELPER)
        cases = [
            ("namespace lnh::test { void g() { objects(QJsonArray()); } }", False),  # its call could be captured
            ("namespace lnh { int g() { return kLimit; } }", False),                 # a constant would be hidden
            ("namespace lnh { namespace { int objects(int) { return 0; } } }", False),  # defined twice
            ("namespace other { void g() { objects(1); } }", True),                  # lookup never reaches lnh
            ("namespace lnh { void g(Store& s) { s.objects(); p->kLimit; } }", True),  # members only
            ("namespace lnh { struct S { QString objects(int) const; }; }", True),      # declared, not called
            ("namespace lnh { struct S { int kLimit = 0; }; }", True),                   # a member of its own
            ("namespace lnh { struct S { QChar f() const { return u'}'; }\nint objects(int) const; }; }", True),
            ("namespace lnh { int g() { return Store::objects(1); } }", True),          # a class's member
            ("namespace other { int g() { return lnh::objects(1); } }", False),        # qualified lookup finds it
            ('namespace lnh { void g() { auto s = R"x(objects( ")x"; /* objects( */ } }', True),
            ("namespace lnh::test { int g() { return kLimit; } }", False),          # from a namespace inside
            # a nearer declaration of its own hides the other's from its code
            ("namespace lnh::test { QList<int> objects(int);\nvoid g() { objects(1); } }", True),
            ("namespace lnh { namespace { enum { objects = 1 }; } }", False),          # an enumerator
            # after a default argument, the next declaration is still seen
            ("namespace lnh { namespace {\nint shade(int v, int w = 1) { return v; }\nint objects(int) { return 0; }\n} }",
             False),
            # a brace as a default argument's value does not end the declaration
            ("namespace lnh { namespace {\nint shade(int v, const QStringList& w = {}, int objects = 0) { return v; }\n} }",
             True),
            ("namespace lnh { QJsonArray operator+(QJsonArray a, const QJsonArray&) { return a; } }", None),
            ("namespace lnh { using namespace codex; void g() {} }", None),            # compiled alone
            ("using namespace Qt::StringLiterals;\nnamespace lnh { void g() {} }", True),
            ("#define LIMIT 3\nnamespace lnh { void g() {} }", None),
        ]
        for text, together in cases:
            with self.subTest(text=text):
                found = groups({"a.cpp": HELPER, "b.cpp": text})
                if together:
                    self.assertEqual(found, [{"a.cpp", "b.cpp"}])
                else:
                    self.assertEqual(found, [])

    def test_a_function_only_the_other_sources_headers_declare(self):
        header = {"helper.h": "#pragma once\nnamespace lnh { void helper(int); }\n",
                  "a.cpp": '#include "helper.h"\nnamespace lnh { void f() { helper(2); } }\n'}
        calls = "namespace lnh { void g() { helper(2.5); } }\n"
        self.assertEqual(groups({**header, "b.cpp": calls}), [])
        self.assertEqual(groups({**header, "b.cpp": '#include "helper.h"\n' + calls}), [{"a.cpp", "b.cpp"}])
        self.assertEqual(groups({**header, "b.cpp": "namespace lnh { void g() { int helper = 1; } }\n"}),
                         [{"a.cpp", "b.cpp"}])

    def test_argument_dependent_lookup_sees_past_a_nearer_declaration(self):
        # A static function of a named namespace is still found through its arguments' types.
        outer = "namespace lnh { static QList<int> objects(const Job&) { return {}; } }\n"
        inner = "namespace lnh::test { QList<int> objects(int);\nvoid g(const Job& job) { objects(job); } }\n"
        self.assertEqual(groups({"a.cpp": outer, "b.cpp": inner}), [])

    def test_using_declarations(self):
        first = "namespace lnh { namespace {\nusing test::concat;\n} void f() { concat(1); } }\n"
        cases = [
            # the same name from the same place: neither sees anything new
            ("namespace lnh { namespace {\nusing test::concat;\n} void g() { concat(2); } }\n", True),
            # the same name from elsewhere: the two would overload each other
            ("namespace lnh { namespace {\nusing other::concat;\n} void g() { concat(2); } }\n", False),
            # a call that the first source's declaration would newly reach
            ("namespace lnh { void g() { concat(2); } }\n", False),
            ("namespace lnh { void g() { join(2); } }\n", True),
        ]
        for text, together in cases:
            with self.subTest(text=text):
                self.assertEqual(groups({"a.cpp": first, "b.cpp": text}), [{"a.cpp", "b.cpp"}] if together else [])
        # one alias of the same type may be repeated; of another it would be defined twice
        alias = "namespace lnh { namespace {\nusing Kind = Store::Kind;\n} }\n"
        self.assertEqual(groups({"a.cpp": alias, "b.cpp": alias}), [{"a.cpp", "b.cpp"}])
        self.assertEqual(groups({"a.cpp": alias, "b.cpp": alias.replace("Store", "Registry")}), [])
        board = "namespace lnh { namespace board = panels::board; }\n"
        self.assertEqual(groups({"a.cpp": board, "b.cpp": board}), [{"a.cpp", "b.cpp"}])
        # in another namespace, each source's code finds its own first
        inner = alias.replace("namespace lnh {", "namespace lnh::test {").replace("Store", "Registry")
        self.assertEqual(groups({"a.cpp": alias, "b.cpp": inner}), [{"a.cpp", "b.cpp"}])

    def test_one_overload_defined_in_two_sources(self):
        # A header declares other overloads of the name; each source defines the same new one.
        printer = {"printers.h": "#pragma once\nnamespace lnh { void PrintTo(const Job&, std::ostream*); }\n"}
        source = '#include "printers.h"\nnamespace lnh {\ninline void PrintTo(const Failure& f, std::ostream* out) {}\n}\n'
        self.assertEqual(groups({**printer, "a.cpp": source, "b.cpp": source}), [])

    def test_sources_that_include_the_records_share_units_only_with_each_other(self):
        files = {"records.h": "#pragma once\n", "store.h": '#pragma once\n#include "records.h"\n',
                 "a.cpp": '#include "store.h"\nnamespace lnh { void a() {} }\n',
                 "b.cpp": "namespace lnh { void b() {} }\n",
                 "c.cpp": '#include "records.h"\nnamespace lnh { void c() {} }\n',
                 "d.cpp": "namespace lnh { void d() {} }\n"}
        self.assertEqual(groups(files), [{"a.cpp", "b.cpp", "c.cpp", "d.cpp"}])
        self.assertEqual(groups(files, apart=["records.h"]), [{"a.cpp", "c.cpp"}, {"b.cpp", "d.cpp"}])

    def test_units_hold_at_most_the_cap(self):
        files = {f"f{i}.cpp": f"namespace lnh {{ namespace {{ int only{i}() {{ return {i}; }} }} }}\n" for i in range(5)}
        self.assertEqual([len(g) for g in groups(files, cap=2)], [2, 2])
        self.assertEqual(groups(files, alone=["f0.cpp", "f1.cpp"]), [{"f2.cpp", "f3.cpp", "f4.cpp"}])
        # Sources that include a header kept apart may share larger units; the others keep the cap.
        files["records.h"] = "#pragma once\n"
        for i in range(5, 9):
            files[f"f{i}.cpp"] = f'#include "records.h"\nnamespace lnh {{ namespace {{ int only{i}() {{ return {i}; }} }} }}\n'
        self.assertEqual(sorted(len(g) for g in groups(files, cap="2:4", apart=["records.h"])), [2, 2, 4])


if __name__ == "__main__":
    unittest.main()
