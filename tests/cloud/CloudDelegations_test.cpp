#include "base/FunctionRef.h"
#include "cloud/CloudDelegations.h"
#include "cloud/CloudOfficeCenter.h"
#include "cloud/CloudOfficeSecrets.h"
#include "fixtures/cloud/StandInConnection.h"
#include "fixtures/cloud/StandInTeamServer.h"
#include "model/Job.h"
#include "platform/InMemoryKeychain.h"
#include "runtime/OfficeRuntime.h"
#include "runtime/RunServices.h"
#include "store/OfficeStore.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Printers.h"
#include "support/Tasks.h"
#include "tools-office/OfficeTools.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Server = test::StandInTeamServer;
using test::finish;

// A company whose office may use the cloud office "Berlin" of a stand-in team, signed in as its
// owner, with the store's centre and tools installed as the application installs them.
class CloudDelegationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Keychain::setShared(keychain);
        ASSERT_TRUE(server.isListening());
        store = std::make_unique<OfficeStore>(root() + u"/office.json"_s);
        store->hooks.refreshProviders = [] {};
        office = store->state().offices.first().id;
        director = store->state().desks.first().id;
        ASSERT_EQ(store->state().desks.first().kind, DeskKind::coordinator);
        berlin = server.addOffice(u"Berlin"_s, u"Research"_s);
        analyst = server.addAgent(berlin, u"Analyst"_s);
        lisbon = server.addOffice(u"Lisbon"_s);
        writer = server.addAgent(lisbon, u"Writer"_s);
        closed = server.addOffice(u"Oslo"_s);
        stranger = server.addAgent(closed, u"Stranger"_s);

        // Two earlier handoffs to teammates from the job that the tests of the report make.
        const auto handoff = [&](const QString& name, const QString& state, const QString& response,
                                 const QString& error) {
            return TeamOfficeDispatch{.id = json::uuidText(handedOff) + u":"_s + name, .localOfficeID = office,
                                      .localJobID = handedOff, .recipientID = name, .recipientName = name,
                                      .prompt = u"Check."_s, .state = state, .response = response, .error = error};
        };
        ASSERT_TRUE(test::saveStandInConnection(server, root(), office, QStringList{berlin, lisbon},
                                                [&](CloudOfficePreferences& preferences) {
                                                    preferences.outgoingTeam = QList<TeamOfficeDispatch>{
                                                        handoff(u"Bea"_s, u"done"_s, u"All checked."_s, u"Late."_s),
                                                        handoff(u"Cem"_s, u"pending"_s, QString(), u"Not read yet."_s)};
                                                }));

        // As the application wires it: every good read of the team state is followed by a poll.
        cloud::installCloudOfficeCenter(*store, [](OfficeStore& owner) {
            if (const std::function<void()>& check = runtime::runServices(owner).checkCloudDelegations)
                check();
        });
        tools::installOfficeTools(*store);
        center = cloud::cloudCenter(*store);
        ASSERT_NE(center, nullptr);
        ASSERT_TRUE(finish(center->refresh()).value.value_or(false));
        settle();
    }
    void TearDown() override
    {
        server.release();
        settle();
        store.reset();
        Keychain::setShared(nullptr);
    }

    QString root() const { return dir.path() + u"/state"_s; }

    // Waits until no poll runs.
    // Until the poll has ended, what it saved is written and the pass it asked for has run.
    void settle()
    {
        ASSERT_TRUE(test::waitUntil([&] { return !cloud::cloudDelegationsPolling(*store); }));
        test::settleSaves(*store);
    }
    // One whole poll, from its start to its end.
    void poll()
    {
        settle();
        runtime::runServices(*store).checkCloudDelegations();
        settle();
    }

    QUuid addDirectorJob(JobStatus status = JobStatus::running, FunctionRef<void(Job&)> edit = {})
    {
        return test::addJobTo(*store, director, office, status, [&](Job& job) {
            job.title = u"Market study"_s;
            job.prompt = u"Study the harbour market."_s;
            if (edit)
                edit(job);
        });
    }
    Expected<void> prepare(const QUuid& job, const QString& reference, const QString& prompt = u"Count the ships."_s,
                           const QString& cloudOffice = {}, const QString& agent = {})
    {
        return test::awaited(cloud::prepareCloudDelegation(*store, job, cloud::delegationKey(job, reference),
                                             cloudOffice.isEmpty() ? berlin : cloudOffice,
                                             agent.isEmpty() ? analyst : agent, prompt));
    }
    QList<CloudDelegation> delegations(const QUuid& job) const
    {
        return store->job(job)->cloudDelegations.value_or(QList<CloudDelegation>{});
    }
    QList<QJsonObject> taskPosts() const
    {
        QList<QJsonObject> bodies;
        for (const auto& request : server.receivedOn(u"v1/tasks"_s)) {
            if (request.method == "POST")
                bodies.append(QJsonDocument::fromJson(request.body).object());
        }
        return bodies;
    }
    QList<const Job*> reportsOf(const QUuid& job) const
    {
        QList<const Job*> found;
        for (const Job& each : store->state().jobs) {
            if (each.parentID == job && each.externalKey && each.externalKey->startsWith(u"cloud-report:"_s))
                found.append(&each);
        }
        return found;
    }
    void setJobStatus(const QUuid& job, JobStatus status)
    {
        store->editState([&](OfficeState& state) { state.job(job)->status = status; });
    }

    QTemporaryDir dir;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    Server server;
    std::unique_ptr<OfficeStore> store;
    CloudOfficeCenter* center = nullptr;
    QUuid office;
    QUuid director;
    const QUuid handedOff = newID();
    QString berlin, analyst, lisbon, writer, closed, stranger;
};

