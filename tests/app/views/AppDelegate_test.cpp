#include "app/views/AppDelegate.h"
#include "app/views/CaptureWiring.h"
#include "capture/VoiceCapture.h"
#include "lifecycle/AppLifecycle.h"
#include "lifecycle/Lifecycle.h"
#include "platform/TerminationSignal.h"
#include "runtime/LiveRuns.h"
#include "store/OfficeStore.h"
#include "store/StateFile.h"
#include "support/HeldWrites.h"
#include "support/Tasks.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace lnh {

namespace {
using namespace Qt::StringLiterals;

// The quit panel while it is on screen.
QWidget* shownQuitPanel()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->findChild<QPushButton*>(u"confirmOfficeQuit"_s))
            return window;
    }
    return nullptr;
}

// A started office of its own, for cases that each end in a shutdown.
struct StartedOffice {
    explicit StartedOffice(bool start = true)
    {
        delegate.stopRuntime = [this] { ++stops; };
        if (start)
            delegate.start(store);
    }

    // Running work that lasts until the test ends it; the shutdown waits for it.
    void holdWork()
    {
        // Checks far apart: the shutdown outlasts whatever the test does meanwhile.
        delegate.shutdownCheckIntervalMs = 1000;
        runtime::liveRuns(store).delegatedRuns.insert(newID(), CancellationToken{});
    }
    void endWork() { runtime::liveRuns(store).delegatedRuns.clear(); }

    QTemporaryDir dir;
    OfficeStore store{dir.path() + u"/office.json"_s};
    AppDelegate delegate;
    int stops = 0;
};

// A logout as the session manager offers it, recording what it was told.
struct FakeLogout final : LogoutRequest {
    explicit FakeLogout(bool interaction) : interaction(interaction) {}
    bool allowsInteraction() override
    {
        ++asked;
        return interaction;
    }
    void cancel() override { answers.append(u"cancel"_s); }
    void release() override { answers.append(u"release"_s); }

    bool interaction;
    int asked = 0;
    QStringList answers;
};
class AppDelegateTest : public ::testing::Test {
protected:
    // The start's own write ends before a test looks at the writes.
    AppDelegateTest() : store(dir.path() + QStringLiteral("/office.json")) { store.flushPendingSave(); }

    void runInBackground(std::optional<bool> value)
    {
        store.editState([&](OfficeState& state) {
            OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
            preferences.runInBackground = value;
            state.preferences = preferences;
        });
    }

    QTemporaryDir dir;
    OfficeStore store;
    AppDelegate delegate;
};
} // namespace

TEST_F(AppDelegateTest, OutsideAHostTheRuntimeStartsWithTheInstalledApp)
{
    EXPECT_EQ(AppDelegate::runtimeDescription(), QStringLiteral("Runtime starts with the installed app."));
}

TEST_F(AppDelegateTest, ClosingTheWindowQuitsOnlyWhenRunningInTheBackgroundIsOff)
{
    EXPECT_FALSE(delegate.shouldQuitWhenWindowCloses()); // not started: no store
    delegate.start(store);
    const std::pair<std::optional<bool>, bool> cases[] = {{std::nullopt, false}, {true, false}, {false, true}};
    for (const auto& [setting, quits] : cases) {
        runInBackground(setting);
        EXPECT_EQ(delegate.shouldQuitWhenWindowCloses(), quits);
    }
}

TEST_F(AppDelegateTest, StartsOnceAndStartsTheLifecycleAfterTheRuntime)
{
    struct LifecycleRecord : Lifecycle {
        explicit LifecycleRecord(QStringList& events) : events(events) {}
        void start() override { events.append(u"lifecycle start"_s); }
        void stop() override { events.append(u"lifecycle stop"_s); }
        QStringList& events;
    };
    QStringList events;
    store.setControllerFactory<Lifecycle>([&](OfficeStore&, const QString&) { return std::make_unique<LifecycleRecord>(events); });
    delegate.startRuntime = [&](OfficeStore&) { events.append(u"runtime start"_s); };
    delegate.stopRuntime = [&] { events.append(u"runtime stop"_s); };
    delegate.shutdownCheckIntervalMs = 1;
    delegate.start(store);
    delegate.start(store);
    EXPECT_EQ(events, (QStringList{u"runtime start"_s, u"lifecycle start"_s}));
    EXPECT_EQ(AppDelegate::current(), &delegate);

    ASSERT_TRUE(test::finish(delegate.finishQuit()).value);
    EXPECT_EQ(events, (QStringList{u"runtime start"_s, u"lifecycle start"_s, u"runtime stop"_s, u"lifecycle stop"_s}));
}

