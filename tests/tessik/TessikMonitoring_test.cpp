// Following Tessik runs: the tick's poll (its cadence with injected dates, never two at once, which
// offices it refreshes), the refresh of one office against the stand-in Tessik server (the states
// it takes over, a failing run halting it, a connection changed while a request was out, a
// cancelled poll), the owner's stop and approval answers with what goes over the wire, and the
// busy rule.

#include "base/FunctionRef.h"
#include "tessik/TessikMonitoring.h"

#include "TessikFixture.h"

#include "cloud/CloudOfficeAPI.h"
#include "fixtures/tessik/StandInTessikServer.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunServices.h"
#include "runtime/SleepWakeQuit.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Printers.h"
#include "support/Tasks.h"
#include "tessik/TessikConnections.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/TessikTasks.h"
#include "tools-office/OfficeTools.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh::tessik_monitoring_test {
namespace {

using Server = test::StandInTessikServer;

TEST(TessikMonitoringRules, FinalStatesAndAnswerableRequests)
{
    for (const QString& status : {u"done"_s, u"failed"_s, u"refused"_s, u"stopped"_s, u"dismissed"_s})
        EXPECT_TRUE(tessik::isFinal(status)) << status.toStdString();
    for (const QString& status : {u"awaitingReview"_s, u"sending"_s, u"uncertain"_s, u"running"_s, u"approval"_s})
        EXPECT_FALSE(tessik::isFinal(status)) << status.toStdString();

    struct Case {
        QString kind;
        QString command;
        bool answerable;
    };
    const QList<Case> cases{
        {u"approval"_s, QString(), true},
        {u"approval"_s, u"rm -rf build"_s, true},
        {u"input"_s, u"security-screen"_s, true},
        {u"input"_s, QString(), false},
        {u"input"_s, u"Security-Screen"_s, false},
        {u"question"_s, u"security-screen"_s, false},
    };
    for (const Case& c : cases) {
        TessikApproval approval{.requestID = u"req"_s, .command = c.command, .kind = c.kind};
        EXPECT_EQ(tessik::isAnswerable(approval), c.answerable) << c.kind.toStdString() << " " << c.command.toStdString();
    }
}

TEST(TessikMonitoringRules, AnApprovalKeyIsThePrefixAndAnUpperCaseUUID)
{
    const QString key = tessik::newApprovalSendKey();
    EXPECT_EQ(key.size(), 49);
    EXPECT_TRUE(QRegularExpression(u"^lnh-approval-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s)
                    .match(key)
                    .hasMatch())
        << key.toStdString();
    EXPECT_NE(key, tessik::newApprovalSendKey());
}

// A store with a Tessik office "Quillon" connected to the stand-in server as Robin. The client
// is built straight on the stand-in, the account is verified with "/me", and a task is written
// back while the office's connection is unchanged, as the store's own operations do.
class TessikMonitoringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(folder.isValid());
        store = std::make_unique<OfficeStore>(folder.path() + u"/office.json"_s);
        store->hooks.refreshProviders = [] {};
        connection = TessikConnection{.endpoint = server.address(), .principal = u"robin@example.test"_s,
                                      .displayName = u"Robin"_s, .organization = u"quillon"_s, .connected = true};
        office = addOffice(u"Quillon"_s, u"tessik"_s, connection);

        tessik::TessikMonitor& monitor = tessik::tessikMonitor(*store);
        monitor.api = [this](OfficeStore&, TessikConnection saved) -> QCoro::Task<TessikAPI> {
            co_return TessikAPI(CloudOfficeAPI::endpoint(saved.endpoint),
                                {QNetworkCookie("portal_session", u"session-1"_s.toUtf8())}, std::nullopt, {},
                                [this](APIHTTPRequest request, CancellationToken cancel) {
                                    return exchange(std::move(request), std::move(cancel));
                                });
        };
        monitor.verify = [](TessikConnection saved, TessikAPI api) -> QCoro::Task<void> {
            const TessikIdentity identity = co_await api.identity();
            if (identity.principal != saved.principal || identity.organization != saved.organization)
                throw TessikFailure::invalid(accountChanged);
        };
        // What it reads of its captures and arguments it reads before it first waits.
        monitor.updateTask = [this](OfficeStore& owner, const QUuid& officeID, const TessikTask& task,
                                    const TessikConnection& startedFrom) -> QCoro::Task<Expected<void>> {
            ++writes;
            written.append(task);
            receivedAtWrite.append(server.received().size());
            const Completion<Expected<void>> writing = owner.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
                for (Office& candidate : state.offices) {
                    if (candidate.id != officeID || candidate.tessik != startedFrom || !candidate.tessikTasks)
                        continue;
                    for (TessikTask& stored : *candidate.tessikTasks) {
                        if (stored.id == task.id && stored.matchesIdentity(startedFrom)) {
                            stored = task;
                            return {};
                        }
                    }
                }
                return std::unexpected(RunFailure::execution(tessik::connectionChanged));
            });
            co_return co_await writing;
        };
        // Answers at once: the coroutine ends before the call returns.
        monitor.reconcileReports = [this](OfficeStore&) -> QCoro::Task<Expected<void>> {
            ++reconciled;
            if (reconcileFailure)
                co_return std::unexpected(RunFailure::execution(*reconcileFailure));
            co_return {};
        };
    }
    void TearDown() override
    {
        server.release();
        test::settle();
    }

    static bool waitUntil(const std::function<bool()>& done) { return test::waitUntil(done, test::kGenerousWaitMs); }

    // The network exchange, followed by what the test wants to happen as the reply arrives.
    QCoro::Task<TessikReply> exchange(APIHTTPRequest request, CancellationToken cancel)
    {
        const QString path = request.url.path();
        TessikReply reply = co_await TessikAPI::exchange(std::move(request), TessikAPI::maximumReplyBytes, std::move(cancel));
        if (afterExchange)
            afterExchange(path);
        co_return reply;
    }

    // A new Quillon office with a new connection and nothing asked yet, for one case of a table.
    void fresh()
    {
        server.session = u"session-1"_s;
        server.me.insert(u"user"_s, u"robin@example.test"_s);
        server.runs.clear();
        server.decisions.clear();
        mark = server.received().size();
        writes = 0;
        reconciled = 0;
        written.clear();
        receivedAtWrite.clear();
        connection.credentialID = json::uuidText(newID());
        office = addOffice(u"Quillon"_s, u"tessik"_s, connection);
    }
    // The requests since the last mark.
    QList<Server::Received> received() const { return server.received().mid(mark); }

    QUuid addOffice(const QString& name, const QString& driver, const TessikConnection& saved)
    {
        Office added{.name = name, .driver = driver, .tessik = saved, .tessikTasks = QList<TessikTask>()};
        store->editState([&](OfficeState& state) { state.offices.append(added); });
        return added.id;
    }
    // A task of `connection`'s account (or of another) on `officeID`, appended to its list.
    TessikTask addTask(const QUuid& officeID, const QString& status, std::optional<QString> runID,
                       const TessikConnection& account)
    {
        TessikTask task{.prompt = u"Summarise the quarter."_s, .status = status, .runID = std::move(runID),
                        .endpoint = account.endpoint, .credentialID = account.credentialID,
                        .principal = account.principal, .organization = account.organization,
                        .approvedByUser = true};
        store->editState([&](OfficeState& state) {
            for (Office& candidate : state.offices)
                if (candidate.id == officeID)
                    candidate.tessikTasks->append(task);
        });
        return task;
    }
    TessikTask addTask(const QString& status, std::optional<QString> runID)
    {
        return addTask(office, status, std::move(runID), connection);
    }
    TessikConnection earlierAccount() const
    {
        TessikConnection earlier = connection;
        earlier.credentialID = u"earlier-credential"_s;
        earlier.principal = u"sam@example.test"_s;
        return earlier;
    }

    TessikTask task(const QUuid& taskID, const QUuid& officeID = {}) const
    {
        const QUuid where = officeID.isNull() ? office : officeID;
        for (const Office& candidate : store->state().offices)
            if (candidate.id == where)
                for (const TessikTask& stored : candidate.tessikTasks.value_or(QList<TessikTask>()))
                    if (stored.id == taskID)
                        return stored;
        ADD_FAILURE() << "no such task";
        return {};
    }
    void editConnection(FunctionRef<void(TessikConnection&)> change)
    {
        store->editState([&](OfficeState& state) {
            for (Office& candidate : state.offices)
                if (candidate.id == office)
                    change(*candidate.tessik);
        });
    }

    qsizetype requestsOn(const QString& path) const
    {
        const QList<Server::Received> since = received();
        return std::count_if(since.cbegin(), since.cend(),
                             [&](const Server::Received& request) { return Server::pathOf(request) == path; });
    }
    QStringList runsRequested() const
    {
        QStringList runs;
        for (const Server::Received& request : received())
            if (request.method == "GET" && Server::pathOf(request).startsWith(u"/api/runs/"_s))
                runs.append(Server::pathOf(request).mid(10));
        return runs;
    }
    std::optional<QString> issue() const
    {
        const auto found = tessik::officeStatus(*store).issue().constFind(office);
        return found == tessik::officeStatus(*store).issue().cend() ? std::nullopt : std::optional(*found);
    }
    std::optional<QString> status() const
    {
        const auto found = tessik::officeStatus(*store).status().constFind(office);
        return found == tessik::officeStatus(*store).status().cend() ? std::nullopt : std::optional(*found);
    }
    template <class T>
    void finish(QCoro::Task<T> task)
    {
        const auto result = test::begin(std::move(task));
        ASSERT_TRUE(test::waitFor(result));
        ASSERT_FALSE(result->error);
    }
    void refresh(CancellationToken cancel = {}) { finish(tessik::refreshTessik(*store, office, cancel)); }
    void stop(const QUuid& taskID) { finish(tessik::stopTessik(*store, office, taskID)); }
    void answer(const QUuid& taskID, const QString& requestID, bool approved)
    {
        finish(tessik::answerTessikApproval(*store, office, taskID, requestID, approved));
    }
    void setIssueAndStatus(const QString& issueText, const QString& statusText)
    {
        tessik::officeStatus(*store).issue.edit([&](QMap<QUuid, QString>& issues) { issues.insert(office, issueText); });
        tessik::officeStatus(*store).status.edit([&](QMap<QUuid, QString>& lines) { lines.insert(office, statusText); });
    }
    // A run record waiting for approval requests given as (id, kind, command).
    void awaitApproval(const QString& runID, const QList<std::tuple<QString, QString, QString>>& requests)
    {
        QJsonArray approvals;
        for (const auto& [requestID, kind, command] : requests) {
            QJsonObject approval{{u"requestId"_s, requestID}, {u"summary"_s, u"Run a command."_s}, {u"kind"_s, kind}};
            if (!command.isEmpty())
                approval.insert(u"command"_s, command);
            approvals.append(approval);
            server.approvalRuns.insert(requestID, runID);
        }
        server.runs.insert(runID, QJsonObject{{u"id"_s, runID},
                                              {u"status"_s, u"running"_s},
                                              {u"result"_s, QJsonObject{{u"runId"_s, runID},
                                                                        {u"status"_s, u"pending_approval"_s},
                                                                        {u"pendingApprovals"_s, approvals}}}});
    }
    // A task in "approval" whose run waits for the given requests, as a refresh leaves it.
    TessikTask taskAwaitingApproval(const QList<std::tuple<QString, QString, QString>>& requests)
    {
        awaitApproval(u"run-a"_s, requests);
        const TessikTask added = addTask(u"running"_s, u"run-a"_s);
        refresh();
        EXPECT_EQ(task(added.id).status, u"approval"_s);
        mark = server.received().size();
        writes = 0;
        written.clear();
        receivedAtWrite.clear();
        return task(added.id);
    }

    static inline const QString accountChanged = u"The Tessik account or organization changed. Sign in again before "
                                                 u"continuing. Existing tasks stay linked to their original account."_s;

    Server server;
    QTemporaryDir folder;
    std::unique_ptr<OfficeStore> store;
    TessikConnection connection;
    QUuid office;
    qsizetype mark = 0;
    int writes = 0;
    QList<TessikTask> written;
    QList<qsizetype> receivedAtWrite;
    std::function<void(const QString& path)> afterExchange;
    int reconciled = 0;
    std::optional<QString> reconcileFailure;
};

