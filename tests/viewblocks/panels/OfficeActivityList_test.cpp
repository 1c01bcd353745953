#include "viewblocks/panels/OfficeActivityList.h"

#include "support/EventLoop.h"
#include "support/Printers.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/ColumnRows.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QUuid taskA = QUuid::fromString(u"{0a000000-0000-4000-8000-000000000001}"_s);
const QUuid taskB = QUuid::fromString(u"{0b000000-0000-4000-8000-000000000002}"_s);

OfficeActivity entry(const QString& title, const QString& detail, std::optional<QUuid> jobID = std::nullopt,
                     OfficeActivityKind kind = OfficeActivityKind::result)
{
    OfficeActivity made;
    made.kind = kind;
    made.title = title;
    made.detail = detail;
    made.jobID = jobID;
    return made;
}

OfficeActivity action(const QString& detail, std::optional<QUuid> jobID)
{
    return entry(OfficeActivity::computerActionTitle, detail, jobID, OfficeActivityKind::management);
}

// One expected row: the index of its entry among the events, its title and detail.
struct Shown {
    int index;
    QString title;
    QString detail;
};

TEST(OfficeActivityRows, ComputerActionsOfOneTaskFoldIntoTheirLatestEntry)
{
    const QString summary3 = u"Computer task activity · 3 steps"_s;
    const QString summary2 = u"Computer task activity · 2 steps"_s;
    const auto latest = [](const QString& detail) -> QString {
        return u"Latest: "_s + detail + u" · Open the task for every step."_s;
    };
    const struct {
        const char* name;
        QList<OfficeActivity> events;
        QList<Shown> rows;
    } cases[] = {
        {"no entries", {}, {}},
        {"three actions of a task, then two other entries",
         {action(u"Click in Calculator"_s, taskA), action(u"Type in Calculator"_s, taskA),
          action(u"Press Return in Calculator"_s, taskA), entry(u"Agent added"_s, u"Iris"_s),
          entry(u"Done"_s, u"Sum checked"_s, taskA)},
         {{4, u"Done"_s, u"Sum checked"_s},
          {3, u"Agent added"_s, u"Iris"_s},
          {2, summary3, latest(u"Press Return in Calculator"_s)}}},
        {"a single action keeps its own title and detail",
         {entry(u"Started"_s, u""_s, taskA), action(u"Click in Calculator"_s, taskA)},
         {{1, OfficeActivity::computerActionTitle, u"Click in Calculator"_s}, {0, u"Started"_s, u""_s}}},
        {"actions without a task are never folded",
         {action(u"One"_s, std::nullopt), action(u"Two"_s, std::nullopt)},
         {{1, OfficeActivity::computerActionTitle, u"Two"_s}, {0, OfficeActivity::computerActionTitle, u"One"_s}}},
        {"two tasks fold into one row each, where each task's latest action falls",
         {action(u"A1"_s, taskA), action(u"B1"_s, taskB), action(u"A2"_s, taskA), entry(u"Note"_s, u""_s),
          action(u"B2"_s, taskB)},
         {{4, summary2, latest(u"B2"_s)}, {3, u"Note"_s, u""_s}, {2, summary2, latest(u"A2"_s)}}},
        {"an action between other entries moves the row to the latest one",
         {action(u"A1"_s, taskA), entry(u"X"_s, u""_s), action(u"A2"_s, taskA), entry(u"Y"_s, u""_s)},
         {{3, u"Y"_s, u""_s}, {2, summary2, latest(u"A2"_s)}, {1, u"X"_s, u""_s}}},
        {"the title must match exactly",
         {entry(u"computer action"_s, u"1"_s, taskA), entry(u"Computer action "_s, u"2"_s, taskA),
          action(u"3"_s, taskA)},
         {{2, OfficeActivity::computerActionTitle, u"3"_s},
          {1, u"Computer action "_s, u"2"_s},
          {0, u"computer action"_s, u"1"_s}}},
    };
    for (const auto& c : cases) {
        const QList<panels::ActivityRow> rows = panels::activityRows(c.events);
        ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const Shown& expected = c.rows[i];
            EXPECT_EQ(rows[i].entry, c.events[expected.index]) << c.name << ", row " << i;
            EXPECT_EQ(rows[i].title, expected.title) << c.name << ", row " << i;
            EXPECT_EQ(rows[i].detail, expected.detail) << c.name << ", row " << i;
        }
    }
}

