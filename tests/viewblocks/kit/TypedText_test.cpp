#include "viewblocks/kit/TypedText.h"

#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// Both kinds of break the owner can type arrive as "\n"; a non-breaking space stays one, so that
// limits count, and stores keep, what was typed.
TEST(TypedText, BreaksBecomeLineFeedsAndNonBreakingSpacesStay)
{
    QPlainTextEdit editor;
    editor.show();
    QTest::keyClicks(&editor, u"a"_s);
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, u"b"_s);
    QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&editor, u"c\u00A0d"_s);
    EXPECT_EQ(kit::typedText(editor), u"a\nb\nc\u00A0d"_s);
}

} // namespace
} // namespace lnh
