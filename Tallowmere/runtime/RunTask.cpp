// One local run: its start, its stages and the one way every run ends.

#include "runtime/RunTask.h"

#include "accounts/AccountStatus.h"
#include "runtime/Logging.h"

#include "accounts/AccountChecks.h"
#include "accounts/Providers.h"
#include "continuity/CodexContext.h"
#include "continuity/ProviderContextMaintenance.h"
#include "director/PlanApplication.h"
#include "director/RoutingContext.h"
#include "director/RoutingDecision.h"
#include "engines/AgentEngine.h"
#include "engines/CodexEngine.h"
#include "engines/EngineRun.h"
#include "engines/FailureText.h"
#include "platform/BootTimer.h"
#include "runtime/CompletedContext.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunEvents.h"
#include "runtime/RunRequest.h"
#include "runtime/RunServices.h"
#include "runtime/Scheduling.h"
#include "store/JobChanges.h"
#include "store/OfficeStore.h"
#include "workspaces/TaskWorkspaces.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace lnh::runtime {

namespace {

constexpr qint64 longestRunLimitMinutes = 240;
constexpr qsizetype rejectedPlanQuoteLimit = 48000;
constexpr qint64 staffingCorrectionLimit = 2;

const QString& stoppedText()
{
    static const QString text = QStringLiteral("Task stopped. Changes already made may still be present.");
    return text;
}

const QString& completedText()
{
    static const QString text = QStringLiteral("Task completed.");
    return text;
}

// Thrown inside the run task when the store went away while the task waited: nothing is left to
// end or to write.
struct StoreGone {};

OfficeStore& alive(const RunTaskContext& context)
{
    if (!context.store)
        throw StoreGone{};
    return *context.store;
}

void throwIfCancelled(const RunTaskContext& context)
{
    if (context.run->cancelled())
        throw Cancelled();
}

// Puts the saved event sink back when the engine call ends, however it ends.
class SinkRestore {
public:
    SinkRestore(std::shared_ptr<EngineRun> run, EngineRun::EventSink saved) : run_(std::move(run)), saved_(std::move(saved)) {}
    ~SinkRestore() { run_->setEventSink(saved_); }
    SinkRestore(const SinkRestore&) = delete;
    SinkRestore& operator=(const SinkRestore&) = delete;

private:
    std::shared_ptr<EngineRun> run_;
    EngineRun::EventSink saved_;
};

// Token reports of one engine call count from zero; the store sees totals for the whole run.
EngineRun::EventSink addingBaseline(EngineRun::EventSink saved, std::optional<RunTokenUsage> baseline)
{
    return [saved = std::move(saved), baseline](const EngineEvent& event) {
        if (!saved)
            return;
        if (const auto* tokens = event.as<EngineEvent::Tokens>()) {
            saved(EngineEvent{EngineEvent::Tokens{tokens->tokens.adding(baseline)}});
            return;
        }
        saved(event);
    };
}

std::optional<RunTokenUsage> tokenBaseline(const OfficeStore& store, const QUuid& jobID)
{
    const auto live = liveRuns(store).active.constFind(jobID);
    if (live == liveRuns(store).active.cend())
        return std::nullopt;
    return live->lastReportedTokens;
}

void clearRoutingOutput(OfficeStore& store, const QUuid& jobID)
{
    if (const auto live = liveRuns(store).active.find(jobID); live != liveRuns(store).active.end())
        live->routingOutput.clear();
}

bool isCodex(const AgentEngine& engine)
{
    return dynamic_cast<const CodexEngine*>(&engine) != nullptr;
}

// One engine call with the run's token baseline; the saved sink is back in place afterwards.
QCoro::Task<void> callEngine(RunTaskContext& context, EngineRequest request)
{
    OfficeStore& store = alive(context);
    clearRoutingOutput(store, context.jobID);
    const std::optional<RunTokenUsage> baseline = tokenBaseline(store, context.jobID);
    const SinkRestore restore(context.run, context.run->eventSink());
    context.run->setEventSink(addingBaseline(context.run->eventSink(), baseline));
    co_await context.engine->execute(std::move(request), context.run);
}

// Stores a prepared task workspace on its job, written before the run goes on.
QCoro::Task<void> recordWorkspace(OfficeStore& store, QUuid jobID, TaskWorkspace workspace)
{
    if (const WorkspaceResult<void> stored = co_await workspaces::updateTaskWorkspace(store, jobID, workspace); !stored)
        throw RunFailure::execution(stored.error().localizedDescription());
}

// The task workspace of a source job, when it is still the active workspace of this project.
TaskWorkspace reusableWorkspace(const OfficeStore& store, const Job& job, const OfficeProject& project)
{
    const Job* source = store.job(*job.workspaceSourceJobID);
    if (!source || !source->workspace || source->workspace->projectID != project.id
        || source->workspace->state != TaskWorkspaceState::active)
        throw RunFailure::blocked(
            QStringLiteral("The original task workspace is no longer active. Create a new assignment from the current project."));
    return *source->workspace;
}

QCoro::Task<void> prepareWorkspace(RunTaskContext& context)
{
    OfficeStore& store = alive(context);
    const Job& job = context.job;
    if (!job.projectID)
        co_return;
    const OfficeProject* found = store.state().project(*job.projectID);
    const Office* office = store.state().office(job.officeID);
    if (!found || !found->folderPath() || found->remoteOfficeID || !office)
        co_return;
    // Copies: the document may change while the workspace is prepared.
    const OfficeProject project = *found;
    const Office owningOffice = *office;

    std::optional<TaskWorkspace> reuse;
    bool prepare = false;
    if (job.workspaceReadOnly == true) {
        if (job.workspaceSourceJobID)
            reuse = reusableWorkspace(store, job, project);
    } else {
        const Access access = owningOffice.macAccess.value_or(MacAccessPolicy{}).executionAccess(context.startDesk);
        if (job.workspaceSourceJobID)
            reuse = reusableWorkspace(store, job, project);
        else if (access == Access::edit && QFileInfo::exists(QDir(*context.folder).filePath(QStringLiteral(".git"))))
            prepare = true;
    }

    if (reuse) {
        if (runServices(store).inspectWorkspace)
            co_await runServices(store).inspectWorkspace(*reuse);
        alive(context);
        *context.folder = reuse->path;
        co_return;
    }
    if (!prepare)
        co_return;
    if (!runServices(store).prepareWorkspace)
        throw RunFailure::blocked(QStringLiteral("Task workspaces are not available in this version of Lanternhall yet."));
    const TaskWorkspace workspace = co_await runServices(store).prepareWorkspace(context.jobID, project, owningOffice);
    co_await recordWorkspace(alive(context), context.jobID, workspace);
    alive(context);
    *context.folder = workspace.path;
}

QCoro::Task<void> checkSignIn(RunTaskContext& context)
{
    const QString accountID = context.startDesk.provider;
    const bool signedIn = co_await context.engine->checkLogin(context.executable);
    OfficeStore& after = alive(context);
    if (signedIn) {
        accounts::status(after).login.edit(
            [&](auto& login) { login.insert(accountID, AccountStatus::LoginBadge::signedIn); });
        co_await accounts::refreshModelCatalogs(context.store);
        alive(context);
        co_return;
    }
    throwIfCancelled(context);
    AccountIdentity identity;
    identity.signedIn = false;
    accounts::status(after).identities.edit([&](auto& identities) { identities.insert(accountID, identity); });
    accounts::status(after).login.edit(
        [&](auto& login) { login.insert(accountID, AccountStatus::LoginBadge::signedOut); });
    accounts::status(after).modelCatalogs.edit([&](auto& catalogs) { catalogs.remove(accountID); });
    accounts::accountChecks(after).modelCatalogueChecked.remove(accountID);
    throw RunFailure::blocked(QStringLiteral("Sign-in required. Open Settings → Accounts & subscriptions and connect ")
                              + accounts::accountLabel(after, context.engine->info()) + u'.');
}

QCoro::Task<void> checkModel(RunTaskContext& context)
{
    OfficeStore& store = alive(context);
    const Desk* stored = store.desk(context.startDesk.id);
    Desk desk = stored ? *stored : context.startDesk;

    if (desk.model.isEmpty() && !accounts::usesToolDefaultModel(store, desk.provider)) {
        const Expected<AgentModelConfiguration> configuration = accounts::initialModelConfiguration(store, desk);
        if (!configuration)
            throw configuration.error();
        desk.model = configuration->model;
        desk.reasoningEffort = configuration->reasoningEffort;
        desk.modelReason = configuration->reason;
        if (!store.desk(desk.id))
            throw Cancelled();
        const Completion<bool> fixed = store.saveEditOrUndo([&](OfficeState& state) { *state.desk(desk.id) = desk; });
        if (!co_await fixed)
            throw RunFailure::blocked(QStringLiteral("Could not save this agent’s fixed model."));
    }

    const QList<AvailableModel> catalogue = accounts::status(alive(context)).modelCatalogs().value(desk.provider);
    if (!catalogue.isEmpty()) {
        const auto entry = std::find_if(catalogue.begin(), catalogue.end(), [&](const AvailableModel& m) { return m.id == desk.model; });
        const bool effortOffered = entry != catalogue.end()
            && (!desk.reasoningEffort
                || std::any_of(entry->efforts.begin(), entry->efforts.end(),
                               [&](const AvailableModel::Effort& e) { return e.reasoningEffort == *desk.reasoningEffort; }));
        if (!effortOffered)
            throw RunFailure::blocked(QStringLiteral("This agent’s fixed model or reasoning effort is no longer available on its "
                                                     "subscription. Edit the agent’s configuration to continue."));
    }
    context.desk = desk;
}

// The managing director's or liaison's reply: a plan, corrected by the agent at most twice when
// the staffing rules refuse it.
QCoro::Task<void> applyRoutingReply(RunTaskContext& context, EngineRequest request, const QString& builtPrompt,
                                    const QList<QJsonObject>& tools, const ManagedToolCall& toolCall)
{
    qint64 corrections = 0;
    for (;;) {
        OfficeStore& store = alive(context);
        const auto live = liveRuns(store).active.constFind(context.jobID);
        const QString reply = live != liveRuns(store).active.cend() ? live->routingOutput : QString();
        const Expected<RoutingDecision> decision = RoutingDecision::decode(reply);
        if (!decision)
            throw decision.error();
        const std::expected<void, PlanRefusal> applied = director::applyPlan(store, *decision, context.job);
        if (applied) {
            // The director's own note for its next session; keeping it never changes the run's end.
            // The plan may have started runs, so the live run is looked up again.
            const auto ran = liveRuns(store).active.constFind(context.jobID);
            if (ran != liveRuns(store).active.cend() && ran->sessionID)
                (void)saveCompletedCodexContext(store, *decision, request, context.job, *ran->sessionID);
            finish(store, context.jobID, JobStatus::done, completedText());
            co_return;
        }
        // The owner is told which step of the plan was refused and why; a staffing correction below
        // sends the routing desk its own text instead.
        if (const RunFailure* failure = std::get_if<RunFailure>(&applied.error().reason))
            throw RunFailure(failure->kind(), applied.error().ownerMessage());
        const QString staffing = applied.error().message();

        if (corrections == staffingCorrectionLimit)
            throw RunFailure::blocked(QStringLiteral("The managing director could not resolve the staffing plan after two "
                                                     "corrections. No assignments from that plan were dispatched. ")
                                      + applied.error().refusedStep());
        const qint64 number = corrections + 1;
        store.editTaskStampingCompletion(context.jobID, [&](Job& job) { jobs::staffingCorrection(job, number); });
        const Completion<bool> corrected = store.saveNow();
        if (!co_await corrected)
            throw RunFailure::blocked(QStringLiteral("Could not save the staffing correction."));
        alive(context);
        if (const auto current = liveRuns(store).active.constFind(context.jobID); current != liveRuns(store).active.cend() && current->sessionID) {
            request.desk.sessionID = current->sessionID;
            request.priorConversationContext.reset();
        }
        request.prompt = builtPrompt + QStringLiteral("\n\nStaffing correction %1 of 2:\n").arg(number) + staffing
            + QStringLiteral("\nThe proposed routing plan was rejected before any of its hires, management changes, "
                             "assignments or memory were applied. Repair the staffing plan autonomously. Choose an available "
                             "person with the appropriate ongoing role, or hire and name a suitable person if hiring is "
                             "enabled and the gap warrants it. Classify every assignment with workKind and explain role fit "
                             "and capacity in staffingReason. Do not change someone's role or fixed model just to fit this "
                             "task.\nTool actions already completed during this turn remain completed: do not repeat saved "
                             "project/result writes, scans or remote queries. Read their existing outcomes if needed. Return "
                             "the complete corrected routing plan.\nPrevious rejected plan:\n")
            + text::prefixCharacters(reply, rejectedPlanQuoteLimit);
        if (const Office* office = store.state().office(context.job.officeID))
            request.routing = routingContext(store, *office, request.desk, context.job,
                                             context.startDesk.isOfficeLiaison(), false);
        throwIfCancelled(context);
        corrections = number;
        if (isCodex(*context.engine) && !request.desk.isOfficeLiaison() && runServices(store).installDeferredContext) {
            request.managedTools = tools;
            request.managedToolCall = toolCall;
            if (auto installed = runServices(store).installDeferredContext(request); !installed)
                throw installed.error();
        }
        co_await callEngine(context, request);
        throwIfCancelled(context);
    }
}

QCoro::Task<void> runStages(RunTaskContext& context)
{
    co_await prepareRun(context);
    EngineRequest request = co_await assembleRequest(context);
    const QString builtPrompt = request.prompt;
    const QList<QJsonObject> tools = request.managedTools;
    const ManagedToolCall toolCall = request.managedToolCall;

    throwIfCancelled(context);
    OfficeStore& store = alive(context);
    const bool liaison = context.desk.isOfficeLiaison();
    const bool codex = isCodex(*context.engine);
    if (!liaison && codex)
        request = co_await continuity::preparedCodexRequest(store, std::move(request), context.job, context.engine, context.run);
    else if (!liaison)
        request = co_await continuity::preparedProviderRequest(store, std::move(request), context.job, context.engine,
                                                               context.run);
    throwIfCancelled(context);
    OfficeStore& prepared = alive(context);
    if (codex && !liaison && runServices(prepared).installDeferredContext) {
        if (auto installed = runServices(prepared).installDeferredContext(request); !installed)
            throw installed.error();
    }
    co_await callEngine(context, request);
    throwIfCancelled(context);
    OfficeStore& after = alive(context);
    if (!context.startDesk.canRoute()) {
        finish(after, context.jobID, JobStatus::done, completedText());
        co_return;
    }
    co_await applyRoutingReply(context, std::move(request), builtPrompt, tools, toolCall);
}

// A run whose start could not be written goes without having begun: the job is left blocked, as
// no run of it ever was, and nothing else of an end is told.
void abandonStart(OfficeStore& store, const QUuid& jobID)
{
    if (liveRuns(store).active.contains(jobID)) {
        ActiveRun live = liveRuns(store).active.take(jobID);
        if (live.cancelTimeout)
            live.cancelTimeout();
        if (live.run)
            live.run->closeControls();
    }
    store.editTaskStampingCompletion(jobID, jobs::runStartNotSaved);
    store.updateAwakeActivity();
}

} // namespace

