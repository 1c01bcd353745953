#include "runtime/RunToolDispatcher.h"

#include "mac/MacToolSession.h"

#include "engines/EngineRun.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunServices.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "tools/ManagedTools.h"

#include <QJsonArray>

namespace lnh::test {
namespace {

const QString inactiveText = QStringLiteral("This agent run is no longer active.");
const QString macText =
    QStringLiteral("Computer control is available through an office assignment, not an isolated project or review job.");
const QString orientationText = QStringLiteral(
    "The opening orientation can only read existing app context: lnh_projects list/get, lnh_knowledge search/get "
    "and lnh_capabilities list. Wait for the user's first assignment before making changes or using other tools.");

QJsonObject textResult(const QString& text)
{
    return QJsonObject{{QStringLiteral("content"),
                        QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                               {QStringLiteral("text"), text}}}}};
}

QCoro::Task<QJsonObject> ready(QJsonObject result)
{
    co_return result;
}

struct OwnerCall {
    QString name;
    QJsonObject arguments;
    ToolCallContext context;
};

// A live run of the fixture's agent and owners that record calls.
class DispatcherTest : public StoreTest {
public:
    using StoreTest::office;
    using StoreTest::store;
    using StoreTest::worker;

    DispatcherTest()
    {
        run = EngineRun::create([this](const EngineEvent& event) { events.append(event); });
        jobID = startLive();
        folder = std::make_shared<QString>(QStringLiteral("/work/first"));
    }

    // The guardrail tracker of a job's live run: what the tool events it saw left there. Nothing
    // without a live record.
    std::optional<RunGuardrailTracker> tracker(const QUuid& id) const
    {
        const auto live = runtime::liveRuns(*store).active.constFind(id);
        if (live == runtime::liveRuns(*store).active.cend())
            return std::nullopt;
        return live->guardrail;
    }
    void setTracker(const QUuid& id, const RunGuardrailTracker& tracker)
    {
        runtime::liveRuns(*store).active[id].guardrail = tracker;
    }
    void setRunControls(const RunControlPolicy& policy)
    {
        store->editState([&](OfficeState& state) { state.desk(worker)->runControls = policy; });
    }

    // A running job of the agent with its live record on the fixture's run.
    QUuid startLive(const std::function<void(Job&)>& edit = {})
    {
        const QUuid id = addJob(JobStatus::running, edit);
        ActiveRun active;
        active.run = run;
        runtime::liveRuns(*store).active.insert(id, active);
        return id;
    }

    ManagedToolCall dispatcher(const QUuid& id, Access access = Access::edit)
    {
        RunTaskContext context;
        context.store = store.get();
        context.job = job(id);
        context.startDesk = *store->desk(worker);
        context.desk = context.startDesk;
        context.jobID = id;
        context.run = run;
        context.folder = folder;
        return runtime::makeToolDispatcher(context, access);
    }

    void install(const QString& name, const QJsonObject& answer = textResult(QStringLiteral("done")))
    {
        runtime::runServices(*store).appTools.insert(
            name, AppTool{QJsonObject{{QStringLiteral("name"), name}},
                          [this, answer](QString tool, QJsonObject arguments, ToolCallContext context) {
                              calls.append(OwnerCall{tool, arguments, context});
                              return ready(answer);
                          }});
    }

    static QJsonObject call(const ManagedToolCall& dispatch, const QString& name, const QJsonObject& arguments = {})
    {
        const auto result = finish(dispatch(name, arguments, CancellationToken()));
        EXPECT_TRUE(result.done);
        EXPECT_FALSE(result.error);
        return result.value.value_or(QJsonObject{});
    }

    QStringList activities() const
    {
        QStringList labels;
        for (const EngineEvent& event : events)
            if (const auto* activity = std::get_if<EngineEvent::Activity>(&event.payload))
                labels << activity->text;
        return labels;
    }

    std::shared_ptr<EngineRun> run;
    QUuid jobID;
    std::shared_ptr<QString> folder;
    QList<EngineEvent> events;
    QList<OwnerCall> calls;
};

// ---- Liveness -----------------------------------------------------------------------------------

struct LivenessCase {
    const char* name;
    void (*end)(DispatcherTest&) = nullptr;
};

void PrintTo(const LivenessCase& c, std::ostream* out)
{
    *out << c.name;
}

