#include "window/workroom/JobRunTimeline.h"

#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QLabel>
#include <QLayout>
#include <QLocale>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// Events "Step 1" to "Step <count>", a minute apart, oldest first.
QList<OfficeActivity> steps(int count, int from = 1)
{
    QList<OfficeActivity> events;
    for (int number = from; number < from + count; ++number) {
        OfficeActivity event;
        event.kind = OfficeActivity::Kind::assignment;
        event.title = u"Step %1"_s.arg(number);
        event.detail = u"Detail %1"_s.arg(number);
        event.date = Date::fromDateTime(QDateTime(QDate(2025, 5, 14), QTime(9, 0).addSecs(60 * number)));
        events.append(event);
    }
    return events;
}

class JobRunTimelineTest : public ::testing::Test {
protected:
    JobRunTimelineTest() { timeline.setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom)); }

    // The lines as shown, top to bottom.
    QList<QWidget*> lines() const
    {
        QList<QWidget*> shown;
        for (QWidget* line : timeline.findChildren<QWidget*>(u"timelineLine"_s))
            if (line->isVisibleTo(&timeline))
                shown.append(line);
        std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) {
            return a->parentWidget()->layout()->indexOf(a) < b->parentWidget()->layout()->indexOf(b);
        });
        return shown;
    }
    static QString label(QWidget* line, const QString& name) { return line->findChild<QLabel*>(name)->text(); }
    QStringList titles() const
    {
        QStringList texts;
        for (QWidget* line : lines())
            texts << label(line, u"eventTitle"_s);
        return texts;
    }
    OfficeQuietButton* expand() const { return timeline.findChild<OfficeQuietButton*>(u"timelineExpand"_s); }
    bool offersAll() const { return expand()->isVisibleTo(&timeline); }
    bool showsEmpty() const { return timeline.findChild<QLabel*>(u"timelineEmpty"_s)->isVisibleTo(&timeline); }

    JobRunTimeline timeline;
};

QStringList stepTitles(int first, int last)
{
    QStringList texts;
    for (int number = first; number <= last; ++number)
        texts << u"Step %1"_s.arg(number);
    return texts;
}

TEST_F(JobRunTimelineTest, TheCollapsedTimelineListsTheEightMostRecentSteps)
{
    const struct {
        int count;
        QStringList titles;
        bool button;
    } cases[] = {
        {0, {}, false},
        {1, stepTitles(1, 1), false},
        {8, stepTitles(1, 8), false},
        {9, stepTitles(2, 9), true},
        {12, stepTitles(5, 12), true},
    };
    for (const auto& c : cases) {
        timeline.setEvents(steps(c.count));
        EXPECT_EQ(titles(), c.titles) << c.count;
        EXPECT_EQ(showsEmpty(), c.count == 0) << c.count;
        EXPECT_EQ(offersAll(), c.button) << c.count;
        if (c.button) {
            EXPECT_EQ(expand()->text(), u"Show all %1 steps"_s.arg(c.count));
        }
    }
    timeline.setEvents({});
    EXPECT_EQ(timeline.findChild<QLabel*>(u"timelineEmpty"_s)->text(),
              u"Task events will appear here as work progresses."_s);
}

TEST_F(JobRunTimelineTest, NineStepsExpandToAllAndBack)
{
    timeline.setEvents(steps(9));
    EXPECT_EQ(titles(), stepTitles(2, 9));
    EXPECT_TRUE(expand()->compact());
    EXPECT_EQ(expand()->text(), u"Show all 9 steps"_s);

    expand()->click();
    EXPECT_TRUE(timeline.expanded());
    EXPECT_EQ(titles(), stepTitles(1, 9));
    EXPECT_EQ(expand()->text(), u"Show recent steps"_s);

    expand()->click();
    EXPECT_FALSE(timeline.expanded());
    EXPECT_EQ(titles(), stepTitles(2, 9));
    EXPECT_EQ(expand()->text(), u"Show all 9 steps"_s);
}

