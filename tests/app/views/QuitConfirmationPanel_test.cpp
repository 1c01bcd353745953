#include "app/views/QuitConfirmationPanel.h"
#include "base/FunctionRef.h"
#include "model/Job.h"

#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Printers.h"

#include <QLabel>
#include <QLayout>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace lnh {
namespace {

const QString kTitle = QStringLiteral("Stop your office?");
const QString needsApp =
    QStringLiteral("Local agents, incoming messages and scheduled work need Lanternhall to stay open.");
const QString stopsSessions =
    QStringLiteral("Quitting stops running sessions on this computer. Work that an agent has not saved may be lost. "
                   "Interrupted assignments need review before you retry them.");
const QString backgroundNote =
    QStringLiteral("Continue in background closes the interface while the resident runtime keeps agents, questions "
                   "and schedules available. Reopening LNH connects to the same runtime.");
const QString kDrafts = QStringLiteral("Unsent message drafts and unfinished recordings may be lost.");
const QString connectedOffices =
    QStringLiteral("Connected offices may keep working. Quitting stops this app from receiving their replies; it "
                   "does not stop their agents.");
const QString pausedOffices =
    QStringLiteral("Offices with interrupted assignments are paused until you resume them.");
const QString savedTitle = QStringLiteral("Everything already saved stays");
const QString savedNote =
    QStringLiteral("Tasks, project knowledge, files and conversation history remain on disk.");
const QString schedulesNote =
    QStringLiteral("They will not run while the app is closed. Missed schedules follow their saved skip or catch-up "
                   "policy after reopening.");
const QString wake = QStringLiteral("Waking this computer does not reopen a quit app.");

// "Morning brief" is due on 5 March 2025 at 08:00 UTC; other automations are never due.
std::optional<Date> morningBrief(const OfficeAutomation& automation, Date)
{
    if (automation.title != QStringLiteral("Morning brief"))
        return std::nullopt;
    return Date::fromDateTime(QDateTime(QDate(2025, 3, 5), QTime(8, 0), Qt::UTC));
}

// A store on a fresh state file and the panel that describes it.
struct Harness {
    Harness() : panel(morningBrief)
    {
        store = std::make_unique<OfficeStore>(dir.path() + QStringLiteral("/office.json"));
    }

    void addJob(JobStatus status, const QUuid& desk, FunctionRef<void(Job&)> edit = {})
    {
        Job job;
        job.deskID = desk;
        job.officeID = store->state().offices.first().id;
        job.status = status;
        if (edit)
            edit(job);
        store->editState([&](OfficeState& state) { state.jobs.append(job); });
    }
    void addAutomation(const QString& name)
    {
        OfficeAutomation automation;
        automation.title = name;
        automation.timeZoneID = QStringLiteral("UTC");
        automation.enabled = true;
        store->editState([&](OfficeState& state) {
            state.automations = state.automations.value_or(QList<OfficeAutomation>{}) << automation;
        });
    }
    void addEventRule()
    {
        OfficeEventRule rule;
        rule.enabled = true;
        store->editState([&](OfficeState& state) {
            state.eventRules = state.eventRules.value_or(QList<OfficeEventRule>{}) << rule;
        });
    }

    // Shows the panel with callbacks that write what happened, and whether the panel was still
    // open at that moment, into `log`.
    void show()
    {
        const auto shown = [this] { return panel.panel() && panel.panel()->isVisible() ? ":open" : ":closed"; };
        panel.show(
            *store, [this, shown] { log << QStringLiteral("cancel") + shown(); },
            [this, shown] { log << QStringLiteral("background") + shown(); },
            [this, shown](bool quit) { log << QStringLiteral("completion(%1)").arg(quit ? "true" : "false") + shown(); });
    }

    QDialog* window() const { return panel.panel(); }
    QPushButton* button(const char* name) const { return window()->findChild<QPushButton*>(QLatin1StringView(name)); }
    QLabel* label(const char* name) const { return window()->findChild<QLabel*>(QLatin1StringView(name)); }

    // Every text the owner can see, top to bottom.
    QStringList visibleTexts() const
    {
        QStringList texts;
        for (QLabel* label : window()->findChildren<QLabel*>()) {
            if (label->isVisibleTo(window()))
                texts << label->text();
        }
        return texts;
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    QuitConfirmationPanel panel;
    QStringList log;
};

class QuitPanelTest : public ::testing::Test, public Harness {};

// --- What the panel says --------------------------------------------------------------------------

template <class Case>
void printName(const Case& c, std::ostream* out)
{
    *out << c.name;
}

struct TextCase {
    const char* name;
    void (*build)(Harness&, const QUuid& ada, const QUuid& ben) = nullptr;
    QStringList texts;
    const char* quitTitle;

