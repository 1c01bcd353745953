#include "accounts/AccountStatus.h"
#include "base/FunctionRef.h"
#include "model/Job.h"
#include "openclaw/OpenClawOfficeStatus.h"
#include "runtime/Scheduling.h"

#include "accounts/AccountLoginFlow.h"
#include "extensions/FakeExtensionCenter.h"
#include "model/JsonStream.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunServices.h"
#include "store/OfficeStore.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace lnh::test {
namespace {

EngineInfo descriptor(const QString& id, const QString& label)
{
    EngineInfo info;
    info.id = id;
    info.label = label;
    info.executable = QStringLiteral("lnh-no-such-tool");
    return info;
}

// An engine whose runs last until the test lets them end, so that started jobs stay running.
class GatedEngine : public ProviderEngine {
public:
    GatedEngine(EngineInfo info, std::shared_ptr<bool> open)
        : ProviderEngine(std::move(info), std::make_shared<ProviderScript>()), open_(std::move(open))
    {
    }
    QCoro::Task<void> execute(EngineRequest, std::shared_ptr<EngineRun>) const override
    {
        const auto open = open_;
        while (!*open)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }

private:
    std::shared_ptr<bool> open_;
};

// A store on a temporary state file with one local office, its director (account "codex") and one
// editing agent (account "claude"); both accounts have engines with a runnable tool.
struct World {
    World()
    {
        store = std::make_unique<OfficeStore>(dir.path() + QStringLiteral("/office.json"));
        runtime::installRuntime(*store);
        office = store->state().offices.first().id;
        director = store->state().desks.first().id;
        worker = addDesk(Access::edit);
        store->registry.engines << std::make_shared<GatedEngine>(descriptor(QStringLiteral("codex"), QStringLiteral("Codex")), gate)
                                << std::make_shared<GatedEngine>(descriptor(QStringLiteral("claude"), QStringLiteral("Claude Code")), gate);
        store->editState([](OfficeState& state) {
            state.executableOverrides.insert(QStringLiteral("codex"), QStringLiteral("/bin/true"));
            state.executableOverrides.insert(QStringLiteral("claude"), QStringLiteral("/bin/true"));
        });
    }

    ~World()
    {
        *gate = true;
        store->hooks.schedule = [] {};
        for (const QUuid& id : recordedOnly)
            runtime::liveRuns(*store).active.remove(id);
        waitUntil([this] { return runtime::liveRuns(*store).active.isEmpty(); }, kGenerousWaitMs);
    }

    QUuid addDesk(Access access, const QUuid& officeID = {})
    {
        Desk desk;
        desk.officeID = officeID.isNull() ? office : officeID;
        desk.name = QStringLiteral("Agent");
        desk.provider = QStringLiteral("claude");
        desk.access = access;
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk.id;
    }

    QUuid addJob(JobStatus status = JobStatus::queued, const std::function<void(Job&)>& edit = {})
    {
        return addJobTo(*store, worker, office, status, edit);
    }

    QUuid addJobOn(const QUuid& deskID, JobStatus status = JobStatus::queued, FunctionRef<void(Job&)> edit = {})
    {
        const QUuid officeID = store->desk(deskID) ? store->desk(deskID)->officeID : office;
        return addJob(status, [&](Job& job) {
            job.deskID = deskID;
            job.officeID = officeID;
            if (edit)
                edit(job);
        });
    }

    const Job& job(const QUuid& id) const { return *store->job(id); }

    QUuid addOffice(const QString& driver = Office::localDriver, FunctionRef<void(Office&)> edit = {})
    {
        Office added;
        added.name = QStringLiteral("Branch");
        added.driver = driver;
        if (edit)
            edit(added);
        store->editState([&](OfficeState& state) { state.offices.append(added); });
        return added.id;
    }

    void editOffice(FunctionRef<void(Office&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.office(office)); });
    }

    void editDesk(const QUuid& deskID, FunctionRef<void(Desk&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.desk(deskID)); });
    }

    QUuid addProject(const std::function<void(OfficeProject&)>& edit = {}, const QUuid& officeID = {})
    {
        return addProjectTo(*store, officeID.isNull() ? office : officeID, edit);
    }

    QString makeFolder(const QString& name)
    {
        const QString path = dir.path() + u'/' + name;
        QDir().mkpath(path);
        return workspaces::canonicalPath(path);
    }

    // A live record with a recorded scope, as a started run leaves it.
    void recordScope(const QUuid& jobID, const MacExecutionScope& scope)
    {
        ActiveRun record;
        record.scope = scope;
        runtime::liveRuns(*store).active.insert(jobID, record);
        recordedOnly.insert(jobID);
    }

    // A director's assignment that has ended and waits for an extension that is now ready.
    void awaitExtension()
    {
        test::FakeExtensionCenter* center = test::installFakeExtensionCenter(*store);
        center->database.items.append(test::readyExtension(office, director, addJobTo(*store, director, office, JobStatus::done)));
    }
    // The job that continues that assignment, once there is one.
    const Job* continuation() const
    {
        const auto found = std::ranges::find_if(store->state().jobs, [](const Job& j) { return j.extensionContinuationKey.has_value(); });
        return found == store->state().jobs.end() ? nullptr : &*found;
    }

    bool started(const QUuid& jobID) const
    {
        return job(jobID).status == JobStatus::running && runtime::liveRuns(*store).active.contains(jobID);
    }

    std::shared_ptr<bool> gate = std::make_shared<bool>(false);
    QSet<QUuid> recordedOnly; // live records a test made without a run
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    QUuid office;
    QUuid director;
    QUuid worker;
};

class SchedulingTest : public ::testing::Test, public World {};

// ---- The pass -----------------------------------------------------------------------------------------

