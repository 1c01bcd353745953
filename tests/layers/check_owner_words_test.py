#!/usr/bin/env python3
"""What check_owner_words.py counts as a macOS word in a string literal, and what it leaves alone."""

import importlib.util
import os
import unittest

spec = importlib.util.spec_from_file_location(
    "check_owner_words", os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_owner_words.py"))
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)


class OwnerWordsTest(unittest.TestCase):
    def test_which_words_are_found_and_on_which_line(self):
        # (source, the hits as (line, word))
        cases = [
            ('label->setText(u"Saved in Keychain"_s);', [(1, "Keychain")]),
            ('auto t = QStringLiteral("Connect AirPods.");', [(1, "AirPods")]),
            # A sentence wrapped over adjacent literals is read whole; the hit is on the line of its word.
            ('tr("The system\'s Reduce "\n   "Motion setting.");', [(1, "Reduce Motion")]),
            ('u"Open the "_s\n u"disk image"_s', [(2, "disk image")]),
            ('"Disk image mounted."', [(1, "disk image")]),  # a sentence may begin with the words
            ('R"(first line\nthen AppleScript)"', [(2, "AppleScript")]),
            ('u8R"x(Peekaboo ")x"', [(1, "Peekaboo")]),
            ('"quote \\" then Keychain"', [(1, "Keychain")]),
            # The header of the interface, its name, comments and widget names are not texts.
            ('#include "platform/Keychain.h"', []),
            ('  #  include "platform/InMemoryKeychain.h"\nconst auto k = Keychain::shared();', []),
            ('// "Authorize Keychain" asks the keychain\n/* AirPods */ int x;', []),
            ('button->setObjectName(u"tessikAuthorizeKeychain"_s);', []),
            ('"the system keychain"', []),  # the lower-case word names the interface
            # Quotes that do not open a string do not hide what follows.
            ("QChar c = u'\"'; auto s = u\"Keychain\"_s;", [(1, "Keychain")]),
            ('int n = 1\'000; auto s = "AirPods";', [(1, "AirPods")]),
            # Separate literals joined by an operator are separate texts.
            ('QStringLiteral("Reduce ") + QStringLiteral("Motion")', []),
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                self.assertEqual(check.hits(source), expected)


if __name__ == "__main__":
    unittest.main()
