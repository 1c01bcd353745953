#include "base/FunctionRef.h"
#include "model/Job.h"
#include "openclaw/OpenClawOfficeStatus.h"
#include "openclaw/RemoteResultChecks.h"

#include "base/Async.h"
#include "openclaw/GatewayReplies.h"
#include "openclaw/OpenClawConversation.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunServices.h"
#include "store/OfficeStore.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace lnh {
using test::gatewayText::stillRunning;
using test::awaitAnswer;
using openclaw::RemoteRecoveryResult;
using openclaw::ResultCheckServices;
using openclaw::checkInterruptedRemoteJob;
using openclaw::checkInterruptedReplies;
using openclaw::checkRemoteResults;
using openclaw::conversationRuns;
using openclaw::installRemoteResultChecks;
using test::kGenerousWaitMs;
using openclaw::stopCheckingReplies;
using test::waitUntil;
using namespace Qt::StringLiterals;

namespace {

using Kind = RemoteRecoveryResult::Kind;

const QString recoveredText = u"Recovered the original remote result after reconnecting."_s;
const QString changedText = u"The remote connection changed. Check the original office result before assigning new work."_s;
const QString jobCheckFailed = u"Could not check the original result. Verify the office connection; no task was resent."_s;
const QString replyCheckFailed = u"Could not check the original reply. No message was resent."_s;

// One lookup the checks asked for; the test answers it when it likes.
struct Lookup {
    RemoteRunCorrelation run;
    OpenClawConnection connection;
    CancellationToken cancel;
    Completion<RemoteRecoveryResult> answer;
    QByteArray onDisk; // the state file as the lookup went out
};

// A store with one OpenClaw office; the checks run against a stand-in lookup that records every
// request, and finishing a job only stores its status and detail, as the runtime's step does.
class RemoteResultChecks : public ::testing::Test {
public:
    RemoteResultChecks()
    {
        services.tasks = [this]() -> auto& { return tasks; };
        services.checked = [this]() -> auto& { return checked; };
        services.explicitlyStopped = [this]() -> auto& { return stoppedJobs; };
        services.delegating = [this](const QUuid& jobID) { return delegating.contains(jobID); };
        services.finish = [this](const QUuid& jobID, JobStatus status, const QString& detail) {
            store->editTaskStampingCompletion(jobID, [&](Job& job) {
                job.status = status;
                job.activity = detail;
            });
            test::awaited(store->saveNow());
        };
        services.recover = [this](RemoteRunCorrelation run, OpenClawConnection used, CancellationToken cancel) {
            const Completion<RemoteRecoveryResult> answer;
            QFile file(store->file());
            const QByteArray onDisk = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            lookups.push_back({std::move(run), std::move(used), cancel, answer, onDisk});
            return awaitAnswer(answer);
        };
        fresh();
    }

    // A new store on a new state file with only the office; no checks, no lookups.
    void fresh()
    {
        store.reset();
        store = std::make_unique<OfficeStore>(dir.path() + u"/office-"_s + QString::number(++stores) + u".json"_s);
        Office office;
        office.name = u"Harbour"_s;
        office.driver = u"openclaw"_s;
        office.openClaw = connection;
        officeID = office.id;
        store->editState([&](OfficeState& state) { state.offices.append(office); });
        lookups.clear();
        tasks.clear();
        checked.clear();
        stoppedJobs.clear();
        installRemoteResultChecks(*store, services);
    }

