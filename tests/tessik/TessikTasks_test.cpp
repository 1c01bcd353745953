// The Tessik office's tasks in the store: a director's handoff prepared and held for the owner,
// the owner's Send (and the retry of an unconfirmed one under the same key) and Dismiss, the
// owner's own messages, and the write-back that refuses a connection changed meanwhile. Sends go
// to the stand-in Tessik server on loopback.

#include "TessikFixture.h"

#include "tessik/TessikOfficeStatus.h"
#include "tessik/TessikReports.h"
#include "support/Tasks.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::tessik_tasks_test {
namespace {

using Server = test::StandInTessikServer;

const QString notReady = u"Connect and resume this Tessik office before sending a task of up to 32 KB."_s;
const QString notDirector = u"Only an enabled local managing director can prepare Tessik handoffs."_s;
const QString otherHandoff = u"This requestID already refers to a different handoff."_s;
const QString tooMany = u"A task can prepare up to 12 Tessik handoffs."_s;
const QString changedWhileRunning = u"The Tessik connection changed while the request was running."_s;
const QString deliveryNote =
    u"Delivery not confirmed. Retry checks the same request identifier; it never creates a replacement task. "_s;

class TessikTasksTest : public test::TessikStoreTest {
protected:
    std::optional<QString> issue() const
    {
        const auto& issues = tessik::officeStatus(*store).issue();
        return issues.contains(quillon) ? std::optional(issues.value(quillon)) : std::nullopt;
    }
};

// ---- Prepare ------------------------------------------------------------------------------------

TEST_F(TessikTasksTest, APreparedHandoffWaitsForTheOwnerBoundToTheAccountInAThreadOfItsOwn)
{
    const QUuid job = directorJob();
    const Expected<TessikTask> prepared =
        test::awaited(tessik::prepareTessik(*store, quillon, u" \n\tCount the ships.\u2029 "_s, job, u"survey-1"_s));
    ASSERT_TRUE(prepared.has_value());

    const TessikTask& task = *prepared;
    EXPECT_EQ(task.prompt, u"Count the ships."_s);
    EXPECT_EQ(task.status, u"awaitingReview"_s);
    EXPECT_EQ(task.sourceJobID, job);
    EXPECT_EQ(task.requestID, u"survey-1"_s);
    EXPECT_FALSE(task.approvedByUser);
    EXPECT_FALSE(task.runID);
    EXPECT_TRUE(task.output.isEmpty() && task.error.isEmpty() && task.pendingApprovals.isEmpty());
    EXPECT_TRUE(task.matchesIdentity(*store->state().office(quillon)->tessik));
    EXPECT_EQ(task.threadRef, u"web:robin@example.test:lnh-"_s + json::uuidText(task.id));
    EXPECT_EQ(tasks(quillon), QList<TessikTask>{task});
    EXPECT_EQ(turns(), 0);

    // Stored at once, newest first.
    const TessikTask second = handoff(job, u"survey-2"_s, u"Count the cranes."_s);
    EXPECT_EQ(tasks(quillon), (QList<TessikTask>{second, task}));
    OfficeStore reread(store->file());
    EXPECT_EQ(reread.state().office(quillon)->tessikTasks, (QList<TessikTask>{second, task}));
}

TEST_F(TessikTasksTest, PrepareRefusesWhatCannotBeHandedOver)
{
    const QString bytes32000 = QString(16000, QChar(u'é'));
    struct Case {
        const char* name;
        QString text = u"Count the ships."_s;
        QString requestID = u"survey-1"_s;
        std::function<void(test::TessikStoreTest&, QUuid& officeID, QUuid& job)> setUp = {};
        std::optional<QString> refusal = {};
    };
    const auto paused = [](auto& t, QUuid& officeID, QUuid&) {
        t.store->editState([&](OfficeState& state) { state.office(officeID)->paused = true; });
    };
    const auto signedOut = [](auto& t, QUuid& officeID, QUuid&) {
        t.editConnection(officeID, [](TessikConnection& c) { c.connected = false; });
    };
    const auto notAllowed = [](auto& t, QUuid& officeID, QUuid&) {
        t.editConnection(officeID, [](TessikConnection& c) { c.allowedLocalOfficeIDs.clear(); });
    };
    const auto jobIn = [](JobStatus status) {
        return [status](auto& t, QUuid&, QUuid& job) { t.setJobStatus(job, status); };
    };
    const std::vector<Case> cases = {
        {.name = "only white space and line breaks", .text = u" \n\r\t\u2028 "_s, .refusal = notReady},
        {.name = "exactly 32,000 UTF-8 bytes after trimming", .text = u"  "_s + bytes32000 + u"\n"_s},
        {.name = "32,001 UTF-8 bytes", .text = bytes32000 + u"a"_s, .refusal = notReady},
        {.name = "an unknown office",
         .setUp = [](auto&, QUuid& officeID, QUuid&) { officeID = QUuid::createUuid(); },
         .refusal = notReady},
        {.name = "a local office", .setUp = [](auto& t, QUuid& officeID, QUuid&) { officeID = t.office; }, .refusal = notReady},
        {.name = "a paused office", .setUp = paused, .refusal = notReady},
        {.name = "a signed-out office", .setUp = signedOut, .refusal = notReady},
        {.name = "a source job that finished", .setUp = jobIn(JobStatus::done), .refusal = notDirector},
        {.name = "a queued source job", .setUp = jobIn(JobStatus::queued), .refusal = notDirector},
        {.name = "a source job waiting for an approval", .setUp = jobIn(JobStatus::approval)},
        {.name = "an agent's job instead of the director's",
         .setUp = [](auto& t, QUuid&, QUuid& job) { job = t.addJob(JobStatus::running); },
         .refusal = notDirector},
        {.name = "a missing source job",
         .setUp = [](auto&, QUuid&, QUuid& job) { job = QUuid::createUuid(); },
         .refusal = notDirector},
        {.name = "a source office not allowed", .setUp = notAllowed, .refusal = notDirector},
        {.name = "an empty requestID", .requestID = QString(), .refusal = notDirector},
        {.name = "a requestID of 100 characters", .requestID = QString(100, u'r')},
        {.name = "a requestID of 101 characters", .requestID = QString(101, u'r'), .refusal = notDirector},
        {.name = "a requestID of 100 emoji", .requestID = QString(u"\U0001F6A2"_s).repeated(100)},
        {.name = "a requestID of 101 emoji", .requestID = QString(u"\U0001F6A2"_s).repeated(101), .refusal = notDirector},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QUuid officeID = addTessikOffice(u"Office"_s);
        QUuid job = directorJob();
        if (c.setUp)
            c.setUp(*this, officeID, job);
        const Expected<TessikTask> prepared = test::awaited(tessik::prepareTessik(*store, officeID, c.text, job, c.requestID));
        if (c.refusal) {
            ASSERT_FALSE(prepared.has_value());
            EXPECT_EQ(prepared.error().message(), *c.refusal);
            if (store->state().office(officeID))
                EXPECT_TRUE(tasks(officeID).isEmpty());
        } else {
            ASSERT_TRUE(prepared.has_value()) << prepared.error().message().toStdString();
            EXPECT_EQ(tasks(officeID).size(), 1);
        }
    }
}

TEST_F(TessikTasksTest, TheSameRequestAgainAnswersTheStoredHandoffWhateverItsState)
{
    const QUuid job = directorJob();
    const TessikTask first = handoff(job);
    ASSERT_TRUE(test::awaited(tessik::dismissTessikTask(*store, quillon, first.id)).has_value());
    const TessikTask dismissed = task(quillon, first.id);

    const Expected<TessikTask> again = test::awaited(tessik::prepareTessik(*store, quillon, u"Count the ships.\n"_s, job, u"survey-1"_s));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, dismissed);
    EXPECT_EQ(tasks(quillon), QList<TessikTask>{dismissed});

