#include "window/inspector/RunProcessesView.h"

#include "base/Async.h"
#include "base/Cancellation.h"
#include "engines/EngineRun.h"
#include "runtime/LiveRuns.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QDialog>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString noInspection = u"Process inspection is available while a supported local Codex task is running."_s;
const QString noLongerOwned = u"This process is no longer owned by this task."_s;
const QString emptyList = u"No background processes reported for this task."_s;

const RunBackgroundProcess kDevServer{u"p1"_s, u"npm run dev"_s, u"/work/site"_s};
const RunBackgroundProcess watcher{u"p2"_s, u"tsc --watch"_s, QString()};

// A running task whose live run answers each listing and each stop when the test says so.
class RunProcessesViewTest : public test::StoreTest {
protected:
    RunProcessesViewTest()
    {
        store->hooks.schedule = [] {};
        id = addJob(JobStatus::running);
        run = EngineRun::create([](const EngineEvent&) {});
        ActiveRun live;
        live.run = run;
        runtime::liveRuns(*store).active.insert(id, live);
        run->setListProcessesHook([this]() -> QCoro::Task<QList<RunBackgroundProcess>> {
            const Completion<QList<RunBackgroundProcess>> answer;
            listings.append(answer);
            QList<RunBackgroundProcess> processes;
            try {
                processes = co_await answer;
            } catch (...) {
                ++listingsAnswered;
                throw;
            }
            ++listingsAnswered;
            co_return processes;
        });
        run->setStopProcessHook([this](QString processID) -> QCoro::Task<void> {
            const Completion<> answer;
            stops.append(answer);
            stopRequests.append(processID);
            co_await answer;
        });
    }

    ~RunProcessesViewTest() override
    {
        for (const auto& listing : listings)
            listing.fail(Cancelled());
        for (const auto& stop : stops)
            stop.fail(Cancelled());
        QCoreApplication::processEvents();
        run->cancel();
    }

    // The card of the task, on screen.
    RunProcessesView& card()
    {
        if (!view) {
            view = new RunProcessesView(*store, job(id), &host);
            host.show();
        }
        return *view;
    }

    // Answers the oldest listing still waiting and lets the card take the answer.
    void answerListing(const QList<RunBackgroundProcess>& processes)
    {
        listings[listingsAnswered].complete(processes);
        waitForListing();
    }
    void failListing(const RunFailure& failure)
    {
        listings[listingsAnswered].fail(failure);
        waitForListing();
    }
    void waitForListing()
    {
        // The card takes the answer as the listing returns, in the same turn of the event loop.
        const qsizetype answered = listingsAnswered + 1;
        ASSERT_TRUE(test::waitUntil([&] { return listingsAnswered == answered; }, test::kGenerousWaitMs));
    }
    void answerStop(const std::optional<RunFailure>& failure = std::nullopt)
    {
        if (failure)
            stops.last().fail(*failure);
        else
            stops.last().complete();
        ASSERT_TRUE(test::waitUntil([&] { return !card().busy() || listings.size() > listingsAnswered; },
                                    test::kGenerousWaitMs));
    }

