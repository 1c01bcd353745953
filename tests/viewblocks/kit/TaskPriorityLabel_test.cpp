#include "viewblocks/kit/TaskPriorityLabel.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(TaskPriorityLabel, EachPriorityHasItsTextSymbolAndColour)
{
    const struct {
        TaskPriority priority;
        QString text;
        QString symbol;
        QColor (*colour)() = nullptr;
    } cases[] = {
        {TaskPriority::low, u"Low"_s, u"arrow.down"_s, OfficeColors::muted},
        {TaskPriority::normal, u"Normal"_s, u"minus"_s, OfficeColors::muted},
        {TaskPriority::high, u"High"_s, u"arrow.up"_s, OfficeColors::mint},
        {TaskPriority::urgent, u"Urgent"_s, u"exclamationmark.2"_s, OfficeColors::mint},
    };
    for (const InterfaceTheme theme : {InterfaceTheme::classicGold, InterfaceTheme::voq}) {
        OfficeAppearance::shared().setTheme(theme);
        for (const auto& c : cases) {
            EXPECT_EQ(workroom::priorityTitle(c.priority), c.text);
            EXPECT_EQ(workroom::prioritySymbol(c.priority), c.symbol);
            EXPECT_TRUE(OfficeIcons::has(c.symbol)) << c.symbol.toStdString();
            EXPECT_EQ(workroom::priorityColour(c.priority), c.colour()) << c.text.toStdString() << " in theme " << int(theme);
        }
    }
}

TEST(TaskPriorityLabel, TheLabelFollowsItsPriority)
{
    TaskPriorityLabel label(TaskPriority::low);
    EXPECT_EQ(label.accessibleName(), u"Low"_s);
    EXPECT_DOUBLE_EQ(label.labelFont().pointSizeF(), OfficeFonts::pointSize(10));
    EXPECT_EQ(label.labelFont().weight(), QFont::Medium);
    const int narrow = label.sizeHint().width();

    label.setPriority(TaskPriority::urgent);
    EXPECT_EQ(label.priority(), TaskPriority::urgent);
    EXPECT_EQ(label.accessibleName(), u"Urgent"_s);
    EXPECT_GT(label.sizeHint().width(), narrow) << "room for the longer name";
}

} // namespace
} // namespace lnh
