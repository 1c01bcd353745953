#include "base/FunctionRef.h"
#include "model/Job.h"
#include "store/StoreFixture.h"

#include "extensions/ExtensionRequests.h"
#include "extensions/FakeExtensionCenter.h"
#include "support/HeldWrites.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>

namespace lnh {

namespace {

const QString attentionTitle = QStringLiteral("Extension setup needs attention");

} // namespace

class ExtensionRequestsTest : public test::StoreTest {
protected:
    ExtensionRequestsTest() { store->hooks.schedule = [this] { ++passes; }; }

    // Hands the fake centre to the store, which makes it on first use.
    void SetUp() override
    {
        center = test::installFakeExtensionCenter(*store);
        ASSERT_EQ(extensions::extensionCenter(*store), center);
        ASSERT_TRUE(test::awaited(store->saveNow()));
    }

    // A finished assignment of the director that waits for an extension.
    QUuid waitingJob(JobStatus status = JobStatus::done, FunctionRef<void(Job&)> edit = {})
    {
        return addJob(status, [&](Job& job) {
            job.deskID = director;
            job.title = QStringLiteral("Weather brief");
            job.prompt = QStringLiteral("Write the weather brief.");
            job.text = QStringLiteral("I need the weather extension.");
            if (edit)
                edit(job);
        });
    }

    // A usable extension of the office with a waiting request of the director.
    ManagedExtension& addExtension(const QUuid& jobID, ManagedExtensionKind kind = ManagedExtensionKind::rest,
                                   FunctionRef<void(ManagedExtension&)> edit = {})
    {
        ManagedExtension entry = test::readyExtension(office, director, jobID);
        entry.kind = kind;
        if (edit)
            edit(entry);
        center->database.items.append(entry);
        return center->database.items.last();
    }

    QList<Job> continuations() const
    {
        QList<Job> result;
        for (const Job& job : store->state().jobs) {
            if (job.extensionContinuationKey)
                result.append(job);
        }
        return result;
    }

    QList<OfficeActivity> activity() const { return store->state().activity.value_or(QList<OfficeActivity>{}); }

    // The document as it is on disk.
    OfficeState saved() const
    {
        QFile file(store->file());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const auto state = decodeDocument<OfficeState>(file.readAll());
        EXPECT_TRUE(state);
        return state.value_or(OfficeState{});
    }

    // Every later write of the document fails: a folder stands where the state file belongs.
    void breakSaving()
    {
        ASSERT_TRUE(test::blockWrites(*store));
    }

    Desk addDesk(FunctionRef<void(Desk&)> edit)
    {
        Desk desk;
        desk.officeID = office;
        desk.name = QStringLiteral("Extra");
        desk.provider = QStringLiteral("claude");
        edit(desk);
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk;
    }