TEST(CloudDelegationRecord, KeepsItsJsonAndLeavesUnsetOptionalsOut)
{
    const QUuid job = QUuid(u"00000000-0000-0000-0000-00000000000a"_s);
    const CloudDelegation fresh{.id = json::uuidText(job) + u":r1"_s,
                                .endpoint = u"https://team.example"_s,
                                .memberID = u"m-1"_s,
                                .cloudOfficeID = u"o-1"_s,
                                .cloudAgentID = u"a-1"_s,
                                .prompt = u"  Count.\n"_s,
                                .status = u"submitting"_s};
    EXPECT_EQ(fresh.id, u"00000000-0000-0000-0000-00000000000A:r1"_s);
    EXPECT_EQ(fresh.id.mid(37), u"r1"_s);
    const QJsonObject written = json::encodeRecord(fresh);
    EXPECT_FALSE(written.contains(u"taskID"_s));
    EXPECT_FALSE(written.contains(u"reportJobID"_s));
    EXPECT_EQ(json::decodeRecord<CloudDelegation>(written), fresh);

    QJsonObject nulls = written;
    nulls.insert(u"taskID"_s, QJsonValue::Null);
    nulls.insert(u"reportJobID"_s, QJsonValue::Null);
    EXPECT_EQ(json::decodeRecord<CloudDelegation>(nulls), fresh);
    for (const QString& required : {u"id"_s, u"endpoint"_s, u"memberID"_s, u"prompt"_s, u"status"_s, u"error"_s}) {
        QJsonObject missing = written;
        missing.remove(required);
        EXPECT_THROW(json::decodeRecord<CloudDelegation>(missing), json::DecodeError) << required.toStdString();
    }
    CloudDelegation other = fresh;
    other.output = u"x"_s;
    EXPECT_NE(other, fresh);
}

TEST_F(CloudDelegationsTest, OneRecordPerKeyAndAnotherAssignmentUnderItIsRefused)
{
    const QUuid job = addDirectorJob();
    ASSERT_TRUE(prepare(job, u"ships"_s));
    // Looking the record up writes nothing, not even a private copy of the task's records in the
    // document: a save beside the main thread, or a loop over an earlier copy of the tasks, may
    // be reading the records the document shares with it.
    const QList<CloudDelegation> held = delegations(job);
    ASSERT_TRUE(prepare(job, u"ships"_s)) << "the same assignment again changes nothing";
    EXPECT_EQ(store->job(job)->cloudDelegations->constData(), held.constData());
    ASSERT_EQ(delegations(job).size(), 1);
    const CloudDelegation first = delegations(job).first();
    EXPECT_EQ(first, (CloudDelegation{.id = json::uuidText(job) + u":ships"_s,
                                      .endpoint = server.address(),
                                      .memberID = server.members.first().id,
                                      .cloudOfficeID = berlin,
                                      .cloudAgentID = analyst,
                                      .prompt = u"Count the ships."_s,
                                      .status = u"submitting"_s}));

    const struct {
        const char* what;
        QString prompt, cloudOffice, agent;
    } others[] = {
        {"another prompt", u"Count the boats."_s, {}, {}},
        {"a prompt trimmed", u"Count the ships. "_s, {}, {}},
        {"another cloud office and agent", u"Count the ships."_s, lisbon, writer},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.what);
        const Expected<void> refused = prepare(job, u"ships"_s, other.prompt, other.cloudOffice, other.agent);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), cloud::delegationKeyReused);
        EXPECT_TRUE(refused.error().isBlocked());
        EXPECT_EQ(delegations(job), QList<CloudDelegation>{first});
    }
}