TEST_F(AppDelegateTest, AVerifiedUpdateQuitsOnlyWhileAnUpdateIsBeingInstalled)
{
    LifecycleSetup setup{dir.path() + u"/autostart"_s, QString()};
    setup.updateServices.bundledFeed = [] { return std::nullopt; };
    lifecycle::install(store, setup);
    delegate.shutdownCheckIntervalMs = 1;
    delegate.start(store);
    QSignalSpy confirmed(&delegate, &AppDelegate::quitConfirmed);
    // An idle controller holds no prepared update: nothing quits, nothing changes.
    const auto refused = test::finish(delegate.terminateForVerifiedUpdate());
    ASSERT_TRUE(refused.value);
    EXPECT_EQ(refused.value->error().message(), AppDelegate::cannotRestartForUpdate);
    EXPECT_EQ(confirmed.count(), 0);
    EXPECT_EQ(delegate.quitPhase(), QuitDecisionController::Phase::idle);
}

TEST_F(AppDelegateTest, WithoutAStoreTerminationIsGrantedAtOnce)
{
    QSignalSpy confirmed(&delegate, &AppDelegate::quitConfirmed);
    delegate.requestTermination();
    EXPECT_EQ(confirmed.count(), 1);
}

TEST_F(AppDelegateTest, ContinuingInTheBackgroundHidesEveryWindow)
{
    delegate.start(store);
    QWidget window;
    window.show();
    AppDelegate::continueInBackground();
    EXPECT_FALSE(window.isVisible());
    bool reopened = false;
    delegate.reopenOffice = [&] { reopened = true; };
    delegate.showOffice(); // no office window to find: it is opened again
    EXPECT_TRUE(reopened);
}

// The capture panel goes out of sight with the interface without being closed, so its message and
// dictation stay; the next opening replaces it with a new panel and a new dictation controller.
TEST_F(AppDelegateTest, ContinuingInTheBackgroundOrdersTheCapturePanelOutAndKeepsIt)
{
    struct Panels {
        int opened = 0;
        int closed = 0;
        bool visible = false;
    } panels;
    struct Panel final : CapturePanelWindow {
        explicit Panel(Panels& panels) : panels(panels) {}
        bool isVisible() const override { return panels.visible; }
        void present() override { panels.visible = true; }
        void close() override { ++panels.closed; }
        void orderOut() override { panels.visible = false; }
        Panels& panels;
    };
    LifecycleSetup setup{dir.path() + u"/autostart"_s, QString()};
    setup.updateServices.bundledFeed = [] { return std::nullopt; };
    lifecycle::install(store, setup);
    capture::install(store, {[&](const CapturePanelRequest&) {
                                 ++panels.opened;
                                 return std::make_unique<Panel>(panels);
                             },
                             {}});
    delegate.start(store);
    CaptureController* capture = capture::controller(store);
    ASSERT_NE(capture, nullptr);
    capture->showCapture(std::nullopt);
    ASSERT_TRUE(panels.visible);
    const QPointer<VoiceCapture> dictation = capture->recording();
    ASSERT_TRUE(dictation);

    AppDelegate::continueInBackground();
    EXPECT_FALSE(panels.visible);
    EXPECT_EQ(panels.closed, 0);
    EXPECT_NE(capture->panel(), nullptr);
    EXPECT_EQ(capture->recording(), dictation.data());

    capture->showCapture(std::nullopt);
    EXPECT_EQ(panels.opened, 2);
    EXPECT_TRUE(panels.visible);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dictation);
    EXPECT_NE(capture->recording(), nullptr);
    capture->closeCapture();
}

TEST_F(AppDelegateTest, TheShutdownWaitsForWorkAtMostAHundredChecks)
{
    int stops = 0;
    delegate.stopRuntime = [&] { ++stops; };
    delegate.shutdownCheckIntervalMs = 1;
    delegate.start(store);
    runtime::liveRuns(store).delegatedRuns.insert(newID(), CancellationToken{}); // work that never ends
    store.editState([](OfficeState& state) { state.offices.first().name = QStringLiteral("Last words"); });

    ASSERT_TRUE(test::finish(delegate.finishQuit()).value);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(store.quitting);
    EXPECT_EQ(OfficeStore(store.file()).state().offices.first().name, QStringLiteral("Last words"));
}

