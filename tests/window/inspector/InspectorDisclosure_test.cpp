#include "window/inspector/InspectorDisclosure.h"

#include "platform/MotionPreference.h"

#include "support/EventLoop.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// A "Run details" row in a window of its own, with a content of two fixed-height lines, and the
// motion preference a test sets, restored afterwards.
class InspectorDisclosureTest : public ::testing::Test {
protected:
    InspectorDisclosureTest()
    {
        MotionPreference::shared().setReduceMotion(false);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        content = new QWidget;
        auto* lines = new QVBoxLayout(content);
        lines->setContentsMargins(0, 0, 0, 0);
        for (const QString& text : {u"Queue priority"_s, u"Normal"_s}) {
            auto* line = new QLabel(text, content);
            line->setFixedHeight(20);
            lines->addWidget(line);
        }
        row = new InspectorDisclosure(u"Run details"_s, u"Managing Director"_s, false, content, &window);
        layout->addWidget(row);
        layout->addStretch(1);
        window.resize(480, 400);
        window.show();
    }
    ~InspectorDisclosureTest() override { MotionPreference::shared().setReduceMotion(false); }

    QWidget* holder() const { return row->findChild<QWidget*>(u"disclosureContent"_s); }
    // The height the row gives its content at the window's width now.
    int contentHeight() const { return holder()->heightForWidth(window.width()); }
    bool contentShown() const { return content->isVisibleTo(&window); }

    QWidget window;
    QWidget* content = nullptr;
    InspectorDisclosure* row = nullptr;
};

TEST_F(InspectorDisclosureTest, TheHeaderTellsWhetherTheRowIsOpen)
{
    MotionPreference::shared().setReduceMotion(true);
    QSignalSpy changes(row, &InspectorDisclosure::expandedChanged);
    InspectorDisclosureHeader* header = row->header();
    EXPECT_FALSE(contentShown());
    EXPECT_EQ(header->accessibleName(), u"Run details, collapsed"_s);
    EXPECT_EQ(header->chevronSymbol(), u"chevron.right"_s);
    EXPECT_FALSE(header->isSelected());

    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_TRUE(row->expanded());
    EXPECT_TRUE(contentShown());
    EXPECT_EQ(header->accessibleName(), u"Run details, expanded"_s);
    EXPECT_EQ(header->chevronSymbol(), u"chevron.down"_s);
    EXPECT_TRUE(header->isSelected()) << "an open row's header is drawn selected";

    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_FALSE(row->expanded());
    EXPECT_FALSE(contentShown());
    EXPECT_EQ(header->accessibleName(), u"Run details, collapsed"_s);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0][0].toBool(), true);
    EXPECT_EQ(changes[1][0].toBool(), false);

    // The caller's flag coming back with the same value changes nothing.
    row->setExpanded(false);
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(InspectorDisclosureTest, AnOpenRowStartsOpenAndItsContentIsPadded)
{
    MotionPreference::shared().setReduceMotion(true);
    auto* open = new InspectorDisclosure(u"Activity"_s, QString(), true, new QLabel(u"Step"_s), &window);
    window.layout()->addWidget(open);
    test::settle();
    EXPECT_TRUE(open->content()->isVisibleTo(&window));
    EXPECT_EQ(open->header()->accessibleName(), u"Activity, expanded"_s);

    row->setExpanded(true);
    // 13 points above the content and 18 below it, 17 on either side.
    EXPECT_EQ(contentHeight(), 13 + content->sizeHint().height() + 18);
    test::settle();
    EXPECT_EQ(content->geometry().left(), 17);
    EXPECT_EQ(content->geometry().top(), 13);
    EXPECT_EQ(content->width(), holder()->width() - 2 * 17);

    // Without a subtitle the header has one line less.
    EXPECT_LT(open->header()->sizeHint().height(), row->header()->sizeHint().height());
}

TEST_F(InspectorDisclosureTest, OpeningAndClosingEaseOverTheirTimeUnlessLessMotionIsAsked)
{
    QVariantAnimation* easing = row->animation();
    EXPECT_EQ(easing->duration(), 160);
    EXPECT_EQ(easing->easingCurve().type(), QEasingCurve::InOutQuad);
    const int full = 13 + content->sizeHint().height() + 18;

    row->toggle();
    EXPECT_TRUE(row->expanded()) << "the flag changes at once; only the content eases";
    EXPECT_EQ(easing->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(contentShown());
    easing->setCurrentTime(80);
    EXPECT_GT(contentHeight(), 0);
    EXPECT_LT(contentHeight(), full);
    easing->setCurrentTime(160);
    EXPECT_EQ(contentHeight(), full);

    row->toggle();
    EXPECT_EQ(easing->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(contentShown()) << "the content stays while it closes";
    easing->setCurrentTime(160);
    EXPECT_EQ(contentHeight(), 0);
    EXPECT_FALSE(contentShown());

    MotionPreference::shared().setReduceMotion(true);
    row->toggle();
    EXPECT_NE(easing->state(), QAbstractAnimation::Running);
    EXPECT_EQ(contentHeight(), full);
    row->toggle();
    EXPECT_NE(easing->state(), QAbstractAnimation::Running);
    EXPECT_EQ(contentHeight(), 0);
    EXPECT_FALSE(contentShown());
}

TEST_F(InspectorDisclosureTest, AskingForLessMotionWhileTheRowMovesEndsTheMove)
{
    row->toggle();
    ASSERT_EQ(row->animation()->state(), QAbstractAnimation::Running);
    MotionPreference::shared().setReduceMotion(true);
    EXPECT_NE(row->animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(contentHeight(), 13 + content->sizeHint().height() + 18);
}

TEST_F(InspectorDisclosureTest, TheRowFollowsItsContentGrowing)
{
    MotionPreference::shared().setReduceMotion(true);
    row->setExpanded(true);
    test::settle();
    const int before = row->height();
    auto* more = new QLabel(u"Created"_s, content);
    more->setFixedHeight(20);
    content->layout()->addWidget(more);
    test::settle();
    EXPECT_GE(row->height(), before + 20);
    EXPECT_TRUE(more->isVisibleTo(&window));
}

} // namespace
} // namespace lnh