TEST_F(CloudDelegationsTest, OnlyAnActiveDirectorJobMayUseAnAllowedOpenCloudOffice)
{
    const QUuid worker = [&] {
        Desk desk;
        desk.officeID = office;
        desk.name = u"Dana"_s;
        desk.kind = DeskKind::temporary;
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk.id;
    }();
    server.office(lisbon)->paused = true;
    ASSERT_TRUE(finish(center->refresh()).value.value_or(false));
    settle();

    const struct {
        const char* what;
        QUuid job;
        QString cloudOffice, agent;
    } refusals[] = {
        {"a queued job", addDirectorJob(JobStatus::queued), berlin, analyst},
        {"a finished job", addDirectorJob(JobStatus::done), berlin, analyst},
        {"a job of an agent", test::addJobTo(*store, worker, office, JobStatus::running), berlin, analyst},
        {"a cloud office not allowed", addDirectorJob(), closed, stranger},
        {"an agent of another cloud office", addDirectorJob(), berlin, writer},
        {"a paused cloud office", addDirectorJob(), lisbon, writer},
        {"a job that does not exist", newID(), berlin, analyst},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        const Expected<void> refused = prepare(refusal.job, u"r"_s, u"Count."_s, refusal.cloudOffice, refusal.agent);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), cloud::delegationUnavailable);
        if (const Job* job = store->job(refusal.job)) {
            EXPECT_FALSE(job->cloudDelegations);
        }
    }
    EXPECT_TRUE(prepare(addDirectorJob(JobStatus::approval), u"r"_s)) << "a job waiting for approval is active";
}

TEST_F(CloudDelegationsTest, TheThirteenthAssignmentOfAJobIsRefused)
{
    const QUuid job = addDirectorJob();
    for (int n = 1; n <= 12; ++n)
        ASSERT_TRUE(prepare(job, u"r%1"_s.arg(n))) << n;
    const Expected<void> thirteenth = prepare(job, u"r13"_s);
    ASSERT_FALSE(thirteenth);
    EXPECT_EQ(thirteenth.error().message(), cloud::delegationLimit);
    EXPECT_TRUE(prepare(job, u"r7"_s)) << "an existing assignment may still be prepared again";
    EXPECT_EQ(delegations(job).size(), 12);
}

TEST_F(CloudDelegationsTest, SubmissionRecordsTheServersTaskOnce)
{
    const QUuid job = addDirectorJob();
    ASSERT_TRUE(prepare(job, u"ships"_s, u"Count the ships.\n"_s));
    finish(cloud::submitCloudDelegation(*store, job, cloud::delegationKey(job, u"ships"_s)));
    settle();
    ASSERT_EQ(server.tasks.size(), 1);
    const CloudDelegation accepted = delegations(job).first();
    EXPECT_EQ(accepted.taskID, server.tasks.first().id);
    EXPECT_EQ(accepted.status, u"queued"_s);
    EXPECT_EQ(accepted.error, QString());
    EXPECT_EQ(taskPosts(), (QList<QJsonObject>{QJsonObject{{u"officeID"_s, berlin},
                                                           {u"agentID"_s, analyst},
                                                           {u"prompt"_s, u"Count the ships.\n"_s},
                                                           {u"requestID"_s, accepted.id}}}));

    finish(cloud::submitCloudDelegation(*store, job, accepted.id));
    EXPECT_EQ(taskPosts().size(), 1) << "an accepted assignment is never sent again";
}

TEST_F(CloudDelegationsTest, AnUnconfirmedDeliveryIsResentUnderItsRequestID)
{
    const QUuid job = addDirectorJob();
    ASSERT_TRUE(prepare(job, u"ships"_s));
    const QString key = cloud::delegationKey(job, u"ships"_s);
    server.script("POST", u"v1/tasks"_s, Server::htmlPage(502));
    finish(cloud::submitCloudDelegation(*store, job, key));
    settle();
    CloudDelegation unconfirmed = delegations(job).first();
    EXPECT_EQ(unconfirmed.status, u"submitting"_s);
    EXPECT_FALSE(unconfirmed.taskID);
    EXPECT_EQ(unconfirmed.error, cloud::deliveryNotConfirmed + u"Cloud request failed (HTTP 502)."_s);

    // The director's run has ended meanwhile: its unconfirmed assignment is still delivered.
    setJobStatus(job, JobStatus::done);
    poll();
    const QList<QJsonObject> posts = taskPosts();
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0], posts[1]) << "the same request, under the same requestID";
    EXPECT_EQ(posts[1].value(u"requestID"_s).toString(), key);
    ASSERT_EQ(server.tasks.size(), 1);
    EXPECT_EQ(delegations(job).first().taskID, server.tasks.first().id);
}