    template <typename T = QWidget>
    T* child(const QString& name) const
    {
        T* found = view->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool shown(QWidget* widget) const { return widget->isVisibleTo(&host); }
    QLabel* message() const { return child<QLabel>(u"processesMessage"_s); }
    QAbstractButton* refreshButton() const { return child<QAbstractButton>(u"refreshProcesses"_s); }
    // The shown rows as "command | folder".
    QStringList rows() const
    {
        QStringList shownRows;
        if (!shown(child(u"processRows"_s)))
            return shownRows;
        for (QWidget* row : view->findChildren<QWidget*>(u"process"_s))
            shownRows << row->findChild<QLabel*>(u"processCommand"_s)->text() + u" | "_s
                             + row->findChild<QLabel*>(u"processFolder"_s)->text();
        return shownRows;
    }
    QList<QAbstractButton*> stopButtons() const { return view->findChildren<QAbstractButton*>(u"stopProcess"_s); }
    QDialog* confirmation() const { return view->confirmation(); }
    void pressStop(int row)
    {
        stopButtons()[row]->click();
        ASSERT_NE(confirmation(), nullptr);
    }

    QUuid id;
    std::shared_ptr<EngineRun> run;
    QList<Completion<QList<RunBackgroundProcess>>> listings;
    qsizetype listingsAnswered = 0;
    QList<Completion<>> stops;
    QStringList stopRequests;
    QWidget host;
    RunProcessesView* view = nullptr;
};

TEST_F(RunProcessesViewTest, ComingOnScreenFetchesAndShowsWhatTheRunReports)
{
    card();
    ASSERT_EQ(listings.size(), 1);
    // Until the first answer there is neither a message nor a row, and Refresh waits.
    EXPECT_TRUE(card().busy());
    EXPECT_FALSE(shown(message()));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(refreshButton()->isEnabled());

    answerListing({});
    EXPECT_TRUE(card().loaded());
    EXPECT_FALSE(card().busy());
    EXPECT_TRUE(shown(message()));
    EXPECT_EQ(message()->text(), emptyList);
    EXPECT_EQ(message()->palette().color(QPalette::WindowText), OfficeColors::muted());
    EXPECT_TRUE(refreshButton()->isEnabled());

    refreshButton()->click();
    ASSERT_EQ(listings.size(), 2);
    EXPECT_FALSE(refreshButton()->isEnabled());
    answerListing({kDevServer, watcher});
    EXPECT_FALSE(shown(message()));
    // A process without a folder keeps its second line, empty.
    EXPECT_EQ(rows(), (QStringList{u"npm run dev | /work/site"_s, u"tsc --watch | "_s}));
    EXPECT_GT(view->findChildren<QLabel*>(u"processFolder"_s)[1]->minimumHeight(), 0);
}

TEST_F(RunProcessesViewTest, AFailedFetchShowsItsTextAboveTheRowsItHadBefore)
{
    card();
    answerListing({kDevServer});
    refreshButton()->click();
    failListing(RunFailure::execution(u"Provider repeated a process-list cursor."_s));

    EXPECT_EQ(card().issue(), u"Provider repeated a process-list cursor."_s);
    EXPECT_TRUE(shown(message()));
    EXPECT_EQ(message()->text(), u"Provider repeated a process-list cursor."_s);
    EXPECT_EQ(message()->palette().color(QPalette::WindowText), OfficeColors::orange());
    EXPECT_EQ(rows(), QStringList{u"npm run dev | /work/site"_s});
    EXPECT_TRUE(card().loaded());

    // The next good answer clears it.
    refreshButton()->click();
    answerListing({});
    EXPECT_FALSE(card().issue().has_value());
    EXPECT_EQ(message()->text(), emptyList);
}

TEST_F(RunProcessesViewTest, ATaskWithoutALiveRunSaysSoAtOnce)
{
    runtime::liveRuns(*store).active.remove(id);
    card();
    EXPECT_FALSE(card().busy());
    EXPECT_FALSE(card().loaded());
    EXPECT_EQ(message()->text(), noInspection);
    EXPECT_TRUE(listings.isEmpty());
}

TEST_F(RunProcessesViewTest, LeavingTheScreenAbandonsTheFetch)
{
    card();
    ASSERT_EQ(listings.size(), 1);
    host.hide();
    EXPECT_FALSE(card().busy());

    answerListing({kDevServer});
    EXPECT_EQ(listingsAnswered, 1);
    EXPECT_FALSE(card().loaded());
    EXPECT_TRUE(card().processes().isEmpty());

    // Back on screen it asks again.
    host.show();
    ASSERT_EQ(listings.size(), 2);
    answerListing({watcher});
    EXPECT_EQ(card().processes(), QList<RunBackgroundProcess>{watcher});
}

TEST_F(RunProcessesViewTest, CancellingTheConfirmationChangesNothing)
{
    card();
    answerListing({kDevServer, watcher});
    refreshButton()->click();
    failListing(RunFailure::blocked(u"The provider is busy."_s));

    pressStop(1);
    EXPECT_EQ(card().selected(), watcher);
    EXPECT_EQ(confirmation()->findChild<QLabel*>(u"confirmationCommand"_s)->text(), u"tsc --watch"_s);
    EXPECT_EQ(confirmation()->width(), 480);
    confirmation()->findChild<QAbstractButton*>(u"cancelStop"_s)->click();
    EXPECT_FALSE(card().selected().has_value());
    EXPECT_EQ(confirmation(), nullptr);

    // Escape cancels as well.
    pressStop(0);
    QTest::keyClick(confirmation(), Qt::Key_Escape);
    EXPECT_FALSE(card().selected().has_value());

    EXPECT_TRUE(stopRequests.isEmpty());
    EXPECT_EQ(listings.size(), 2);
    EXPECT_EQ(card().issue(), u"The provider is busy."_s);
    EXPECT_EQ(card().processes(), (QList<RunBackgroundProcess>{kDevServer, watcher}));
    EXPECT_FALSE(card().busy());
}

TEST_F(RunProcessesViewTest, AConfirmedStopFetchesTheListAgain)
{
    card();
    answerListing({kDevServer, watcher});
    refreshButton()->click();
    failListing(RunFailure::blocked(u"The provider is busy."_s));

    pressStop(0);
    confirmation()->findChild<QAbstractButton*>(u"confirmStop"_s)->click();
    EXPECT_EQ(confirmation(), nullptr);
    EXPECT_FALSE(card().selected().has_value());
    EXPECT_EQ(stopRequests, QStringList{u"p1"_s});
    EXPECT_TRUE(card().busy());
    EXPECT_FALSE(refreshButton()->isEnabled());
    for (QAbstractButton* stop : stopButtons())
        EXPECT_FALSE(stop->isEnabled());

    answerStop();
    ASSERT_EQ(listings.size(), 3);
    // The earlier failure stays until the new list is there.
    EXPECT_TRUE(card().busy());
    EXPECT_EQ(card().issue(), u"The provider is busy."_s);
    answerListing({watcher});
    EXPECT_FALSE(card().busy());
    EXPECT_FALSE(card().issue().has_value());
    EXPECT_EQ(rows(), QStringList{u"tsc --watch | "_s});
}

TEST_F(RunProcessesViewTest, AFailedStopShowsWhyAndKeepsTheList)
{
    card();
    answerListing({kDevServer});
    pressStop(0);
    confirmation()->findChild<QAbstractButton*>(u"confirmStop"_s)->click();
    answerStop(RunFailure::blocked(noLongerOwned));

    EXPECT_FALSE(card().busy());
    EXPECT_EQ(card().issue(), noLongerOwned);
    EXPECT_EQ(message()->text(), noLongerOwned);
    EXPECT_EQ(rows(), QStringList{u"npm run dev | /work/site"_s});
    EXPECT_EQ(listings.size(), 1);
}

} // namespace
} // namespace lnh