TEST_F(SchedulingTest, NoPassWhileSavesFailTheMachineSleepsOrTheAppQuits)
{
    const std::vector<std::pair<const char*, std::function<void(OfficeStore&)>>> cases{
        {"save issue", [](OfficeStore& s) { s.saveIssue.set(QStringLiteral("Could not write local data.")); }},
        {"sleeping", [](OfficeStore& s) { s.runtimeSleeping.set(true); }},
        {"quitting", [](OfficeStore& s) { s.quitting = true; }},
    };
    for (const auto& [name, setUp] : cases) {
        SCOPED_TRACE(name);
        World fresh;
        fresh.awaitExtension();
        const QUuid id = fresh.addJob();
        setUp(*fresh.store);
        fresh.store->schedule();
        EXPECT_EQ(fresh.job(id).status, JobStatus::queued);
        EXPECT_TRUE(runtime::liveRuns(*fresh.store).active.isEmpty());
        EXPECT_FALSE(fresh.continuation()) << "the waiting request was left alone";
    }
}

TEST_F(SchedulingTest, PassResumesExtensionRequestsWithoutNestedWorkAndStartsTheContinuation)
{
    awaitExtension();
    // Counts the passes and how deeply they nest; the fixture's teardown may still run one, after
    // this body's locals are gone. How many passes the started run asks for later depends on how
    // fast it gets going, so only the first pass is counted exactly.
    struct Passes {
        int count = 0;
        int depth = 0;
        int deepest = 0;
    };
    const auto passes = std::make_shared<Passes>();
    store->hooks.schedule = [passes, pass = store->hooks.schedule] {
        ++passes->count;
        passes->deepest = std::max(passes->deepest, ++passes->depth);
        pass();
        --passes->depth;
    };
    store->schedule();
    EXPECT_EQ(passes->count, 1);
    // The director's continuation was made within the pass, and waits to be written before it starts.
    ASSERT_TRUE(continuation());
    const QUuid continued = continuation()->id;
    EXPECT_FALSE(started(continued));
    // A pass after the write started it. The run may end as soon as it has begun (its own save
    // before the start may fail here), so the wait is for the attempt its start counts rather
    // than for the run, which a busy machine may have ended before the wait looks again.
    ASSERT_TRUE(waitUntil([&] { return job(continued).attempts > 0; }, kGenerousWaitMs));
    EXPECT_NE(job(continued).status, JobStatus::queued);
    EXPECT_GE(passes->count, 2);
    EXPECT_EQ(passes->deepest, 1) << "no pass ran inside another";
    EXPECT_EQ(job(continued).attempts, 1);
}

TEST_F(SchedulingTest, PausedAndRemoteOfficesAreSkipped)
{
    editOffice([](Office& o) { o.paused = true; });
    const QUuid paused = addJob();
    const QUuid remote = addOffice(QStringLiteral("openclaw"));
    const QUuid remoteJob = addJob(JobStatus::queued, [&](Job& j) { j.officeID = remote; });
    store->schedule();
    EXPECT_EQ(job(paused).status, JobStatus::queued);
    EXPECT_EQ(job(remoteJob).status, JobStatus::queued);
}

