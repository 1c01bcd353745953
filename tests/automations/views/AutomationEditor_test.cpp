#include "automations/views/AutomationEditor.h"

#include "automations/views/AutomationViewFixture.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/kit/OfficeSelect.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class AutomationEditorTest : public test::AutomationViewTest {
protected:
    AutomationEditor& open(const OfficeAutomation& original, bool isNew, QList<Desk> agents = {})
    {
        if (agents.isEmpty())
            agents = {director, worker};
        sheet = std::make_unique<AutomationEditor>(original, agents, isNew, saveAction(), [this] { ++closed; });
        sheet->show();
        return *sheet;
    }

    static void chooseKind(AutomationEditor& editor, AutomationTiming::Kind kind)
    {
        editor.kindControl()->segment(static_cast<qsizetype>(kind))->click();
    }

    static void choose(OfficeSelect* select, qint64 value) { Q_EMIT select->chosen(QVariant(value)); }

    static QString message(const AutomationEditor& editor)
    {
        return editor.messageLabel()->isVisibleTo(&editor) ? editor.messageLabel()->text() : QString();
    }

    std::unique_ptr<AutomationEditor> sheet;
    int closed = 0;
};

TEST_F(AutomationEditorTest, TheTimingInputStartsFromTheRecordAndSurvivesSwitchingKinds)
{
    OfficeAutomation daily = automation();
    daily.timing = AutomationTiming::daily(9, 0);
    AutomationEditor& editor = open(daily, false);
    EXPECT_EQ(editor.heading()->text(), u"Edit automation"_s);
    EXPECT_EQ(editor.primaryButton()->text(), u"Save changes"_s);
    EXPECT_EQ(editor.size(), QSize(600, 720));
    EXPECT_EQ(editor.hourSelect()->currentText(), u"09"_s);
    EXPECT_EQ(editor.minuteSelect()->currentText(), u"00"_s);

    choose(editor.hourSelect(), 7);
    choose(editor.minuteSelect(), 30);
    chooseKind(editor, AutomationTiming::Kind::weekly);
    EXPECT_EQ(editor.weekdaySelect()->currentText(), u"Monday"_s);
    EXPECT_EQ(editor.hourSelect()->currentText(), u"07"_s);
    EXPECT_EQ(editor.minuteSelect()->currentText(), u"30"_s);
    EXPECT_EQ(editor.preparedDraft().timing, AutomationTiming::weekly(2, 7, 30));

    chooseKind(editor, AutomationTiming::Kind::interval);
    EXPECT_EQ(editor.minutesField()->text(), u"60"_s);
    // A date one hour after the sheet opened, shown in the automation's zone (UTC+1 in March).
    EXPECT_EQ(editor.start(), clock.date().addingSeconds(3600));
    EXPECT_EQ(editor.firstRunField()->dateTime().time(), QTime(12, 0));

    chooseKind(editor, AutomationTiming::Kind::once);
    EXPECT_EQ(editor.preparedDraft().timing, AutomationTiming::once(clock.date().addingSeconds(3600)));

    chooseKind(editor, AutomationTiming::Kind::daily);
    EXPECT_EQ(editor.preparedDraft().timing, AutomationTiming::daily(7, 30));
    EXPECT_EQ(editor.hourSelect()->currentText(), u"07"_s);

    // The weekdays read from Monday to Sunday.
    QStringList days;
    QVariantList values;
    for (const OfficeSelectOption& option : editor.weekdaySelect()->options()) {
        days.append(option.title);
        values.append(option.value);
    }
    EXPECT_EQ(days, (QStringList{u"Monday"_s, u"Tuesday"_s, u"Wednesday"_s, u"Thursday"_s, u"Friday"_s, u"Saturday"_s, u"Sunday"_s}));
    EXPECT_EQ(values.last().toLongLong(), 1);
}