    RemoteRunCorrelation runFor(const OpenClawConnection& on, const QString& runID)
    {
        return {on.gateway, on.agent, on.conversationID, on.sshProfile, u"session-"_s + runID, runID,
                Date::fromUnixSeconds(1'800'000'000)};
    }

    // A delegated job whose stream was lost after its run was named.
    QUuid addJob(const QString& title, qint64 attempts = 0)
    {
        Job job;
        job.title = title;
        job.status = JobStatus::running;
        job.text = u"partial"_s;
        job.targetOfficeID = officeID;
        OpenClawConnection target = connection;
        target.conversationID = job.id;
        job.targetConnection = target;
        job.remoteRun = runFor(target, title);
        job.remoteRecoveryPending = true;
        if (attempts)
            job.remoteRecoveryAttempts = attempts;
        store->editState([&](OfficeState& state) { state.jobs.append(job); });
        return job.id;
    }

    QUuid addReply(const QString& text, qint64 attempts = 0)
    {
        RemoteMessage reply;
        reply.role = u"assistant"_s;
        reply.text = text;
        reply.failed = true;
        reply.remoteRun = runFor(connection, reply.id.toString());
        reply.recoveryPending = true;
        if (attempts)
            reply.recoveryAttempts = attempts;
        store->editState([&](OfficeState& state) {
            Office* office = state.office(officeID);
            office->remoteMessages = office->remoteMessages.value_or(QList<RemoteMessage>()) << reply;
        });
        return reply.id;
    }

    const RemoteMessage& reply(const QUuid& id) const
    {
        for (const RemoteMessage& message : *store->state().office(officeID)->remoteMessages) {
            if (message.id == id)
                return message;
        }
        throw std::logic_error("no such reply");
    }

    // The record with this id as the state file holds it, from the jobs or from the office's replies.
    QJsonObject saved(const QUuid& id) const
    {
        QFile file(store->file());
        return file.open(QIODevice::ReadOnly) ? recordIn(file.readAll(), id) : QJsonObject();
    }
    static QJsonObject recordIn(const QByteArray& stateFile, const QUuid& id)
    {
        const QJsonObject document = QJsonDocument::fromJson(stateFile).object();
        const QString key = id.toString(QUuid::WithoutBraces).toUpper();
        QJsonArray records = document.value(u"jobs"_s).toArray();
        for (const QJsonValue& office : document.value(u"offices"_s).toArray()) {
            for (const QJsonValue& message : office.toObject().value(u"remoteMessages"_s).toArray())
                records.append(message);
        }
        for (const QJsonValue& record : records) {
            if (record.toObject().value(u"id"_s).toString() == key)
                return record.toObject();
        }
        return {};
    }

    // One pass, and the writes it asked for: a check's lookup goes out once its attempt is on disk.
    void pass(Date now)
    {
        checkRemoteResults(*store, services, now);
        test::settleSaves(*store);
    }
    // What the owner asked to check again goes out: the request is written first, then the
    // attempt of each check that follows from it.
    void settleRequest()
    {
        test::settleSaves(*store);
        test::settleSaves(*store);
    }

    // Answers lookup `index` and waits until its check has ended and what it changed is written.
    void answer(std::size_t index, const RemoteRecoveryResult& result, const QUuid& itemID)
    {
        lookups.at(index).answer.complete(result);
        ASSERT_TRUE(waitUntil([&] { return !tasks.contains(itemID); }, kGenerousWaitMs));
        test::settleSaves(*store);
    }
    void fail(std::size_t index, const QUuid& itemID)
    {
        lookups.at(index).answer.fail(std::runtime_error("ssh: connect to host failed"));
        ASSERT_TRUE(waitUntil([&] { return !tasks.contains(itemID); }, kGenerousWaitMs));
        test::settleSaves(*store);
    }

    void editConnection(FunctionRef<void(OpenClawConnection&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.office(officeID)->openClaw); });
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    QUuid officeID;
    OpenClawConnection connection{.gateway = u"http://127.0.0.1:18789/"_s, .agent = u"main"_s,
                                  .credentialID = u"CRED-1"_s, .leadName = u"Ada"_s, .sshProfile = u"gateway-host"_s};
    QMap<QUuid, CancellationToken> tasks;
    QMap<QUuid, Date> checked;
    QSet<QUuid> delegating;
    QSet<QUuid> stoppedJobs;
    ResultCheckServices services;
    std::vector<Lookup> lookups;
    int stores = 0;
    const Date t0 = Date::fromUnixSeconds(1'800'000'100);
};

TEST_F(RemoteResultChecks, TwoChecksRunAtOnceInDocumentOrderAndAnItemWaitsAMinuteBetweenChecks)
{
    const QUuid first = addJob(u"first"_s);
    const QUuid second = addJob(u"second"_s);
    const QUuid third = addJob(u"third"_s);

    pass(t0);
    ASSERT_EQ(lookups.size(), 2u);
    EXPECT_EQ(lookups[0].run.runID, u"first"_s);
    EXPECT_EQ(lookups[1].run.runID, u"second"_s);
    EXPECT_EQ(lookups[0].connection, *store->job(first)->targetConnection);
    EXPECT_EQ(store->job(first)->remoteRecoveryAttempts, 1);
    EXPECT_FALSE(store->job(third)->remoteRecoveryAttempts.has_value());
    // The raised count is on disk before the lookup goes out.
    EXPECT_EQ(recordIn(lookups[0].onDisk, first).value(u"remoteRecoveryAttempts"_s).toInt(), 1);
    EXPECT_EQ(recordIn(lookups[1].onDisk, second).value(u"remoteRecoveryAttempts"_s).toInt(), 1);

    pass(t0);
    EXPECT_EQ(lookups.size(), 2u) << "two in flight: nothing more starts, nothing starts twice";

    answer(0, RemoteRecoveryResult::pending(stillRunning), first);
    EXPECT_EQ(store->job(first)->activity, stillRunning + u" Checking again shortly."_s);
    EXPECT_EQ(store->job(first)->status, JobStatus::running);

    pass(t0.addingSeconds(5));
    ASSERT_EQ(lookups.size(), 3u) << "the third takes the freed place; the first waits its minute";
    EXPECT_EQ(lookups[2].run.runID, u"third"_s);
    answer(2, RemoteRecoveryResult::pending(stillRunning), third);
    answer(1, RemoteRecoveryResult::pending(stillRunning), second);

    pass(t0.addingSeconds(59));
    EXPECT_EQ(lookups.size(), 3u);
    pass(t0.addingSeconds(60));
    ASSERT_EQ(lookups.size(), 5u);
    EXPECT_EQ(lookups[3].run.runID, u"first"_s);
    EXPECT_EQ(lookups[4].run.runID, u"second"_s);
    EXPECT_EQ(store->job(first)->remoteRecoveryAttempts, 2);
}

TEST_F(RemoteResultChecks, APassStartsNothingWhileTheAppSleepsQuitsOrCannotSave)
{
    const struct {
        const char* name;
        void (*arrange)(OfficeStore&) = nullptr;
    } cases[] = {
        {"sleeping", [](OfficeStore& s) { s.runtimeSleeping.set(true); }},
        {"quitting", [](OfficeStore& s) { s.quitting = true; }},
        {"save issue", [](OfficeStore& s) { s.saveIssue.set(u"Could not write local data. Disk full"_s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const QUuid job = addJob(u"job"_s);
        addReply(u"partial reply"_s);
        c.arrange(*store);
        pass(t0);
        EXPECT_TRUE(lookups.empty());
        EXPECT_TRUE(tasks.isEmpty());
        EXPECT_FALSE(store->job(job)->remoteRecoveryAttempts.has_value());
    }
}

TEST_F(RemoteResultChecks, JobsThatCannotBeCheckedYetAreLeftWaiting)
{
    const QUuid delegated = addJob(u"still delegating"_s);
    delegating.insert(delegated);
    const QUuid noRun = addJob(u"no run"_s);
    store->editTaskStampingCompletion(noRun, [](Job& job) { job.remoteRun.reset(); });
    const QUuid noTarget = addJob(u"no target"_s);
    store->editTaskStampingCompletion(noTarget, [](Job& job) { job.targetConnection.reset(); });

    pass(t0);
    EXPECT_TRUE(lookups.empty());
    for (const QUuid& id : {delegated, noRun, noTarget}) {
        EXPECT_TRUE(store->job(id)->remoteRecoveryPending.value_or(false));
        EXPECT_EQ(store->job(id)->status, JobStatus::running);
    }
}

TEST_F(RemoteResultChecks, AChangedDestinationStopsTheJobWithoutALookup)
{
    const struct {
        const char* name;
        void (*edit)(RemoteResultChecks&) = nullptr;
        bool stops;
    } cases[] = {
        {"agent", [](RemoteResultChecks& t) { t.editConnection([](OpenClawConnection& c) { c.agent = u"other"_s; }); }, true},
        {"ssh profile", [](RemoteResultChecks& t) { t.editConnection([](OpenClawConnection& c) { c.sshProfile.reset(); }); }, true},
        {"gateway", [](RemoteResultChecks& t) {
             t.editConnection([](OpenClawConnection& c) { c.gateway = u"http://127.0.0.1:18790/"_s; });
         }, true},
        {"credential", [](RemoteResultChecks& t) { t.editConnection([](OpenClawConnection& c) { c.credentialID = u"CRED-2"_s; }); }, true},
        {"connection removed", [](RemoteResultChecks& t) {
             t.store->editState([&](OfficeState& s) { s.office(t.officeID)->openClaw.reset(); });
         }, true},
        {"office removed", [](RemoteResultChecks& t) { t.store->editState([](OfficeState& s) { s.offices.clear(); }); }, true},
        {"lead name only", [](RemoteResultChecks& t) { t.editConnection([](OpenClawConnection& c) { c.leadName = u"Grace"_s; }); }, false},
        {"new conversation only", [](RemoteResultChecks& t) {
             t.editConnection([](OpenClawConnection& c) { c.conversationID = newID(); });
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const QUuid job = addJob(u"job"_s);
        c.edit(*this);
        pass(t0);
        if (c.stops) {
            EXPECT_TRUE(lookups.empty());
            EXPECT_EQ(store->job(job)->status, JobStatus::stopped);
            EXPECT_EQ(store->job(job)->activity, changedText);
            EXPECT_FALSE(store->job(job)->remoteRecoveryPending.value_or(false));
        } else {
            EXPECT_EQ(lookups.size(), 1u);
            EXPECT_EQ(store->job(job)->status, JobStatus::running);
        }
    }
}

TEST_F(RemoteResultChecks, EachAnswerIsAppliedToTheJob)
{
    const QString more = u" Automatic checks have stopped. Use Check remote result to try again."_s;
    const struct {
        const char* name;
        std::optional<RemoteRecoveryResult> answer; // none: the lookup throws
        qint64 attemptsBefore;
        JobStatus status;
        QString text;
        QString activity;
        bool pending;
    } cases[] = {
        {"completed", RemoteRecoveryResult::completed(u"final"_s), 0, JobStatus::done, u"final"_s, recoveredText, false},
        {"incomplete with text", RemoteRecoveryResult::incomplete(u"longer"_s, u"Cut short."_s), 0, JobStatus::stopped,
         u"longer"_s, u"Cut short."_s, false},
        {"incomplete without text", RemoteRecoveryResult::incomplete({}, u"Cut short."_s), 0, JobStatus::stopped,
         u"partial"_s, u"Cut short."_s, false},
        {"failed", RemoteRecoveryResult::failed(u"The run failed."_s), 0, JobStatus::failed, u"partial"_s,
         u"The run failed."_s, false},
        {"pending, 11th", RemoteRecoveryResult::pending(stillRunning), 10, JobStatus::running, u"partial"_s,
         stillRunning + u" Checking again shortly."_s, true},
        {"pending, 12th", RemoteRecoveryResult::pending(stillRunning), 11, JobStatus::stopped, u"partial"_s,
         stillRunning + more, false},
        {"unavailable, 1st", RemoteRecoveryResult::unavailable(u"Host unreachable."_s), 0, JobStatus::running,
         u"partial"_s, u"Host unreachable. Checking again shortly."_s, true},
        {"unavailable, 12th", RemoteRecoveryResult::unavailable(u"Host unreachable."_s), 11, JobStatus::stopped,
         u"partial"_s, u"Host unreachable."_s + more, false},
        {"lookup threw", std::nullopt, 0, JobStatus::running, u"partial"_s, jobCheckFailed + u" Checking again shortly."_s, true},
        {"lookup threw, 12th", std::nullopt, 11, JobStatus::stopped, u"partial"_s, jobCheckFailed + more, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const QUuid job = addJob(u"job"_s, c.attemptsBefore);
        pass(t0);
        ASSERT_EQ(lookups.size(), 1u);
        if (c.answer)
            answer(0, *c.answer, job);
        else
            fail(0, job);
        EXPECT_EQ(store->job(job)->status, c.status);
        EXPECT_EQ(store->job(job)->text, c.text);
        EXPECT_EQ(store->job(job)->activity, c.activity);
        EXPECT_EQ(store->job(job)->remoteRecoveryPending.value_or(false), c.pending);
        EXPECT_EQ(store->job(job)->remoteRecoveryAttempts, c.attemptsBefore + 1);
        // What the check wrote is saved.
        EXPECT_EQ(saved(job).value(u"activity"_s).toString(), c.activity);
    }
}

TEST_F(RemoteResultChecks, ALateAnswerForAJobThatChangedMeanwhileIsDropped)
{
    const struct {
        const char* name;
        void (*meanwhile)(RemoteResultChecks&, const QUuid&) = nullptr;
    } cases[] = {
        {"owner stopped it", [](RemoteResultChecks& t, const QUuid& id) {
             t.store->editTaskStampingCompletion(id, [](Job& j) {
                 j.remoteRecoveryPending = false;
                 j.status = JobStatus::stopped;
             });
         }},
        {"retried", [](RemoteResultChecks& t, const QUuid& id) { t.store->editTaskStampingCompletion(id, [](Job& j) { j.remoteRun.reset(); }); }},
        {"other run", [](RemoteResultChecks& t, const QUuid& id) {
             t.store->editTaskStampingCompletion(id, [](Job& j) { j.remoteRun->runID = u"another"_s; });
         }},
        {"destination edited", [](RemoteResultChecks& t, const QUuid&) {
             t.editConnection([](OpenClawConnection& c) { c.agent = u"other"_s; });
         }},
        {"check cancelled", [](RemoteResultChecks& t, const QUuid& id) { t.tasks.value(id).cancel(); }},
        {"app quitting", [](RemoteResultChecks& t, const QUuid&) { t.store->quitting = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const QUuid job = addJob(u"job"_s);
        pass(t0);
        ASSERT_EQ(lookups.size(), 1u);
        c.meanwhile(*this, job);
        const Job before = *store->job(job);
        answer(0, RemoteRecoveryResult::completed(u"final"_s), job);
        EXPECT_EQ(*store->job(job), before);
        EXPECT_TRUE(tasks.isEmpty());
    }
}

TEST_F(RemoteResultChecks, EachAnswerIsAppliedToTheReply)
{
    const QString stopped = u"\n\nAutomatic result checks stopped. Use Check interrupted replies to check again."_s;
    const struct {
        const char* name;
        std::optional<RemoteRecoveryResult> answer;
        qint64 attemptsBefore;
        QString text;
        bool failed;
        bool pending;
        std::optional<QString> status;
    } cases[] = {
        {"completed", RemoteRecoveryResult::completed(u"whole reply"_s), 0, u"whole reply"_s, false, false, {}},
        {"incomplete", RemoteRecoveryResult::incomplete(u"longer"_s, u"Cut short."_s), 0, u"longer\n\nCut short."_s, true,
         false, {}},
        {"failed", RemoteRecoveryResult::failed(u"The run failed."_s), 0, u"partial\n\nThe run failed."_s, true, false, {}},
        {"pending", RemoteRecoveryResult::pending(stillRunning), 0, u"partial"_s, true, true, stillRunning},
        {"pending, 12th answer", RemoteRecoveryResult::pending(stillRunning), 11, u"partial"_s + stopped, true, false,
         stillRunning},
        {"lookup threw", std::nullopt, 3, u"partial"_s, true, true, replyCheckFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const QUuid id = addReply(u"partial"_s, c.attemptsBefore);
        pass(t0);
        ASSERT_EQ(lookups.size(), 1u);
        EXPECT_EQ(lookups[0].connection, connection);
        if (c.answer)
            answer(0, *c.answer, id);
        else
            fail(0, id);
        EXPECT_EQ(reply(id).text, c.text);
        EXPECT_EQ(reply(id).failed, c.failed);
        EXPECT_EQ(reply(id).recoveryPending.value_or(false), c.pending);
        EXPECT_EQ(reply(id).recoveryAttempts, c.attemptsBefore + 1);
        EXPECT_EQ(openclaw::officeStatus(*store).status().value(officeID), c.status.value_or(QString()));
        // What the check wrote is saved.
        EXPECT_EQ(saved(id).value(u"text"_s).toString(), c.text);
    }
}

TEST_F(RemoteResultChecks, RepliesAreCheckedOnlyWhenTheirConversationIsIdleAndUnchanged)
{
    const QUuid id = addReply(u"partial"_s);
    conversationRuns(*store).remoteRuns.insert(officeID, CancellationToken());
    pass(t0);
    EXPECT_TRUE(lookups.empty()) << "a reply is being received for this office";
    conversationRuns(*store).remoteRuns.clear();

    pass(t0);
    ASSERT_EQ(lookups.size(), 1u);
    pass(t0.addingSeconds(120));
    EXPECT_EQ(lookups.size(), 1u) << "one check per reply";
    // The owner started a new conversation while the check ran: the answer is left unused.
    editConnection([](OpenClawConnection& c) { c.conversationID = newID(); });
    const RemoteMessage before = reply(id);
    answer(0, RemoteRecoveryResult::completed(u"whole reply"_s), id);
    EXPECT_EQ(reply(id), before);
    EXPECT_TRUE(tasks.isEmpty());
}

TEST_F(RemoteResultChecks, JobsAndRepliesShareTheTwoPlaces)
{
    addJob(u"job"_s);
    const QUuid first = addReply(u"one"_s);
    const QUuid second = addReply(u"two"_s);
    pass(t0);
    ASSERT_EQ(lookups.size(), 2u);
    EXPECT_EQ(lookups[0].run.runID, u"job"_s);
    EXPECT_EQ(lookups[1].run.runID, first.toString());
    EXPECT_FALSE(checked.contains(second));
}

TEST_F(RemoteResultChecks, CheckRemoteResultArmsAStoppedJobAfreshAndChecksAtOnce)
{
    const QString gaveUp = stillRunning + u" Automatic checks have stopped. Use Check remote result to try again."_s;
    const QUuid job = addJob(u"job"_s, 11);
    checked.insert(job, Date::now());
    pass(Date::now().addingSeconds(60));
    answer(0, RemoteRecoveryResult::pending(stillRunning), job);
    ASSERT_EQ(store->job(job)->status, JobStatus::stopped);
    store->editTaskStampingCompletion(job, [](Job& j) { j.remoteRecoverySuppressed = true; });
    stoppedJobs.insert(job);

    checkInterruptedRemoteJob(*store, job);
    settleRequest();
    ASSERT_EQ(lookups.size(), 2u) << "no minute's wait after the owner asked";
    EXPECT_EQ(store->job(job)->remoteRecoveryAttempts, 1);
    EXPECT_FALSE(store->job(job)->remoteRecoverySuppressed.value_or(true));
    EXPECT_FALSE(stoppedJobs.contains(job));
    EXPECT_EQ(store->job(job)->status, JobStatus::stopped) << "the status waits for the answer";
    EXPECT_EQ(store->job(job)->activity, gaveUp);
    answer(1, RemoteRecoveryResult::completed(u"final"_s), job);
    EXPECT_EQ(store->job(job)->status, JobStatus::done);
    EXPECT_EQ(store->job(job)->text, u"final"_s);
}

TEST_F(RemoteResultChecks, CheckRemoteResultLeavesJobsItDoesNotApplyTo)
{
    const struct {
        const char* name;
        void (*shape)(Job&) = nullptr;
        bool delegating;
    } cases[] = {
        {"no run identity", [](Job& j) { j.remoteRun.reset(); }, false},
        {"done", [](Job& j) { j.status = JobStatus::done; }, false},
        {"running", [](Job& j) { j.status = JobStatus::running; }, false},
        {"awaiting approval", [](Job& j) { j.status = JobStatus::approval; }, false},
        {"still delegating", [](Job&) {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const QUuid job = addJob(u"job"_s, 12);
        store->editTaskStampingCompletion(job, [&](Job& j) {
            j.status = JobStatus::failed;
            j.remoteRecoveryPending = false;
            c.shape(j);
        });
        if (c.delegating)
            delegating.insert(job);
        checkInterruptedRemoteJob(*store, job);
        settleRequest();
        delegating.clear();
        EXPECT_TRUE(lookups.empty());
        EXPECT_FALSE(store->job(job)->remoteRecoveryPending.value_or(false));
        EXPECT_EQ(store->job(job)->remoteRecoveryAttempts, 12);
    }
}

TEST_F(RemoteResultChecks, TwoChecksInFlightHoldARearmedJobBack)
{
    addJob(u"one"_s);
    addJob(u"two"_s);
    const QUuid job = addJob(u"job"_s);
    store->editTaskStampingCompletion(job, [](Job& j) {
        j.status = JobStatus::stopped;
        j.remoteRecoveryPending = false;
    });
    pass(Date::now());
    checkInterruptedRemoteJob(*store, job);
    settleRequest();
    EXPECT_EQ(lookups.size(), 2u);
    EXPECT_TRUE(store->job(job)->remoteRecoveryPending.value_or(false));
    EXPECT_EQ(store->job(job)->remoteRecoveryAttempts, 0);
}

TEST_F(RemoteResultChecks, CheckInterruptedRepliesArmsEveryFailedReplyWithARunIdentity)
{
    const QUuid closed = addReply(u"partial\n\nThe run failed."_s, 4);
    const QUuid answered = addReply(u"whole reply"_s);
    const QUuid noRun = addReply(u"failed early"_s);
    store->editState([&](OfficeState& state) {
        for (RemoteMessage& m : *state.office(officeID)->remoteMessages) {
            m.recoveryPending = false;
            m.recoverySuppressed = true;
            if (m.id == answered)
                m.failed = false;
            if (m.id == noRun)
                m.remoteRun.reset();
        }
    });
    checked.insert(closed, Date::now());

    checkInterruptedReplies(*store, officeID);
    settleRequest();
    EXPECT_TRUE(reply(closed).recoveryPending.value_or(false));
    EXPECT_EQ(reply(closed).recoveryAttempts, 0);
    EXPECT_FALSE(reply(closed).recoverySuppressed.value_or(true));
    for (const QUuid& left : {answered, noRun}) {
        EXPECT_FALSE(reply(left).recoveryPending.value_or(false));
        EXPECT_TRUE(reply(left).recoverySuppressed.value_or(false));
    }
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].run, *reply(closed).remoteRun);
}

TEST_F(RemoteResultChecks, PausingRepliesDropsTheRunningCheckAndHoldsAcrossAReload)
{
    const QUuid id = addReply(u"partial"_s);
    pass(t0);
    ASSERT_EQ(lookups.size(), 1u);

    stopCheckingReplies(*store, officeID);
    EXPECT_TRUE(lookups[0].cancel.isCancelled());
    EXPECT_EQ(openclaw::officeStatus(*store).status().value(officeID), u"Result checks paused. No message was resent."_s);
    EXPECT_FALSE(reply(id).recoveryPending.value_or(false));
    EXPECT_TRUE(reply(id).recoverySuppressed.value_or(false));
    answer(0, RemoteRecoveryResult::completed(u"whole reply"_s), id);
    EXPECT_EQ(reply(id).text, u"partial"_s);

    const QString file = store->file();
    store.reset();
    store = std::make_unique<OfficeStore>(file);
    installRemoteResultChecks(*store, services);
    pass(t0.addingSeconds(600));
    EXPECT_EQ(lookups.size(), 1u);
    EXPECT_FALSE(reply(id).recoveryPending.value_or(false));
}

TEST_F(RemoteResultChecks, TheRuntimeMakesThePassTheStoresHookAndFinishesThroughItsOwnStep)
{
    store->hooks.checkRemoteResults = nullptr;
    const QUuid job = addJob(u"job"_s);
    editConnection([](OpenClawConnection& c) { c.agent = u"other"_s; });
    runtime::installRuntime(*store);
    ASSERT_TRUE(store->hooks.checkRemoteResults);
    store->hooks.checkRemoteResults(Date::now());
    EXPECT_EQ(store->job(job)->status, JobStatus::stopped);
    EXPECT_EQ(store->job(job)->activity, changedText);
    EXPECT_TRUE(store->job(job)->completedAt.has_value());
    EXPECT_TRUE(runtime::liveRuns(*store).recoveryTasks.isEmpty());
}

} // namespace

} // namespace lnh