    friend void PrintTo(const TextCase& c, std::ostream* out) { printName(c, out); }
};

class QuitPanelTextsTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(QuitPanelTextsTest, TellsWhatQuittingCutsOff)
{
    Harness h;
    GetParam().build(h, newID(), newID());
    h.show();
    EXPECT_EQ(h.visibleTexts(), GetParam().texts);
    EXPECT_EQ(h.button("confirmOfficeQuit")->text(), QString::fromUtf8(GetParam().quitTitle));
}

INSTANTIATE_TEST_SUITE_P(
    Summaries, QuitPanelTextsTest,
    ::testing::Values(
        TextCase{"NothingGoingOn",
                 [](Harness&, const QUuid&, const QUuid&) {},
                 {kTitle, "Your office will go offline", needsApp, backgroundNote, kDrafts, savedTitle, savedNote, wake},
                 "Quit Lanternhall"},
        TextCase{"LocalAgentsWorking",
                 [](Harness& t, const QUuid& ada, const QUuid& ben) {
                     t.addJob(JobStatus::running, ada);
                     t.addJob(JobStatus::running, ada);
                     t.addJob(JobStatus::approval, ben);
                     t.addJob(JobStatus::queued, ben);
                 },
                 {kTitle, "2 local agents are still working", stopsSessions, backgroundNote, kDrafts, pausedOffices,
                  savedTitle, savedNote, "0 scheduled routines · 0 event rules · 1 queued", schedulesNote, wake},
                 "Stop work and quit"},
        TextCase{"ConnectedOfficeReplyOutstanding",
                 [](Harness& t, const QUuid& ada, const QUuid&) {
                     t.addJob(JobStatus::running, ada, [](Job& job) { job.targetOfficeID = newID(); });
                 },
                 {kTitle, "Waiting for 1 connected-office reply", needsApp, backgroundNote, kDrafts, connectedOffices,
                  pausedOffices, savedTitle, savedNote, wake},
                 "Quit Lanternhall"},
        TextCase{"OneRoutineWithItsNextTime",
                 [](Harness& t, const QUuid&, const QUuid&) { t.addAutomation("Morning brief"); },
                 {kTitle, "Your office will go offline", needsApp, backgroundNote, kDrafts, savedTitle, savedNote,
                  "1 scheduled routine · 0 event rules · 0 queued",
                  "Next scheduled: Morning brief · 5 Mar 2025, 08:00 · UTC", schedulesNote, wake},
                 "Quit Lanternhall"},
        TextCase{"RoutinesRulesAndQueueWithoutANextTime",
                 [](Harness& t, const QUuid& ada, const QUuid&) {
                     t.addAutomation("Weekly");
                     t.addAutomation("Monthly");
                     t.addEventRule();
                     t.addJob(JobStatus::queued, ada);
                     t.addJob(JobStatus::queued, ada);
                 },
                 {kTitle, "2 assignments are waiting", needsApp, backgroundNote, kDrafts, savedTitle, savedNote,
                  "2 scheduled routines · 1 event rule · 2 queued", schedulesNote, wake},
                 "Quit Lanternhall"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST_F(QuitPanelTest, FollowsTheStoreWhileOpen)
{
    store->flushPendingSave(); // a write that ends later would clear the issue set below
    show();
    const int height = window()->height();
    EXPECT_FALSE(label("saveIssue")->isVisibleTo(window()));

    store->saveIssue.set(QStringLiteral("Could not write local data. The disk is full."));
    EXPECT_TRUE(label("saveIssue")->isVisibleTo(window()));
    EXPECT_EQ(label("saveIssue")->text(),
              QStringLiteral("Some recent changes could not be saved. Could not write local data. The disk is full."));
    EXPECT_TRUE(test::waitUntil([&] { return window()->height() > height; })) << "the panel grows to show the warning";

    addJob(JobStatus::running, newID());
    EXPECT_EQ(label("headline")->text(), QStringLiteral("1 local agent is still working"));
    EXPECT_EQ(button("confirmOfficeQuit")->text(), QStringLiteral("Stop work and quit"));

    store->saveIssue.set(std::nullopt);
    EXPECT_FALSE(label("saveIssue")->isVisibleTo(window()));
}

TEST_F(QuitPanelTest, FitsItsTextsAtTheFixedWidth)
{
    addJob(JobStatus::running, newID(), [](Job& job) { job.targetOfficeID = newID(); });
    store->saveIssue.set(QStringLiteral("Could not write local data. ") + QString(300, QLatin1Char('x')));
    show();
    EXPECT_EQ(window()->width(), 620);
    const QWidget* content = window()->findChild<QuitConfirmationView*>();
    EXPECT_GE(window()->height(), content->layout()->totalHeightForWidth(620));
    for (QLabel* label : window()->findChildren<QLabel*>()) {
        if (label->isVisibleTo(window())) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }
}

// --- The choices ----------------------------------------------------------------------------------

struct ChoiceCase {
    const char* name;
    void (*choose)(Harness&) = nullptr;
    QStringList log;

    friend void PrintTo(const ChoiceCase& c, std::ostream* out) { printName(c, out); }
};

class QuitPanelChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(QuitPanelChoiceTest, CallsBackInOrderAndCloses)
{
    Harness h;
    h.show();
    QPointer<QDialog> shown = h.window();
    GetParam().choose(h);
    EXPECT_EQ(h.log, GetParam().log);
    EXPECT_EQ(h.panel.panel(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Presses, QuitPanelChoiceTest,
    ::testing::Values(
        ChoiceCase{"Cancel",
                   [](Harness& t) { QTest::mouseClick(t.button("keepOfficeRunning"), Qt::LeftButton); },
                   {"cancel:open", "completion(false):closed"}},
        ChoiceCase{"ReturnKey", [](Harness& t) { QTest::keyClick(t.window(), Qt::Key_Return); },
                   {"cancel:open", "completion(false):closed"}},
        ChoiceCase{"ReturnKeyWhileTheQuitButtonHasFocus",
                   [](Harness& t) {
                       QPushButton* quit = t.button("confirmOfficeQuit");
                       quit->setFocus();
                       QTest::keyClick(quit, Qt::Key_Return);
                   },
                   {"cancel:open", "completion(false):closed"}},
        ChoiceCase{"EscapeKey", [](Harness& t) { QTest::keyClick(t.window(), Qt::Key_Escape); },
                   {"cancel:open", "completion(false):closed"}},
        ChoiceCase{"ContinueInBackground",
                   [](Harness& t) {
                       QTest::mouseClick(t.button("continueOfficeInBackground"), Qt::LeftButton);
                   },
                   {"cancel:open", "completion(false):closed", "background:closed"}},
        ChoiceCase{"Quit",
                   [](Harness& t) { QTest::mouseClick(t.button("confirmOfficeQuit"), Qt::LeftButton); },
                   {"completion(true):closed"}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(QuitPanelTest, ShowingAgainBringsTheOpenPanelForwardWithItsFirstCallbacks)
{
    show();
    QDialog* first = window();
    QStringList secondLog;
    panel.show(
        *store, [&] { secondLog << "cancel"; }, [&] { secondLog << "background"; },
        [&](bool) { secondLog << "completion"; });
    EXPECT_EQ(window(), first);
    EXPECT_EQ(QApplication::topLevelWidgets().count(first), 1);
    EXPECT_TRUE(first->isVisible());

    QTest::mouseClick(button("keepOfficeRunning"), Qt::LeftButton);
    EXPECT_EQ(log, (QStringList{"cancel:open", "completion(false):closed"}));
    EXPECT_TRUE(secondLog.isEmpty());
}

TEST_F(QuitPanelTest, CannotBeClosedWithoutAChoice)
{
    show();
    EXPECT_FALSE(window()->close());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Quit Lanternhall?"));
}

TEST_F(QuitPanelTest, AfterAChoiceTheNextShowBuildsANewPanel)
{
    show();
    QTest::mouseClick(button("keepOfficeRunning"), Qt::LeftButton);
    log.clear();
    show();
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    QTest::mouseClick(button("confirmOfficeQuit"), Qt::LeftButton);
    EXPECT_EQ(log, QStringList{"completion(true):closed"});
}

TEST_F(QuitPanelTest, TheWindowGoesWithItsOwner)
{
    auto owner = std::make_unique<QuitConfirmationPanel>();
    bool answered = false;
    owner->show(*store, [] {}, [] {}, [&](bool) { answered = true; });
    QPointer<QDialog> shown = owner->panel();
    owner.reset();
    EXPECT_TRUE(shown.isNull());
    EXPECT_FALSE(answered);
}

TEST(QuitDestructiveButton, StrongerWhileHovered)
{
    QuitDestructiveButton button(QStringLiteral("Quit Lanternhall"));
    button.resize(button.sizeHint());
    button.show();
    const QPoint inside(button.width() / 2, button.height() / 2);
    const QImage rest = button.grab().toImage();
    QEnterEvent enter{QPointF(inside), QPointF(inside), QPointF(button.mapToGlobal(inside))};
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.hovered());
    EXPECT_NE(button.grab().toImage(), rest);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.hovered());
}

} // namespace
} // namespace lnh