TEST_F(JobRunTimelineTest, ANewStepAppearsAtTheBottomAndTheOldestDropsOff)
{
    QList<OfficeActivity> events = steps(8);
    timeline.setEvents(events);
    const QList<QWidget*> before = lines();
    ASSERT_EQ(before.size(), 8);
    EXPECT_FALSE(offersAll());

    events.append(steps(1, 9));
    timeline.setEvents(events);
    const QList<QWidget*> after = lines();
    EXPECT_EQ(titles(), stepTitles(2, 9));
    EXPECT_EQ(after.mid(0, 7), before.mid(1)) << "lines of steps still listed stay as they are";
    EXPECT_EQ(expand()->text(), u"Show all 9 steps"_s);
}

TEST_F(JobRunTimelineTest, ALineShowsTitleDetailAndTimeOfDay)
{
    QList<OfficeActivity> events = steps(2);
    events[1].detail.clear();
    events[0].date = Date::fromDateTime(QDateTime(QDate(2024, 1, 2), QTime(14, 5, 30))); // an earlier day
    timeline.setEvents(events);
    const QList<QWidget*> shown = lines();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(label(shown[0], u"eventDetail"_s), u"Detail 1"_s);
    EXPECT_EQ(label(shown[0], u"eventTime"_s), u"14:05"_s);
    EXPECT_TRUE(shown[0]->findChild<QLabel*>(u"eventDetail"_s)->isVisibleTo(shown[0]));
    EXPECT_EQ(label(shown[1], u"eventTitle"_s), u"Step 2"_s);
    EXPECT_FALSE(shown[1]->findChild<QLabel*>(u"eventDetail"_s)->isVisibleTo(shown[1]));
    EXPECT_EQ(label(shown[1], u"eventTime"_s), u"09:02"_s);
    EXPECT_EQ(shown[0]->findChild<QLabel*>(u"eventTitle"_s)->textFormat(), Qt::PlainText);

    const QLocale american(QLocale::English, QLocale::UnitedStates);
    timeline.setLocale(american);
    EXPECT_EQ(label(shown[0], u"eventTime"_s), american.toString(QTime(14, 5), QLocale::ShortFormat));
}

TEST_F(JobRunTimelineTest, OnlyAttentionIsDrawnInOrange)
{
    // The colour of the symbol's most opaque pixel.
    const auto symbolColour = [](QWidget* line) {
        const QImage image = line->findChild<QLabel*>(u"kind"_s)->pixmap().toImage();
        QColor strongest(Qt::transparent);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > strongest.alpha())
                    strongest = image.pixelColor(x, y);
        strongest.setAlpha(255);
        return strongest;
    };
    QList<OfficeActivity> events;
    for (const OfficeActivity::Kind kind :
         {OfficeActivity::Kind::hire, OfficeActivity::Kind::assignment, OfficeActivity::Kind::result,
          OfficeActivity::Kind::attention, OfficeActivity::Kind::management}) {
        OfficeActivity event;
        event.kind = kind;
        event.title = u"Event"_s;
        events.append(event);
    }
    timeline.setEvents(events);
    const QList<QWidget*> shown = lines();
    ASSERT_EQ(shown.size(), 5);
    for (int index = 0; index < shown.size(); ++index) {
        QColor expected = events[index].kind == OfficeActivity::Kind::attention ? OfficeColors::orange()
                                                                                : OfficeColors::muted();
        expected.setAlpha(255);
        const QColor drawn = symbolColour(shown[index]);
        // Within the rounding of an anti-aliased pixmap.
        EXPECT_LE(std::abs(drawn.red() - expected.red()), 2) << index;
        EXPECT_LE(std::abs(drawn.green() - expected.green()), 2) << index;
        EXPECT_LE(std::abs(drawn.blue() - expected.blue()), 2) << index;
    }
}

} // namespace
} // namespace lnh