    const Expected<TessikTask> otherText = test::awaited(tessik::prepareTessik(*store, quillon, u"Count the boats."_s, job, u"survey-1"_s));
    ASSERT_FALSE(otherText.has_value());
    EXPECT_EQ(otherText.error().message(), otherHandoff);

    // The office signed in to another account since: the stored handoff is not this account's.
    editConnection(quillon, [](TessikConnection& c) { c.credentialID = json::uuidText(QUuid::createUuid()); });
    const Expected<TessikTask> otherAccount = test::awaited(tessik::prepareTessik(*store, quillon, u"Count the ships."_s, job, u"survey-1"_s));
    ASSERT_FALSE(otherAccount.has_value());
    EXPECT_EQ(otherAccount.error().message(), otherHandoff);
    EXPECT_EQ(tasks(quillon).size(), 1);
}

TEST_F(TessikTasksTest, AJobPreparesAtMostTwelveHandoffsForOneTessikOffice)
{
    const QUuid job = directorJob();
    const QUuid other = addTessikOffice(u"Ledger"_s);
    for (int i = 1; i <= 12; ++i) {
        const TessikTask prepared = handoff(job, u"r-%1"_s.arg(i), u"Step %1."_s.arg(i));
        if (i <= 3)
            ASSERT_TRUE(test::awaited(tessik::dismissTessikTask(*store, quillon, prepared.id)).has_value());
    }
    const Expected<TessikTask> thirteenth = test::awaited(tessik::prepareTessik(*store, quillon, u"Step 13."_s, job, u"r-13"_s));
    ASSERT_FALSE(thirteenth.has_value());
    EXPECT_EQ(thirteenth.error().message(), tooMany);
    // A request already prepared is still answered at the limit.
    EXPECT_TRUE(test::awaited(tessik::prepareTessik(*store, quillon, u"Step 12."_s, job, u"r-12"_s)).has_value());

    EXPECT_TRUE(test::awaited(tessik::prepareTessik(*store, other, u"Step 13."_s, job, u"r-13"_s)).has_value());
    EXPECT_TRUE(test::awaited(tessik::prepareTessik(*store, quillon, u"Step 1."_s, directorJob(), u"r-1"_s)).has_value());
}

