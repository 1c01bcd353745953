#include "mac/MacAccess.h"
#include "model/Job.h"

#include "engines/EngineRun.h"
#include "runtime/Approvals.h"
#include "runtime/LiveRuns.h"
#include "runtime/RuntimeStatus.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "tools/ManagedTools.h"

namespace lnh::test::mac_access_test {
namespace {

const MacPermissionApproval mailControl{QStringLiteral("com.example.mail"), QStringLiteral("Mail"),
                                        MacGrantAction::control};

// A running job of the fixture's agent in an office that allows automation, with its live run
// handing approvals to the store as the runtime does.
class MacAccess : public StoreTest {
protected:
    MacAccess()
    {
        store->editState([&](OfficeState& state) {
            state.office(office)->macAccess = MacAccessPolicy{MacAccessMode::automation, {extra.path()}};
        });
        jobID = addJob(JobStatus::running);
        run = EngineRun::create([this](const EngineEvent& event) {
            if (auto* e = event.as<EngineEvent::ApprovalRequest>())
                runtime::approvalRequested(*store, jobID, e->approval);
            else if (auto* e = event.as<EngineEvent::ApprovalEnded>())
                runtime::approvalEnded(*store, jobID, e->id);
        });
        ActiveRun live;
        live.run = run;
        runtime::liveRuns(*store).active.insert(jobID, live);
    }

    std::optional<MacToolContext> context(const QUuid& agent)
    {
        return mac::macToolContext(*store, agent, jobID, work.path(), *run, runtime::isLiveRun);
    }
    std::optional<MacToolContext> context() { return context(worker); }

    std::shared_ptr<TaskResult<bool>> authorize(const MacPermissionApproval& permission = mailControl)
    {
        return begin(mac::authorizeMac(store.get(), permission.appID, permission.displayName, permission.action, worker,
                                  jobID, work.path(), run, runtime::isLiveRun));
    }

    // The one pending approval of the job.
    Approval pending() const
    {
        const QList<Approval> list = runtime::status(*store).approvals().value(jobID);
        EXPECT_EQ(list.size(), 1);
        return list.value(0);
    }

    static bool answer(const std::shared_ptr<TaskResult<bool>>& result)
    {
        EXPECT_TRUE(waitUntil([&] { return result->done; }));
        EXPECT_FALSE(result->error);
        return result->value.value_or(false);
    }