TEST_F(CloudDelegationsTest, AReplyForAnotherAssignmentLeavesItUnconfirmed)
{
    const QUuid job = addDirectorJob();
    ASSERT_TRUE(prepare(job, u"ships"_s));
    const QString key = cloud::delegationKey(job, u"ships"_s);
    const CloudTaskSummary forAnotherAgent{.id = u"task-x"_s, .officeID = berlin, .agentID = writer,
                                           .memberID = server.members.first().id, .prompt = u"Count the ships."_s,
                                           .status = u"queued"_s};
    const Server::Reply another{.body = forAnotherAgent.toJson()};
    // The refresh after a reply starts a poll, which sends the unconfirmed assignment again.
    server.script("POST", u"v1/tasks"_s, another);
    server.script("POST", u"v1/tasks"_s, another);
    finish(cloud::submitCloudDelegation(*store, job, key));
    settle();
    const CloudDelegation record = delegations(job).first();
    EXPECT_FALSE(record.taskID);
    EXPECT_EQ(record.error, cloud::deliveryNotConfirmed + cloud::delegationMismatch);
    const QList<QJsonObject> posts = taskPosts();
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0], posts[1]);
}

TEST_F(CloudDelegationsTest, AReceiptTakesOnlyItsOwnTask)
{
    const QUuid job = addDirectorJob();
    ASSERT_TRUE(prepare(job, u"ships"_s));
    const QString key = cloud::delegationKey(job, u"ships"_s);
    const CloudTaskSummary own{.id = u"task-9"_s, .officeID = berlin, .agentID = analyst,
                               .memberID = server.members.first().id, .prompt = u"\n Count the ships.  "_s,
                               .status = u"running"_s, .output = u"Half way."_s};
    const struct {
        const char* what;
        std::function<void(CloudTaskSummary&)> edit;
    } mismatches[] = {
        {"another prompt", [](CloudTaskSummary& t) { t.prompt = u"Count the  ships."_s; }},
        {"another agent", [&](CloudTaskSummary& t) { t.agentID = writer; }},
        {"another office", [&](CloudTaskSummary& t) { t.officeID = lisbon; }},
        {"another member", [](CloudTaskSummary& t) { t.memberID = u"member-99"_s; }},
    };
    for (const auto& mismatch : mismatches) {
        SCOPED_TRACE(mismatch.what);
        CloudTaskSummary other = own;
        mismatch.edit(other);
        const Expected<void> refused = test::awaited(cloud::updateCloudReceipt(*store, job, key, other));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), cloud::delegationMismatch);
        EXPECT_FALSE(delegations(job).first().taskID);
    }
    ASSERT_TRUE(test::awaited(cloud::updateCloudReceipt(*store, job, key, own))) << "white space around the prompt does not count";
    EXPECT_EQ(delegations(job).first().taskID, u"task-9"_s);
    EXPECT_EQ(delegations(job).first().output, u"Half way."_s);
    CloudTaskSummary renamed = own;
    renamed.id = u"task-10"_s;
    EXPECT_FALSE(test::awaited(cloud::updateCloudReceipt(*store, job, key, renamed))) << "a task id never changes";
}