// ---- The tick and the poll ----------------------------------------------------------------------

TEST_F(TessikMonitoringTest, APollStartsAtMostEveryFiveSecondsAndReconcilesEvenWithNothingToRefresh)
{
    const Date start = Date::fromUnixSeconds(1'800'000'000);
    struct Step {
        double at;
        int polls;
    };
    // Each poll here ends at once (no office has a run), so only the five seconds hold it back.
    const QList<Step> steps{{0, 1}, {4.9, 1}, {5, 2}, {7, 2}, {9.99, 2}, {10, 3}, {20, 4}};
    for (const Step& step : steps) {
        tessik::tickTessik(*store, start.addingSeconds(step.at));
        test::settle();
        EXPECT_EQ(reconciled, step.polls) << "tick at +" << step.at;
    }
    EXPECT_TRUE(received().isEmpty());
    EXPECT_FALSE(tessik::tessikMonitor(*store).ownPoll);
}

TEST_F(TessikMonitoringTest, ATickWhileAPollRunsDoesNothingHoweverLongAgoItStarted)
{
    addTask(u"running"_s, u"run-1"_s);
    server.finishRun(u"run-1"_s, u"Done."_s);
    const Date start = Date::fromUnixSeconds(1'800'000'000);

    server.hold();
    tessik::tickTessik(*store, start);
    ASSERT_TRUE(waitUntil([&] { return requestsOn(u"/me"_s) == 1; }));
    EXPECT_TRUE(tessik::tessikMonitor(*store).ownPoll);
    EXPECT_TRUE(tessik::officeStatus(*store).busy().contains(office));
    for (double later : {5.0, 60.0, 3600.0})
        tessik::tickTessik(*store, start.addingSeconds(later));
    test::settle();
    EXPECT_EQ(requestsOn(u"/me"_s), 1);
    EXPECT_EQ(reconciled, 0);

    server.release();
    ASSERT_TRUE(waitUntil([&] { return !tessik::tessikMonitor(*store).ownPoll.has_value(); }));
    // Once after the office's refresh, once at the end of the poll.
    EXPECT_EQ(reconciled, 2);
    EXPECT_FALSE(tessik::officeStatus(*store).busy().contains(office));
    EXPECT_EQ(store->state().offices.last().tessikTasks->first().status, u"done"_s);

    // The next tick after it ended starts the next poll, the five seconds being long past.
    tessik::tickTessik(*store, start.addingSeconds(3601));
    ASSERT_TRUE(waitUntil([&] { return reconciled == 3; }));
}

TEST_F(TessikMonitoringTest, APollRefreshesOnlyConnectedTessikOfficesWithAnUnfinishedRunOneAfterAnother)
{
    // Quillon: a running task. The others each miss one condition, except "Earlier", whose only
    // run belongs to another account: it costs the identity request, but its run is not asked for.
    addTask(u"running"_s, u"run-1"_s);
    addTask(u"done"_s, u"run-old"_s);
    const QUuid waiting = addOffice(u"Waiting"_s, u"tessik"_s, connection);
    addTask(waiting, u"awaitingReview"_s, std::nullopt, connection);
    TessikConnection signedOut = connection;
    signedOut.connected = false;
    const QUuid disconnected = addOffice(u"Disconnected"_s, u"tessik"_s, signedOut);
    addTask(disconnected, u"running"_s, u"run-2"_s, signedOut);
    const QUuid otherDriver = addOffice(u"Other"_s, u"openclaw"_s, connection);
    addTask(otherDriver, u"running"_s, u"run-3"_s, connection);
    const QUuid earlier = addOffice(u"Earlier"_s, u"tessik"_s, connection);
    addTask(earlier, u"running"_s, u"run-4"_s, earlierAccount());
    for (const QString& run : {u"run-1"_s, u"run-2"_s, u"run-3"_s, u"run-4"_s, u"run-old"_s})
        server.finishRun(run, u"Done."_s);

    tessik::tickTessik(*store, Date::fromUnixSeconds(1'800'000'000));
    ASSERT_TRUE(waitUntil([&] { return !tessik::tessikMonitor(*store).ownPoll.has_value(); }));

    EXPECT_EQ(runsRequested(), QStringList{u"run-1"_s});
    EXPECT_EQ(requestsOn(u"/me"_s), 2);
    // After each of the two refreshes, and at the end of the poll.
    EXPECT_EQ(reconciled, 3);
    // Never two offices at once: Quillon's run was stored before Earlier's identity was asked.
    const QList<Server::Received>& received = server.received();
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(Server::pathOf(received.at(0)), u"/me"_s);
    EXPECT_EQ(Server::pathOf(received.at(1)), u"/api/runs/run-1"_s);
    EXPECT_EQ(Server::pathOf(received.at(2)), u"/me"_s);
    EXPECT_EQ(status(), u"Connected \u00B7 Robin"_s);
    EXPECT_FALSE(tessik::officeStatus(*store).status().contains(waiting));
    EXPECT_FALSE(tessik::officeStatus(*store).status().contains(disconnected));
}

TEST_F(TessikMonitoringTest, AFailingOfficeKeepsItsProblemAndThePollGoesOnAndDropsAReconcileFailure)
{
    addTask(u"running"_s, u"run-missing"_s);
    const QUuid second = addOffice(u"Second"_s, u"tessik"_s, connection);
    const TessikTask later = addTask(second, u"running"_s, u"run-2"_s, connection);
    server.finishRun(u"run-2"_s, u"Done."_s);
    reconcileFailure = u"The office could not be saved."_s;

    tessik::tickTessik(*store, Date::fromUnixSeconds(1'800'000'000));
    ASSERT_TRUE(waitUntil([&] { return !tessik::tessikMonitor(*store).ownPoll.has_value(); }));

    EXPECT_EQ(issue(), TessikFailure::http(404).errorDescription());
    EXPECT_EQ(task(later.id, second).status, u"done"_s);
    // The second office's own refresh reconciled and reported the failure; the poll's is dropped.
    EXPECT_EQ(tessik::officeStatus(*store).issue().value(second), *reconcileFailure);
    EXPECT_EQ(reconciled, 2);
}

TEST_F(TessikMonitoringTest, ACancelledPollStopsBeforeTheNextRequestAndDoesNotReconcile)
{
    addTask(u"running"_s, u"run-1"_s);
    const QUuid second = addOffice(u"Second"_s, u"tessik"_s, connection);
    addTask(second, u"running"_s, u"run-2"_s, connection);
    server.finishRun(u"run-1"_s, u"Done."_s);
    server.finishRun(u"run-2"_s, u"Done."_s);

    server.hold();
    tessik::tickTessik(*store, Date::fromUnixSeconds(1'800'000'000));
    ASSERT_TRUE(waitUntil([&] { return requestsOn(u"/me"_s) == 1; }));
    tessik::tessikMonitor(*store).ownPoll->cancel();
    server.release();
    ASSERT_TRUE(waitUntil([&] { return !tessik::tessikMonitor(*store).ownPoll.has_value(); }));

    EXPECT_TRUE(runsRequested().isEmpty());
    EXPECT_EQ(requestsOn(u"/me"_s), 1);
    EXPECT_EQ(issue(), tessik::refreshStopped);
    EXPECT_FALSE(tessik::officeStatus(*store).issue().contains(second));
    EXPECT_EQ(reconciled, 0);
}

TEST_F(TessikMonitoringTest, TheRuntimeTickHoldsThePollWhereQuittingCancelsIt)
{
    addTask(u"running"_s, u"run-1"_s);
    server.finishRun(u"run-1"_s, u"Done."_s);
    tools::installOfficeTools(*store);
    const std::function<void(Date)> tick = runtime::runServices(*store).tickTessik;
    ASSERT_TRUE(tick);

    server.hold();
    tick(Date::fromUnixSeconds(1'800'000'000));
    ASSERT_TRUE(waitUntil([&] { return requestsOn(u"/me"_s) == 1; }));
    ASSERT_TRUE(runtime::liveRuns(*store).tessikPoll);
    EXPECT_EQ(runtime::liveRuns(*store).tessikLastPoll, Date::fromUnixSeconds(1'800'000'000));

    runtime::stopForQuit(*store);
    server.release();
    ASSERT_TRUE(waitUntil([&] { return !runtime::liveRuns(*store).tessikPoll.has_value(); }));
    EXPECT_TRUE(runsRequested().isEmpty());
    EXPECT_EQ(issue(), tessik::refreshStopped);
    EXPECT_EQ(reconciled, 0);
}

// ---- The refresh --------------------------------------------------------------------------------

TEST_F(TessikMonitoringTest, ARefreshTakesEachFollowedRunsStateAndClearsTheProblem)
{
    const TessikTask finished = addTask(u"running"_s, u"run-1"_s);
    const TessikTask asking = addTask(u"running"_s, u"run-2"_s);
    const TessikTask queued = addTask(u"approval"_s, u"run-3"_s);
    const TessikTask ended = addTask(u"stopped"_s, u"run-4"_s);
    const TessikTask unsent = addTask(u"awaitingReview"_s, std::nullopt);
    const TessikTask earlier = addTask(office, u"running"_s, u"run-5"_s, earlierAccount());
    server.finishRun(u"run-1"_s, u"The quarter went well."_s);
    server.addRunAwaitingApproval(u"run-2"_s, u"req-1"_s, u"Delete the draft?"_s);
    server.runs.insert(u"run-3"_s, QJsonObject{{u"id"_s, u"run-3"_s}, {u"status"_s, u"running"_s},
                                               {u"result"_s, QJsonObject{{u"runId"_s, u"run-3"_s}, {u"status"_s, u"queued"_s}}}});
    setIssueAndStatus(u"An earlier problem."_s, u"Checking…"_s);

    refresh();

    EXPECT_EQ(runsRequested(), (QStringList{u"run-1"_s, u"run-2"_s, u"run-3"_s}));
    EXPECT_EQ(task(finished.id).status, u"done"_s);
    EXPECT_EQ(task(finished.id).output, u"The quarter went well."_s);
    EXPECT_EQ(task(asking.id).status, u"approval"_s);
    ASSERT_EQ(task(asking.id).pendingApprovals.size(), 1);
    EXPECT_EQ(task(asking.id).pendingApprovals.first().requestID, u"req-1"_s);
    EXPECT_EQ(task(queued.id).status, u"running"_s);
    EXPECT_EQ(task(ended.id), ended);
    EXPECT_EQ(task(unsent.id), unsent);
    EXPECT_EQ(task(earlier.id), earlier);
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(status(), u"Connected \u00B7 Robin"_s);
    EXPECT_EQ(issue(), std::nullopt);
    EXPECT_EQ(reconciled, 1);
    EXPECT_FALSE(tessik::officeStatus(*store).busy().contains(office));
}

TEST_F(TessikMonitoringTest, ARefreshWithoutFollowedRunsVerifiesTheAccountAndSetsTheStatus)
{
    addTask(u"awaitingReview"_s, std::nullopt);
    setIssueAndStatus(u"An earlier problem."_s, u"Checking…"_s);

    refresh();

    EXPECT_EQ(requestsOn(u"/me"_s), 1);
    EXPECT_TRUE(runsRequested().isEmpty());
    EXPECT_EQ(status(), u"Connected \u00B7 Robin"_s);
    EXPECT_EQ(issue(), std::nullopt);
}

TEST_F(TessikMonitoringTest, AFailingRunHaltsEveryRefreshThereAndKeepsWhatWasStoredBefore)
{
    const TessikTask first = addTask(u"running"_s, u"run-1"_s);
    const TessikTask failing = addTask(u"running"_s, u"run-gone"_s);
    const TessikTask third = addTask(u"running"_s, u"run-3"_s);
    server.finishRun(u"run-1"_s, u"Done."_s);
    server.finishRun(u"run-3"_s, u"Done."_s);
    setIssueAndStatus(u"An earlier problem."_s, u"Connected \u00B7 Robin (earlier)"_s);

    for (int attempt = 1; attempt <= 2; ++attempt) {
        refresh();
        EXPECT_EQ(task(first.id).status, u"done"_s);
        EXPECT_EQ(task(failing.id), failing);
        EXPECT_EQ(task(third.id), third);
        EXPECT_EQ(runsRequested().count(u"run-3"_s), 0) << "attempt " << attempt;
        EXPECT_EQ(issue(), TessikFailure::http(404).errorDescription());
        EXPECT_EQ(status(), u"Connected \u00B7 Robin (earlier)"_s);
        EXPECT_EQ(reconciled, 0);
    }
    // The first task ended in the first refresh and is not asked for again.
    EXPECT_EQ(runsRequested(), (QStringList{u"run-1"_s, u"run-gone"_s, u"run-gone"_s}));
}

TEST_F(TessikMonitoringTest, ARefreshFailureLeavesTheTasksAndShowsTheProblem)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString problem;
        int runRequests;
    };
    const QList<Case> cases{
        {"another account signed in", [&] { server.me.insert(u"user"_s, u"sam@example.test"_s); }, accountChanged, 0},
        {"session refused", [&] { server.session = u"session-2"_s; }, TessikFailure::signedOut().errorDescription(), 0},
        {"run of another id", [&] { server.finishRun(u"run-1"_s, u"x"_s); server.runs[u"run-1"_s].insert(u"id"_s, u"run-9"_s); },
         u"The Tessik response belongs to a different run."_s, 1},
        {"proxy page", [&] { server.script("GET", u"/api/runs/run-1"_s, Server::Reply{.status = 200, .body = "<html></html>", .headers = {{"Content-Type", "text/html"}}}); },
         TessikAPI::notTessikJSON, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const TessikTask followed = addTask(u"running"_s, u"run-1"_s);
        c.arrange();
        setIssueAndStatus(u"An earlier problem."_s, u"Earlier status"_s);

        refresh();

        EXPECT_EQ(task(followed.id), followed);
        EXPECT_EQ(runsRequested().size(), c.runRequests);
        ASSERT_TRUE(issue());
        EXPECT_NE(*issue(), u"An earlier problem."_s);
        EXPECT_EQ(issue(), c.problem);
        EXPECT_EQ(status(), u"Earlier status"_s);
        EXPECT_EQ(writes, 0);
        EXPECT_FALSE(tessik::officeStatus(*store).busy().contains(office));
    }
}

TEST_F(TessikMonitoringTest, AConnectionChangedDuringAWaitStoresNothing)
{
    struct Case {
        const char* name;
        QString changeAfter;
        int runRequests;
    };
    const QList<Case> cases{{"while the account was verified", u"/me"_s, 0},
                            {"while a run was read", u"/api/runs/run-1"_s, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const TessikTask followed = addTask(u"running"_s, u"run-1"_s);
        const TessikTask next = addTask(u"running"_s, u"run-2"_s);
        server.finishRun(u"run-1"_s, u"Done."_s);
        server.finishRun(u"run-2"_s, u"Done."_s);
        afterExchange = [&](const QString& path) {
            if (path == c.changeAfter)
                editConnection([](TessikConnection& saved) { saved.displayName = u"Robin Hale"_s; });
        };

        refresh();
        afterExchange = {};

        EXPECT_EQ(runsRequested().size(), c.runRequests);
        EXPECT_EQ(task(followed.id), followed);
        EXPECT_EQ(task(next.id), next);
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(issue(), tessik::connectionChanged);
        EXPECT_EQ(status(), std::nullopt);
    }
}

TEST_F(TessikMonitoringTest, AReconcileFailureIsTheProblemAfterTheStatusWasSet)
{
    addTask(u"running"_s, u"run-1"_s);
    server.finishRun(u"run-1"_s, u"Done."_s);
    reconcileFailure = u"The office could not be saved."_s;

    refresh();

    EXPECT_EQ(status(), u"Connected \u00B7 Robin"_s);
    EXPECT_EQ(issue(), *reconcileFailure);
}

TEST_F(TessikMonitoringTest, ARefreshKeepsAnUnconfirmedDecision)
{
    const TessikTask asking = taskAwaitingApproval({{u"req-1"_s, u"approval"_s, QString()}});
    server.script("POST", u"/api/approvals/req-1"_s, Server::json(QJsonObject{{u"error"_s, u"Busy."_s}}, 503));
    answer(asking.id, u"req-1"_s, true);
    const std::optional<QString> key = task(asking.id).approvalSendKey;
    ASSERT_TRUE(key);

    refresh();

    EXPECT_EQ(task(asking.id).approvalRequestID, u"req-1"_s);
    EXPECT_EQ(task(asking.id).approvalDecision, true);
    EXPECT_EQ(task(asking.id).approvalSendKey, key);
}

// ---- Stop ---------------------------------------------------------------------------------------

TEST_F(TessikMonitoringTest, AnAcceptedStopKeepsTheStateAndSaysCancellationWasRequested)
{
    const TessikTask running = addTask(u"running"_s, u"run-1"_s);
    server.runs.insert(u"run-1"_s, QJsonObject{{u"id"_s, u"run-1"_s}, {u"status"_s, u"running"_s}});
    server.script("POST", u"/api/runs/run-1/signal"_s, Server::json(QJsonObject{{u"accepted"_s, true}}));
    setIssueAndStatus(u"An earlier problem."_s, u"Earlier status"_s);

    stop(running.id);

    const QList<Server::Received> signals_ = server.receivedOn(u"/api/runs/run-1/signal"_s);
    ASSERT_EQ(signals_.size(), 1);
    EXPECT_EQ(signals_.first().method, "POST");
    EXPECT_EQ(Server::bodyOf(signals_.first()), (QJsonObject{{u"kind"_s, u"abort"_s}}));
    EXPECT_EQ(task(running.id).status, u"running"_s);
    EXPECT_EQ(task(running.id).error, tessik::cancellationRequested);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(issue(), u"An earlier problem."_s);
    EXPECT_EQ(status(), u"Earlier status"_s);
}

TEST_F(TessikMonitoringTest, AStopWithoutAcceptedTrueChangesNoTask)
{
    for (const QJsonValue& accepted : {QJsonValue(false), QJsonValue(u"true"_s), QJsonValue(1), QJsonValue(), QJsonValue(QJsonValue::Undefined)}) {
        fresh();
        const TessikTask running = addTask(u"running"_s, u"run-1"_s);
        QJsonObject reply{{u"ok"_s, true}};
        if (!accepted.isUndefined())
            reply.insert(u"accepted"_s, accepted);
        server.script("POST", u"/api/runs/run-1/signal"_s, Server::json(reply));

        stop(running.id);

        EXPECT_EQ(requestsOn(u"/api/runs/run-1/signal"_s), 1);
        EXPECT_EQ(task(running.id), running);
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(issue(), tessik::cancellationUnconfirmed);
    }
}

TEST_F(TessikMonitoringTest, AStopOfATaskThatIsNotFollowedSendsNothing)
{
    const QList<TessikTask> ignored{
        addTask(u"done"_s, u"run-1"_s),
        addTask(u"dismissed"_s, u"run-2"_s),
        addTask(u"running"_s, std::nullopt),
        addTask(office, u"running"_s, u"run-3"_s, earlierAccount()),
    };
    for (const TessikTask& task : ignored)
        stop(task.id);
    stop(QUuid::createUuid());

    EXPECT_TRUE(received().isEmpty());
    EXPECT_EQ(issue(), std::nullopt);
}

// ---- Approval answers ---------------------------------------------------------------------------

TEST_F(TessikMonitoringTest, AnAnswerKeepsTheDecisionBeforeSendingItAndClearsItWithTheReply)
{
    const TessikTask asking = taskAwaitingApproval({{u"req-1"_s, u"approval"_s, QString()}});
    const qsizetype before = server.received().size();
    answer(asking.id, u"req-1"_s, false);

    // The decision was stored after the identity request and before the decision went out.
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(receivedAtWrite.at(0), before + 1);
    const std::optional<TessikTask> keptBeforeSending = written.at(0);
    EXPECT_EQ(keptBeforeSending->approvalRequestID, u"req-1"_s);
    EXPECT_EQ(keptBeforeSending->approvalDecision, false);
    ASSERT_TRUE(keptBeforeSending->approvalSendKey);
    EXPECT_TRUE(keptBeforeSending->approvalSendKey->startsWith(tessik::approvalKeyPrefix));

    ASSERT_EQ(server.decisions.value(u"req-1"_s).size(), 1);
    EXPECT_EQ(server.decisions.value(u"req-1"_s).first(),
              (QJsonObject{{u"approved"_s, false}, {u"scope"_s, u"once"_s},
                           {u"idempotencyKey"_s, *keptBeforeSending->approvalSendKey}}));
    const TessikTask answered = task(asking.id);
    EXPECT_EQ(answered.status, u"running"_s);
    EXPECT_TRUE(answered.pendingApprovals.isEmpty());
    EXPECT_EQ(answered.approvalRequestID, std::nullopt);
    EXPECT_EQ(answered.approvalDecision, std::nullopt);
    EXPECT_EQ(answered.approvalSendKey, std::nullopt);
    EXPECT_EQ(writes, 2);
}

TEST_F(TessikMonitoringTest, OnlyAnswerableRequestsOfATaskAwaitingApprovalAreAnswered)
{
    const TessikTask asking = taskAwaitingApproval({{u"req-plain"_s, u"approval"_s, QString()},
                                                    {u"req-screen"_s, u"input"_s, u"security-screen"_s},
                                                    {u"req-input"_s, u"input"_s, u"choose-branch"_s}});
    struct Case {
        QString requestID;
        bool sent;
    };
    for (const Case& c : QList<Case>{{u"req-input"_s, false}, {u"req-unknown"_s, false}, {u"req-screen"_s, true}}) {
        answer(asking.id, c.requestID, true);
        EXPECT_EQ(server.decisions.contains(c.requestID), c.sent) << c.requestID.toStdString();
    }
    EXPECT_EQ(issue(), std::nullopt);
}

TEST_F(TessikMonitoringTest, AnAnswerToATaskNotAwaitingApprovalOrOfAnotherAccountDoesNothing)
{
    const TessikApproval request{.requestID = u"req-1"_s, .summary = u"Run it?"_s};
    const auto withRequest = [&](const QString& status, const TessikConnection& account) {
        TessikTask added = addTask(office, status, u"run-1"_s, account);
        store->editState([&](OfficeState& state) {
            for (Office& candidate : state.offices)
                if (candidate.id == office)
                    for (TessikTask& stored : *candidate.tessikTasks)
                        if (stored.id == added.id)
                            stored.pendingApprovals = {request};
        });
        return added.id;
    };
    for (const QUuid& taskID : {withRequest(u"running"_s, connection), withRequest(u"done"_s, connection),
                                withRequest(u"approval"_s, earlierAccount())})
        answer(taskID, u"req-1"_s, true);

    EXPECT_TRUE(received().isEmpty());
    EXPECT_EQ(writes, 0);
}

TEST_F(TessikMonitoringTest, AnUnconfirmedDecisionIsRetriedUnderItsKeyAndNoOtherIsSent)
{
    const TessikTask asking =
        taskAwaitingApproval({{u"req-1"_s, u"approval"_s, QString()}, {u"req-2"_s, u"approval"_s, QString()}});
    server.script("POST", u"/api/approvals/req-1"_s, Server::json(QJsonObject{{u"error"_s, u"Busy."_s}}, 503));

    answer(asking.id, u"req-1"_s, true);
    EXPECT_EQ(issue(), TessikFailure::http(503).errorDescription());
    const TessikTask pending = task(asking.id);
    EXPECT_EQ(pending.status, u"approval"_s);
    ASSERT_TRUE(pending.approvalSendKey);

    // The other decision, or a decision on the other request, would contradict the one on its way.
    for (const auto& [requestID, approved] : {std::pair{u"req-1"_s, false}, std::pair{u"req-2"_s, true}}) {
        mark = server.received().size();
        answer(asking.id, requestID, approved);
        EXPECT_EQ(issue(), tessik::decisionUnconfirmed);
        EXPECT_EQ(requestsOn(u"/api/approvals/req-1"_s) + requestsOn(u"/api/approvals/req-2"_s), 0);
        EXPECT_EQ(task(asking.id), pending);
    }

    answer(asking.id, u"req-1"_s, true);
    QList<QJsonObject> sent;
    for (const Server::Received& request : server.receivedOn(u"/api/approvals/req-1"_s))
        sent.append(Server::bodyOf(request));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0), sent.at(1));
    EXPECT_EQ(sent.at(1).value(u"idempotencyKey"_s).toString(), *pending.approvalSendKey);
    EXPECT_EQ(task(asking.id).approvalSendKey, std::nullopt);
    EXPECT_EQ(task(asking.id).status, u"running"_s);
}

TEST_F(TessikMonitoringTest, ADecisionWhoseKeyWasLostIsSentUnderANewKey)
{
    const TessikTask asking = taskAwaitingApproval({{u"req-1"_s, u"approval"_s, QString()}});
    // A document edited by hand: the decision is on its way, its key is gone.
    store->editState([&](OfficeState& state) {
        for (TessikTask& stored : *state.office(office)->tessikTasks) {
            if (stored.id == asking.id) {
                stored.approvalRequestID = u"req-1"_s;
                stored.approvalDecision = true;
                stored.approvalSendKey.reset();
            }
        }
    });

    answer(asking.id, u"req-1"_s, true);

    ASSERT_EQ(server.decisions.value(u"req-1"_s).size(), 1);
    const QString key = server.decisions.value(u"req-1"_s).first().value(u"idempotencyKey"_s).toString();
    EXPECT_TRUE(key.startsWith(tessik::approvalKeyPrefix)) << key.toStdString();
    EXPECT_EQ(key.size(), 49);
    // Kept before it went out, like any other key.
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written.first().approvalSendKey, key);
    EXPECT_EQ(task(asking.id).approvalSendKey, std::nullopt);
    EXPECT_EQ(issue(), std::nullopt);
}

TEST_F(TessikMonitoringTest, AnUnsafeIdentifierIsNeverPutIntoAPath)
{
    // A run identifier stored earlier, and an approval request as a server named it.
    const TessikTask unsafeRun = addTask(u"running"_s, u"../me"_s);
    refresh();
    EXPECT_EQ(issue(), TessikAPI::invalidIdentifier);
    stop(unsafeRun.id);
    EXPECT_EQ(issue(), TessikAPI::invalidIdentifier);
    EXPECT_EQ(runsRequested(), QStringList());
    EXPECT_EQ(requestsOn(u"/me"_s), 2);

    fresh();
    const TessikApproval request{.requestID = u"req/../../me"_s, .summary = u"Run it?"_s};
    const TessikTask asking = addTask(u"approval"_s, u"run-1"_s);
    store->editState([&](OfficeState& state) {
        for (Office& candidate : state.offices)
            if (candidate.id == office)
                candidate.tessikTasks->first().pendingApprovals = {request};
    });
    answer(asking.id, request.requestID, true);
    EXPECT_EQ(issue(), TessikAPI::invalidIdentifier);
    EXPECT_EQ(requestsOn(u"/me"_s), 1);
    EXPECT_EQ(received().size(), 1);
    // No decision is kept that could never be sent and would hold off every other one.
    EXPECT_EQ(task(asking.id).approvalSendKey, std::nullopt);
    EXPECT_EQ(writes, 0);
}

TEST_F(TessikMonitoringTest, AStopOrAnswerUnderAnotherSignedInAccountSendsNothing)
{
    const TessikTask asking = taskAwaitingApproval({{u"req-1"_s, u"approval"_s, QString()}});
    const TessikTask running = addTask(u"running"_s, u"run-1"_s);
    server.runs.insert(u"run-1"_s, QJsonObject{{u"id"_s, u"run-1"_s}, {u"status"_s, u"running"_s}});
    server.me.insert(u"org"_s, u"elsewhere"_s);

    stop(running.id);
    EXPECT_EQ(issue(), accountChanged);
    tessik::officeStatus(*store).issue.edit([&](QMap<QUuid, QString>& issues) { issues.remove(office); });
    answer(asking.id, u"req-1"_s, true);
    EXPECT_EQ(issue(), accountChanged);

    EXPECT_EQ(requestsOn(u"/api/runs/run-1/signal"_s), 0);
    EXPECT_EQ(requestsOn(u"/api/approvals/req-1"_s), 0);
    EXPECT_EQ(task(asking.id).approvalSendKey, std::nullopt);
    EXPECT_EQ(task(running.id), running);
    EXPECT_EQ(writes, 0);
}

// ---- One operation per office -------------------------------------------------------------------

TEST_F(TessikMonitoringTest, ABusyOfficeIsLeftAloneByRefreshStopAndAnswer)
{
    const TessikTask asking = taskAwaitingApproval({{u"req-1"_s, u"approval"_s, QString()}});
    const TessikTask running = addTask(u"running"_s, u"run-1"_s);
    server.runs.insert(u"run-1"_s, QJsonObject{{u"id"_s, u"run-1"_s}, {u"status"_s, u"running"_s}});

    tessik::officeStatus(*store).busy.edit([&](QSet<QUuid>& busy) { busy.insert(office); });
    refresh();
    stop(running.id);
    answer(asking.id, u"req-1"_s, true);
    EXPECT_TRUE(received().isEmpty());
    EXPECT_TRUE(tessik::officeStatus(*store).busy().contains(office));

    // While one operation of the office is out, another of the same office does nothing.
    tessik::officeStatus(*store).busy.edit([&](QSet<QUuid>& busy) { busy.remove(office); });
    server.hold();
    const auto first = test::begin(tessik::refreshTessik(*store, office));
    ASSERT_TRUE(waitUntil([&] { return requestsOn(u"/me"_s) == 1; }));
    EXPECT_TRUE(tessik::officeStatus(*store).busy().contains(office));
    stop(running.id);
    answer(asking.id, u"req-1"_s, true);
    server.release();
    ASSERT_TRUE(test::waitFor(first));
    EXPECT_EQ(requestsOn(u"/me"_s), 1);
    EXPECT_EQ(requestsOn(u"/api/runs/run-1/signal"_s), 0);
    EXPECT_FALSE(server.decisions.contains(u"req-1"_s));
    EXPECT_FALSE(tessik::officeStatus(*store).busy().contains(office));
}

// ---- Through the store's own client, account check, write-back and reports --------------------

// The Quillon office of the shared fixture, its client made by the store's factory on the
// stand-in server; nothing else of the monitoring is replaced.
class TessikMonitoringStoreTest : public test::TessikStoreTest {
protected:
    void SetUp() override
    {
        TessikStoreTest::SetUp();
        tessik::setAPIOverride(*store, [this](const TessikConnection& saved) {
            return TessikAPI(CloudOfficeAPI::endpoint(saved.endpoint),
                             {QNetworkCookie("portal_session", server.session.toUtf8())});
        });
    }

    std::optional<QString> issue() const
    {
        const auto& issues = tessik::officeStatus(*store).issue();
        return issues.contains(quillon) ? std::optional(issues.value(quillon)) : std::nullopt;
    }
    void poll(Date at)
    {
        tessik::tickTessik(*store, at);
        ASSERT_TRUE(test::waitUntil([&] { return !tessik::tessikMonitor(*store).ownPoll.has_value(); },
                                    test::kGenerousWaitMs));
    }
    template <class T>
    void finish(QCoro::Task<T> task)
    {
        const auto result = test::begin(std::move(task));
        ASSERT_TRUE(test::waitFor(result));
        ASSERT_FALSE(result->error);
    }
};

TEST_F(TessikMonitoringStoreTest, TheTicksPollFollowsASentHandoffToItsEndAndReportsItOnce)
{
    const QUuid job = directorJob();
    const TessikTask prepared = handoff(job);
    finish(tessik::sendPreparedTessik(*store, quillon, prepared.id));
    ASSERT_EQ(task(quillon, prepared.id).status, u"running"_s);
    const QString runID = server.runOfKey.value(keyOf(prepared));
    ASSERT_EQ(task(quillon, prepared.id).runID, runID);
    setJobStatus(job, JobStatus::done);

    // Still running: read, nothing reported yet.
    const Date start = Date::fromUnixSeconds(1'800'000'000);
    poll(start);
    EXPECT_EQ(server.receivedOn(u"/api/runs/"_s + runID).size(), 1);
    EXPECT_EQ(task(quillon, prepared.id).status, u"running"_s);
    EXPECT_FALSE(task(quillon, prepared.id).reportJobID);
    EXPECT_EQ(tessik::officeStatus(*store).status().value(quillon), u"Connected \u00B7 Robin"_s);

    server.finishRun(runID, u"Twelve ships."_s);
    poll(start.addingSeconds(5));
    const TessikTask ended = task(quillon, prepared.id);
    EXPECT_EQ(ended.status, u"done"_s);
    EXPECT_EQ(ended.output, u"Twelve ships."_s);
    ASSERT_TRUE(ended.reportJobID);
    const Job* report = store->job(*ended.reportJobID);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->externalKey, u"tessik-report:"_s + json::uuidText(job));
    EXPECT_EQ(report->deskID, director);
    EXPECT_TRUE(report->prompt.contains(u"Twelve ships."_s));
    EXPECT_EQ(issue(), std::nullopt);
    OfficeStore reread(store->file());
    EXPECT_EQ(reread.state().office(quillon)->tessikTasks->first(), ended);

    // An ended run is never asked for again, and the report is not added twice.
    poll(start.addingSeconds(10));
    EXPECT_EQ(server.receivedOn(u"/api/runs/"_s + runID).size(), 2);
    EXPECT_EQ(std::count_if(store->state().jobs.cbegin(), store->state().jobs.cend(),
                            [&](const Job& each) { return each.parentID == job; }),
              1);
    EXPECT_EQ(server.turnsWithKey(keyOf(prepared)), 1);
}

TEST_F(TessikMonitoringStoreTest, TheOwnersStopAndAnswerReachTheRunAndAreStored)
{
    finish(tessik::submitTessik(*store, quillon, u"Tidy the drafts."_s));
    ASSERT_EQ(tasks(quillon).size(), 1);
    const TessikTask sent = tasks(quillon).first();
    ASSERT_EQ(sent.status, u"running"_s);
    const QString runID = *sent.runID;

    finish(tessik::stopTessik(*store, quillon, sent.id));
    EXPECT_EQ(server.stopped, QStringList{runID});
    EXPECT_EQ(task(quillon, sent.id).status, u"running"_s);
    EXPECT_EQ(task(quillon, sent.id).error, tessik::cancellationRequested);

    server.addRunAwaitingApproval(runID, u"req-1"_s, u"Delete the old drafts?"_s);
    finish(tessik::refreshTessik(*store, quillon));
    ASSERT_EQ(task(quillon, sent.id).status, u"approval"_s);

    finish(tessik::answerTessikApproval(*store, quillon, sent.id, u"req-1"_s, true));
    const QList<QJsonObject> decisions = server.decisions.value(u"req-1"_s);
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_EQ(decisions.first().value(u"approved"_s), QJsonValue(true));
    EXPECT_TRUE(decisions.first().value(u"idempotencyKey"_s).toString().startsWith(tessik::approvalKeyPrefix));
    const TessikTask answered = task(quillon, sent.id);
    EXPECT_EQ(answered.status, u"running"_s);
    EXPECT_TRUE(answered.pendingApprovals.isEmpty());
    EXPECT_EQ(answered.approvalSendKey, std::nullopt);
    EXPECT_EQ(issue(), std::nullopt);
    OfficeStore reread(store->file());
    EXPECT_EQ(reread.state().office(quillon)->tessikTasks->first(), answered);
}


// A saved address the address rule refuses reaches the owner as that rule's sentence, whichever
// operation meets it: the store's own client refuses it before anything is sent.
TEST_F(TessikMonitoringStoreTest, ARefusedSavedAddressReadsAsTheAddressRule)
{
    finish(tessik::submitTessik(*store, quillon, u"Tidy the drafts."_s));
    const TessikTask sent = tasks(quillon).first();
    ASSERT_EQ(sent.status, u"running"_s);
    tessik::setAPIOverride(*store, {});
    editConnection(quillon, [](TessikConnection& connection) { connection.endpoint += u"/workspace"_s; });
    const qsizetype before = server.received().size();

    finish(tessik::refreshTessik(*store, quillon));
    EXPECT_EQ(issue(), CloudOfficeAPI::invalidAddress);
    tessik::officeStatus(*store).issue.set({});
    finish(tessik::submitTessik(*store, quillon, u"And the notes."_s));
    EXPECT_EQ(issue(), CloudOfficeAPI::invalidAddress);
    EXPECT_EQ(server.received().size(), before);
}

} // namespace
} // namespace lnh::tessik_monitoring_test