class DispatcherLiveness : public DispatcherTest, public ::testing::WithParamInterface<LivenessCase> {};

TEST_P(DispatcherLiveness, RefusesAndRecordsNothing)
{
    install(QStringLiteral("lnh_team"));
    const ManagedToolCall dispatch = dispatcher(jobID);
    GetParam().end(*this);

    EXPECT_EQ(call(dispatch, QStringLiteral("lnh_team"), {{QStringLiteral("operation"), QStringLiteral("send")}}),
              ManagedTools::error(inactiveText));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(activities().isEmpty());
    if (store && store->job(jobID)) {
        EXPECT_TRUE(job(jobID).runSteps.value_or(QList<RunStep>{}).isEmpty());
    }
    if (store && tracker(jobID)) {
        EXPECT_EQ(*tracker(jobID), RunGuardrailTracker{}) << "the guardrails saw nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DispatcherLiveness,
    ::testing::Values(
        LivenessCase{"store gone", [](DispatcherTest& t) { t.store.reset(); }},
        LivenessCase{"run gone",
                     [](DispatcherTest& t) {
                         runtime::liveRuns(*t.store).active[t.jobID].run.reset();
                         t.run.reset();
                     }},
        LivenessCase{"run cancelled", [](DispatcherTest& t) { t.run->cancel(); }},
        LivenessCase{"job finished", [](DispatcherTest& t) { runtime::liveRuns(*t.store).active.remove(t.jobID); }},
        LivenessCase{"desk deleted",
                     [](DispatcherTest& t) {
                         t.store->editState([&](OfficeState& state) {
                             state.desks.removeIf([&](const Desk& desk) { return desk.id == t.worker; });
                         });
                     }},
        LivenessCase{"desk archived",
                     [](DispatcherTest& t) {
                         t.store->editState([&](OfficeState& state) { state.desk(t.worker)->archived = true; });
                     }},
        LivenessCase{"office no longer local",
                     [](DispatcherTest& t) {
                         t.store->editState(
                             [&](OfficeState& state) { state.office(t.office)->driver = QStringLiteral("openclaw"); });
                     }},
        LivenessCase{"office removed",
                     [](DispatcherTest& t) {
                         t.store->editState([&](OfficeState& state) { state.offices.clear(); });
                     }}),
    [](const ::testing::TestParamInfo<LivenessCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// ---- Routing ------------------------------------------------------------------------------------

TEST_F(DispatcherTest, InstalledOwnerGetsTheCurrentDeskFolderAndAccessAndItsAnswerUnchanged)
{
    const QJsonObject answer = textResult(QStringLiteral("sent"));
    install(QStringLiteral("lnh_team"), answer);
    const ManagedToolCall dispatch = dispatcher(jobID, Access::review);
    setTracker(jobID, RunGuardrailTracker{.errors = 3});
    // Changed after the dispatcher was built: the call must see the current values.
    store->editState([&](OfficeState& state) { state.desk(worker)->name = QStringLiteral("Dana Renamed"); });
    *folder = QStringLiteral("/work/workspace");

    const QJsonObject arguments{{QStringLiteral("operation"), QStringLiteral("send")}};
    EXPECT_EQ(call(dispatch, QStringLiteral("lnh_team"), arguments), answer);

    ASSERT_EQ(calls.size(), 1);
    const OwnerCall& owner = calls.first();
    EXPECT_EQ(owner.name, QStringLiteral("lnh_team"));
    EXPECT_EQ(owner.arguments, arguments);
    EXPECT_EQ(owner.context.store, store.get());
    EXPECT_EQ(owner.context.desk.name, QStringLiteral("Dana Renamed"));
    EXPECT_EQ(owner.context.jobID, jobID);
    EXPECT_EQ(owner.context.run, run);
    EXPECT_EQ(owner.context.folder, QStringLiteral("/work/workspace"));
    EXPECT_EQ(owner.context.effectiveAccess, Access::review);
    // The guardrails saw the request, and the completion as a success, which ends a run of failures.
    EXPECT_EQ(tracker(jobID)->lastFingerprint, QStringLiteral(R"(lnh_team:{"operation":"send"})"));
    EXPECT_EQ(tracker(jobID)->repetitions, 1);
    EXPECT_EQ(tracker(jobID)->errors, 0);
}

TEST_F(DispatcherTest, DoesNotKeepTheRunAlive)
{
    const std::weak_ptr<EngineRun> weak = run;
    const ManagedToolCall dispatch = dispatcher(jobID);
    runtime::liveRuns(*store).active.remove(jobID);
    run.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(DispatcherTest, OwnerApprovalAsksTheOwnerThroughTheRun)
{
    runtime::runServices(*store).appTools.insert(
        QStringLiteral("lnh_automations"),
        AppTool{QJsonObject{}, [](QString, QJsonObject, ToolCallContext context) -> QCoro::Task<QJsonObject> {
                    const bool allowed = co_await context.approval(QStringLiteral("Create automation"),
                                                                   QStringLiteral("Every morning"));
                    co_return QJsonObject{{QStringLiteral("allowed"), allowed}};
                }});
    const ManagedToolCall dispatch = dispatcher(jobID);

    for (const bool allow : {true, false}) {
        events.clear();
        const auto pending = begin(dispatch(QStringLiteral("lnh_automations"), QJsonObject{}, CancellationToken()));
        std::optional<Approval> approval;
        ASSERT_TRUE(waitUntil([&] {
            for (const EngineEvent& event : events)
                if (const auto* request = std::get_if<EngineEvent::ApprovalRequest>(&event.payload))
                    approval = request->approval;
            return approval.has_value();
        }));
        EXPECT_EQ(approval->title, QStringLiteral("Create automation"));
        EXPECT_EQ(approval->detail, QStringLiteral("Every morning"));
        ASSERT_TRUE(run->respond(approval->id, allow).has_value());
        ASSERT_TRUE(waitUntil([&] { return pending->done; }));
        ASSERT_TRUE(pending->value);
        EXPECT_EQ(pending->value->value(QStringLiteral("allowed")).toBool(), allow);
    }
}

TEST_F(DispatcherTest, NamesWithoutAnInstalledOwner)
{
    const ManagedToolCall dispatch = dispatcher(jobID);
    const struct {
        QString name;
        QString answer;
    } cases[] = {
        {QStringLiteral("lnh_team"), QStringLiteral("lnh_team is not available in this version of Lanternhall yet.")},
        {QStringLiteral("lnh_capabilities"),
         QStringLiteral("lnh_capabilities is not available in this version of Lanternhall yet.")},
        {QStringLiteral("lnh_made_up"), QStringLiteral("Unknown managed tool.")},
        {QStringLiteral("Lnh_team"), QStringLiteral("Unknown managed tool.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        setTracker(jobID, {});
        EXPECT_EQ(call(dispatch, c.name), ManagedTools::error(c.answer));
        // Still a request and a failed completion, so guardrails see the agent calling a missing tool.
        EXPECT_EQ(tracker(jobID)->lastFingerprint, c.name + QStringLiteral(":{}"));
        EXPECT_EQ(tracker(jobID)->repetitions, 1);
        EXPECT_EQ(tracker(jobID)->errors, 1);
        const RunStep step = job(jobID).runSteps->last();
        EXPECT_EQ(step.title, c.name);
        EXPECT_EQ(step.detail, QStringLiteral("Tool reported an error."));
        EXPECT_TRUE(step.failed);
    }
}

TEST_F(DispatcherTest, CompletionCountsOnlyABooleanIsErrorAsFailure)
{
    const struct {
        const char* label;
        QJsonObject result;
        bool failed;
    } cases[] = {
        {"no isError", textResult(QStringLiteral("ok")), false},
        {"isError false", QJsonObject{{QStringLiteral("isError"), false}}, false},
        {"isError true", ManagedTools::error(QStringLiteral("Project not found.")), true},
        {"isError as text", QJsonObject{{QStringLiteral("isError"), QStringLiteral("true")}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        setTracker(jobID, RunGuardrailTracker{.errors = 2});
        install(QStringLiteral("lnh_results"), c.result);
        EXPECT_EQ(call(dispatcher(jobID), QStringLiteral("lnh_results")), c.result);
        // A failure adds to the failures in a row; anything else ends them.
        EXPECT_EQ(tracker(jobID)->errors, c.failed ? 3 : 0);
        EXPECT_EQ(job(jobID).runSteps->last().failed, c.failed);
    }
}

// ---- Guardrails, orientation, activity ----------------------------------------------------------

TEST_F(DispatcherTest, FingerprintIgnoresKeyOrderAtEveryDepth)
{
    install(QStringLiteral("lnh_team"));
    const ManagedToolCall dispatch = dispatcher(jobID);
    QJsonObject inner1;
    inner1.insert(QStringLiteral("d"), 3);
    inner1.insert(QStringLiteral("c"), QStringLiteral("x/y"));
    QJsonObject first;
    first.insert(QStringLiteral("b"), inner1);
    first.insert(QStringLiteral("a"), 1);
    QJsonObject inner2;
    inner2.insert(QStringLiteral("c"), QStringLiteral("x/y"));
    inner2.insert(QStringLiteral("d"), 3);
    QJsonObject second;
    second.insert(QStringLiteral("a"), 1);
    second.insert(QStringLiteral("b"), inner2);

    const QString print = QStringLiteral(R"(lnh_team:{"a":1,"b":{"c":"x/y","d":3}})");
    call(dispatch, QStringLiteral("lnh_team"), first);
    EXPECT_EQ(tracker(jobID)->lastFingerprint, print);
    call(dispatch, QStringLiteral("lnh_team"), second);
    EXPECT_EQ(tracker(jobID)->lastFingerprint, print);
    EXPECT_EQ(tracker(jobID)->repetitions, 2) << "the same request again";
    call(dispatch, QStringLiteral("lnh_team"), QJsonObject{{QStringLiteral("a"), 2}});
    EXPECT_EQ(tracker(jobID)->lastFingerprint, QStringLiteral(R"(lnh_team:{"a":2})"));
    EXPECT_EQ(tracker(jobID)->repetitions, 1);
    call(dispatch, QStringLiteral("lnh_team"));
    EXPECT_EQ(tracker(jobID)->lastFingerprint, QStringLiteral("lnh_team:{}"));
}

TEST_F(DispatcherTest, PauseByTheRequestEventRefusesBeforeTheOwner)
{
    install(QStringLiteral("lnh_team"));
    RunControlPolicy strict;
    strict.repeatedToolLimit = 2;
    setRunControls(strict);
    const ManagedToolCall dispatch = dispatcher(jobID);
    call(dispatch, QStringLiteral("lnh_team"));
    ASSERT_EQ(calls.size(), 1);
    events.clear();

    // The second identical request reaches the limit, so its owner never sees it.
    EXPECT_EQ(call(dispatch, QStringLiteral("lnh_team")),
              ManagedTools::error(QStringLiteral("Run paused by its protection limits.")));
    EXPECT_EQ(calls.size(), 1);
    EXPECT_TRUE(activities().isEmpty());
    EXPECT_TRUE(run->cancelled());
    EXPECT_EQ(runtime::liveRuns(*store).active[jobID].guardrailReason,
              QStringLiteral("Paused after 2 identical tool requests. Review the task or adjust the agent's run limits."));
}

TEST_F(DispatcherTest, SetupOrientationAllowsOnlyReadingExistingContext)
{
    const QUuid orientation = startLive([](Job& job) { job.setupOrientation = true; });
    for (const char* tool : {"lnh_projects", "lnh_knowledge", "lnh_capabilities", "lnh_team"})
        install(QString::fromLatin1(tool));
    const ManagedToolCall dispatch = dispatcher(orientation);
    const auto op = [](const QString& value) { return QJsonObject{{QStringLiteral("operation"), value}}; };
    const struct {
        const char* tool;
        QJsonObject arguments;
        bool allowed;
    } cases[] = {
        {"lnh_projects", op(QStringLiteral("list")), true},
        {"lnh_projects", op(QStringLiteral("get")), true},
        {"lnh_projects", op(QStringLiteral("create")), false},
        {"lnh_knowledge", op(QStringLiteral("search")), true},
        {"lnh_knowledge", op(QStringLiteral("get")), true},
        {"lnh_knowledge", op(QStringLiteral("list")), false},
        {"lnh_capabilities", op(QStringLiteral("list")), true},
        {"lnh_capabilities", op(QStringLiteral("get")), false},
        {"lnh_capabilities", QJsonObject{}, false},
        {"lnh_team", op(QStringLiteral("list")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.value(QStringLiteral("operation")).toString().toStdString());
        calls.clear();
        setTracker(orientation, RunGuardrailTracker{.errors = 1});
        const QJsonObject result = call(dispatch, QString::fromLatin1(c.tool), c.arguments);
        EXPECT_EQ(calls.size(), c.allowed ? 1 : 0);
        if (!c.allowed) {
            EXPECT_EQ(result, ManagedTools::error(orientationText));
            // The request was still seen, so repeating a refused call counts towards the limits;
            // no completion followed.
            EXPECT_TRUE(tracker(orientation)->lastFingerprint.startsWith(QString::fromLatin1(c.tool) + u':'));
            EXPECT_EQ(tracker(orientation)->repetitions, 1);
            EXPECT_EQ(tracker(orientation)->errors, 1);
        }
    }

    // An ordinary job is not held to the list.
    calls.clear();
    call(dispatcher(jobID), QStringLiteral("lnh_team"), op(QStringLiteral("send")));
    EXPECT_EQ(calls.size(), 1);
}

TEST_F(DispatcherTest, ActivityLabels)
{
    const ManagedToolCall dispatch = dispatcher(jobID);
    const auto op = [](const QJsonValue& value) { return QJsonObject{{QStringLiteral("operation"), value}}; };
    const struct {
        const char* tool;
        QJsonObject arguments;
        QString label;
    } cases[] = {
        {"lnh_skill_read", op(QStringLiteral("read")), QStringLiteral("Reading an assigned skill")},
        {"lnh_mcp_call", {}, QStringLiteral("Using an assigned tool")},
        {"lnh_integration_request", {}, QStringLiteral("Working with a connected service")},
        {"lnh_projects", op(QStringLiteral("list")), QStringLiteral("Managing projects · list")},
        {"lnh_results", op(QString()), QStringLiteral("Managing results · ")},
        {"lnh_mac", op(QStringLiteral("open")), QStringLiteral("Using the computer · open")},
        {"lnh_mac", op(3), QStringLiteral("Using the computer · checking")},
        {"lnh_knowledge", op(QStringLiteral("search")), QStringLiteral("Managing capabilities · search")},
        {"lnh_work_plan", {}, QStringLiteral("Managing capabilities · checking")},
        {"lnh_made_up", op(QStringLiteral("x")), QStringLiteral("Managing capabilities · x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        events.clear();
        // Each case on its own: the failures of tools without an owner must not add up to a pause.
        setTracker(jobID, {});
        call(dispatch, QString::fromLatin1(c.tool), c.arguments);
        EXPECT_EQ(activities(), QStringList{c.label});
    }
}

TEST_F(DispatcherTest, MacControlIsRefusedForReviewAndProjectFolderWork)
{
    const QUuid withFolder = QUuid::createUuid();
    const QUuid withoutFolder = QUuid::createUuid();
    store->editState([&](OfficeState& state) {
        OfficeProject site;
        site.id = withFolder;
        site.officeID = office;
        site.name = QStringLiteral("Site");
        site.folder = QStringLiteral("/work/site");
        OfficeProject plans;
        plans.id = withoutFolder;
        plans.officeID = office;
        plans.name = QStringLiteral("Plans");
        state.projects = QList<OfficeProject>{site, plans};
    });
    const struct {
        const char* label;
        std::function<void(Job&)> edit;
        bool refused;
    } cases[] = {
        {"office assignment", {}, false},
        {"read-only workspace", [](Job& job) { job.workspaceReadOnly = true; }, true},
        {"project with a folder", [&](Job& job) { job.projectID = withFolder; }, true},
        {"project without a folder", [&](Job& job) { job.projectID = withoutFolder; }, false},
        {"project that no longer exists", [](Job& job) { job.projectID = QUuid::createUuid(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        calls.clear();
        events.clear();
        const QUuid id = startLive(c.edit);
        setTracker(id, RunGuardrailTracker{.errors = 1});
        const QJsonObject result =
            call(dispatcher(id), QStringLiteral("lnh_mac"), {{QStringLiteral("operation"), QStringLiteral("open")}});
        EXPECT_EQ(activities(), QStringList{QStringLiteral("Using the computer · open")});
        // Past the refusal the run's Mac session answers; this office does not allow automation.
        EXPECT_EQ(result, ManagedTools::error(c.refused ? macText : MacToolSession::noContextText()));
        // The request is always seen; a refused Mac call has no completion.
        EXPECT_EQ(tracker(id)->repetitions, 1);
        EXPECT_EQ(tracker(id)->errors, c.refused ? 1 : 2);
        if (c.refused)
            EXPECT_FALSE(job(id).runSteps.has_value() && !job(id).runSteps->isEmpty());
    }
}

// ---- observeTool ---------------------------------------------------------------------------------

TEST_F(DispatcherTest, ObserveToolRunStepsAndTracker)
{
    const Desk desk = *store->desk(worker);
    const QString print = QStringLiteral("lnh_team:{}");
    const auto steps = [&] { return job(jobID).runSteps.value_or(QList<RunStep>{}); };

    runtime::observeTool(*store, RunToolEvent{QStringLiteral("lnh_team"), print, false, false, QString()}, jobID, desk);
    EXPECT_TRUE(steps().isEmpty()); // a plain request adds no step

    runtime::observeTool(*store, RunToolEvent{QStringLiteral("Bash"), print, false, false, QStringLiteral("ls -la")}, jobID,
                desk);
    runtime::observeTool(*store, RunToolEvent{QStringLiteral("lnh_team"), print, true, false, QString()}, jobID, desk);
    runtime::observeTool(*store, RunToolEvent{QStringLiteral("lnh_team"), print, true, true, QString()}, jobID, desk);
    ASSERT_EQ(steps().size(), 3);
    EXPECT_EQ(steps()[0].title, QStringLiteral("Bash"));
    EXPECT_EQ(steps()[0].detail, QStringLiteral("ls -la"));
    EXPECT_EQ(steps()[1].detail, QStringLiteral("Completed."));
    EXPECT_FALSE(steps()[1].failed);
    EXPECT_EQ(steps()[2].detail, QStringLiteral("Tool reported an error."));
    EXPECT_TRUE(steps()[2].failed);

    // Every event reached the tracker, whose new state stays in the live record: two requests
    // alike, and a failure last.
    EXPECT_EQ(tracker(jobID)->lastFingerprint, print);
    EXPECT_EQ(tracker(jobID)->repetitions, 2);
    EXPECT_EQ(tracker(jobID)->errors, 1);

    // Without a live record nothing is recorded.
    runtime::liveRuns(*store).active.remove(jobID);
    runtime::observeTool(*store, RunToolEvent{QStringLiteral("lnh_team"), print, true, false, QString()}, jobID, desk);
    EXPECT_EQ(steps().size(), 3);
    EXPECT_FALSE(tracker(jobID));
}

TEST_F(DispatcherTest, ObserveToolUsesTheDesksRunControls)
{
    const RunToolEvent request{QStringLiteral("lnh_team"), QStringLiteral("lnh_team:{}")};
    runtime::observeTool(*store, request, jobID, *store->desk(worker));
    runtime::observeTool(*store, request, jobID, *store->desk(worker));
    EXPECT_FALSE(runtime::liveRuns(*store).active[jobID].guardrailReason) << "within the default limits";

    RunControlPolicy strict;
    strict.repeatedToolLimit = 2;
    setRunControls(strict);
    setTracker(jobID, {});
    runtime::observeTool(*store, request, jobID, *store->desk(worker));
    runtime::observeTool(*store, request, jobID, *store->desk(worker));
    EXPECT_EQ(runtime::liveRuns(*store).active[jobID].guardrailReason,
              QStringLiteral("Paused after 2 identical tool requests. Review the task or adjust the agent's run limits."));
}

TEST_F(DispatcherTest, GuardrailTextPausesTheRunAfterTheAnswerIsReturned)
{
    const QJsonObject failure = ManagedTools::error(QStringLiteral("Could not send."));
    install(QStringLiteral("lnh_team"), failure);
    RunControlPolicy strict;
    strict.consecutiveErrorLimit = 2;
    setRunControls(strict);
    setTracker(jobID, RunGuardrailTracker{.errors = 1});
    const QString reason = QStringLiteral("Paused after 2 consecutive tool failures. Review the task before retrying.");
    // The agent still gets the owner's answer; the pause ends the run.
    EXPECT_EQ(call(dispatcher(jobID), QStringLiteral("lnh_team")), failure);
    EXPECT_TRUE(run->cancelled());
    EXPECT_EQ(runtime::liveRuns(*store).active[jobID].guardrailReason, reason);
}

} // namespace
} // namespace lnh::test