void start(OfficeStore& store, const Job& job, const Desk& desk, std::shared_ptr<const AgentEngine> engine,
           const QString& executable, const QString& folder)
{
    store.editOutsideTasks([&](OfficeState& state) {
        if (Desk* stamped = state.desk(desk.id))
            stamped->lastActiveAt = Date::now();
    });
    const QString label = accounts::accountLabel(store, engine->info());
    const QUuid jobID = job.id;
    store.editTaskStampingCompletion(jobID, [&](Job& j) { jobs::beginRun(j, label, desk.isOfficeLiaison()); });
    // The run is in place at once, for the limits, the owner's stop and the quit; its stages wait
    // for this write.
    const Completion<bool> started = store.saveNow();
    qCInfo(lcRuntime).noquote() << QStringLiteral("Job %1 started for agent %2 on %3.")
                                       .arg(jobID.toString(QUuid::WithoutBraces), desk.id.toString(QUuid::WithoutBraces),
                                            engine->info().id);

    QPointer<OfficeStore> weakStore(&store);
    std::shared_ptr<EngineRun> run = EngineRun::create([weakStore, jobID, desk](const EngineEvent& event) {
        if (weakStore)
            consume(*weakStore, event, jobID, desk);
    });

    ActiveRun record;
    record.run = run;
    record.previousTokens = job.tokenUsage;
    record.lastReportedTokens = RunTokenUsage{0, 0, 0, std::nullopt, std::nullopt, Date::now()};
    if (const Office* office = store.state().office(job.officeID))
        record.scope = executionScope(store, desk, *office, &job);
    if (const Job* started = store.job(jobID))
        record.textCounter.reset(started->text);

    const Office* office = store.state().office(job.officeID);
    if (office && office->runTimeLimitMinutes && *office->runTimeLimitMinutes >= 1) {
        const qint64 minutes = std::min(*office->runTimeLimitMinutes, longestRunLimitMinutes);
        std::weak_ptr<EngineRun> weakRun = run;
        // The timer counts on the boot-time clock, so time spent asleep counts towards the limit.
        auto timer = std::make_shared<BootTimer>([weakStore, jobID, weakRun] {
            if (!weakStore)
                return;
            const auto live = liveRuns(*weakStore).active.find(jobID);
            if (live == liveRuns(*weakStore).active.end())
                return;
            live->timedOut = true;
            if (const std::shared_ptr<EngineRun> limited = weakRun.lock())
                limited->cancel();
        });
        timer->start(std::chrono::minutes(minutes));
        record.cancelTimeout = [timer] { timer->stop(); };
    }
    liveRuns(store).active.insert(jobID, std::move(record));
    store.updateAwakeActivity();

    RunTaskContext context;
    context.store = weakStore;
    context.job = job;
    context.startDesk = desk;
    context.desk = desk;
    context.jobID = jobID;
    context.run = std::move(run);
    context.engine = std::move(engine);
    context.executable = executable;
    context.folder = std::make_shared<QString>(folder);
    context.started = started;
    // The task starts from the event loop, never inside the scheduling pass or the finishing step
    // that admitted it.
    QTimer::singleShot(0, &store, [context = std::move(context)]() mutable { runJob(std::move(context)); });
}