// ---- Send -----------------------------------------------------------------------------------------

TEST_F(TessikTasksTest, TheOwnersSendPostsTheTaskOnceUnderItsKeyAndFollowsTheRun)
{
    const TessikTask prepared = handoff(directorJob());
    tessik::officeStatus(*store).issue.set({{quillon, u"An old problem."_s}});
    send(prepared.id);

    const QList<Server::Received> posted = server.receivedOn(u"/api/turn"_s);
    ASSERT_EQ(posted.size(), 1);
    const QJsonObject body = Server::bodyOf(posted.first());
    EXPECT_EQ(body.keys(), (QStringList{u"idempotencyKey"_s, u"text"_s, u"threadRef"_s, u"timezone"_s}));
    EXPECT_EQ(body.value(u"text"_s).toString(), u"Count the ships."_s);
    EXPECT_EQ(body.value(u"threadRef"_s).toString(), prepared.threadRef);
    EXPECT_EQ(body.value(u"idempotencyKey"_s).toString(), keyOf(prepared));
    EXPECT_EQ(server.receivedOn(u"/me"_s).size(), 1);

    const TessikTask sent = task(quillon, prepared.id);
    EXPECT_EQ(sent.status, u"running"_s);
    EXPECT_EQ(sent.runID, u"run-1"_s);
    EXPECT_TRUE(sent.approvedByUser);
    EXPECT_TRUE(sent.error.isEmpty());
    EXPECT_FALSE(tessik::officeStatus(*store).busy().contains(quillon));
    EXPECT_FALSE(issue());

    // Sent once: a second Send of a task with a run does nothing.
    send(prepared.id);
    EXPECT_EQ(turns(), 1);
}

TEST_F(TessikTasksTest, TheOwnersApprovalIsSavedBeforeTheRequestGoesOut)
{
    const TessikTask prepared = handoff(directorJob());
    server.hold();
    auto result = test::begin(tessik::sendPreparedTessik(*store, quillon, prepared.id, road()));
    ASSERT_TRUE(test::waitUntil([&] { return !server.receivedOn(u"/me"_s).isEmpty(); }));
    server.release();
    server.hold();
    ASSERT_TRUE(test::waitUntil([&] { return turns() == 1; }));

    // Were the application to end now, the saved task would be known as sent once and unconfirmed.
    OfficeStore reread(store->file());
    const TessikTask saved = reread.state().office(quillon)->tessikTasks->first();
    EXPECT_EQ(saved.status, u"sending"_s);
    EXPECT_TRUE(saved.approvedByUser);
    EXPECT_FALSE(saved.runID);
    server.release();
    ASSERT_TRUE(test::waitFor(result));
    EXPECT_EQ(task(quillon, prepared.id).status, u"running"_s);
}