class OfficeActivityListTest : public ::testing::Test {
protected:
    OfficeActivityListTest() : previousLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        list = std::make_unique<OfficeActivityList>();
    }
    ~OfficeActivityListTest() override
    {
        list.reset();
        QLocale::setDefault(previousLocale);
    }

    void show(const QList<OfficeActivity>& events)
    {
        list->setInputs(events, [this](const QUuid& jobID) { opened << jobID; });
    }
    QString text(const QUuid& entryID, const QString& name) const
    {
        return list->row(entryID)->findChild<QLabel*>(name)->text();
    }
    QAbstractButton* openButton(const QUuid& entryID) const
    {
        return list->row(entryID)->findChild<QAbstractButton*>(u"openTask"_s);
    }

    QLocale previousLocale;
    std::unique_ptr<OfficeActivityList> list;
    QList<QUuid> opened;
};

TEST_F(OfficeActivityListTest, RowsShowTheNewestEntryFirstWithDotTimeAndOpenButton)
{
    OfficeActivity hired = entry(u"Agent added"_s, u"Iris · Claude"_s, std::nullopt, OfficeActivityKind::hire);
    hired.read = true;
    // An entry of an earlier day shows its time of day alone.
    hired.date = Date::fromDateTime(QDateTime(QDate(2024, 3, 2), QTime(9, 5)));
    OfficeActivity assigned = entry(u"Assigned"_s, u"Check the prices"_s, taskA, OfficeActivityKind::assignment);
    assigned.read = false;
    assigned.date = Date::fromDateTime(QDateTime(QDate(2025, 5, 14), QTime(14, 30)));
    OfficeActivity gone = entry(u"Dana asks you"_s, u"Which supplier?"_s, taskB, OfficeActivityKind::attention);
    show({hired, assigned, gone});

    EXPECT_EQ(list->shownRows(), (QList<QUuid>{gone.id, assigned.id, hired.id}));
    EXPECT_EQ(text(assigned.id, u"activityTitle"_s), u"Assigned"_s);
    EXPECT_EQ(text(assigned.id, u"activityDetail"_s), u"Check the prices"_s);
    EXPECT_EQ(text(assigned.id, u"activityTime"_s), u"14:30"_s);
    EXPECT_EQ(text(hired.id, u"activityTime"_s), u"09:05"_s);

    // Unread when the flag is absent or false; a read entry keeps the dot's room, undrawn.
    EXPECT_TRUE(list->row(gone.id)->unreadShown());
    EXPECT_TRUE(list->row(assigned.id)->unreadShown());
    EXPECT_FALSE(list->row(hired.id)->unreadShown());
    EXPECT_TRUE(list->row(hired.id)->findChild<QWidget*>(u"unreadDot"_s)->isVisibleTo(list.get()));

    // Only an entry of a task can open it; the id is passed even when the task is gone.
    EXPECT_FALSE(openButton(hired.id)->isVisibleTo(list.get()));
    EXPECT_EQ(openButton(assigned.id)->accessibleName(), u"Open task"_s);
    openButton(gone.id)->click();
    openButton(assigned.id)->click();
    EXPECT_EQ(opened, (QList<QUuid>{taskB, taskA}));
}

TEST_F(OfficeActivityListTest, EachKindHasItsSymbolAndOnlyAttentionIsOrange)
{
    const struct {
        OfficeActivityKind kind;
        QString symbol;
        QColor colour;
    } cases[] = {
        {OfficeActivityKind::hire, u"person.badge.plus"_s, OfficeColors::mint()},
        {OfficeActivityKind::assignment, u"arrow.turn.down.right"_s, OfficeColors::mint()},
        {OfficeActivityKind::result, u"checkmark.circle"_s, OfficeColors::mint()},
        {OfficeActivityKind::attention, u"exclamationmark.bubble"_s, OfficeColors::orange()},
        {OfficeActivityKind::management, u"person.crop.rectangle"_s, OfficeColors::mint()},
    };
    QList<OfficeActivity> events;
    for (const auto& c : cases)
        events.append(entry(u"Entry"_s, u""_s, std::nullopt, c.kind));
    show(events);
    for (qsizetype i = 0; i < events.size(); ++i) {
        const auto& c = cases[i];
        const QLabel* symbol = list->row(events[i].id)->findChild<QLabel*>(u"kindSymbol"_s);
        const QPixmap expected = OfficeIcons::pixmap(c.symbol, c.colour, 15, symbol->devicePixelRatioF());
        ASSERT_FALSE(expected.isNull()) << c.symbol.toStdString();
        EXPECT_EQ(symbol->pixmap().toImage(), expected.toImage()) << c.symbol.toStdString();
    }
}

