#include "viewblocks/kit/WorkroomSearchField.h"

#include "viewblocks/kit/OfficeButtons.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(WorkroomSearchField, TheTitleIsPlaceholderAndAccessibleName)
{
    WorkroomSearchField field(u"Search this conversation"_s);
    EXPECT_EQ(field.lineEdit()->placeholderText(), u"Search this conversation"_s);
    EXPECT_EQ(field.lineEdit()->accessibleName(), u"Search this conversation"_s);
    EXPECT_EQ(field.clearButton()->accessibleName(), u"Clear search"_s);
    EXPECT_FALSE(field.lineEdit()->hasFrame());
}

// Any character shows the clear button, a space too; clearing empties the text and reports it.
TEST(WorkroomSearchField, TheClearButtonShowsWhileAnythingIsTyped)
{
    WorkroomSearchField field(u"Search tasks"_s);
    QSignalSpy changes(&field, &WorkroomSearchField::textChanged);
    EXPECT_FALSE(field.clearButton()->isVisibleTo(&field));

    const struct {
        const char* name;
        std::function<void()> act;
        QString text;
        bool clearShown;
    } steps[] = {
        {"a typed space", [&] { QTest::keyClicks(field.lineEdit(), u" "_s); }, u" "_s, true},
        {"more typing", [&] { QTest::keyClicks(field.lineEdit(), u"ab"_s); }, u" ab"_s, true},
        {"the clear button", [&] { field.clearButton()->click(); }, u""_s, false},
        {"text set by the caller", [&] { field.setText(u"berlin"_s); }, u"berlin"_s, true},
        {"typed away", [&] { QTest::keyClicks(field.lineEdit(), QString(6, u'\b')); }, u""_s, false},
    };
    for (const auto& s : steps) {
        changes.clear();
        s.act();
        EXPECT_EQ(field.text(), s.text) << s.name;
        EXPECT_EQ(field.clearButton()->isVisibleTo(&field), s.clearShown) << s.name;
        ASSERT_FALSE(changes.isEmpty()) << s.name;
        EXPECT_EQ(changes.last().first().toString(), s.text) << s.name;
    }
}

TEST(WorkroomSearchField, SettingTheSameTextLeavesTheFieldAlone)
{
    WorkroomSearchField field(u"Search tasks"_s);
    QTest::keyClicks(field.lineEdit(), u"report"_s);
    field.lineEdit()->setCursorPosition(2);
    QSignalSpy changes(&field, &WorkroomSearchField::textChanged);
    field.setText(u"report"_s);
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(field.lineEdit()->cursorPosition(), 2);
}

} // namespace
} // namespace lnh