QCoro::Task<void> prepareRun(RunTaskContext& context)
{
    co_await prepareWorkspace(context);
    OfficeStore& store = alive(context);
    const QString path = *context.folder;
    store.editTaskStampingCompletion(context.jobID, [&](Job& job) { job.executionPath = path; });
    throwIfCancelled(context);
    co_await checkSignIn(context);
    co_await checkModel(context);
}

RunOutcome failureOutcome(std::exception_ptr error)
{
    JobStatus status = JobStatus::failed;
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return {JobStatus::stopped, stoppedText()};
    } catch (const RunFailure& failure) {
        if (failure.isBlocked())
            status = JobStatus::blocked;
    } catch (...) {
        // Any other failure fails the run.
    }
    // An error the platform reported names no remedy; the owner reads one, the log the cause.
    return {status, engines::failureText(error, QStringLiteral("The run ended with an unexpected error. Try again; if "
                                                               "it keeps happening, restart Lanternhall."))};
}

QCoro::Task<void> runJob(RunTaskContext context)
{
    if (context.started) {
        const bool written = co_await *context.started;
        if (!written) {
            if (context.store)
                abandonStart(*context.store, context.jobID);
            co_return;
        }
    }
    std::exception_ptr failure;
    try {
        co_await runStages(context);
        co_return;
    } catch (const StoreGone&) {
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!context.store)
        co_return;
    const RunOutcome outcome = failureOutcome(failure);
    finish(*context.store, context.jobID, outcome.status, outcome.detail);
}

} // namespace lnh::runtime