TEST_F(OfficeActivityListTest, UpdatesKeepRowsAndTheScrollPosition)
{
    QList<OfficeActivity> events;
    for (int i = 0; i < 40; ++i)
        events.append(entry(u"Result %1"_s.arg(i), u"Finished"_s, taskB));
    events.append(action(u"Click"_s, taskA));
    list->resize(420, 300);
    list->show();
    show(events);
    test::settle();
    QScrollBar* bar = list->findChild<QScrollArea*>()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(200);

    // A row in view, newest first: the sixth from the top.
    OfficeActivityRow* kept = list->row(events[35].id);
    ASSERT_NE(kept, nullptr);
    const QPointer<OfficeActivityRow> single = list->row(events.last().id);

    // Marked read elsewhere, and a second computer action of the task arrives.
    events[35].read = true;
    const OfficeActivity second = action(u"Type"_s, taskA);
    events.append(second);
    show(events);
    test::settle();

    EXPECT_EQ(list->row(events[35].id), kept);
    EXPECT_FALSE(kept->unreadShown());
    EXPECT_EQ(bar->value(), 200);
    EXPECT_EQ(list->shownRows().size(), 41);
    EXPECT_EQ(list->shownRows().first(), second.id);
    EXPECT_EQ(text(second.id, u"activityTitle"_s), u"Computer task activity · 2 steps"_s);
    EXPECT_EQ(list->row(events[40].id), nullptr) << "the folded action has no row of its own";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(single.isNull());

    // The same entries again leave every row as it is.
    QList<OfficeActivityRow*> before;
    for (const QUuid& id : list->shownRows())
        before << list->row(id);
    show(events);
    QList<OfficeActivityRow*> after;
    for (const QUuid& id : list->shownRows())
        after << list->row(id);
    EXPECT_EQ(after, before);
    EXPECT_EQ(bar->value(), 200);
}

TEST_F(OfficeActivityListTest, ALongRecordMakesItsRowsAsTheOwnerScrollsToTheEnd)
{
    QList<OfficeActivity> events;
    for (int i = 0; i < 2 * OfficeActivityList::rowBatch + 10; ++i)
        events.append(entry(u"Result %1"_s.arg(i), u"Finished"_s, taskB));
    list->resize(420, 300);
    list->show();
    show(events);
    test::settle();
    EXPECT_EQ(list->rows().size(), events.size());
    EXPECT_EQ(list->shownRows().size(), OfficeActivityList::rowBatch);
    EXPECT_EQ(list->shownRows().first(), events.last().id);

    QScrollBar* bar = list->findChild<QScrollArea*>()->verticalScrollBar();
    for (const qsizetype made : {2 * OfficeActivityList::rowBatch, events.size(), events.size()}) {
        bar->setValue(bar->maximum());
        test::settle();
        EXPECT_EQ(list->shownRows().size(), made);
    }
    EXPECT_EQ(list->shownRows().last(), events.first().id);
}

