#include "engines/EngineRun.h"
#include "mac/MacAccess.h"
#include "model/Job.h"
#include "runtime/Approvals.h"
#include "runtime/LiveRuns.h"
#include "runtime/RuntimeStatus.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QCoro/QCoroTask>

namespace lnh {

namespace {

class Approvals : public test::StoreTest {
protected:
    // An answered approval resumes its waiting task through the event loop; that happens before
    // the decisions it appends to go.
    void TearDown() override
    {
        test::settle();
        test::StoreTest::TearDown();
    }

    // A live run of a new job whose approvals and questions reach the store as a runtime would
    // hand them over.
    QUuid startJob(JobStatus status = JobStatus::running)
    {
        const QUuid id = addJob(status);
        auto run = EngineRun::create([this, id](const EngineEvent& event) {
            events.append(event);
            if (auto* e = event.as<EngineEvent::ApprovalRequest>())
                runtime::approvalRequested(*store, id, e->approval);
            else if (auto* e = event.as<EngineEvent::ApprovalEnded>())
                runtime::approvalEnded(*store, id, e->id);
            else if (auto* e = event.as<EngineEvent::InputRequest>())
                runtime::inputRequested(*store, id, e->request);
            else if (auto* e = event.as<EngineEvent::InputEnded>())
                runtime::inputEnded(*store, id, e->id);
        });
        ActiveRun live;
        live.run = run;
        runtime::liveRuns(*store).active.insert(id, live);
        return id;
    }

    EngineRun& run(const QUuid& id) { return *runtime::liveRuns(*store).active[id].run; }

    // Raises a managed approval on the job's run; its answer lands in `decisions`.
    QUuid ask(const QUuid& id, std::optional<MacPermissionApproval> permission = std::nullopt)
    {
        tasks.push_back([](EngineRun& run, std::optional<MacPermissionApproval> permission, QList<bool>& decisions) -> QCoro::Task<> {
            decisions.append(co_await run.requestManagedApproval(QStringLiteral("Run a command"), QStringLiteral("ls"),
                                                                 permission, CancellationToken{}));
        }(run(id), permission, decisions));
        return runtime::status(*store).approvals().value(id).last().id;
    }

    void automationOffice()
    {
        store->editState([&](OfficeState& state) { state.office(office)->macAccess = MacAccessPolicy{MacAccessMode::automation, {}}; });
    }

    int endedCount() const
    {
        return int(std::count_if(events.begin(), events.end(), [](const EngineEvent& e) { return e.as<EngineEvent::ApprovalEnded>() != nullptr; }));
    }