TEST_F(CloudDelegationsTest, ManyPollsBringTheResultsBackInOneReport)
{
    const QUuid job = addDirectorJob(JobStatus::running, [](Job& j) { j.title = QString(80, u'T'); });
    ASSERT_TRUE(prepare(job, u"ships"_s));
    ASSERT_TRUE(prepare(job, u"boats"_s, u"Count the boats."_s, lisbon, writer));
    const QUuid withHandoffs = addDirectorJob(JobStatus::running, [&](Job& j) { j.id = handedOff; });
    ASSERT_TRUE(prepare(withHandoffs, u"ships"_s));
    for (const char* reference : {"ships", "boats"})
        finish(cloud::submitCloudDelegation(*store, job, cloud::delegationKey(job, QString::fromLatin1(reference))));
    finish(cloud::submitCloudDelegation(*store, withHandoffs, cloud::delegationKey(withHandoffs, u"ships"_s)));
    settle();
    ASSERT_EQ(server.tasks.size(), 3);
    server.tasks[2].status = u"done"_s;

    server.tasks[0].status = u"running"_s;
    poll();
    EXPECT_EQ(delegations(job)[0].status, u"running"_s);
    server.tasks[0].status = u"done"_s;
    server.tasks[0].output = u"42 ships."_s;
    server.tasks[1].status = u"failed"_s;
    server.tasks[1].error = u"No key."_s;
    poll();
    EXPECT_EQ(delegations(job)[0].status, u"done"_s);
    EXPECT_EQ(delegations(job)[1].error, u"No key."_s);
    EXPECT_TRUE(reportsOf(job).isEmpty()) << "the director's own run has not ended";

    const qsizetype reads = server.received().size();
    setJobStatus(job, JobStatus::done);
    setJobStatus(withHandoffs, JobStatus::done);
    ASSERT_TRUE(test::awaited(cloud::reconcileCloudReports(*store)));
    ASSERT_EQ(reportsOf(job).size(), 1);
    EXPECT_EQ(reportsOf(job).first()->status, JobStatus::queued);
    // Later polls, which also let the scheduler start the report, add nothing.
    for (int n = 0; n < 3; ++n)
        poll();
    EXPECT_EQ(server.received().size(), reads) << "finished tasks are not read again";
    const QList<const Job*> reports = reportsOf(job);
    ASSERT_EQ(reports.size(), 1);
    const Job& report = *reports.first();
    EXPECT_EQ(report.title, u"Cloud results · "_s + QString(75, u'T'));
    EXPECT_EQ(report.deskID, director);
    EXPECT_EQ(report.externalKey, u"cloud-report:"_s + json::uuidText(job));
    const QString evidence = u"Cloud task "_s + server.tasks[0].id + u" · done\n42 ships.\n\n---\n\nCloud task "_s
                             + server.tasks[1].id + u" · failed\nIssue: No key.\n"_s;
    EXPECT_TRUE(report.prompt.endsWith(u"Original request:\nStudy the harbour market.\n\nCloud evidence:\n"_s + evidence))
        << report.prompt.toStdString();
    for (const CloudDelegation& delegation : delegations(job))
        EXPECT_EQ(delegation.reportJobID, report.id);

    // The teammates' handoffs of the same job follow the evidence; an empty reply gives its problem.
    ASSERT_EQ(reportsOf(withHandoffs).size(), 1);
    EXPECT_TRUE(reportsOf(withHandoffs).first()->prompt.endsWith(
        u" · done\n\n\nRelated team handoffs (pending items are not complete):\nTeammate Bea · done\nAll checked."
        u"\n\nTeammate Cem · pending\nNot read yet."_s))
        << reportsOf(withHandoffs).first()->prompt.toStdString();
}

TEST_F(CloudDelegationsTest, NoReportForAFailedDirectorJob)
{
    const QUuid job = addDirectorJob();
    ASSERT_TRUE(prepare(job, u"ships"_s));
    finish(cloud::submitCloudDelegation(*store, job, cloud::delegationKey(job, u"ships"_s)));
    server.tasks[0].status = u"done"_s;
    setJobStatus(job, JobStatus::failed);
    poll();
    EXPECT_EQ(delegations(job).first().status, u"done"_s);
    EXPECT_TRUE(reportsOf(job).isEmpty());
}