TEST_F(AutomationEditorTest, TheSendToListNamesTheDirectorInTheGivenOrder)
{
    AutomationEditor& editor = open(automation(), true, {worker, director});
    EXPECT_EQ(editor.heading()->text(), u"New automation"_s);
    EXPECT_EQ(editor.primaryButton()->text(), u"Create automation"_s);
    QStringList titles;
    for (const OfficeSelectOption& option : editor.agentSelect()->options())
        titles.append(option.title);
    EXPECT_EQ(titles, (QStringList{u"Theo"_s, u"Maya · Managing Director"_s}));
}

TEST_F(AutomationEditorTest, TheFirstProblemShowsAndBlocksSaving)
{
    const Date past = clock.date().addingSeconds(-7200);
    const Date future = clock.date().addingSeconds(7200);
    const QString agentMessage = u"Choose an available agent."_s;
    const QString futureMessage = u"Choose a future time for this one-time automation."_s;
    const QString intervalMessage = u"Choose an interval from 5 minutes to 7 days and a valid start date."_s;
    const QString zoneMessage = u"Choose a valid time zone."_s;
    const struct {
        const char* name;
        std::function<void(OfficeAutomation&)> record;
        bool isNew;
        std::function<void(AutomationEditor&)> input;
        QString expected; // empty: no problem
    } cases[] = {
        {"a valid daily automation", [](OfficeAutomation&) {}, true, {}, {}},
        {"an archived agent", [&](OfficeAutomation& a) { a.agentID = archived.id; }, false, {}, agentMessage},
        {"an agent of another office", [&](OfficeAutomation& a) { a.agentID = newID(); }, false, {}, agentMessage},
        {"the agent problem comes before the title", [&](OfficeAutomation& a) {
             a.agentID = newID();
             a.title.clear();
         }, true, {}, agentMessage},
        {"a past date while switched off", [&](OfficeAutomation& a) {
             a.timing = AutomationTiming::once(past);
             a.enabled = false;
         }, true, {}, {}},
        {"a past date while switched on", [&](OfficeAutomation& a) { a.timing = AutomationTiming::once(past); }, true, {},
         futureMessage},
        {"switching on a passed date", [&](OfficeAutomation& a) {
             a.timing = AutomationTiming::once(past);
             a.enabled = false;
         }, false, [](AutomationEditor& e) { e.enableSwitch()->click(); }, futureMessage},
        {"an enabled automation left on its passed date", [&](OfficeAutomation& a) { a.timing = AutomationTiming::once(past); },
         false, {}, {}},
        {"a new automation with the same passed date", [&](OfficeAutomation& a) { a.timing = AutomationTiming::once(past); },
         true, {}, futureMessage},
        {"an enabled automation moved to another passed date", [&](OfficeAutomation& a) {
             a.timing = AutomationTiming::once(past);
         }, false, [&](AutomationEditor& e) {
             e.onceField()->setDateTime(e.onceField()->dateTime().addSecs(-600));
         }, futureMessage},
        {"a future date", [&](OfficeAutomation& a) { a.timing = AutomationTiming::once(future); }, true, {}, {}},
        {"an interval of 4 minutes", [](OfficeAutomation&) {}, true, [](AutomationEditor& e) {
             e.kindControl()->segment(1)->click();
             e.minutesField()->selectAll();
             QTest::keyClicks(e.minutesField(), u"4"_s);
         }, intervalMessage},
        {"an interval of a week", [](OfficeAutomation&) {}, true, [](AutomationEditor& e) {
             e.kindControl()->segment(1)->click();
             e.minutesField()->selectAll();
             QTest::keyClicks(e.minutesField(), u"10080"_s);
         }, {}},
        {"a zone with a trailing space", [](OfficeAutomation& a) { a.timeZoneID = u"Europe/Berlin "_s; }, true, {}, zoneMessage},
        {"an empty title", [](OfficeAutomation& a) { a.title = u"   "_s; }, true, {},
         u"Give this automation a title of 1–120 characters on one line."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OfficeAutomation record = automation();
        c.record(record);
        AutomationEditor& editor = open(record, c.isNew);
        if (c.input)
            c.input(editor);
        EXPECT_EQ(editor.validationIssue().value_or(QString()), c.expected);
        EXPECT_EQ(message(editor), c.expected);
        EXPECT_EQ(editor.primaryButton()->isEnabled(), c.expected.isEmpty());
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(editor.messageLabel()->palette().color(QPalette::WindowText), OfficeColors::muted());
        }
    }
}