// An editing agent without a project runs alone, so the office starts exactly one of its queued
// jobs and the queue order decides which.
TEST_F(SchedulingTest, QueueOrderDecidesWhichJobStartsFirst)
{
    struct Entry {
        std::optional<TaskPriority> priority;
        std::optional<double> queueOrder;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        int first;
    };
    const std::vector<Case> cases{
        {"smaller queue order", {{std::nullopt, 5.0}, {std::nullopt, 2.0}, {std::nullopt, 9.0}}, 1},
        {"unset queue order comes last", {{std::nullopt, std::nullopt}, {std::nullopt, 7.0}}, 1},
        {"document order without either", {{std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}}, 0},
        {"priority before queue order", {{TaskPriority::normal, 1.0}, {TaskPriority::high, 8.0}}, 1},
        {"unset priority counts as normal", {{TaskPriority::low, 1.0}, {std::nullopt, 3.0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World fresh;
        QList<QUuid> ids;
        for (const Entry& entry : c.entries) {
            ids << fresh.addJob(JobStatus::queued, [&](Job& j) {
                j.priority = entry.priority;
                j.queueOrder = entry.queueOrder;
            });
        }
        fresh.store->schedule();
        for (int i = 0; i < ids.size(); ++i)
            EXPECT_EQ(fresh.job(ids[i]).status, i == c.first ? JobStatus::running : JobStatus::queued) << i;
    }
}

TEST_F(SchedulingTest, PassStartsReviewersUpToTheWorkerLimit)
{
    editOffice([](Office& o) { o.workerLimit = 2; });
    QList<QUuid> ids;
    for (int i = 0; i < 4; ++i)
        ids << addJobOn(addDesk(Access::review));
    store->schedule();
    EXPECT_TRUE(started(ids[0]));
    EXPECT_TRUE(started(ids[1]));
    EXPECT_EQ(job(ids[2]).status, JobStatus::queued);
    EXPECT_EQ(job(ids[3]).status, JobStatus::queued);
}

TEST_F(SchedulingTest, AStepThatLeavesTheJobQueuedEndsTheOfficesTurn)
{
    const QUuid target = addOffice(QStringLiteral("openclaw"));
    int delegations = 0;
    runtime::runServices(*store).startDelegation = [&](const Job&) { ++delegations; };
    const QUuid id = addJob(JobStatus::queued, [&](Job& j) { j.targetOfficeID = target; });
    store->schedule();
    EXPECT_EQ(delegations, 1);
    EXPECT_EQ(job(id).status, JobStatus::queued);
}

// ---- Admission ----------------------------------------------------------------------------------------

TEST_F(SchedulingTest, WorkerLimitIsClampedToOneThroughSix)
{
    const std::vector<std::pair<std::optional<qint64>, int>> cases{
        {0, 1}, {-4, 1}, {2, 2}, {9, 6}, {std::nullopt, 3}};
    for (const auto& [setting, limit] : cases) {
        SCOPED_TRACE(setting ? QString::number(*setting).toStdString() : std::string("unset"));
        World fresh;
        fresh.editOffice([&](Office& o) { o.workerLimit = setting; });
        for (int i = 0; i < limit - 1; ++i)
            fresh.addJobOn(fresh.addDesk(Access::review), JobStatus::running);
        const Job candidate = fresh.job(fresh.addJobOn(fresh.addDesk(Access::review)));
        EXPECT_TRUE(runtime::canStart(*fresh.store, candidate)) << "below the limit";
        fresh.addJobOn(fresh.addDesk(Access::review), JobStatus::approval);
        EXPECT_FALSE(runtime::canStart(*fresh.store, candidate)) << "at the limit";
    }
}

TEST_F(SchedulingTest, AccessOfWorkersDecidesWhoMayShareTheOffice)
{
    struct Case {
        const char* name;
        Access candidate;
        bool project;
        std::vector<Access> running;
        std::optional<qint64> limit;
        bool admitted;
    };
    const std::vector<Case> cases{
        {"editor alone", Access::edit, false, {}, std::nullopt, true},
        {"editor waits for a reviewer", Access::edit, false, {Access::review}, std::nullopt, false},
        {"reviewer beside a reviewer", Access::review, false, {Access::review}, std::nullopt, true},
        {"reviewer waits for an editor", Access::review, false, {Access::edit}, std::nullopt, false},
        {"project editor beside an editor", Access::edit, true, {Access::edit}, std::nullopt, true},
        {"project editor beside a reviewer", Access::edit, true, {Access::review}, std::nullopt, true},
        {"project job at the limit", Access::edit, true, {Access::edit}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World fresh;
        fresh.editOffice([&](Office& o) { o.workerLimit = c.limit; });
        // Running workers in their own task workspaces, so that only the worker rule can refuse.
        for (Access access : c.running) {
            const QUuid run = fresh.addJobOn(fresh.addDesk(access), JobStatus::running);
            fresh.recordScope(run, {fresh.office, access == Access::edit, false,
                                    {fresh.makeFolder(QStringLiteral("ws-") + run.toString(QUuid::WithoutBraces))}, true});
        }
        std::optional<QUuid> projectID;
        if (c.project) {
            const QString folder = fresh.makeFolder(QStringLiteral("git-project"));
            QDir().mkpath(folder + QStringLiteral("/.git"));
            projectID = fresh.addProject([&](OfficeProject& p) { p.folder = folder; });
        }
        const Job candidate = fresh.job(fresh.addJobOn(fresh.addDesk(c.candidate), JobStatus::queued,
                                                       [&](Job& j) { j.projectID = projectID; }));
        EXPECT_EQ(runtime::canStart(*fresh.store, candidate), c.admitted);
    }
}

TEST_F(SchedulingTest, CoordinatorIgnoresTheWorkerLimitButNotItsOwnDesk)
{
    editOffice([](Office& o) { o.workerLimit = 1; });
    addJobOn(addDesk(Access::review), JobStatus::running);
    const Job candidate = job(addJobOn(director));
    EXPECT_TRUE(runtime::canStart(*store, candidate));

    addJobOn(director, JobStatus::running);
    EXPECT_FALSE(runtime::canStart(*store, candidate));
}

TEST_F(SchedulingTest, ARunWaitingForOfficesLendsItsDeskToItsLiaisonAssignmentsOnly)
{
    const QUuid root = addJobOn(director, JobStatus::running, [](Job& j) { j.waitingForOffices = true; });
    const Job assignment = job(addJobOn(director, JobStatus::queued, [&](Job& j) { j.liaisonRootID = root; }));
    const Job other = job(addJobOn(director));
    EXPECT_TRUE(runtime::canStart(*store, assignment));
    EXPECT_FALSE(runtime::canStart(*store, other));
}

TEST_F(SchedulingTest, WaitingConditionsKeepTheJobQueued)
{
    struct Case {
        const char* name;
        Job (*make)(World&) = nullptr;
    };
    const std::vector<Case> cases{
        {"held for channel delivery",
         [](World& t) { return t.job(t.addJob(JobStatus::queued, [](Job& j) { j.externalDeliveryHeld = true; })); }},
        {"dependency queued",
         [](World& t) {
             const QUuid dependency = t.addJobOn(t.addDesk(Access::review));
             return t.job(t.addJob(JobStatus::queued, [&](Job& j) { j.dependencyID = dependency; }));
         }},
        {"dependency waiting for approval",
         [](World& t) {
             const QUuid dependency = t.addJobOn(t.addDesk(Access::review), JobStatus::approval);
             return t.job(t.addJobOn(t.addDesk(Access::review), JobStatus::queued, [&](Job& j) { j.dependencyID = dependency; }));
         }},
        {"paused desk",
         [](World& t) {
             t.editDesk(t.worker, [](Desk& d) { d.paused = true; });
             return t.job(t.addJob());
         }},
        {"archived desk",
         [](World& t) {
             t.editDesk(t.worker, [](Desk& d) { d.archived = true; });
             return t.job(t.addJob());
         }},
        {"desk busy",
         [](World& t) {
             t.addJob(JobStatus::running);
             return t.job(t.addJob());
         }},
        {"company set-up of this office",
         [](World& t) {
             t.store->editState([&](OfficeState& s) {
                 s.onboardingRequired = true;
                 CompanySetupDraft draft;
                 draft.officeID = t.office;
                 s.setupDraft = draft;
             });
             return t.job(t.addJob());
         }},
        {"sign-in starting",
         [](World& t) {
             auto* flow = new AccountLoginFlow(t.store.get());
             flow->setPhase(AccountLoginFlow::Phase::starting);
             accounts::status(*t.store).loginFlows.edit([&](auto& flows) { flows.insert(QStringLiteral("claude"), flow); });
             return t.job(t.addJob());
         }},
        {"sign-in waiting",
         [](World& t) {
             auto* flow = new AccountLoginFlow(t.store.get());
             flow->setPhase(AccountLoginFlow::Phase::waiting);
             accounts::status(*t.store).loginFlows.edit([&](auto& flows) { flows.insert(QStringLiteral("claude"), flow); });
             return t.job(t.addJob());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World fresh;
        const Job candidate = c.make(fresh);
        EXPECT_FALSE(runtime::canStart(*fresh.store, candidate));
        fresh.store->schedule();
        EXPECT_EQ(fresh.job(candidate.id).status, JobStatus::queued);
        EXPECT_EQ(fresh.job(candidate.id).activity, candidate.activity);
    }
}

TEST_F(SchedulingTest, EndedSignInAndOtherOfficesSetUpDoNotHoldWork)
{
    auto* flow = new AccountLoginFlow(store.get());
    flow->setPhase(AccountLoginFlow::Phase::failed);
    accounts::status(*store).loginFlows.edit([&](auto& flows) { flows.insert(QStringLiteral("claude"), flow); });
    store->editState([&](OfficeState& s) {
        s.onboardingRequired = true;
        CompanySetupDraft draft;
        draft.officeID = newID();
        s.setupDraft = draft;
    });
    const QUuid id = addJob();
    store->schedule();
    EXPECT_TRUE(started(id));
}

TEST_F(SchedulingTest, DependenciesThatEndedDecide)
{
    const QUuid failed = addJobOn(addDesk(Access::review), JobStatus::failed, [](Job& j) { j.title = QStringLiteral("Draft"); });
    const QUuid blockedByFailure = addJob(JobStatus::queued, [&](Job& j) { j.dependencyID = failed; });
    const QUuid afterDeleted = addJobOn(addDesk(Access::review), JobStatus::queued, [](Job& j) { j.dependencyID = newID(); });
    store->schedule();
    EXPECT_EQ(job(blockedByFailure).status, JobStatus::blocked);
    EXPECT_EQ(job(blockedByFailure).activity, QStringLiteral("Waiting for “Draft” to finish successfully."));
    EXPECT_TRUE(started(afterDeleted));
}

TEST_F(SchedulingTest, JobsForOtherOfficesWaitForTheOfficeThenLeaveThroughDelegation)
{
    struct Case {
        const char* name;
        void (*setUp)(World&, const QUuid& target) = nullptr;
        bool admitted;
    };
    const std::vector<Case> cases{
        {"free office", [](World&, const QUuid&) {}, true},
        {"missing office counts as free", [](World& t, const QUuid&) {
             t.store->editState([](OfficeState& s) { s.offices.removeLast(); });
         }, true},
        {"paused office", [](World& t, const QUuid& target) {
             t.store->editState([&](OfficeState& s) { s.office(target)->paused = true; });
         }, false},
        {"office busy", [](World& t, const QUuid& target) {
             openclaw::officeStatus(*t.store).busy.set({target});
         }, false},
        {"pending remote result", [](World& t, const QUuid& target) {
             t.addJob(JobStatus::running, [&](Job& j) {
                 j.targetOfficeID = target;
                 j.remoteRecoveryPending = true;
             });
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World fresh;
        const QUuid target = fresh.addOffice(QStringLiteral("openclaw"));
        QList<QUuid> delegated;
        runtime::runServices(*fresh.store).startDelegation = [&](const Job& j) {
            delegated << j.id;
            fresh.store->editTaskStampingCompletion(j.id, [](Job& stored) { stored.status = JobStatus::running; });
        };
        const QUuid id = fresh.addJob(JobStatus::queued, [&](Job& j) { j.targetOfficeID = target; });
        c.setUp(fresh, target);
        fresh.store->schedule();
        EXPECT_EQ(delegated, c.admitted ? QList<QUuid>{id} : QList<QUuid>{});
        EXPECT_FALSE(runtime::liveRuns(*fresh.store).active.contains(id)) << "never started here";
    }
}

TEST_F(SchedulingTest, LiaisonAssignmentForAnotherOfficeNeedsAnAvailableDesk)
{
    const QUuid target = addOffice(QStringLiteral("openclaw"));
    const Job assignment = job(addJob(JobStatus::queued, [&](Job& j) {
        j.targetOfficeID = target;
        j.liaisonRootID = newID();
    }));
    EXPECT_TRUE(runtime::canStart(*store, assignment));
    editDesk(worker, [](Desk& d) { d.paused = true; });
    EXPECT_FALSE(runtime::canStart(*store, assignment));
}

TEST_F(SchedulingTest, QuotaHoldKeepsTheJobQueuedWithItsTextUntilItEnds)
{
    // The agent's account has used its whole weekly window.
    accounts::status(*store).usage.set({{QStringLiteral("claude"),
                       AccountUsage{{UsageWindow{QStringLiteral("w"), QStringLiteral("Weekly"), 100, std::nullopt}}, Date::now()}}});
    const QUuid id = addJob();
    store->schedule();
    EXPECT_EQ(job(id).status, JobStatus::queued);
    EXPECT_EQ(job(id).activity, QStringLiteral("Waiting for weekly subscription quota."));

    accounts::status(*store).usage.set({});
    store->schedule();
    EXPECT_TRUE(started(id));
}

TEST_F(SchedulingTest, MacScopeConflictsWithRunsOfAnyLocalOffice)
{
    const QString shared = makeFolder(QStringLiteral("shared"));
    const QUuid branch = addOffice(Office::localDriver, [&](Office& o) { o.folder = shared; });
    const QUuid branchDesk = addDesk(Access::edit, branch);
    editOffice([&](Office& o) { o.folder = shared + QStringLiteral("/app"); });
    const Job candidate = job(addJob());

    const QUuid run = addJobOn(branchDesk, JobStatus::running);
    EXPECT_FALSE(runtime::canStart(*store, candidate)) << "the other office edits a folder around this one";

    recordScope(run, {branch, true, false, {makeFolder(QStringLiteral("elsewhere"))}, false});
    EXPECT_TRUE(runtime::canStart(*store, candidate)) << "the recorded scope counts";

    runtime::liveRuns(*store).active.clear();
    store->editTaskStampingCompletion(run, [](Job& j) { j.waitingForOffices = true; });
    EXPECT_TRUE(runtime::canStart(*store, candidate)) << "a run waiting for offices touches nothing";

    store->editTaskStampingCompletion(run, [](Job& j) { j.waitingForOffices = std::nullopt; });
    store->editState([&](OfficeState& s) { s.office(branch)->driver = QStringLiteral("openclaw"); });
    EXPECT_TRUE(runtime::canStart(*store, candidate)) << "only local offices' runs count";
}

// ---- Blocking -----------------------------------------------------------------------------------------

TEST_F(SchedulingTest, PassBlocksWhatCannotRunWithTheOwnersText)
{
    struct Case {
        const char* name;
        QUuid (*make)(World&) = nullptr;
        QString text;
    };
    const std::vector<Case> cases{
        {"liaison root missing",
         [](World& t) { return t.addJob(JobStatus::queued, [](Job& j) { j.liaisonRootID = newID(); }); },
         QStringLiteral("The office-liaison assignment has ended. Ask the managing director for a new scoped assignment.")},
        {"liaison root no longer waiting",
         [](World& t) {
             const QUuid root = t.addJobOn(t.director, JobStatus::done);
             return t.addJob(JobStatus::queued, [&](Job& j) { j.liaisonRootID = root; });
         },
         QStringLiteral("The office-liaison assignment has ended. Ask the managing director for a new scoped assignment.")},
        {"no engine for the account",
         [](World& t) {
             t.editDesk(t.worker, [](Desk& d) { d.provider = QStringLiteral("nobody"); });
             return t.addJob();
         },
         QStringLiteral("The provider is unavailable.")},
        {"provider access unavailable with the account's issue",
         [](World& t) {
             accounts::status(*t.store).login.set({{QStringLiteral("claude"), AccountStatus::LoginBadge::accessUnavailable}});
             AccountIdentity identity;
             identity.accessIssue = QStringLiteral("Your organization disabled Claude Code.");
             accounts::status(*t.store).identities.set({{QStringLiteral("claude"), identity}});
             return t.addJob();
         },
         QStringLiteral("Your organization disabled Claude Code.")},
        {"provider access unavailable",
         [](World& t) {
             accounts::status(*t.store).login.set({{QStringLiteral("claude"), AccountStatus::LoginBadge::accessUnavailable}});
             return t.addJob();
         },
         QStringLiteral("This account is signed in, but its provider access is unavailable. Check Accounts & subscriptions.")},
        {"editing worker in a read-only office",
         [](World& t) {
             t.editOffice([](Office& o) { o.workerAccess = Access::review; });
             return t.addJob();
         },
         QStringLiteral("This office is set to read-only work. Change the working rules before assigning an editing agent.")},
        {"tool missing, owner's subscription name",
         [](World& t) {
             t.store->editState([&](OfficeState& s) {
                 s.executableOverrides.insert(QStringLiteral("claude"), t.dir.path() + QStringLiteral("/none"));
                 s.subscriptionNames = QMap<QString, QString>{{QStringLiteral("claude"), QStringLiteral("Team Max")}};
             });
             return t.addJob();
         },
         QStringLiteral("Team Max is missing. Choose its CLI in Local requirements and retry the task.")},
        {"tool missing",
         [](World& t) {
             t.store->editState([&](OfficeState& s) {
                 s.executableOverrides.insert(QStringLiteral("claude"), t.dir.path() + QStringLiteral("/none"));
             });
             return t.addJob();
         },
         QStringLiteral("Claude Code is missing. Choose its CLI in Local requirements and retry the task.")},
        {"project missing",
         [](World& t) { return t.addJob(JobStatus::queued, [](Job& j) { j.projectID = newID(); }); },
         QStringLiteral("Choose an active project for this assignment.")},
        {"project archived",
         [](World& t) {
             const QUuid project = t.addProject([](OfficeProject& p) { p.archived = true; });
             return t.addJob(JobStatus::queued, [&](Job& j) { j.projectID = project; });
         },
         QStringLiteral("Choose an active project for this assignment.")},
        {"project of another office",
         [](World& t) {
             const QUuid project = t.addProject({}, t.addOffice());
             return t.addJob(JobStatus::queued, [&](Job& j) { j.projectID = project; });
         },
         QStringLiteral("Choose an active project for this assignment.")},
        {"projects not installed",
         [](World& t) {
             runtime::runServices(*t.store).validatedFolder = nullptr;
             const QUuid project = t.addProject();
             return t.addJob(JobStatus::queued, [&](Job& j) { j.projectID = project; });
         },
         QStringLiteral("Projects are not available in this version of Lanternhall yet.")},
        {"project folder refused",
         [](World& t) {
             runtime::runServices(*t.store).validatedFolder = [](const OfficeProject&, const Office&, Access) -> Expected<QString> {
                 return std::unexpected(RunFailure::blocked(QStringLiteral("This project folder is not approved for editing.")));
             };
             const QUuid project = t.addProject([&](OfficeProject& p) { p.folder = t.dir.path(); });
             return t.addJob(JobStatus::queued, [&](Job& j) { j.projectID = project; });
         },
         QStringLiteral("This project folder is not approved for editing.")},
        {"office folder vanished",
         [](World& t) {
             t.editOffice([&](Office& o) { o.folder = t.dir.path() + QStringLiteral("/gone"); });
             return t.addJob();
         },
         QStringLiteral("The project folder has moved or cannot be accessed.")},
        {"assignments for other offices not installed",
         [](World& t) {
             runtime::runServices(*t.store).startDelegation = nullptr;
             const QUuid target = t.addOffice(QStringLiteral("openclaw"));
             return t.addJob(JobStatus::queued, [&](Job& j) { j.targetOfficeID = target; });
         },
         QStringLiteral("This office cannot take assignments from this version of Lanternhall yet.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World fresh;
        const QUuid id = c.make(fresh);
        fresh.store->schedule();
        const Job& blocked = fresh.job(id);
        EXPECT_EQ(blocked.status, JobStatus::blocked);
        EXPECT_EQ(blocked.activity, c.text);
        EXPECT_TRUE(blocked.completedAt.has_value());
        EXPECT_FALSE(runtime::liveRuns(*fresh.store).active.contains(id));
        ASSERT_TRUE(fresh.store->state().activity && !fresh.store->state().activity->isEmpty());
        const OfficeActivity& entry = fresh.store->state().activity->last();
        EXPECT_EQ(entry.kind, OfficeActivity::Kind::attention);
        EXPECT_EQ(entry.detail, c.text);
        EXPECT_EQ(entry.jobID, std::optional<QUuid>(id));
        EXPECT_EQ(entry.officeID, blocked.officeID);
        EXPECT_EQ(entry.title, blocked.title);
        const OfficeState reloaded = test::written(*fresh.store);
        ASSERT_TRUE(reloaded.job(id));
        EXPECT_EQ(reloaded.job(id)->status, JobStatus::blocked) << "saved";
    }
}

TEST_F(SchedulingTest, ProjectJobsGetTheCheckedFolderWithTheirAccess)
{
    const QString folder = makeFolder(QStringLiteral("atlas"));
    QList<Access> asked;
    runtime::runServices(*store).validatedFolder = [&](const OfficeProject& project, const Office&, Access access) -> Expected<QString> {
        asked << access;
        return *project.folder;
    };
    const QUuid project = addProject([&](OfficeProject& p) { p.folder = folder; });
    const QUuid editing = addJob(JobStatus::queued, [&](Job& j) { j.projectID = project; });
    const QUuid reading = addJobOn(addDesk(Access::edit), JobStatus::queued, [&](Job& j) {
        j.projectID = project;
        j.workspaceReadOnly = true;
    });
    store->schedule();
    EXPECT_EQ(asked, (QList<Access>{Access::edit}));
    EXPECT_TRUE(started(editing));
    // The reader's folder is the one the editor writes, so it waits for the editor.
    EXPECT_EQ(job(reading).status, JobStatus::queued);

    World alone;
    QList<Access> readerAsked;
    runtime::runServices(*alone.store).validatedFolder = [&](const OfficeProject& p, const Office&, Access access) -> Expected<QString> {
        readerAsked << access;
        return *p.folder;
    };
    const QUuid aloneProject = alone.addProject([&](OfficeProject& p) { p.folder = folder; });
    const QUuid reader = alone.addJob(JobStatus::queued, [&](Job& j) {
        j.projectID = aloneProject;
        j.workspaceReadOnly = true;
    });
    alone.store->schedule();
    EXPECT_EQ(readerAsked, (QList<Access>{Access::review}));
    EXPECT_TRUE(alone.started(reader));
}

TEST_F(SchedulingTest, BlockKeepsTheNewest800FeedEntriesAndLetsReportsComplete)
{
    QList<OfficeActivity> feed;
    for (int i = 0; i < 800; ++i)
        feed.append(OfficeActivity{newID(), office, OfficeActivity::Kind::result, QString::number(i), {}, {}, Date::now(), {}});
    store->editState([&](OfficeState& s) { s.activity = feed; });
    // Work the director handed out.
    const QUuid assignment = addJobTo(*store, director, office, JobStatus::running);
    const QUuid id = addJob(JobStatus::queued, [&](Job& j) {
        j.parentID = assignment;
        j.routed = true;
    });

    runtime::block(*store, id, QStringLiteral("Stopped by rule."));

    const QList<OfficeActivity>& kept = *store->state().activity;
    ASSERT_EQ(kept.size(), 800);
    EXPECT_EQ(kept.first().title, QStringLiteral("1"));
    EXPECT_EQ(kept.last().detail, QStringLiteral("Stopped by rule."));
    // The director's report on the blocked work follows.
    const auto report = std::ranges::find_if(store->state().jobs, [&](const Job& j) {
        return j.parentID == assignment && j.reportRound;
    });
    ASSERT_NE(report, store->state().jobs.end());
    EXPECT_TRUE(report->prompt.contains(statusLabel(JobStatus::blocked))) << report->prompt.toStdString();

    // A liaison's waiting root takes the outcome of a blocked assignment of its chain.
    const QUuid root = addJob(JobStatus::running, [](Job& j) {
        j.liaisonRootID = j.id;
        j.waitingForOffices = true;
    });
    const QUuid chained = addJob(JobStatus::queued, [&](Job& j) { j.liaisonRootID = root; });
    runtime::block(*store, chained, QStringLiteral("Stopped by rule."));
    EXPECT_EQ(job(root).status, JobStatus::blocked);
    EXPECT_FALSE(job(root).waitingForOffices);
}

TEST_F(SchedulingTest, BlockingAMissingJobOnlySaves)
{
    const auto feed = store->state().activity;
    const qsizetype jobs = store->state().jobs.size();
    runtime::block(*store, newID(), QStringLiteral("Gone."));
    EXPECT_EQ(store->state().activity, feed);
    EXPECT_EQ(store->state().jobs.size(), jobs);
}

// ---- Execution scope ------------------------------------------------------------------------------------

TEST_F(SchedulingTest, ExecutionScopeFollowsTheJobsFolder)
{
    const QString officeFolder = makeFolder(QStringLiteral("office"));
    const QString plain = makeFolder(QStringLiteral("plain"));
    const QString git = makeFolder(QStringLiteral("git"));
    QDir().mkpath(git + QStringLiteral("/.git"));
    const QString sourceWorkspace = makeFolder(QStringLiteral("ws-source"));
    const QUuid plainProject = addProject([&](OfficeProject& p) { p.folder = plain; });
    const QUuid gitProject = addProject([&](OfficeProject& p) { p.folder = git; });
    const QUuid remoteProject = addProject([&](OfficeProject& p) {
        p.folder = git;
        p.remoteOfficeID = newID();
    });
    const QUuid source = addJob(JobStatus::done, [&](Job& j) {
        j.workspace = TaskWorkspace{};
        j.workspace->jobID = j.id;
        j.workspace->projectID = gitProject;
        j.workspace->path = sourceWorkspace;
    });
    editOffice([&](Office& o) { o.folder = officeFolder; });
    // A copy: the desk added below is an edit of the document.
    const Office theOffice = *store->state().office(office);
    const Desk editor = *store->desk(worker);
    const Desk reviewer = *store->desk(addDesk(Access::review));

    struct Case {
        const char* name;
        std::function<void(Job&)> edit;
        const Desk* desk;
        MacExecutionScope expected;
        bool workspaceFolder = false; // expected folder is the job's folder in ProjectWorkspaces
    };
    const std::vector<Case> cases{
        {"office folder", {}, &editor, {office, true, false, {officeFolder}, false}},
        {"office folder, reviewer", {}, &reviewer, {office, false, false, {officeFolder}, false}},
        {"office folder, read-only job", [](Job& j) { j.workspaceReadOnly = true; }, &editor,
         {office, false, false, {officeFolder}, false}},
        {"project without Git", [&](Job& j) { j.projectID = plainProject; }, &editor, {office, true, false, {plain}, false}},
        {"Git project, editing before the workspace exists", [&](Job& j) { j.projectID = gitProject; }, &editor,
         {office, true, false, {}, true}, true},
        {"Git project, read-only", [&](Job& j) {
             j.projectID = gitProject;
             j.workspaceReadOnly = true;
         }, &editor, {office, false, false, {git}, false}},
        {"Git project, reviewer", [&](Job& j) { j.projectID = gitProject; }, &reviewer, {office, false, false, {git}, false}},
        {"remote project uses the office folder", [&](Job& j) { j.projectID = remoteProject; }, &editor,
         {office, true, false, {officeFolder}, false}},
        {"reused workspace", [&](Job& j) {
             j.projectID = gitProject;
             j.workspaceSourceJobID = source;
         }, &editor, {office, true, false, {sourceWorkspace}, true}},
        {"missing source job falls through", [&](Job& j) {
             j.projectID = plainProject;
             j.workspaceSourceJobID = newID();
         }, &editor, {office, true, false, {plain}, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job candidate;
        candidate.deskID = c.desk->id;
        candidate.officeID = office;
        if (c.edit)
            c.edit(candidate);
        MacExecutionScope expected = c.expected;
        if (c.workspaceFolder && expected.folders.isEmpty())
            expected.folders = {workspaces::canonicalPath(dir.path()) + QStringLiteral("/ProjectWorkspaces/")
                                + candidate.id.toString(QUuid::WithoutBraces).toLower()};
        EXPECT_EQ(runtime::executionScope(*store, *c.desk, theOffice, &candidate), expected);
    }
}

TEST_F(SchedulingTest, ExecutionScopeOfAnOfficeWithoutFolderOrJob)
{
    // A blank stored folder is no folder, not the app's working directory.
    for (const std::optional<QString>& stored : {std::optional<QString>(), std::optional(QString()),
                                                 std::optional(QStringLiteral(" "))}) {
        editOffice([&](Office& o) { o.folder = stored; });
        const Office& theOffice = *store->state().office(office);
        const MacExecutionScope scope = runtime::executionScope(*store, *store->desk(worker), theOffice, nullptr);
        EXPECT_EQ(scope.folders,
                  QList<QString>{workspaces::canonicalPath(dir.path()) + QStringLiteral("/Offices/") + json::uuidText(office)})
            << stored.value_or(QStringLiteral("absent")).toStdString();
        EXPECT_TRUE(scope.writes);
        EXPECT_FALSE(scope.isolated);
    }
}

TEST_F(SchedulingTest, OfficeScopeAddsPolicyFoldersAndAutomation)
{
    const QString officeFolder = makeFolder(QStringLiteral("office"));
    const QString extra = makeFolder(QStringLiteral("extra"));
    editOffice([&](Office& o) {
        o.folder = officeFolder;
        o.macAccess = MacAccessPolicy{MacAccessMode::automation, {extra, QStringLiteral("relative")}};
    });
    const Office& theOffice = *store->state().office(office);
    const Desk coordinator = *store->desk(director); // reviews, but leads outside project mode
    EXPECT_EQ(runtime::officeExecutionScope(*store, coordinator, theOffice),
              (MacExecutionScope{office, true, true, {officeFolder, extra}, false}));

    editOffice([](Office& o) { o.macAccess = MacAccessPolicy{MacAccessMode::project, {QStringLiteral("/srv")}}; });
    EXPECT_EQ(runtime::officeExecutionScope(*store, coordinator, *store->state().office(office)),
              (MacExecutionScope{office, false, false, {officeFolder}, false}));
}

TEST(SchedulingConflicts, DecideWhichRunsMayShareTheComputer)
{
    const QUuid a = newID();
    const QUuid b = newID();
    struct Case {
        const char* name;
        MacExecutionScope first;
        MacExecutionScope second;
        bool conflict;
    };
    const std::vector<Case> cases{
        {"both automate", {a, false, true, {}, true}, {b, false, true, {}, true}, true},
        {"neither writes", {a, false, false, {QStringLiteral("/x")}, false}, {a, false, false, {QStringLiteral("/x")}, false}, false},
        {"same office, one writes", {a, true, false, {QStringLiteral("/x")}, false}, {a, false, false, {QStringLiteral("/y")}, false}, true},
        {"same office, one isolated", {a, true, false, {QStringLiteral("/x")}, true}, {a, true, false, {QStringLiteral("/y")}, false}, true},
        {"same office, both isolated", {a, true, false, {QStringLiteral("/x")}, true}, {a, true, false, {QStringLiteral("/y")}, true}, false},
        {"same office, both isolated, same folder", {a, true, false, {QStringLiteral("/x")}, true}, {a, true, false, {QStringLiteral("/x")}, true}, true},
        {"other offices, equal folder", {a, true, false, {QStringLiteral("/w/p")}, false}, {b, false, false, {QStringLiteral("/w/p")}, false}, true},
        {"other offices, folder inside", {a, false, false, {QStringLiteral("/w")}, false}, {b, true, false, {QStringLiteral("/w/p/q")}, false}, true},
        {"other offices, shared name prefix only", {a, true, false, {QStringLiteral("/w/p")}, false}, {b, true, false, {QStringLiteral("/w/pq")}, false}, false},
        {"other offices, root", {a, true, false, {QStringLiteral("/")}, false}, {b, false, false, {QStringLiteral("/srv")}, false}, true},
        {"other offices, apart", {a, true, false, {QStringLiteral("/w/p")}, false}, {b, true, false, {QStringLiteral("/w/q")}, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runtime::conflicts(c.first, c.second), c.conflict);
        EXPECT_EQ(runtime::conflicts(c.second, c.first), c.conflict);
    }
}

// ---- Paths and provider project folders -------------------------------------------------------------

TEST(SchedulingPaths, CanonicalPathResolvesLinksWhereTheyExist)
{
    QTemporaryDir dir;
    const QString real = QFileInfo(dir.path()).canonicalFilePath();
    QDir().mkpath(real + QStringLiteral("/target/inner"));
    ASSERT_TRUE(QFile::link(real + QStringLiteral("/target"), real + QStringLiteral("/link")));
    EXPECT_EQ(workspaces::canonicalPath(real + QStringLiteral("/link/inner/")), real + QStringLiteral("/target/inner"));
    EXPECT_EQ(workspaces::canonicalPath(real + QStringLiteral("/link/later/deeper")), real + QStringLiteral("/target/later/deeper"));
    EXPECT_EQ(workspaces::canonicalPath(real + QStringLiteral("/target/inner/../x")), real + QStringLiteral("/target/x"));
    EXPECT_EQ(workspaces::canonicalPath(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_TRUE(workspaces::canonicalPath(QStringLiteral("relative/part")).startsWith(u'/'));
}

TEST_F(SchedulingTest, ProviderProjectReadRootsKeepGrantsThatStillResolve)
{
    QTemporaryDir folders;
    const QString root = QFileInfo(folders.path()).canonicalFilePath();
    QDir().mkpath(root + QStringLiteral("/b-project"));
    QDir().mkpath(root + QStringLiteral("/a-project"));
    QDir().mkpath(root + QStringLiteral("/moved"));
    QDir().mkpath(root + QStringLiteral("/off"));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/a-project"), root + QStringLiteral("/a-link")));

    const auto grant = [&](const QString& name, const QString& resolved, Access access = Access::review) {
        return ProviderProjectFolderGrant{root + u'/' + name, root + u'/' + resolved, access};
    };
    Office office;
    office.driver = Office::localDriver;
    office.providerProjectAccess = QList<ProviderProjectSourceAccess>{
        {ProviderProjectSource::codex, true,
         {grant(QStringLiteral("b-project"), QStringLiteral("b-project"), Access::edit),
          grant(QStringLiteral("a-link"), QStringLiteral("a-project")),
          grant(QStringLiteral("moved"), QStringLiteral("elsewhere")),
          grant(QStringLiteral("missing"), QStringLiteral("missing")),
          ProviderProjectFolderGrant{QDir::homePath(), workspaces::canonicalPath(QDir::homePath()), Access::review}}},
        {ProviderProjectSource::claude, false, {grant(QStringLiteral("off"), QStringLiteral("off"))}},
        {ProviderProjectSource::claude, true, {grant(QStringLiteral("a-project"), QStringLiteral("a-project"))}},
    };
    EXPECT_EQ(workspaces::providerProjectRoots(*store, office, Access::review),
              (QList<QString>{root + QStringLiteral("/a-project"), root + QStringLiteral("/b-project")}));

    office.driver = QStringLiteral("openclaw");
    EXPECT_TRUE(workspaces::providerProjectRoots(*store, office, Access::review).isEmpty());
}

} // namespace
} // namespace lnh::test