TEST_F(TessikTasksTest, AnUnconfirmedSendIsResentOnlyByTheOwnerUnderTheSameKey)
{
    const TessikTask prepared = handoff(directorJob());
    // The server starts the run but its answer cannot be used.
    server.turnAnswer = QJsonObject{{u"status"_s, u"thinking"_s}};
    send(prepared.id);

    TessikTask uncertain = task(quillon, prepared.id);
    EXPECT_EQ(uncertain.status, u"uncertain"_s);
    EXPECT_EQ(uncertain.error, deliveryNote + u"This Tessik server returned an unsupported task state."_s);
    EXPECT_FALSE(uncertain.runID);
    EXPECT_TRUE(uncertain.approvedByUser);
    EXPECT_EQ(issue(), u"This Tessik server returned an unsupported task state."_s);
    EXPECT_FALSE(tessik::officeStatus(*store).busy().contains(quillon));
    // Nothing is sent again by the application on its own.
    EXPECT_EQ(test::awaited(tessik::reconcileTessikReports(*store)), Expected<void>{});
    EXPECT_EQ(turns(), 1);

    server.turnAnswer = QJsonObject{{u"status"_s, u"queued"_s}};
    send(prepared.id);
    const QList<Server::Received> posted = server.receivedOn(u"/api/turn"_s);
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(Server::bodyOf(posted[0]), Server::bodyOf(posted[1]));
    EXPECT_EQ(server.turnsWithKey(keyOf(prepared)), 2);
    EXPECT_EQ(server.runOfKey.size(), 1);
    const TessikTask sent = task(quillon, prepared.id);
    EXPECT_EQ(sent.status, u"running"_s);
    EXPECT_EQ(sent.runID, u"run-1"_s);
    EXPECT_EQ(tasks(quillon).size(), 1);
    EXPECT_FALSE(issue());
}

TEST_F(TessikTasksTest, AFailedRequestLeavesTheTaskUncertainWithAShortReason)
{
    struct Case {
        const char* name;
        Server::Reply reply;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"a server error", Server::json(QJsonObject{{u"error"_s, u"Down."_s}}, 500),
         TessikFailure::http(500).errorDescription()},
        {"a sign-in page", Server::htmlPage(), TessikAPI::notTessikJSON},
        {"a session gone", Server::json(QJsonObject{}, 401), TessikFailure::signedOut().errorDescription()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TessikTask prepared = handoff(directorJob());
        server.script("POST", u"/api/turn"_s, c.reply);
        send(prepared.id);
        const TessikTask uncertain = task(quillon, prepared.id);
        EXPECT_EQ(uncertain.status, u"uncertain"_s);
        EXPECT_EQ(uncertain.error, deliveryNote + c.reason);
        EXPECT_EQ(issue(), c.reason);
    }

    // The reason kept on the task is cut to 500 characters; the issue keeps it whole.
    const QString longReason = QString(u"Long reason. "_s).repeated(60);
    const TessikTask prepared = handoff(directorJob());
    auto failing = [](TessikConnection, TessikAPI) -> QCoro::Task<void> {
        throw TessikFailure::invalid(QString(u"Long reason. "_s).repeated(60));
        co_return;
    };
    auto result = test::begin(tessik::sendPreparedTessik(*store, quillon, prepared.id,
                                                         {.client = test::standInClient, .verify = failing}));
    ASSERT_TRUE(test::waitFor(result));
    // The account check failed before the owner's approval was stored: the task is unchanged.
    EXPECT_EQ(task(quillon, prepared.id), prepared);
    EXPECT_EQ(issue(), longReason);

    // A task left "sending" by an interrupted send turns uncertain, its reason cut to 500 characters.
    editTask(quillon, prepared.id, [](TessikTask& t) {
        t.status = u"sending"_s;
        t.approvedByUser = true;
    });
    result = test::begin(tessik::sendPreparedTessik(*store, quillon, prepared.id,
                                                    {.client = test::standInClient, .verify = failing}));
    ASSERT_TRUE(test::waitFor(result));
    EXPECT_EQ(task(quillon, prepared.id).status, u"uncertain"_s);
    EXPECT_EQ(task(quillon, prepared.id).error, deliveryNote + longReason.left(500));
}