namespace {
// Writes of the office document: each flushes one temporary file before putting it in place.
int documentWrites = 0;
int countWrite(int fd)
{
    if (QFileInfo(u"/proc/self/fd/"_s + QString::number(fd)).symLinkTarget().contains(u".lnh-tmp-"_s))
        ++documentWrites;
    return ::fsync(fd);
}
} // namespace

// Stopping touches the document many times (recovery switched off, offices paused, work stopped);
// every write is one more moment at which an edit of another program could meet it.
TEST_F(AppDelegateTest, AQuitWritesTheDocumentOnce)
{
    delegate.shutdownCheckIntervalMs = 1;
    delegate.start(store);
    runtime::liveRuns(store).delegatedRuns.insert(newID(), CancellationToken{});
    store.editState([](OfficeState& state) { state.offices.first().name = QStringLiteral("Last words"); });

    documentWrites = 0;
    StateFile::syncToDisk = &countWrite;
    const bool finished = test::finish(delegate.finishQuit()).value.has_value();
    StateFile::syncToDisk = ::fsync;
    ASSERT_TRUE(finished);
    EXPECT_EQ(documentWrites, 1);
    EXPECT_EQ(OfficeStore(store.file()).state().offices.first().name, QStringLiteral("Last words"));
}

// A quit that begins while a save is written, and changes the document while it stops, ends with
// both on disk: it waits for the write under way and then writes what came after.
TEST_F(AppDelegateTest, AQuitWithASaveUnderWayEndsWithEverythingWritten)
{
    delegate.shutdownCheckIntervalMs = 1;
    delegate.start(store);
    store.flushPendingSave();
    test::HeldWrites writes;
    store.editState([](OfficeState& state) { state.offices.first().name = QStringLiteral("Being saved"); });
    const Completion<bool> saving = store.saveNow();
    ASSERT_TRUE(writes.reached());
    delegate.stopRuntime = [&] { store.editState([](OfficeState& state) { state.offices.first().memory = QStringLiteral("Last words"); }); };
    // The write goes on once the quit waits for it.
    QTimer::singleShot(0, [&] { writes.letGo(true); });

    ASSERT_TRUE(test::finish(delegate.finishQuit()).value);
    EXPECT_TRUE(saving.isDone());
    EXPECT_EQ(writes.writes(), 2) << "the write under way, then one for the quit";
    const OfficeState written = OfficeStore(store.file()).state();
    EXPECT_EQ(written.offices.first().name, QStringLiteral("Being saved"));
    EXPECT_EQ(written.offices.first().memory, QStringLiteral("Last words"));
    EXPECT_FALSE(store.saveIssue());
}

TEST(AppDelegateTermination, EveryTerminationSignalQuitsWithoutAsking)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(number));
        StartedOffice office;
        office.store.editState([](OfficeState& state) { state.offices.first().name = u"Last words"_s; });
        TerminationSignal termination;
        QObject::connect(&termination, &TerminationSignal::requested, &office.delegate,
                         &AppDelegate::terminateWithoutAsking);
        QSignalSpy confirmed(&office.delegate, &AppDelegate::quitConfirmed);
        ::raise(number);
        ASSERT_TRUE(test::waitUntil([&] { return confirmed.count() == 1; }, 30000));
        EXPECT_EQ(shownQuitPanel(), nullptr);
        EXPECT_EQ(office.stops, 1);
        EXPECT_TRUE(office.store.quitting);
        EXPECT_EQ(OfficeStore(office.store.file()).state().offices.first().name, u"Last words"_s);
    }
}

TEST(AppDelegateTermination, ATerminationSignalSettlesTheOpenQuestionAndClosesItsPanel)
{
    StartedOffice office;
    QSignalSpy confirmed(&office.delegate, &AppDelegate::quitConfirmed);
    office.delegate.requestTermination();
    ASSERT_NE(shownQuitPanel(), nullptr);
    EXPECT_EQ(office.delegate.quitPhase(), QuitDecisionController::Phase::awaitingChoice);

    office.delegate.terminateWithoutAsking();
    EXPECT_EQ(office.delegate.quitPhase(), QuitDecisionController::Phase::shuttingDown);
    EXPECT_EQ(shownQuitPanel(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return confirmed.count() == 1; }, 30000));
    EXPECT_EQ(office.stops, 1);
    EXPECT_TRUE(office.store.quitting);
}

