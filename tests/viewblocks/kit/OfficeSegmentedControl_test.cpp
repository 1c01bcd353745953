#include "viewblocks/kit/OfficeSegmentedControl.h"

#include "viewblocks/kit/OfficeColors.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// Three choices of a view mode; "Grid" cannot be chosen.
class SegmentedControlTest : public ::testing::Test {
protected:
    SegmentedControlTest() : chosen(&control, &OfficeSegmentedControl::chosen)
    {
        control.setOptions({
            {u"list"_s, u"List"_s},
            {u"board"_s, u"Board"_s},
            {u"grid"_s, u"Grid"_s, false, u"Needs a wider window"_s},
        });
        control.setSelection(u"board"_s);
        control.resize(330, control.sizeHint().height());
        control.show();
    }

    QList<bool> selectedSegments() const
    {
        QList<bool> selected;
        for (qsizetype index = 0; index < control.options().size(); ++index)
            selected << control.segment(index)->isChecked();
        return selected;
    }

    void click(qsizetype index) { QTest::mouseClick(control.segment(index), Qt::LeftButton); }

    OfficeSegmentedControl control{u"View"_s};
    QSignalSpy chosen;
};

TEST_F(SegmentedControlTest, TheSelectionMarksItsSegmentOrNone)
{
    EXPECT_EQ(selectedSegments(), (QList<bool>{false, true, false}));
    QAccessibleInterface* board = QAccessible::queryAccessibleInterface(control.segment(1));
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->state().checked) << "the chosen segment reads as selected";
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(control.segment(0))->state().checked);

    control.setSelection(u"timeline"_s);
    EXPECT_EQ(selectedSegments(), (QList<bool>{false, false, false})) << "a value of no option marks none";
    control.setSelection(QVariant());
    EXPECT_EQ(selectedSegments(), (QList<bool>{false, false, false}));
}

TEST_F(SegmentedControlTest, EveryActivationOfAnEnabledSegmentChoosesIt)
{
    click(1);
    click(1);
    ASSERT_EQ(chosen.count(), 2) << "the chosen segment chooses again";
    EXPECT_EQ(chosen.at(1).at(0).toString(), u"board"_s);
    EXPECT_EQ(selectedSegments(), (QList<bool>{false, true, false})) << "a click never unmarks a segment";

    click(0);
    ASSERT_EQ(chosen.count(), 3);
    EXPECT_EQ(chosen.at(2).at(0).toString(), u"list"_s);
    EXPECT_EQ(control.selection().toString(), u"list"_s);
    EXPECT_EQ(selectedSegments(), (QList<bool>{true, false, false}));
}

TEST_F(SegmentedControlTest, ADisabledOptionIsNeverChosen)
{
    QAbstractButton* grid = control.segment(2);
    EXPECT_FALSE(grid->isEnabled());
    EXPECT_EQ(grid->toolTip(), u"Needs a wider window"_s);
    click(2);
    grid->click();
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(control.selection().toString(), u"board"_s);
}

TEST_F(SegmentedControlTest, SegmentsShareTheRowAndSurviveUnchangedOptions)
{
    EXPECT_EQ(control.accessibleName(), u"View"_s);
    const QRect first = control.segment(0)->geometry();
    const QRect last = control.segment(2)->geometry();
    for (qsizetype index = 0; index < 3; ++index) {
        const QRect segment = control.segment(index)->geometry();
        EXPECT_NEAR(segment.width(), first.width(), 1) << "segment " << index;
        EXPECT_GE(segment.height(), 31);
    }
    EXPECT_EQ(first.left(), 3);
    EXPECT_EQ(last.right(), control.width() - 4) << "three points of inner spacing on the right";
    EXPECT_EQ(control.segment(1)->geometry().left() - first.right() - 1, 3);

    QAbstractButton* board = control.segment(1);
    control.setOptions(control.options());
    EXPECT_EQ(control.segment(1), board);
    QList<OfficeSelectOption> renamed = control.options();
    renamed[1].title = u"Kanban"_s;
    control.setOptions(renamed);
    EXPECT_EQ(control.segment(1), board) << "a segment is kept by its position";
    EXPECT_EQ(board->text(), u"Kanban"_s);
    EXPECT_TRUE(board->isChecked());

    renamed.removeLast();
    control.setOptions(renamed);
    EXPECT_EQ(control.segment(2), nullptr);
    EXPECT_EQ(control.segment(1), board);
}

TEST_F(SegmentedControlTest, TheChosenSegmentWearsTheAccent)
{
    QImage image(control.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    control.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // A point of each segment's body beside its title.
    const auto body = [&](qsizetype index) {
        const QRect segment = control.segment(index)->geometry();
        return image.pixelColor(segment.left() + 4, segment.center().y());
    };
    // The row: desk at 0.8 over black; a chosen segment adds the accent at 0.12.
    const QColor desk = OfficeColors::desk();
    const QColor mint = OfficeColors::mint();
    const auto mix = [](qreal under, qreal over, qreal alpha) { return qRound(under * (1 - alpha) + over * alpha); };
    const QColor row(mix(0, desk.red(), 0.8), mix(0, desk.green(), 0.8), mix(0, desk.blue(), 0.8));
    const QColor accented(mix(row.red(), mint.red(), 0.12), mix(row.green(), mint.green(), 0.12),
                          mix(row.blue(), mint.blue(), 0.12));
    for (const auto& [index, expected] : {std::pair{0, row}, std::pair{1, accented}}) {
        const QColor actual = body(index);
        EXPECT_NEAR(actual.red(), expected.red(), 3) << "segment " << index;
        EXPECT_NEAR(actual.green(), expected.green(), 3) << "segment " << index;
        EXPECT_NEAR(actual.blue(), expected.blue(), 3) << "segment " << index;
    }
}

} // namespace
} // namespace lnh