TEST_F(TessikTasksTest, SendDoesNothingWhenTheTaskCannotBeSent)
{
    struct Case {
        const char* name;
        std::function<void(TessikTasksTest&, const TessikTask&)> setUp;
    };
    const auto inState = [](const QString& state) {
        return [state](auto& t, const TessikTask& task) {
            t.editTask(t.quillon, task.id, [&](TessikTask& e) { e.status = state; });
        };
    };
    const std::vector<Case> cases = {
        {"the office busy", [](auto& t, const TessikTask&) { tessik::officeStatus(*t.store).busy.set({t.quillon}); }},
        {"the office paused",
         [](auto& t, const TessikTask&) {
             t.store->editState([&](OfficeState& state) { state.office(t.quillon)->paused = true; });
         }},
        {"the office signed out",
         [](auto& t, const TessikTask&) { t.editConnection(t.quillon, [](TessikConnection& c) { c.connected = false; }); }},
        {"another account now",
         [](auto& t, const TessikTask&) { t.editConnection(t.quillon, [](TessikConnection& c) { c.principal = u"sam"_s; }); }},
        {"a run already",
         [](auto& t, const TessikTask& task) { t.editTask(t.quillon, task.id, [](TessikTask& e) { e.runID = u"run-9"_s; }); }},
        {"an uncertain task with a run",
         [](auto& t, const TessikTask& task) {
             t.editTask(t.quillon, task.id, [](TessikTask& e) {
                 e.status = u"uncertain"_s;
                 e.runID = u"run-9"_s;
             });
         }},
        {"dismissed", inState(u"dismissed"_s)},
        {"done", inState(u"done"_s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tessik::officeStatus(*store).busy.set({});
        store->editState([&](OfficeState& state) { state.office(quillon)->paused = false; });
        editConnection(quillon, [&](TessikConnection& saved) { saved = connection(); });
        const TessikTask prepared = handoff(directorJob());
        c.setUp(*this, prepared);
        const TessikTask before = task(quillon, prepared.id);
        send(prepared.id);
        EXPECT_EQ(task(quillon, prepared.id), before);
        EXPECT_TRUE(server.received().isEmpty());
        EXPECT_FALSE(issue());
    }
}

TEST_F(TessikTasksTest, AHandoffIsSentOnlyWhileItsSourceStillAllowsIt)
{
    const QString sourceIssue =
        u"This handoff\u2019s source office is paused, its permission was revoked, or the original task was stopped."_s;
    struct Case {
        const char* name;
        void (*setUp)(TessikTasksTest&, const QUuid& job) = nullptr;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"the job done meanwhile", [](auto& t, const QUuid& job) { t.setJobStatus(job, JobStatus::done); }, true},
        {"the job waiting for an approval", [](auto& t, const QUuid& job) { t.setJobStatus(job, JobStatus::approval); }, true},
        {"the job stopped", [](auto& t, const QUuid& job) { t.setJobStatus(job, JobStatus::stopped); }, false},
        {"the job failed", [](auto& t, const QUuid& job) { t.setJobStatus(job, JobStatus::failed); }, false},
        {"the job blocked", [](auto& t, const QUuid& job) { t.setJobStatus(job, JobStatus::blocked); }, false},
        {"the job queued again", [](auto& t, const QUuid& job) { t.setJobStatus(job, JobStatus::queued); }, false},
        {"the source office paused",
         [](auto& t, const QUuid&) { t.store->editState([&](OfficeState& s) { s.office(t.office)->paused = true; }); }, false},
        {"the permission taken away",
         [](auto& t, const QUuid&) {
             t.editConnection(t.quillon, [](TessikConnection& c) { c.allowedLocalOfficeIDs.clear(); });
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& s) { s.office(office)->paused = false; });
        editConnection(quillon, [&](TessikConnection& saved) { saved.allowedLocalOfficeIDs = {office}; });
        tessik::officeStatus(*store).issue.set({});
        const QUuid job = directorJob();
        const TessikTask prepared = handoff(job);
        const qsizetype before = turns();
        c.setUp(*this, job);
        send(prepared.id);
        if (c.sent) {
            EXPECT_EQ(turns(), before + 1);
            EXPECT_EQ(task(quillon, prepared.id).status, u"running"_s);
        } else {
            EXPECT_EQ(turns(), before);
            EXPECT_EQ(task(quillon, prepared.id), prepared);
            EXPECT_EQ(issue(), sourceIssue);
        }
    }
}

TEST_F(TessikTasksTest, AConnectionChangedWhileTheAccountIsCheckedStopsTheSend)
{
    const TessikTask prepared = handoff(directorJob());
    server.hold();
    auto result = test::begin(tessik::sendPreparedTessik(*store, quillon, prepared.id, road()));
    ASSERT_TRUE(test::waitUntil([&] { return !server.receivedOn(u"/me"_s).isEmpty(); }));
    EXPECT_TRUE(tessik::officeStatus(*store).busy().contains(quillon));
    // Meanwhile nothing else of this office runs.
    EXPECT_EQ(test::awaited(tessik::dismissTessikTask(*store, quillon, prepared.id)), Expected<void>{});
    EXPECT_EQ(task(quillon, prepared.id).status, u"awaitingReview"_s);
    editConnection(quillon, [](TessikConnection& c) { c.displayName = u"Robin B."_s; });
    server.release();
    ASSERT_TRUE(test::waitFor(result));

    EXPECT_EQ(turns(), 0);
    EXPECT_EQ(task(quillon, prepared.id), prepared);
    EXPECT_EQ(issue(), u"This Tessik office was paused or its connection changed."_s);
    EXPECT_FALSE(tessik::officeStatus(*store).busy().contains(quillon));
}

TEST_F(TessikTasksTest, ASendInterruptedInSendingIsSentAgainLikeAnUncertainOne)
{
    const TessikTask prepared = handoff(directorJob());
    editTask(quillon, prepared.id, [](TessikTask& t) {
        t.status = u"sending"_s;
        t.approvedByUser = true;
    });
    send(prepared.id);
    EXPECT_EQ(server.turnsWithKey(keyOf(prepared)), 1);
    EXPECT_EQ(task(quillon, prepared.id).status, u"running"_s);
}

TEST_F(TessikTasksTest, AFinishedReplyOfTheLastHandoffReportsToTheDirector)
{
    const QUuid job = directorJob();
    const TessikTask prepared = handoff(job);
    setJobStatus(job, JobStatus::done);
    server.turnAnswer = QJsonObject{{u"status"_s, u"ok"_s}, {u"reply"_s, u"Twelve ships."_s}};
    send(prepared.id);
    const TessikTask sent = task(quillon, prepared.id);
    EXPECT_EQ(sent.status, u"done"_s);
    ASSERT_TRUE(sent.reportJobID);
    EXPECT_EQ(store->job(*sent.reportJobID)->externalKey, u"tessik-report:"_s + json::uuidText(job));
}

// ---- The owner's messages ---------------------------------------------------------------------

TEST_F(TessikTasksTest, TheOwnersMessagesAreSentAtOnceInTheOfficesConversation)
{
    for (int i = 1; i <= 14; ++i)
        submit(u"Message %1"_s.arg(i));
    const QList<TessikTask> sent = tasks(quillon);
    ASSERT_EQ(sent.size(), 14);
    const QString expected =
        u"web:robin@example.test:lnh-"_s + json::uuidText(store->state().office(quillon)->tessik->conversationID);
    for (const TessikTask& each : sent) {
        EXPECT_EQ(each.threadRef, expected);
        EXPECT_FALSE(each.sourceJobID);
        EXPECT_TRUE(each.requestID.isEmpty());
        EXPECT_EQ(each.status, u"running"_s);
    }
    EXPECT_EQ(sent.first().prompt, u"Message 14"_s);
    EXPECT_EQ(turns(), 14);

    // A message that cannot be prepared is the office's issue; a busy office takes none.
    submit(u"  \n"_s);
    EXPECT_EQ(issue(), notReady);
    tessik::officeStatus(*store).busy.set({quillon});
    submit(u"Later."_s);
    EXPECT_EQ(tasks(quillon).size(), 14);
    EXPECT_EQ(turns(), 14);
}

TEST_F(TessikTasksTest, AMessageWhoseSendFailsBeforeTheApprovalStaysAwaitingReview)
{
    auto result = test::begin(tessik::submitTessik(
        *store, quillon, u"Hello."_s,
        {.client = [](TessikConnection) -> QCoro::Task<TessikAPI> {
             throw TessikFailure::signedOut();
             co_return TessikAPI(QUrl(), {});
         },
         .verify = test::standInVerify}));
    ASSERT_TRUE(test::waitFor(result));
    ASSERT_EQ(tasks(quillon).size(), 1);
    EXPECT_EQ(tasks(quillon).first().status, u"awaitingReview"_s);
    EXPECT_FALSE(tasks(quillon).first().approvedByUser);
    EXPECT_EQ(issue(), TessikFailure::signedOut().errorDescription());
    EXPECT_FALSE(tessik::officeStatus(*store).busy().contains(quillon));
}

// ---- Dismiss and write-back ---------------------------------------------------------------------

TEST_F(TessikTasksTest, OnlyAHandoffAwaitingReviewIsDismissed)
{
    const QUuid job = directorJob();
    const TessikTask waiting = handoff(job, u"a"_s);
    ASSERT_EQ(test::awaited(tessik::dismissTessikTask(*store, quillon, waiting.id)), Expected<void>{});
    const TessikTask dismissed = task(quillon, waiting.id);
    EXPECT_EQ(dismissed.status, u"dismissed"_s);
    EXPECT_EQ(dismissed.error, u"The user dismissed this prepared handoff. It was not sent to Tessik."_s);

    for (const QString state : {u"uncertain"_s, u"sending"_s, u"running"_s}) {
        SCOPED_TRACE(state.toStdString());
        const TessikTask other = handoff(job, state);
        editTask(quillon, other.id, [&](TessikTask& t) { t.status = state; });
        const TessikTask before = task(quillon, other.id);
        EXPECT_EQ(test::awaited(tessik::dismissTessikTask(*store, quillon, other.id)), Expected<void>{});
        EXPECT_EQ(task(quillon, other.id), before);
    }

    // A handoff of another account than the one signed in now is refused, and stays.
    const TessikTask earlier = handoff(job, u"b"_s);
    editConnection(quillon, [](TessikConnection& c) { c.organization = u"elsewhere"_s; });
    const Expected<void> refused = test::awaited(tessik::dismissTessikTask(*store, quillon, earlier.id));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), changedWhileRunning);
    EXPECT_EQ(task(quillon, earlier.id).status, u"awaitingReview"_s);
}