TEST(AppDelegateTermination, ASecondSignalDuringTheShutdownChangesNothing)
{
    StartedOffice office;
    office.holdWork();
    TerminationSignal termination;
    int signals = 0;
    QObject::connect(&termination, &TerminationSignal::requested, [&] {
        ++signals;
        office.delegate.terminateWithoutAsking();
    });
    QSignalSpy confirmed(&office.delegate, &AppDelegate::quitConfirmed);

    ::raise(SIGTERM);
    ASSERT_TRUE(test::waitUntil([&] { return signals == 1; }, 30000));
    ::raise(SIGTERM);
    ASSERT_TRUE(test::waitUntil([&] { return signals == 2; }, 30000));
    EXPECT_EQ(office.delegate.quitPhase(), QuitDecisionController::Phase::shuttingDown);
    EXPECT_EQ(confirmed.count(), 0); // still waiting for the work
    EXPECT_EQ(shownQuitPanel(), nullptr);

    office.endWork();
    ASSERT_TRUE(test::waitUntil([&] { return confirmed.count() == 1; }, 30000));
    test::spin(50);
    EXPECT_EQ(confirmed.count(), 1);
    EXPECT_EQ(office.stops, 1);
}

TEST(AppDelegateLogout, ReachesTheOwnersQuitDecision)
{
    enum class Before { nothing, questionOpen, shuttingDown };
    using Phase = QuitDecisionController::Phase;
    struct Case {
        const char* name;
        bool started;
        bool interaction;
        Before before;
        bool asked;          // whether leave to interact was asked for
        QStringList answers; // what the session manager was told
        Phase phase;
        bool panel;
        int confirmed;
    };
    const Case cases[] = {
        // The owner decides in the panel; the logout cannot wait for that.
        {"question asked", true, true, Before::nothing, true, {u"cancel"_s}, Phase::awaitingChoice, true, 0},
        {"question already open", true, true, Before::questionOpen, true, {u"cancel"_s}, Phase::awaitingChoice, true,
         0},
        // Nobody may be asked: the office keeps running and the logout goes its way.
        {"no interaction", true, false, Before::nothing, true, {}, Phase::idle, false, 0},
        {"already shutting down", true, true, Before::shuttingDown, false, {}, Phase::shuttingDown, false, 0},
        // Without an office there is nothing to stop.
        {"office never started", false, true, Before::nothing, true, {u"release"_s}, Phase::idle, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartedOffice office(c.started);
        if (c.before == Before::questionOpen)
            office.delegate.requestTermination();
        if (c.before == Before::shuttingDown) {
            office.holdWork();
            office.delegate.terminateWithoutAsking();
        }
        QSignalSpy confirmed(&office.delegate, &AppDelegate::quitConfirmed);
        FakeLogout logout(c.interaction);
        office.delegate.answerLogout(logout);
        EXPECT_EQ(logout.asked > 0, c.asked);
        EXPECT_EQ(logout.answers, c.answers);
        EXPECT_EQ(office.delegate.quitPhase(), c.phase);
        EXPECT_EQ(shownQuitPanel() != nullptr, c.panel);
        EXPECT_EQ(confirmed.count(), c.confirmed);
        EXPECT_EQ(office.stops, c.before == Before::shuttingDown ? 1 : 0);
        if (c.before == Before::shuttingDown) {
            office.endWork();
            EXPECT_TRUE(test::waitUntil([&] { return confirmed.count() == 1; }, 30000));
        }
    }
}

TEST(AppDelegateLogout, TheOwnerWhoQuitsInThePanelStopsTheOffice)
{
    StartedOffice office;
    QSignalSpy confirmed(&office.delegate, &AppDelegate::quitConfirmed);
    FakeLogout logout(true);
    office.delegate.answerLogout(logout);
    QWidget* panel = shownQuitPanel();
    ASSERT_NE(panel, nullptr);
    panel->findChild<QPushButton*>(u"confirmOfficeQuit"_s)->click();
    ASSERT_TRUE(test::waitUntil([&] { return confirmed.count() == 1; }, 30000));
    EXPECT_EQ(office.stops, 1);
    EXPECT_EQ(logout.answers, QStringList{u"cancel"_s});
}

} // namespace lnh