// Scrolled to its end and back, a long record keeps widgets only for the rows in and near the view;
// a row made again stands where it stood, and the tab key goes through the rows in the order shown,
// although the rows at the top were made again last, bottom first.
TEST_F(OfficeActivityListTest, FarRowsAreLetGoAndMadeAgainInPlaceAndInTabOrder)
{
    QList<OfficeActivity> events;
    for (int i = 0; i < OfficeActivityList::rowBatch; ++i)
        events.append(entry(u"Result %1"_s.arg(i), u"Finished"_s, taskB));
    list->resize(420, 300);
    list->show();
    show(events);
    test::settle();
    QScrollBar* bar = list->findChild<QScrollArea*>()->verticalScrollBar();
    const QWidget* viewport = list->findChild<QScrollArea*>()->viewport();
    const auto scrollTo = [bar](int value) {
        bar->setValue(value);
        test::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const QUuid top = events.last().id;
    ASSERT_NE(list->row(top), nullptr);
    const int rowHeight = list->row(top)->height();
    ASSERT_GT(rowHeight, 0);
    // The view, a margin of 400 points on either side, and the rows cut at the edges.
    const qsizetype bound = (300 + 2 * 400) / rowHeight + 4;
    ASSERT_LT(bound, events.size()) << "the record is long enough to let rows go";

    const int maximum = bar->maximum();
    while (bar->value() < bar->maximum())
        scrollTo(bar->value() + bar->pageStep());
    EXPECT_EQ(list->shownRows().size(), events.size());
    EXPECT_EQ(list->row(top), nullptr);
    EXPECT_NE(list->row(events.first().id), nullptr);
    EXPECT_LE(list->findChildren<OfficeActivityRow*>().size(), bound);
    EXPECT_EQ(bar->maximum(), maximum) << "the column keeps its length";

    while (bar->value() > 0)
        scrollTo(bar->value() - bar->pageStep());
    ASSERT_NE(list->row(top), nullptr);
    EXPECT_EQ(list->row(top)->mapTo(viewport, QPoint()).y(), 0);
    EXPECT_EQ(text(top, u"activityTitle"_s), u"Result %1"_s.arg(events.size() - 1));
    EXPECT_LE(list->findChildren<OfficeActivityRow*>().size(), bound);

    list->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
    openButton(top)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(openButton(top)->hasFocus());
    const auto focusedRow = [this] {
        const QList<QUuid> order = list->shownRows();
        for (qsizetype at = 0; at < order.size(); ++at)
            if (const OfficeActivityRow* row = list->row(order[at]);
                row && row->isAncestorOf(QApplication::focusWidget()))
                return int(at);
        return -1;
    };
    QList<int> reached;
    for (int press = 0; press < 40 && focusedRow() >= 0 && focusedRow() < 12; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << focusedRow();
    }
    ASSERT_FALSE(reached.isEmpty());
    for (qsizetype at = 0; at < reached.size(); ++at) {
        const int before = at == 0 ? 0 : reached[at - 1];
        EXPECT_TRUE(reached[at] == before || reached[at] == before + 1) << "press " << at << ": row " << reached[at];
    }
    EXPECT_EQ(reached.last(), 12);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focusedRow(), 11);
}

// Wheel clicks delivered one after another, as a window system hands over a quick turn of the
// wheel, with nothing of the event loop between them.
void turnWheel(QWidget* viewport, int clicks)
{
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    for (int click = 0; click < std::abs(clicks); ++click) {
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, clicks > 0 ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
}

// A quick turn of the wheel runs past the rows listed so far: every click moves the view its full
// way, and the rows listed and made on the way stand at their own height before anything else runs.
TEST_F(OfficeActivityListTest, QuickWheelTurnsKeepEveryClickAndLayOutTheRowsTheyReach)
{
    QList<OfficeActivity> events;
    for (int i = 0; i < 4 * OfficeActivityList::rowBatch; ++i)
        events.append(entry(u"Result %1"_s.arg(i), u"step %1 of onboarding"_s.arg(i), taskB));
    list->resize(900, 600);
    list->show();
    show(events);
    test::settle();
    const auto* area = list->findChild<QScrollArea*>();
    QScrollBar* bar = area->verticalScrollBar();
    const int click = bar->singleStep() * QApplication::wheelScrollLines();
    constexpr int clicks = 50;
    ASSERT_GT(clicks * click, bar->maximum()) << "a turn reaches past the rows listed first";

    for (int turn = 1; bar->value() < bar->maximum(); ++turn) {
        const int before = bar->value();
        turnWheel(area->viewport(), clicks);
        const int reached = bar->value();
        EXPECT_EQ(test::misplacedRows<OfficeActivityRow>(area->widget()), QStringList()) << "turn " << turn;
        test::settle();
        EXPECT_EQ(test::misplacedRows<OfficeActivityRow>(area->widget()), QStringList()) << "turn " << turn << ", settled";
        // As far as the clicks go, or to the end of the rows the column has once laid out.
        EXPECT_EQ(reached, std::min(before + clicks * click, bar->maximum())) << "turn " << turn;
        ASSERT_LT(turn, 20);
    }
    EXPECT_EQ(list->shownRows().size(), events.size());

    // Back up: the rows let go above the view are made again as quickly, each at its height.
    while (bar->value() > 0) {
        const int before = bar->value();
        turnWheel(area->viewport(), -clicks);
        EXPECT_EQ(bar->value(), std::max(0, before - clicks * click));
        EXPECT_EQ(test::misplacedRows<OfficeActivityRow>(area->widget()), QStringList()) << "at " << bar->value();
    }
    ASSERT_NE(list->row(events.last().id), nullptr);
    EXPECT_EQ(list->row(events.last().id)->y(), 0);
}

} // namespace
} // namespace lnh
