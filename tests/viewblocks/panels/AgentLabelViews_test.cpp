#include "viewblocks/panels/AgentLabelViews.h"

#include "viewblocks/kit/OfficeColors.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(AgentLabelViews, TheBadgeShowsTheRoleAndNamesItInFull)
{
    Desk director;
    director.name = u"Ava"_s;
    director.kind = DeskKind::coordinator;
    AgentRoleBadge badge(director);
    EXPECT_EQ(badge.title(), u"Director"_s);
    EXPECT_EQ(badge.toolTip(), u"Managing Director"_s);

    Desk designer;
    designer.name = u"Dee"_s;
    designer.department = Department::design;
    badge.setDesk(designer);
    EXPECT_EQ(badge.title(), u"Design"_s);
    EXPECT_EQ(badge.toolTip(), u"Design & Brand"_s);
    AgentRoleBadge compact(designer, true);
    EXPECT_LE(compact.sizeHint().height(), badge.sizeHint().height());
}

TEST(AgentLabelViews, TheModelLabelNamesItsAccountAndGivesWayWhenNarrow)
{
    AgentModelLabel label(u"claude-sonnet-4"_s, u"sparkle"_s, u"Work"_s, 12);
    EXPECT_EQ(label.toolTip(), u"claude-sonnet-4 · Account: Work"_s);
    EXPECT_EQ(label.accessibleName(), u"Model: claude-sonnet-4. Account: Work"_s);
    EXPECT_LT(label.minimumSizeHint().width(), label.sizeHint().width());

    const QSize before = label.sizeHint();
    label.setLabel(u"gpt-5.1-codex-max"_s, u"cpu"_s, u"Team"_s);
    EXPECT_GT(label.sizeHint().width(), before.width());
    EXPECT_EQ(label.toolTip(), u"gpt-5.1-codex-max · Account: Team"_s);
}

TEST(AgentLabelViews, TheStatusIsNeverCutAndDrawnInItsColour)
{
    AgentStatusLabel label;
    label.setStatus(u"Working"_s, OfficeColors::green());
    const QSize shortSize = label.sizeHint();
    label.setStatus(u"Signed in · access unavailable"_s, OfficeColors::muted());
    EXPECT_GT(label.sizeHint().width(), shortSize.width());
    EXPECT_EQ(label.minimumSizeHint(), label.sizeHint());

    label.setStatus(u"Working"_s, OfficeColors::green());
    label.resize(label.sizeHint());
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    label.render(&image);
    bool coloured = false;
    for (int y = 0; y < image.height() && !coloured; ++y)
        for (int x = 0; x < image.width() && !coloured; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            coloured = pixel.green() > 120 && pixel.green() > pixel.red() + 20;
        }
    EXPECT_TRUE(coloured) << "the ring and the text are green";
}

} // namespace
} // namespace lnh