TEST_F(AutomationEditorTest, ChoosingAnOfferedAgentClearsTheAgentProblem)
{
    OfficeAutomation record = automation();
    record.agentID = archived.id;
    AutomationEditor& editor = open(record, false);
    ASSERT_FALSE(editor.primaryButton()->isEnabled());
    Q_EMIT editor.agentSelect()->chosen(optionalIDValue(director.id));
    EXPECT_EQ(editor.draft().agentID, director.id);
    EXPECT_EQ(editor.validationIssue(), std::nullopt);
    EXPECT_TRUE(editor.primaryButton()->isEnabled());
}

TEST_F(AutomationEditorTest, ThePickersShowTheInstantInTheTypedZone)
{
    OfficeAutomation record = automation();
    const Date at = Date::fromDateTime(QDateTime(QDate(2026, 7, 1), QTime(16, 0), QTimeZone::utc()));
    record.timing = AutomationTiming::once(at);
    AutomationEditor& editor = open(record, false);
    EXPECT_EQ(editor.onceField()->dateTime().time(), QTime(18, 0)); // Berlin, summer time

    editor.zoneField()->setText(u"America/New_York"_s);
    EXPECT_EQ(editor.onceField()->dateTime().time(), QTime(12, 0));
    EXPECT_EQ(editor.start(), at);

    // A name that is not a zone shows the instant on this computer's clock.
    editor.zoneField()->setText(u"America/New_York "_s);
    EXPECT_EQ(editor.pickerZone(), QTimeZone::systemTimeZone());
    const QDateTime local = at.toDateTime().toTimeZone(QTimeZone::systemTimeZone());
    EXPECT_EQ(editor.onceField()->dateTime().time(), local.time());
    EXPECT_EQ(editor.start(), at);

    // A time picked is read in the zone shown.
    editor.zoneField()->setText(u"Asia/Tokyo"_s);
    editor.onceField()->setDateTime(QDateTime(QDate(2026, 7, 2), QTime(8, 15), QTimeZone::utc()));
    EXPECT_EQ(editor.start(), Date::fromDateTime(QDateTime(QDate(2026, 7, 1), QTime(23, 15), QTimeZone::utc())));

    // A time the clocks skip moves on by the gap, and the picker shows where it landed.
    editor.zoneField()->setText(u"Europe/Berlin"_s);
    editor.onceField()->setDateTime(QDateTime(QDate(2026, 3, 29), QTime(2, 30), QTimeZone::utc()));
    EXPECT_EQ(editor.start(), Date::fromDateTime(QDateTime(QDate(2026, 3, 29), QTime(1, 30), QTimeZone::utc())));
    EXPECT_EQ(editor.onceField()->dateTime().time(), QTime(3, 30));
}