    test::FakeExtensionCenter* center = nullptr;
    int passes = 0;
};

TEST_F(ExtensionRequestsTest, AReadyExtensionContinuesTheDirectorsAssignment)
{
    const QUuid project = newID();
    const QUuid result = newID();
    const QUuid waiting = waitingJob(JobStatus::done, [&](Job& job) {
        job.projectID = project;
        job.resultID = result;
    });
    const QString extensionID = addExtension(waiting).id;
    const Job before = job(waiting);
    const Date start = Date::now();
    // The continuation is on disk before the request is cleared.
    bool savedFirst = false;
    center->afterAcknowledgement = [&] {
        const QList<Job> jobs = saved().jobs;
        savedFirst = std::any_of(jobs.cbegin(), jobs.cend(), [](const Job& j) { return j.extensionContinuationKey.has_value(); });
    };

    test::awaited(extensions::resumeExtensionRequests(*store, true));

    const QList<Job> made = continuations();
    ASSERT_EQ(made.size(), 1);
    const Job& continuation = made.first();
    EXPECT_EQ(store->state().jobs.last(), continuation); // appended at the end
    EXPECT_EQ(continuation.deskID, director);
    EXPECT_EQ(continuation.officeID, office);
    EXPECT_EQ(continuation.title, QStringLiteral("Continue · Weather brief"));
    EXPECT_EQ(continuation.prompt,
              QStringLiteral("The requested extension “Weather” is now approved, configured and tested. Continue the "
                             "original assignment below, checking existing tasks/results first so you do not repeat "
                             "completed actions. Use lnh_capabilities/list to inspect current access.\n\nOriginal "
                             "assignment:\nWrite the weather brief.\n\nPrevious report:\nI need the weather extension."));
    EXPECT_EQ(continuation.status, JobStatus::queued);
    EXPECT_TRUE(continuation.text.isEmpty());
    EXPECT_TRUE(continuation.activity.isEmpty());
    EXPECT_EQ(continuation.attempts, 0);
    EXPECT_EQ(continuation.projectID, project);
    EXPECT_EQ(continuation.resultID, result);
    EXPECT_EQ(continuation.extensionContinuationKey,
              extensionID + QStringLiteral(":3:") + waiting.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_GE(continuation.created, start);
    EXPECT_FALSE(continuation.parentID || continuation.completedAt || continuation.priority || continuation.queueOrder);
    EXPECT_NE(continuation.id, waiting);

    EXPECT_EQ(job(waiting), before); // the waiting job is never changed
    EXPECT_EQ(center->grants, (QList<test::FakeExtensionCenter::Grant>{{extensionID, director, true, QStringLiteral("Orchestrator")}}));
    EXPECT_EQ(center->acknowledged, (QList<std::pair<QString, QString>>{{extensionID, QStringLiteral("Orchestrator")}}));
    EXPECT_FALSE(center->find(extensionID)->waitingJobID);
    EXPECT_TRUE(savedFirst);
    EXPECT_TRUE(activity().isEmpty());
    EXPECT_EQ(passes, 1);

    // The request is settled: a second call finds nothing to do.
    test::awaited(extensions::resumeExtensionRequests(*store, true));
    EXPECT_EQ(continuations().size(), 1);
    EXPECT_EQ(center->grants.size(), 1);
    EXPECT_EQ(passes, 2);
}

// A call that comes while a continuation is being written (the scheduler and a ready extension
// both ask) is served after that write, by a walk that finds the request settled.
TEST_F(ExtensionRequestsTest, ACallWhileAContinuationIsWrittenGrantsNothingTwice)
{
    const QString extensionID = addExtension(waitingJob()).id;
    store->flushPendingSave();
    QCoro::Task<> first;
    {
        test::HeldWrites writes;
        first = extensions::resumeExtensionRequests(*store, false);
        ASSERT_TRUE(writes.reached());
        const QCoro::Task<> meanwhile = extensions::resumeExtensionRequests(*store, true);
        EXPECT_EQ(center->grants.size(), 1);
        writes.letGo(true);
        test::awaited(std::move(first));
    }
    EXPECT_EQ(continuations().size(), 1);
    EXPECT_EQ(center->grants.size(), 1);
    EXPECT_EQ(center->acknowledged, (QList<std::pair<QString, QString>>{{extensionID, QStringLiteral("Orchestrator")}}));
    EXPECT_TRUE(activity().isEmpty());
    EXPECT_EQ(passes, 1) << "the pass the later call asked for";
}

TEST_F(ExtensionRequestsTest, OnlyAnAssignmentThatEndedDoneOrBlockedIsContinued)
{
    for (const JobStatus status : allCases<JobStatus>()) {
        const QUuid waiting = waitingJob(status);
        const QString extensionID = addExtension(waiting).id;
        test::awaited(extensions::resumeExtensionRequests(*store, false));
        const bool continued = std::any_of(center->acknowledged.cbegin(), center->acknowledged.cend(),
                                           [&](const auto& a) { return a.first == extensionID; });
        const bool expected = status == JobStatus::done || status == JobStatus::blocked;
        EXPECT_EQ(continued, expected) << rawValue(status).data();
        EXPECT_EQ(center->find(extensionID)->waitingJobID.has_value(), !expected) << rawValue(status).data();
    }
    EXPECT_EQ(continuations().size(), 2);
    EXPECT_EQ(passes, 0); // without scheduleWork there is no pass
}

// A request that must stay waiting: no grant, no continuation, no acknowledgement, no record.
struct Untouched {
    const char* name;
    std::function<void(ManagedExtension&, OfficeStore&, const QUuid& waiting)> arrange;
};

class ExtensionRequestsWaiting : public ExtensionRequestsTest, public ::testing::WithParamInterface<Untouched> {};

void PrintTo(const Untouched& c, std::ostream* out)
{
    *out << c.name;
}

TEST_P(ExtensionRequestsWaiting, StaysWaiting)
{
    const QUuid waiting = waitingJob();
    ManagedExtension& extension = addExtension(waiting);
    GetParam().arrange(extension, *store, waiting);
    const ExtensionState database = center->database;
    const qsizetype jobs = store->state().jobs.size();

    test::awaited(extensions::resumeExtensionRequests(*store, true));

    EXPECT_EQ(store->state().jobs.size(), jobs);
    EXPECT_TRUE(center->grants.isEmpty());
    EXPECT_TRUE(center->acknowledged.isEmpty());
    EXPECT_EQ(center->database, database);
    EXPECT_TRUE(activity().isEmpty());
    EXPECT_EQ(passes, 1);
}

namespace {
Untouched editDesk(const char* name, std::function<void(Desk&)> edit)
{
    return {name, [edit](ManagedExtension& e, OfficeStore& store, const QUuid&) {
                store.editState([&](OfficeState& state) { edit(*state.desk(*e.waitingAgentID)); });
            }};
}

Untouched editOffice(const char* name, std::function<void(Office&)> edit)
{
    return {name, [edit](ManagedExtension&, OfficeStore& store, const QUuid&) {
                store.editState([&](OfficeState& state) { edit(state.offices.first()); });
            }};
}

Untouched editExtension(const char* name, std::function<void(ManagedExtension&)> edit)
{
    return {name, [edit](ManagedExtension& e, OfficeStore&, const QUuid&) { edit(e); }};
}
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Requests, ExtensionRequestsWaiting,
    ::testing::Values(
        editExtension("Disabled", [](ManagedExtension& e) { e.enabled = false; }),
        editExtension("NotApproved", [](ManagedExtension& e) { e.approved = false; }),
        editExtension("NotChecked", [](ManagedExtension& e) { e.status = ExtensionStatus::installed; }),
        editExtension("NoWaitingAgent", [](ManagedExtension& e) { e.waitingAgentID.reset(); }),
        editExtension("NoWaitingJob", [](ManagedExtension& e) { e.waitingJobID.reset(); }),
        editExtension("WaitingJobGone", [](ManagedExtension& e) { e.waitingJobID = newID(); }),
        editExtension("RequesterGone", [](ManagedExtension& e) { e.waitingAgentID = newID(); }),
        editDesk("RequesterIsNotTheDirector", [](Desk& d) { d.kind.reset(); }),
        editDesk("DirectorPaused", [](Desk& d) { d.paused = true; }),
        editDesk("DirectorArchived", [](Desk& d) { d.archived = true; }),
        editOffice("OfficePaused", [](Office& o) { o.paused = true; }),
        editOffice("OfficeNotLocal", [](Office& o) { o.driver = QStringLiteral("openclaw"); }),
        Untouched{"DirectorsOfficeGone",
                  [](ManagedExtension&, OfficeStore& store, const QUuid&) {
                      store.editState([](OfficeState& state) {
                          for (Desk& desk : state.desks)
                              desk.officeID = newID();
                      });
                  }},
        Untouched{"RequestOfAWorker",
                  [](ManagedExtension& e, OfficeStore& store, const QUuid& waiting) {
                      const QUuid worker = store.state().desks.last().id; // the fixture's agent
                      e.waitingAgentID = worker;
                      store.editTaskStampingCompletion(waiting, [&](Job& job) { job.deskID = worker; });
                  }}),
    [](const ::testing::TestParamInfo<Untouched>& info) { return std::string(info.param.name); });

// Which MCP requests may continue: tools marked read-only, or a director that may write through
// a connection that allows changes.
TEST_F(ExtensionRequestsTest, AnMCPRequestContinuesOnlyWithToolsTheDirectorMayUse)
{
    struct Case {
        const char* name;
        ManagedExtensionKind kind;
        std::optional<QList<QString>> waitingTools;
        std::optional<QList<QString>> readOnlyTools;
        bool allowMutations;
        bool directorMayEdit;
        bool continues;
    };
    const QList<QString> both{QStringLiteral("forecast"), QStringLiteral("alerts")};
    const QList<QString> forecast{QStringLiteral("forecast")};
    const QList<QString> none;
    const auto mcp = ManagedExtensionKind::mcp;
    const Case cases[] = {
        {"all requested tools read-only, review-only director", mcp, forecast, both, false, false, true},
        {"one requested tool not read-only, no write access", mcp, both, forecast, true, false, false},
        {"one requested tool not read-only, writing allowed", mcp, both, forecast, true, true, true},
        {"director may edit but the connection allows no changes", mcp, both, forecast, false, true, false},
        {"no requested and no read-only tools, no write access", mcp, std::nullopt, std::nullopt, true, false, false},
        {"requested list empty, read-only list empty, no write access", mcp, none, none, false, true, false},
        {"no requested and no read-only tools, writing allowed", mcp, std::nullopt, std::nullopt, true, true, true},
        {"no requested tools, some read-only tool", mcp, std::nullopt, forecast, false, false, true},
        {"a REST connection has no tool condition", ManagedExtensionKind::rest, both, none, false, false, true},
    };
    for (const Case& c : cases) {
        store->editState([&](OfficeState& state) {
            // Outside project mode the director may edit; in project mode it keeps its review access.
            state.offices.first().macAccess = MacAccessPolicy{c.directorMayEdit ? MacAccessMode::folders : MacAccessMode::project, {}};
        });
        const QUuid waiting = waitingJob();
        const QString id = addExtension(waiting, c.kind, [&](ManagedExtension& e) {
                               e.waitingTools = c.waitingTools;
                               e.readOnlyTools = c.readOnlyTools;
                               e.connection.allowMutations = c.allowMutations;
                           }).id;
        test::awaited(extensions::resumeExtensionRequests(*store, false));
        EXPECT_EQ(!center->find(id)->waitingJobID.has_value(), c.continues) << c.name;
        const bool made = std::any_of(store->state().jobs.cbegin(), store->state().jobs.cend(), [&](const Job& job) {
            return job.extensionContinuationKey && job.extensionContinuationKey->startsWith(id);
        });
        EXPECT_EQ(made, c.continues) << c.name;
    }
}

TEST_F(ExtensionRequestsTest, GrantsPassOverAgentsOfOtherOfficesAndArchivedAgents)
{
    const Desk archived = addDesk([](Desk& d) { d.archived = true; });
    const Desk elsewhere = addDesk([](Desk& d) { d.officeID = newID(); });
    const Desk paused = addDesk([](Desk& d) { d.paused = true; });
    const QUuid waiting = waitingJob(JobStatus::blocked);
    const QString id = addExtension(waiting, ManagedExtensionKind::skill, [&](ManagedExtension& e) {
                           e.requestedGrants = QList<QUuid>{worker, archived.id, elsewhere.id, newID(), paused.id};
                       }).id;

    test::awaited(extensions::resumeExtensionRequests(*store, true));

    const QString actor = QStringLiteral("Orchestrator");
    EXPECT_EQ(center->grants, (QList<test::FakeExtensionCenter::Grant>{{id, worker, true, actor}, {id, paused.id, true, actor}}));
    EXPECT_EQ(continuations().size(), 1);
    EXPECT_EQ(center->acknowledged.size(), 1);

    // A request that names nobody grants nothing and still continues.
    const QString quiet = addExtension(waitingJob(), ManagedExtensionKind::skill, [](ManagedExtension& e) {
                              e.requestedGrants = QList<QUuid>{};
                          }).id;
    center->grants.clear();
    test::awaited(extensions::resumeExtensionRequests(*store, true));
    EXPECT_TRUE(center->grants.isEmpty());
    EXPECT_EQ(continuations().size(), 2);
    EXPECT_FALSE(center->find(quiet)->waitingJobID);
}

TEST_F(ExtensionRequestsTest, TheContinuationCarriesTheLast8000CharactersOfTheReport)
{
    const QString face = QStringLiteral("🙂"); // one character, two UTF-16 units
    QString tail;
    for (int i = 0; i < 8000; ++i)
        tail += i % 2 ? face : QStringLiteral("b");
    const QUuid waiting = waitingJob(JobStatus::done, [&](Job& job) { job.text = QStringLiteral("early ") + tail; });
    addExtension(waiting);

    test::awaited(extensions::resumeExtensionRequests(*store, false));

    ASSERT_EQ(continuations().size(), 1);
    EXPECT_TRUE(continuations().first().prompt.endsWith(QStringLiteral("Previous report:\n") + tail));
}

TEST_F(ExtensionRequestsTest, AFailedSaveTakesTheContinuationOutAndStopsEverything)
{
    const QString first = addExtension(waitingJob()).id;
    const QString second = addExtension(waitingJob()).id;
    const qsizetype jobs = store->state().jobs.size();
    breakSaving();

    test::awaited(extensions::resumeExtensionRequests(*store, true));

    EXPECT_EQ(store->state().jobs.size(), jobs);
    EXPECT_TRUE(continuations().isEmpty());
    EXPECT_TRUE(store->saveIssue());
    EXPECT_EQ(center->grants.size(), 1); // the first request's grant came before the save
    EXPECT_EQ(center->grants.first().extensionID, first);
    EXPECT_TRUE(center->acknowledged.isEmpty());
    EXPECT_TRUE(center->find(first)->waitingJobID);
    EXPECT_TRUE(center->find(second)->waitingJobID);
    EXPECT_TRUE(activity().isEmpty());
    EXPECT_EQ(passes, 0); // no pass after a failed save, even when asked for one
}

TEST_F(ExtensionRequestsTest, ARefusedGrantIsRecordedAndTheNextRequestIsStillHandled)
{
    // A full feed keeps its newest 800 entries.
    store->editState([&](OfficeState& state) {
        state.activity = QList<OfficeActivity>(800, OfficeActivity{newID(), office, OfficeActivity::Kind::hire,
                                                                   QStringLiteral("Hired"), QString(), std::nullopt,
                                                                   Date::now(), std::nullopt});
    });
    const QUuid firstJob = waitingJob();
    const QString first = addExtension(firstJob, ManagedExtensionKind::rest, [&](ManagedExtension& e) {
                              e.requestedGrants = QList<QUuid>{director, worker};
                          }).id;
    const QString second = addExtension(waitingJob()).id;
    const QString refusal =
        QStringLiteral("Choose an active local agent in this office. Office liaisons keep their bounded office-only role.");
    center->refuseGrant.insert(first, refusal);

    test::awaited(extensions::resumeExtensionRequests(*store, true));

    // The first request stops at its first refused grant and keeps waiting, without a continuation.
    EXPECT_EQ(std::count_if(center->grants.cbegin(), center->grants.cend(),
                            [&](const test::FakeExtensionCenter::Grant& g) { return g.extensionID == first; }),
              1);
    EXPECT_TRUE(center->find(first)->waitingJobID);
    EXPECT_FALSE(std::any_of(center->acknowledged.cbegin(), center->acknowledged.cend(),
                             [&](const auto& a) { return a.first == first; }));
    // The second is continued.
    EXPECT_FALSE(center->find(second)->waitingJobID);
    ASSERT_EQ(continuations().size(), 1);
    EXPECT_TRUE(continuations().first().extensionContinuationKey->startsWith(second));

    const QList<OfficeActivity> feed = activity();
    ASSERT_EQ(feed.size(), 800);
    const OfficeActivity& entry = feed.last();
    EXPECT_EQ(entry.officeID, office);
    EXPECT_EQ(entry.kind, OfficeActivity::Kind::attention);
    EXPECT_EQ(entry.title, attentionTitle);
    EXPECT_EQ(entry.detail, refusal);
    EXPECT_EQ(entry.jobID, firstJob);
    EXPECT_FALSE(entry.read);
    EXPECT_EQ(feed[798].title, QStringLiteral("Hired"));
    EXPECT_EQ(passes, 1);
}

TEST_F(ExtensionRequestsTest, ARefusedAcknowledgementIsRetriedWithoutASecondContinuation)
{
    const QUuid waiting = waitingJob();
    const QString id = addExtension(waiting).id;
    const QString unavailable = QStringLiteral("The extension database is unavailable.");
    center->refuseAcknowledgement.insert(id, unavailable);

    test::awaited(extensions::resumeExtensionRequests(*store, true));

    ASSERT_EQ(continuations().size(), 1);
    EXPECT_TRUE(saved().job(continuations().first().id)); // the continuation was saved
    EXPECT_TRUE(center->find(id)->waitingJobID);          // the marks stay
    ASSERT_EQ(activity().size(), 1);
    EXPECT_EQ(activity().first().title, attentionTitle);
    EXPECT_EQ(activity().first().detail, unavailable);
    EXPECT_EQ(activity().first().jobID, waiting);
    EXPECT_EQ(passes, 1);

    // The next call finds the continuation by its key: the grants and the acknowledgement are
    // repeated, the job is not.
    center->refuseAcknowledgement.clear();
    test::awaited(extensions::resumeExtensionRequests(*store, false));
    EXPECT_EQ(continuations().size(), 1);
    EXPECT_EQ(center->grants.size(), 2);
    EXPECT_EQ(center->acknowledged.size(), 2);
    EXPECT_FALSE(center->find(id)->waitingJobID);
    EXPECT_EQ(activity().size(), 1);

    // A new revision of the extension with a request that waits again gets its own continuation.
    ManagedExtension* extension = center->find(id);
    extension->revision = 4;
    extension->waitingJobID = waiting;
    extension->waitingAgentID = director;
    test::awaited(extensions::resumeExtensionRequests(*store, false));
    const QList<Job> made = continuations();
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made.last().extensionContinuationKey, id + QStringLiteral(":4:") + json::uuidText(waiting));
}

TEST_F(ExtensionRequestsTest, WalksTheExtensionsAsTheyWereAtTheStart)
{
    const QString first = addExtension(waitingJob()).id;
    const QString second = addExtension(waitingJob()).id;
    // The centre's list changes under the walk: the first acknowledgement empties it.
    center->afterAcknowledgement = [this] { center->database.items.clear(); };

    test::awaited(extensions::resumeExtensionRequests(*store, false));

    EXPECT_EQ(center->acknowledged.size(), 2);
    EXPECT_EQ(center->acknowledged.last().first, second);
    EXPECT_EQ(continuations().size(), 2);
    EXPECT_EQ(center->acknowledged.first().first, first);
}

TEST(ExtensionRequests, WithoutACentreOnlyTheRequestedPassRuns)
{
    QTemporaryDir dir;
    OfficeStore store(dir.path() + QStringLiteral("/office.json"));
    int passes = 0;
    store.hooks.schedule = [&] { ++passes; };
    const OfficeState before = store.state();

    test::awaited(extensions::resumeExtensionRequests(store, false));
    EXPECT_EQ(passes, 0);
    test::awaited(extensions::resumeExtensionRequests(store, true));
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(store.state(), before);
}

} // namespace lnh