TEST_F(TessikTasksTest, TheWriteBackRefusesAConnectionThatChanged)
{
    const TessikTask prepared = handoff(directorJob());
    TessikTask changed = prepared;
    changed.output = u"Partial."_s;

    TessikConnection started = connection();
    started.conversationID = store->state().office(quillon)->tessik->conversationID;
    started.credentialID = store->state().office(quillon)->tessik->credentialID;
    ASSERT_EQ(started, *store->state().office(quillon)->tessik);

    struct Case {
        const char* name;
        void (*stored)(TessikConnection&) = nullptr;
        void (*task)(TessikTask&) = nullptr;
    };
    const std::vector<Case> cases = {
        {"another display name", [](TessikConnection& c) { c.displayName = u"R."_s; }},
        {"a workspace fetched meanwhile", [](TessikConnection& c) { c.workspace = TessikWorkspaceSnapshot{.notices = {u"w"_s}}; }},
        {"the allowed offices changed", [](TessikConnection& c) { c.allowedLocalOfficeIDs.clear(); }},
        {"a task of another account", [](TessikConnection&) {}, [](TessikTask& t) { t.principal = u"sam"_s; }},
        {"a task no longer there", [](TessikConnection&) {}, [](TessikTask& t) { t.id = QUuid::createUuid(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editConnection(quillon, [&](TessikConnection& saved) {
            saved = started;
            c.stored(saved);
        });
        TessikTask written = changed;
        if (c.task)
            c.task(written);
        const Expected<void> refused = test::awaited(tessik::updateTessikTask(*store, quillon, written, started));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(), changedWhileRunning);
        EXPECT_EQ(task(quillon, prepared.id), prepared);
    }

    editConnection(quillon, [&](TessikConnection& saved) { saved = started; });
    ASSERT_EQ(test::awaited(tessik::updateTessikTask(*store, quillon, changed, started)), Expected<void>{});
    EXPECT_EQ(task(quillon, prepared.id), changed);
    OfficeStore reread(store->file());
    EXPECT_EQ(reread.state().office(quillon)->tessikTasks->first().output, u"Partial."_s);
}

} // namespace
} // namespace lnh::tessik_tasks_test