TEST_F(AutomationEditorTest, TheDateAndTimeFieldTakesTypedDigitsAndStepsWithTheArrows)
{
    OfficeAutomation record = automation();
    record.timing = AutomationTiming::once(Date::fromDateTime(QDateTime(QDate(2026, 7, 1), QTime(16, 0), QTimeZone::utc())));
    AutomationEditor& editor = open(record, false);
    QDateTimeEdit* field = editor.onceField();
    ASSERT_EQ(field->dateTime(), QDateTime(QDate(2026, 7, 1), QTime(18, 0), QTimeZone::utc())); // Berlin, summer time

    // Each part typed as in any date field: the part chosen, then its digits.
    const struct {
        QDateTimeEdit::Section part;
        QString typed;
        QDateTime shown;
    } steps[] = {
        {QDateTimeEdit::DaySection, u"15"_s, QDateTime(QDate(2026, 7, 15), QTime(18, 0), QTimeZone::utc())},
        {QDateTimeEdit::MonthSection, u"09"_s, QDateTime(QDate(2026, 9, 15), QTime(18, 0), QTimeZone::utc())},
        {QDateTimeEdit::YearSection, u"2027"_s, QDateTime(QDate(2027, 9, 15), QTime(18, 0), QTimeZone::utc())},
        {QDateTimeEdit::HourSection, u"09"_s, QDateTime(QDate(2027, 9, 15), QTime(9, 0), QTimeZone::utc())},
        {QDateTimeEdit::MinuteSection, u"45"_s, QDateTime(QDate(2027, 9, 15), QTime(9, 45), QTimeZone::utc())},
    };
    for (const auto& step : steps) {
        field->setSelectedSection(step.part);
        QTest::keyClicks(field, step.typed);
        EXPECT_EQ(field->dateTime(), step.shown) << step.typed.toStdString() << " into " << int(step.part);
    }
    EXPECT_EQ(editor.start(), Date::fromDateTime(QDateTime(QDate(2027, 9, 15), QTime(7, 45), QTimeZone::utc())));

    // The arrows still step the chosen part.
    field->setSelectedSection(QDateTimeEdit::MonthSection);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->dateTime(), QDateTime(QDate(2027, 10, 15), QTime(9, 45), QTimeZone::utc()));
    field->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->dateTime(), QDateTime(QDate(2027, 10, 15), QTime(8, 45), QTimeZone::utc()));
    EXPECT_EQ(editor.start(), Date::fromDateTime(QDateTime(QDate(2027, 10, 15), QTime(6, 45), QTimeZone::utc())));
}

// As in any date field, a click into a part of the date or the time and the digits typed there
// set that part, and typing on runs into the parts after it; a click beside the text starts at
// the part the cursor stood in. The instant is read on the zone's clock.
TEST_F(AutomationEditorTest, DigitsTypedWhereTheFieldWasClickedSetTheDateAndTime)
{
    OfficeAutomation record = automation();
    record.timing = AutomationTiming::once(Date::fromDateTime(QDateTime(QDate(2026, 7, 1), QTime(16, 0), QTimeZone::utc())));
    const struct {
        const char* name;
        int clickedCharacter; // in "01/07/2026  18:00"; -1 for the field's room left of the text
        QString typed;
        QDate date;
        QTime time;
    } cases[] = {
        {"the day, clicked after its first digit", 1, u"15"_s, QDate(2026, 7, 15), QTime(18, 0)},
        {"the day, clicked on its first digit", 0, u"09"_s, QDate(2026, 7, 9), QTime(18, 0)},
        {"the month, into winter time", 4, u"11"_s, QDate(2026, 11, 1), QTime(18, 0)},
        {"the year", 8, u"2028"_s, QDate(2028, 7, 1), QTime(18, 0)},
        {"the hour", 12, u"07"_s, QDate(2026, 7, 1), QTime(7, 0)},
        {"the minute", 16, u"35"_s, QDate(2026, 7, 1), QTime(18, 35)},
        {"a whole date and time from the day on", 0, u"150920270945"_s, QDate(2027, 9, 15), QTime(9, 45)},
        {"the time from the hour on", 12, u"0630"_s, QDate(2026, 7, 1), QTime(6, 30)},
        {"the day, after a click beside the text", -1, u"15"_s, QDate(2026, 7, 15), QTime(18, 0)},
    };
    const QTimeZone berlin("Europe/Berlin");
    for (const auto& c : cases) {
        AutomationEditor& editor = open(record, false);
        QDateTimeEdit* field = editor.onceField();
        ASSERT_EQ(field->text(), u"01/07/2026  18:00"_s) << c.name; // Berlin, summer time
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor)) << c.name;
        auto* line = field->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        if (c.clickedCharacter < 0) {
            QWidget* surface = field->parentWidget();
            QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(OfficeFieldSurface::haloMargin + 4, surface->height() / 2));
        } else {
            // Into the clicked character, just before its end.
            QPoint at(0, line->height() / 2);
            while (at.x() < line->width() && line->cursorPositionAt(at) <= c.clickedCharacter)
                at.rx() += 1;
            QTest::mouseClick(line, Qt::LeftButton, {}, at - QPoint(2, 0));
        }
        ASSERT_TRUE(field->hasFocus()) << c.name;
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(field->text(), QLocale::c().toString(QDateTime(c.date, c.time), u"dd/MM/yyyy  HH:mm"_s)) << c.name;
        EXPECT_EQ(editor.start(), Date::fromDateTime(QDateTime(c.date, c.time, berlin))) << c.name;
    }
}

