#include "ui/kit/SettingCard.h"

#include "ui/kit/SpacedLabel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

int top(const QWidget* child)
{
    return child->geometry().top();
}

// An empty detail leaves the rule right under the title; the content follows the rule, and new
// content takes the place of the old.
TEST(SettingCard, AnEmptyDetailLeavesNoGapAndContentFollowsTheRule)
{
    SettingCard described(u"Hiring agents"_s, u"New team members appear in the inbox."_s);
    SettingCard bare(u"Hiring agents"_s, QString());
    for (SettingCard* card : {&described, &bare}) {
        card->resize(480, 300);
        card->show();
    }
    const auto* detail = described.findChild<SpacedLabel*>(u"cardDetail"_s);
    ASSERT_TRUE(detail->isVisible());
    EXPECT_EQ(detail->text(), u"New team members appear in the inbox."_s);
    EXPECT_FALSE(bare.findChild<SpacedLabel*>(u"cardDetail"_s)->isVisible());

    const QWidget* bareTitle = bare.findChild<QLabel*>(u"cardTitle"_s);
    const QWidget* bareRule = bare.findChild<QWidget*>(u"cardRule"_s);
    EXPECT_EQ(top(bareTitle), 22);
    EXPECT_EQ(top(bareRule), bareTitle->geometry().bottom() + 1 + 15);
    EXPECT_GT(top(described.findChild<QWidget*>(u"cardRule"_s)), top(bareRule));

    QPointer<QWidget> first = new QLabel(u"first"_s);
    bare.setContent(first);
    auto* second = new QLabel(u"second"_s);
    bare.setContent(second);
    EXPECT_FALSE(first);
    EXPECT_EQ(bare.content(), second);
    QCoreApplication::processEvents();
    EXPECT_EQ(top(second), bareRule->geometry().bottom() + 1 + 15);
}

} // namespace
} // namespace lnh