    QTemporaryDir work;
    QTemporaryDir extra;
    QUuid jobID;
    std::shared_ptr<EngineRun> run;
};

TEST_F(MacAccess, ContextOfAnAutomationOffice)
{
    store->live<MacPermissionRevisions>().byOffice.insert(office, 3);
    const std::optional<MacToolContext> found = context();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->officeID, office);
    EXPECT_EQ(found->agentID, worker);
    EXPECT_EQ(found->writableFolders,
              (QList<QString>{QFileInfo(work.path()).canonicalFilePath(), QFileInfo(extra.path()).canonicalFilePath()}));
    EXPECT_EQ(found->permissionRevision, QStringLiteral("3"));
}

TEST_F(MacAccess, NoContextWhereTheRunMayNotTouchApps)
{
    const auto otherRun = EngineRun::create([](const EngineEvent&) {});
    const struct {
        const char* label;
        std::function<void()> change;
    } cases[] = {
        {"project mode", [&] { store->editState([&](OfficeState& s) { s.office(office)->macAccess->mode = MacAccessMode::project; }); }},
        {"folders mode", [&] { store->editState([&](OfficeState& s) { s.office(office)->macAccess->mode = MacAccessMode::folders; }); }},
        {"no policy", [&] { store->editState([&](OfficeState& s) { s.office(office)->macAccess.reset(); }); }},
        {"reviewing agent", [&] { store->editState([&](OfficeState& s) { s.desk(worker)->access = Access::review; }); }},
        {"paused agent", [&] { store->editState([&](OfficeState& s) { s.desk(worker)->paused = true; }); }},
        {"archived agent", [&] { store->editState([&](OfficeState& s) { s.desk(worker)->archived = true; }); }},
        {"paused office", [&] { store->editState([&](OfficeState& s) { s.office(office)->paused = true; }); }},
        {"job finished", [&] { store->editTaskStampingCompletion(jobID, [](Job& j) { j.status = JobStatus::done; }); }},
        {"job of another agent", [&] { store->editTaskStampingCompletion(jobID, [&](Job& j) { j.deskID = director; }); }},
        {"system asleep", [&] { store->runtimeSleeping.set(true); }},
        {"quitting", [&] { store->quitting = true; }},
        {"save problem", [&] { store->saveIssue.set(QStringLiteral("Disk full")); }},
        {"no live record", [&] { runtime::liveRuns(*store).active.remove(jobID); }},
        {"another run", [&] { runtime::liveRuns(*store).active[jobID].run = otherRun; }},
        {"run cancelled", [&] { run->cancel(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const OfficeState saved = store->state();
        const auto active = runtime::liveRuns(*store).active;
        ASSERT_TRUE(context());
        c.change();
        EXPECT_FALSE(context());
        store->setState(saved);
        runtime::liveRuns(*store).active = active;
        store->runtimeSleeping.set(false);
        store->quitting = false;
        store->saveIssue.set(std::nullopt);
        if (run->cancelled()) {
            run = EngineRun::create([](const EngineEvent&) {});
            runtime::liveRuns(*store).active[jobID].run = run;
        }
    }
}

TEST_F(MacAccess, AReviewingDirectorStillHasEditAccessOutsideProjectMode)
{
    store->editTaskStampingCompletion(jobID, [&](Job& j) { j.deskID = director; });
    store->editState([&](OfficeState& s) { s.desk(director)->access = Access::review; });
    EXPECT_TRUE(context(director));
}

TEST_F(MacAccess, SavedPermissionAllowsWithoutAskingTheOwner)
{
    MacPermissionPolicy policy;
    policy.grant(MacGrantAction::control, mailControl.appID, mailControl.displayName, worker);
    store->editState([&](OfficeState& s) { s.office(office)->macPermissions = policy; });
    const auto result = authorize();
    EXPECT_TRUE(answer(result));
    EXPECT_TRUE(runtime::status(*store).approvals().isEmpty());
}

TEST_F(MacAccess, TheOwnerIsAskedWithTheAgentAndOffice)
{
    const auto result = authorize();
    const Approval asked = pending();
    EXPECT_EQ(asked.title, QStringLiteral("Control · Mail"));
    const QString officeName = store->state().office(office)->name;
    EXPECT_EQ(asked.detail,
              QStringLiteral("Dana wants to control Mail.\nApp: com.example.mail\nOffice: ") + officeName
                  + QStringLiteral("\n\nAllow once for this action, or save this app permission for Dana. You can "
                                   "revoke it in Settings → Computer & files → Saved computer permissions. Task "
                                   "instructions still determine what the agent may do; system permissions remain "
                                   "separate."));
    EXPECT_EQ(asked.macPermission, mailControl);
    test::awaited(runtime::respond(*store, asked.id, jobID, true, false));
    EXPECT_TRUE(answer(result));
}

TEST_F(MacAccess, AnAnswerIsJudgedByTheStateAfterTheWait)
{
    const struct {
        const char* label;
        bool allow;
        std::function<void()> meanwhile;
        bool expected;
    } cases[] = {
        {"declined", false, {}, false},
        {"allowed once", true, {}, true},
        {"job stopped meanwhile", true, [this] { store->editTaskStampingCompletion(jobID, [](Job& j) { j.status = JobStatus::stopped; }); }, false},
        {"saved permissions changed, new policy allows",
         true,
         [this] {
             MacPermissionPolicy policy;
             policy.grant(MacGrantAction::control, mailControl.appID, mailControl.displayName, worker);
             store->editState([&](OfficeState& s) { s.office(office)->macPermissions = policy; });
             ++store->live<MacPermissionRevisions>().byOffice[office];
         },
         true},
        {"saved permissions changed, new policy does not allow",
         true,
         [this] {
             MacPermissionPolicy policy;
             policy.grant(MacGrantAction::observe, mailControl.appID, mailControl.displayName, worker);
             store->editState([&](OfficeState& s) { s.office(office)->macPermissions = policy; });
             ++store->live<MacPermissionRevisions>().byOffice[office];
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        store->editTaskStampingCompletion(jobID, [](Job& j) { j.status = JobStatus::running; });
        store->editState([&](OfficeState& s) { s.office(office)->macPermissions.reset(); });
        const auto result = authorize();
        const Approval asked = pending();
        if (c.meanwhile)
            c.meanwhile();
        run->respond(asked.id, c.allow);
        EXPECT_EQ(answer(result), c.expected);
    }
}

TEST_F(MacAccess, SavingTheAnswerAsAPermissionKeepsItAllowed)
{
    const auto result = authorize();
    test::awaited(runtime::respond(*store, pending().id, jobID, true, true)); // allow and remember: raises the revision
    EXPECT_TRUE(answer(result));
    EXPECT_TRUE(store->state().office(office)->macPermissions->allows(worker, mailControl.appID, MacGrantAction::control));
}

TEST_F(MacAccess, AuditKeepsTheNewest300Steps)
{
    store->editTaskStampingCompletion(jobID, [](Job& j) {
        for (int i = 0; i < 150; ++i)
            j.runSteps = j.runSteps.value_or(QList<RunStep>{}) << RunStep{newID(), Date::now(), QStringLiteral("Older"), QString::number(i), false};
    });
    for (int i = 0; i < 200; ++i)
        mac::recordMacAction(*store, jobID, QStringLiteral("Mac · Click in Calculator · window %1").arg(i), runtime::isLiveRun);
    const QList<RunStep> steps = *job(jobID).runSteps;
    ASSERT_EQ(steps.size(), 300);
    EXPECT_EQ(steps.first().detail, QStringLiteral("50"));
    EXPECT_EQ(steps.last().title, QStringLiteral("Computer action"));
    EXPECT_EQ(steps.last().detail, QStringLiteral("Mac · Click in Calculator · window 199"));
    EXPECT_TRUE(store->savePending());

    runtime::liveRuns(*store).active.remove(jobID);
    mac::recordMacAction(*store, jobID, QStringLiteral("late"), runtime::isLiveRun);
    EXPECT_EQ(job(jobID).runSteps->size(), 300);
    EXPECT_EQ(job(jobID).runSteps->last().detail, QStringLiteral("Mac · Click in Calculator · window 199"));
}

TEST_F(MacAccess, TheSessionAnswersWithTheUnavailableToolError)
{
    const std::shared_ptr<MacToolSession> session =
        mac::makeMacToolSession(store.get(), run, worker, jobID, std::make_shared<QString>(work.path()), runtime::isLiveRun);
    const QJsonObject status{{QStringLiteral("operation"), QStringLiteral("status")},
                             {QStringLiteral("appID"), QStringLiteral("com.example.mail")}};

    EXPECT_EQ(finish(session->handle(status)).value, ManagedTools::error(MacToolSession::unavailableText()));
    store->editState([&](OfficeState& s) { s.office(office)->macAccess->mode = MacAccessMode::folders; });
    EXPECT_EQ(finish(session->handle(status)).value, ManagedTools::error(MacToolSession::noContextText()));

    // The audit function of the session records on the job.
    session->audit()(QStringLiteral("Mac · Window lookup · Mail"));
    EXPECT_EQ(job(jobID).runSteps->last().detail, QStringLiteral("Mac · Window lookup · Mail"));
}

} // namespace
} // namespace lnh::test::mac_access_test