// The date and time fields look like the form's other fields: the office's field surface draws
// their body and edge, they draw no frame of their own, and they type in the same size.
TEST_F(AutomationEditorTest, TheDateFieldsStandInTheOfficesFieldSurface)
{
    AutomationEditor& editor = open(automation(), false);
    auto* minutes = editor.findChild<QLineEdit*>(u"minutesField"_s);
    ASSERT_NE(minutes, nullptr);
    const std::pair<AutomationTiming::Kind, QDateTimeEdit*> shown[] = {
        {AutomationTiming::Kind::once, editor.onceField()}, {AutomationTiming::Kind::interval, editor.firstRunField()}};
    for (const auto& [kind, field] : shown) {
        SCOPED_TRACE(field->objectName().toStdString());
        chooseKind(editor, kind);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_NE(qobject_cast<OfficeFieldSurface*>(field->parentWidget()), nullptr);
        EXPECT_FALSE(field->hasFrame());
        // Its whole text shows beside the calendar's chevron.
        auto* line = field->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        EXPECT_LE(line->fontMetrics().horizontalAdvance(field->text()) + 5, line->width()) << field->text().toStdString();
        EXPECT_EQ(field->font().pointSizeF(), minutes->font().pointSizeF());
        EXPECT_TRUE(field->calendarPopup());
    }
}

TEST_F(AutomationEditorTest, SavingHandsOverTheTrimmedRecordCutToTheMinuteAndCloses)
{
    OfficeAutomation record = automation(u"  Weekly review \n"_s);
    const Date at = clock.date().addingSeconds(3 * 3600 + 42.5);
    record.timing = AutomationTiming::once(at);
    AutomationEditor& editor = open(record, true);
    editor.missedRunChoice(AutomationMissedRunPolicy::runOnce)->click();
    editor.primaryButton()->click();

    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].title, u"Weekly review"_s);
    EXPECT_EQ(saved[0].timing, AutomationTiming::once(clock.date().addingSeconds(3 * 3600)));
    EXPECT_EQ(saved[0].missedRunPolicy, AutomationMissedRunPolicy::runOnce);
    EXPECT_EQ(saved[0].id, record.id);
    EXPECT_EQ(closed, 1);
}

TEST_F(AutomationEditorTest, ARefusalStaysInOrangeUntilTheNextAttempt)
{
    AutomationEditor& editor = open(automation(), true);
    refusal = u"This office already has 50 automations."_s;
    editor.primaryButton()->click();
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(editor.issue(), refusal);
    EXPECT_EQ(message(editor), *refusal);
    EXPECT_EQ(editor.messageLabel()->palette().color(QPalette::WindowText), OfficeColors::orange());

    // Later edits leave it, even one that makes the input invalid, and the input stays as it was.
    editor.nameField()->setText(QString());
    EXPECT_EQ(message(editor), *refusal);
    EXPECT_FALSE(editor.primaryButton()->isEnabled());
    editor.nameField()->setText(u"Morning briefing"_s);
    EXPECT_TRUE(editor.primaryButton()->isEnabled());

    editor.primaryButton()->click();
    EXPECT_EQ(saved.size(), 2);
    EXPECT_EQ(closed, 0);
    refusal.reset();
    editor.primaryButton()->click();
    EXPECT_EQ(saved.size(), 3);
    EXPECT_EQ(closed, 1);
}

TEST_F(AutomationEditorTest, CancelAndTheCloseButtonCloseWithoutSaving)
{
    AutomationEditor& editor = open(automation(), true);
    editor.nameField()->setText(u"Changed"_s);
    editor.cancelButton()->click();
    editor.closeButton()->click();
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_EQ(closed, 3);
    EXPECT_TRUE(saved.isEmpty());
}

} // namespace
} // namespace lnh