TEST_F(CloudDelegationsTest, AssignmentsOutsideTheConnectionOrGrantAreLeftAlone)
{
    const auto editRecords = [&](const QList<QUuid>& jobs, FunctionRef<void(CloudDelegation&)> edit) {
        store->editState([&](OfficeState& state) {
            for (const QUuid& id : jobs) {
                for (CloudDelegation& delegation : *state.job(id)->cloudDelegations)
                    edit(delegation);
            }
        });
    };
    const auto suppress = [&](const QList<QUuid>& jobs, bool suppressed) {
        store->editState([&](OfficeState& state) {
            for (const QUuid& id : jobs)
                state.job(id)->cloudRecoverySuppressed = suppressed;
        });
    };
    const QString memberID = center->snapshot()->member.id;
    const QString endpoint = center->preferences().endpoint;
    const struct {
        const char* what;
        std::function<void(const QList<QUuid>&)> change;
        std::function<void(const QList<QUuid>&)> undo;
    } cases[] = {
        {"another server address",
         [&](const QList<QUuid>& jobs) {
             editRecords(jobs, [](CloudDelegation& d) { d.endpoint = u"https://elsewhere.example"_s; });
         },
         [&](const QList<QUuid>& jobs) { editRecords(jobs, [&](CloudDelegation& d) { d.endpoint = endpoint; }); }},
        {"another team member",
         [&](const QList<QUuid>& jobs) { editRecords(jobs, [](CloudDelegation& d) { d.memberID = u"m-other"_s; }); },
         [&](const QList<QUuid>& jobs) { editRecords(jobs, [&](CloudDelegation& d) { d.memberID = memberID; }); }},
        {"the cloud office no longer granted",
         [&](const QList<QUuid>&) { ASSERT_TRUE(center->grants().setCloudAllowed(false, office, berlin)); },
         [&](const QList<QUuid>&) { ASSERT_TRUE(center->grants().setCloudAllowed(true, office, berlin)); }},
        {"recovery suppressed on the job", [&](const QList<QUuid>& jobs) { suppress(jobs, true); },
         [&](const QList<QUuid>& jobs) { suppress(jobs, false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One assignment the server accepted and finished, one never sent; both director jobs ended.
        const QUuid accepted = addDirectorJob();
        ASSERT_TRUE(prepare(accepted, u"ships"_s));
        finish(cloud::submitCloudDelegation(*store, accepted, cloud::delegationKey(accepted, u"ships"_s)));
        settle();
        ASSERT_TRUE(delegations(accepted).first().taskID);
        server.task(*delegations(accepted).first().taskID)->status = u"done"_s;
        const QUuid unsent = addDirectorJob();
        ASSERT_TRUE(prepare(unsent, u"ships"_s));
        setJobStatus(accepted, JobStatus::done);
        setJobStatus(unsent, JobStatus::done);

        c.change({accepted, unsent});
        const qsizetype requests = server.received().size();
        poll();
        EXPECT_EQ(server.received().size(), requests) << "nothing is sent or read";
        EXPECT_EQ(delegations(accepted).first().status, u"queued"_s);
        EXPECT_FALSE(delegations(unsent).first().taskID);
        EXPECT_TRUE(reportsOf(accepted).isEmpty());

        // Once it holds again, the next polls take them up.
        c.undo({accepted, unsent});
        poll();
        EXPECT_TRUE(delegations(unsent).first().taskID);
        EXPECT_EQ(delegations(accepted).first().status, u"done"_s);
        EXPECT_EQ(reportsOf(accepted).size(), 1);
        // Everything ends, so that the next case's polls have nothing of this one to read.
        for (auto& task : server.tasks)
            task.status = u"done"_s;
        poll();
    }
}

TEST_F(CloudDelegationsTest, EveryTwelfthTickAndEveryGoodRefreshStartAPoll)
{
    EXPECT_TRUE(runtime::runServices(*store).appTools.contains(u"lnh_cloud"_s));
    const QUuid job = addDirectorJob();
    ASSERT_TRUE(prepare(job, u"ships"_s));
    runtime::runtimeTick(*store, false, Date::now());
    settle();
    EXPECT_TRUE(server.tasks.isEmpty()) << "an ordinary tick does not poll";
    runtime::runtimeTick(*store, true, Date::now());
    settle();
    ASSERT_EQ(server.tasks.size(), 1);
    EXPECT_EQ(delegations(job).first().taskID, server.tasks.first().id);

    server.tasks[0].status = u"done"_s;
    ASSERT_TRUE(finish(center->refresh()).value.value_or(false));
    settle();
    EXPECT_EQ(delegations(job).first().status, u"done"_s);
}

TEST_F(CloudDelegationsTest, NoPollStartsWhileTheStoreSleepsOrQuits)
{
    const QUuid job = addDirectorJob();
    ASSERT_TRUE(prepare(job, u"ships"_s));
    store->runtimeSleeping.set(true);
    runtime::runServices(*store).checkCloudDelegations();
    EXPECT_FALSE(cloud::cloudDelegationsPolling(*store));
    store->runtimeSleeping.set(false);
    store->quitting = true;
    runtime::runServices(*store).checkCloudDelegations();
    EXPECT_FALSE(cloud::cloudDelegationsPolling(*store));
    store->quitting = false;
    EXPECT_TRUE(server.tasks.isEmpty());
    poll();
    EXPECT_EQ(server.tasks.size(), 1);
}

} // namespace
} // namespace lnh
