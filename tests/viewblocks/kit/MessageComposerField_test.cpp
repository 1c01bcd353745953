#include "viewblocks/kit/MessageComposerField.h"

#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class MessageComposerFieldTest : public ::testing::Test {
protected:
    MessageComposerFieldTest() : submitted(&field, &MessageComposerField::submitted)
    {
        field.setCanSend(true);
        field.setPlainText(u"Hello"_s);
        field.moveCursor(QTextCursor::End);
    }

    void press(Qt::KeyboardModifiers modifiers, bool repeat = false, Qt::Key key = Qt::Key_Return)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), repeat);
        QApplication::sendEvent(&field, &event);
    }

    void compose(const QString& preedit)
    {
        QInputMethodEvent event(preedit, {});
        QApplication::sendEvent(&field, &event);
    }

    MessageComposerField field;
    QSignalSpy submitted;
};

TEST_F(MessageComposerFieldTest, ReturnSendsAndShiftReturnStartsALine)
{
    const struct {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        bool repeat;
        Qt::Key key;
        bool sends;
        QString text;
    } cases[] = {
        {"Return", Qt::NoModifier, false, Qt::Key_Return, true, u"Hello"_s},
        {"keypad Enter", Qt::KeypadModifier, false, Qt::Key_Enter, true, u"Hello"_s},
        {"the command key is not looked at", Qt::ControlModifier, false, Qt::Key_Return, true, u"Hello"_s},
        {"a held-down Return", Qt::NoModifier, true, Qt::Key_Return, false, u"Hello"_s},
        {"Shift-Return", Qt::ShiftModifier, false, Qt::Key_Return, false, u"Hello\n"_s},
        {"Alt-Return is the field's own", Qt::AltModifier, false, Qt::Key_Return, false, u"Hello"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field.setPlainText(u"Hello"_s);
        field.moveCursor(QTextCursor::End);
        submitted.clear();
        press(c.modifiers, c.repeat, c.key);
        EXPECT_EQ(submitted.size(), c.sends ? 1 : 0);
        EXPECT_EQ(field.toPlainText(), c.text);
    }
}

TEST_F(MessageComposerFieldTest, ReturnNeverSendsWhenItMayNot)
{
    field.setCanSend(false);
    press(Qt::NoModifier);
    EXPECT_EQ(submitted.size(), 0);
    EXPECT_EQ(field.toPlainText(), u"Hello"_s) << "nor does it start a line";

    field.setCanSend(true);
    field.setEnabled(false);
    press(Qt::NoModifier);
    EXPECT_EQ(submitted.size(), 0);

    field.setEnabled(true);
    field.setReadOnly(true);
    press(Qt::ShiftModifier);
    EXPECT_EQ(field.toPlainText(), u"Hello"_s);
}

TEST_F(MessageComposerFieldTest, AnInputMethodKeepsReturnAndTheText)
{
    compose(u"ni"_s);
    ASSERT_TRUE(field.isComposing());
    press(Qt::NoModifier);
    EXPECT_EQ(submitted.size(), 0);
    field.showText(u"Replaced"_s);
    EXPECT_TRUE(field.toPlainText().startsWith(u"Hello"_s)) << "the caller's text waits for the composition";

    compose(QString());
    EXPECT_FALSE(field.isComposing());
    field.showText(u"Replaced"_s);
    EXPECT_EQ(field.toPlainText(), u"Replaced"_s);
}

TEST_F(MessageComposerFieldTest, TheCallersTextKeepsTheCaretWhereItCan)
{
    QSignalSpy edited(&field, &MessageComposerField::edited);
    field.setPlainText(u"hello world"_s);
    edited.clear();
    QTextCursor cursor = field.textCursor();
    cursor.setPosition(5);
    field.setTextCursor(cursor);
    field.showText(u"hello there, world"_s);
    EXPECT_EQ(field.textCursor().position(), 5);
    field.showText(QString()); // cleared after sending
    EXPECT_EQ(field.textCursor().position(), 0);
    EXPECT_TRUE(edited.isEmpty()) << "only the owner's typing is an edit";
    QTest::keyClicks(&field, u"a"_s);
    EXPECT_EQ(edited.size(), 1);
}

TEST_F(MessageComposerFieldTest, ItGrowsBetweenItsLeastAndMostLines)
{
    field.setFontSize(17);
    // Whole-pixel lines, the margins and the pixel the editor wants to spare.
    const int line = int(std::ceil(QFontMetricsF(field.font()).lineSpacing()));
    const auto height = [&](int lines) { return line * lines + 1 + 4; };

    field.setLineRange(2, 5);
    field.setPlainText(QString());
    EXPECT_EQ(field.heightForWidth(400), height(2));
    EXPECT_EQ(field.sizeHint(), QSize(MessageComposerField::unproposedWidth, height(2))) << "no width proposed";

    field.setLineRange(1, 5);
    field.setPlainText(u"a"_s);
    const int one = field.heightForWidth(400);
    field.setPlainText(u"a\n"_s);
    EXPECT_GT(field.heightForWidth(400), one) << "a final line feed is a line";
    field.setPlainText(u"a\nb\nc\nd\ne\nf\ng"_s);
    EXPECT_EQ(field.heightForWidth(400), height(5)) << "more lines scroll";

    field.setLineRange(4, 2);
    field.setPlainText(QString());
    EXPECT_EQ(field.heightForWidth(400), height(2)) << "the most lines win";
}

TEST_F(MessageComposerFieldTest, ItsLinesShowWithoutAScrollBarUpToTheMost)
{
    field.setFontSize(17);
    field.setLineRange(2, 5);
    field.show();
    const struct {
        const char* name;
        QString text;
        bool scrolls;
    } cases[] = {
        {"two lines", u"Summarise the interviews,\nand list the open questions."_s, false},
        {"five lines", u"a\nb\nc\nd\ne"_s, false},
        {"six lines", u"a\nb\nc\nd\ne\nf"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field.setPlainText(c.text);
        field.resize(640, field.heightForWidth(640));
        QApplication::processEvents();
        EXPECT_EQ(field.verticalScrollBar()->maximum() > 0, c.scrolls);
    }
}

} // namespace
} // namespace lnh