    const MacPermissionApproval mail{QStringLiteral("com.example.Mail"), QStringLiteral("Mail"), MacGrantAction::control};
    QList<EngineEvent> events;
    QList<bool> decisions;
    std::vector<QCoro::Task<>> tasks;
};

} // namespace

TEST_F(Approvals, AnAllowedDecisionReachesTheAgentAndTheJobGoesOn)
{
    const QUuid id = startJob();
    const QUuid approval = ask(id);
    EXPECT_EQ(job(id).status, JobStatus::approval);
    EXPECT_EQ(job(id).activity, QStringLiteral("Run a command"));

    test::awaited(runtime::respond(*store, approval, id, true, false));
    ASSERT_TRUE(test::waitUntil([&] { return !decisions.isEmpty(); }));
    EXPECT_EQ(decisions, QList<bool>{true});
    EXPECT_TRUE(runtime::status(*store).approvals().isEmpty());
    EXPECT_EQ(job(id).status, JobStatus::running);
    EXPECT_EQ(job(id).activity, QStringLiteral("The agent is continuing the task."));

    test::awaited(runtime::respond(*store, approval, id, false, false)); // already answered: nothing
    EXPECT_EQ(endedCount(), 1);
}

TEST_F(Approvals, OneOfTwoEndedKeepsTheJobWaiting)
{
    const QUuid id = startJob();
    const QUuid first = ask(id);
    ask(id);
    test::awaited(runtime::respond(*store, first, id, false, false));
    EXPECT_EQ(job(id).status, JobStatus::approval);
    EXPECT_EQ(runtime::status(*store).approvals().value(id).size(), 1);
}

TEST_F(Approvals, ALateEndNeverRevivesAFinishedJob)
{
    const QUuid id = startJob();
    const QUuid approval = ask(id);
    // The run finished while the approval was shown; its end arrives afterwards.
    store->editState([&](OfficeState& state) { state.job(id)->status = JobStatus::done; });
    runtime::liveRuns(*store).active.remove(id);
    runtime::approvalEnded(*store, id, approval);
    EXPECT_EQ(job(id).status, JobStatus::done);
    EXPECT_FALSE(runtime::status(*store).approvals().contains(id));
}

TEST_F(Approvals, RememberingSavesOnlyAnAllowedMacPermissionOfAnAutomationOffice)
{
    struct Case {
        const char* name;
        bool allow;
        bool withPermission;
        std::function<void(OfficeState&)> setUp;
    };
    const QUuid agent = worker;
    const QUuid officeID = office;
    const Case refused[] = {
        {"refused", false, true, [](OfficeState&) {}},
        {"no Mac permission", true, false, [](OfficeState&) {}},
        {"archived agent", true, true, [&](OfficeState& s) { s.desk(agent)->archived = true; }},
        {"remote office", true, true, [&](OfficeState& s) { s.office(officeID)->driver = QStringLiteral("openclaw"); }},
        {"project mode", true, true, [&](OfficeState& s) { s.office(officeID)->macAccess = MacAccessPolicy{}; }},
        {"read-only agent", true, true, [&](OfficeState& s) { s.desk(agent)->access = Access::review; }},
    };
    for (const Case& c : refused) {
        automationOffice();
        store->editState(c.setUp);
        const QUuid id = startJob();
        const QUuid approval = ask(id, c.withPermission ? std::optional(mail) : std::nullopt);
        test::awaited(runtime::respond(*store, approval, id, c.allow, true));
        test::spin(20);
        EXPECT_TRUE(runtime::status(*store).approvals().contains(id)) << c.name; // still pending, nothing answered
        EXPECT_FALSE(store->state().office(office)->macPermissions) << c.name;
        store->editState([&](OfficeState& s) {
            s.desk(agent)->archived.reset();
            s.desk(agent)->access = Access::edit;
            s.office(officeID)->driver = Office::localDriver;
        });
    }
}

TEST_F(Approvals, ARememberedPermissionIsSavedAndOtherMacRequestsAreWithdrawn)
{
    automationOffice();
    const QUuid id = startJob();
    const QUuid other = startJob();
    const QUuid kept = ask(id, mail);
    ask(other, MacPermissionApproval{QStringLiteral("com.example.Notes"), QStringLiteral("Notes"), MacGrantAction::observe});
    const QUuid plain = ask(other);

    test::awaited(runtime::respond(*store, kept, id, true, true));
    ASSERT_TRUE(test::waitUntil([&] { return decisions.size() == 2; }));
    EXPECT_EQ(decisions, (QList<bool>{false, true})); // the other Mac request is withdrawn first
    const auto policy = store->state().office(office)->macPermissions;
    ASSERT_TRUE(policy);
    EXPECT_TRUE(policy->allows(worker, QStringLiteral("com.example.mail"), MacGrantAction::control));
    EXPECT_EQ(store->live<MacPermissionRevisions>().byOffice.value(office), 1);
    EXPECT_EQ(runtime::status(*store).approvals().value(other).size(), 1);
    EXPECT_EQ(runtime::status(*store).approvals().value(other).first().id, plain);
    EXPECT_EQ(test::written(*store).office(office)->macPermissions, policy); // written
}

TEST_F(Approvals, AMacApprovalAnsweredOnceSavesNothing)
{
    automationOffice();
    const QUuid id = startJob();
    const QUuid approval = ask(id, mail);
    test::awaited(runtime::respond(*store, approval, id, true, false));
    ASSERT_TRUE(test::waitUntil([&] { return !decisions.isEmpty(); }));
    EXPECT_EQ(endedCount(), 1);
    EXPECT_FALSE(store->state().office(office)->macPermissions);
}

TEST_F(Approvals, DecisionsForStoppedRunsAreIgnored)
{
    const QUuid id = startJob();
    const QUuid approval = ask(id);
    const QUuid unknownJob = newID();
    test::awaited(runtime::respond(*store, approval, unknownJob, true, false));
    run(id).cancel();
    test::spin(10);
    const int ended = endedCount();
    test::awaited(runtime::respond(*store, approval, id, true, false));
    EXPECT_EQ(endedCount(), ended);
}

TEST_F(Approvals, AnswersToQuestions)
{
    const QUuid id = startJob();
    const AgentInputRequest request{newID(), QStringLiteral("Which market?"), QString(), {QStringLiteral("EU")}};
    const auto answer = test::begin(run(id).requestInput(request, CancellationToken{}));
    EXPECT_EQ(job(id).activity, QStringLiteral("Waiting for your answer"));

    const std::pair<QString, const char*> refused[] = {
        {QStringLiteral(" \n\t "), "Write an answer before sending it."},
        {QString(32001, u'a'), "Keep the answer within 32,000 characters."},
    };
    for (const auto& [text, message] : refused) {
        const auto result = test::awaited(runtime::answerAgentInput(*store, request.id, id, text));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), RunFailure::blocked(QLatin1StringView(message)));
    }
    EXPECT_EQ(test::awaited(runtime::answerAgentInput(*store, newID(), id, QStringLiteral("EU"))).error().message(),
              QStringLiteral("This question is no longer waiting for an answer."));

    const QString longest = QString(32000, u'b');
    ASSERT_TRUE(test::awaited(runtime::answerAgentInput(*store, request.id, id, QStringLiteral("  ") + longest + QStringLiteral("\n"))));
    ASSERT_TRUE(test::waitFor(answer));
    EXPECT_EQ(answer->value, longest);
    EXPECT_TRUE(job(id).questionAnsweredAt);
    EXPECT_EQ(job(id).question, QStringLiteral("Which market?")); // answered: kept on record
    EXPECT_EQ(job(id).runSteps->last().title, QStringLiteral("Your answer"));
    EXPECT_EQ(job(id).runSteps->last().detail, QStringLiteral("Which market?\n\n") + longest);
    EXPECT_EQ(job(id).status, JobStatus::running);
}

TEST_F(Approvals, AnAnswerForAFinishedTaskChangesNothing)
{
    const QUuid id = startJob();
    const AgentInputRequest request{newID(), QStringLiteral("Go?"), QString(), {}};
    const auto answer = test::begin(run(id).requestInput(request, CancellationToken{}));
    store->editState([&](OfficeState& state) { state.job(id)->status = JobStatus::done; });
    const OfficeState before = store->state();
    const auto result = test::awaited(runtime::answerAgentInput(*store, request.id, id, QStringLiteral("Yes")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), QStringLiteral("This task is no longer active."));
    EXPECT_EQ(store->state(), before);
    test::spin(10);
    EXPECT_FALSE(answer->done);
}

} // namespace lnh
