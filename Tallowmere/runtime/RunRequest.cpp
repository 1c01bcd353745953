#include "runtime/RunRequest.h"


#include "director/RoutingContext.h"
#include "director/SetupBootstrap.h"
#include "base/Cancellation.h"
#include "engines/CodexEngine.h"
#include "engines/CodexSessionIsolation.h"
#include "runtime/RunInstructions.h"
#include "runtime/Enqueue.h"
#include "store/OfficeStore.h"
#include "runtime/RunControls.h"
#include "runtime/RunToolDispatcher.h"
#include "runtime/Scheduling.h"
#include "workspaces/Folders.h"
#include "runtime/RunServices.h"
#include "accounts/Providers.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace lnh {

namespace {

// The app's own tools a run is offered, in the order the agent sees them: the extension broker
// tools first, the portfolio tools last.
const QList<QString>& offeredToolNames()
{
    static const QList<QString> names = [] {
        QList<QString> list;
        list << QStringLiteral("lnh_capabilities") << QStringLiteral("lnh_skill_read") << QStringLiteral("lnh_mcp_call")
             << QStringLiteral("lnh_integration_request") << QStringLiteral("lnh_automations")
             << QStringLiteral("lnh_mac") << QStringLiteral("lnh_knowledge") << QStringLiteral("lnh_event_rules")
             << QStringLiteral("lnh_work_plan") << QStringLiteral("lnh_ask_user") << QStringLiteral("lnh_cloud")
             << QStringLiteral("lnh_team") << QStringLiteral("lnh_tessik") << QStringLiteral("lnh_conversation")
             << QStringLiteral("lnh_projects") << QStringLiteral("lnh_results");
        return list;
    }();
    return names;
}

// The extension broker tools; their documentation is the agent's extension instructions.
const QList<QString>& extensionToolNames()
{
    static const QList<QString> names = offeredToolNames().mid(0, 4);
    return names;
}

constexpr qsizetype dependencyResultCharacters = 5000;

// Whether the continued session should be compacted before the turn, judged by the last measured
// usage: by the context window when it is known, else by the per-minute token budget as a
// stand-in for the window.
bool shouldCompact(const RunControlPolicy& policy, const std::optional<RunTokenUsage>& usage)
{
    if (policy.compactContextPercent <= 0 || !usage)
        return false;
    const double threshold = double(policy.compactContextPercent) / 100.0;
    if (const std::optional<double> fraction = usage->contextFraction())
        return *fraction >= threshold;
    if (!policy.enabled || !usage->contextTokens || *usage->contextTokens < 1 || policy.tokensPerMinute < 1)
        return false;
    return threshold * double(policy.tokensPerMinute) <= double(*usage->contextTokens);
}

// ---- Pieces of the request ----------------------------------------------------------------------

QString referenceIdentity(const QUuid& officeID, const QUuid& recordID)
{
    return json::uuidText(officeID) + u'/' + json::uuidText(recordID);
}

QList<RunResourceReference> resourceReferences(const OfficeStore& store, const Job& job)
{
    QList<RunResourceReference> references;
    if (job.projectID) {
        const std::optional<ProjectFacts> found = projectFacts(store.state(), *job.projectID);
        references.append({QStringLiteral("project"), referenceIdentity(job.officeID, *job.projectID),
                           found ? found->name : QStringLiteral("Project")});
    }
    if (job.resultID)
        references.append({QStringLiteral("result"), referenceIdentity(job.officeID, *job.resultID),
                           QStringLiteral("Task result")});
    return references;
}

// The desk's last measured run in the same project (or outside any project, like this job).
const Job* lastMeasuredRun(const OfficeState& state, const QUuid& deskID, const std::optional<QUuid>& projectID)
{
    const Job* latest = nullptr;
    for (const Job& candidate : state.jobs) {
        if (candidate.deskID != deskID || candidate.projectID != projectID || !candidate.tokenUsage)
            continue;
        if (!latest || candidate.tokenUsage->measuredAt > latest->tokenUsage->measuredAt)
            latest = &candidate;
    }
    return latest;
}

bool compactBeforeRun(const OfficeStore& store, const Desk& desk, const Job& job)
{
    const RunControlPolicy policy = runControls(store.state(), desk);
    const bool maintenance = automaticContextMaintenance(policy);
    if (!maintenance)
        return false;
    const Job* measured = lastMeasuredRun(store.state(), desk.id, job.projectID);
    const std::optional<RunTokenUsage> usage = measured ? measured->tokenUsage : std::nullopt;
    if (shouldCompact(policy, usage))
        return true;
    if (usage && usage->contextFraction())
        return false;
    // Without a measure of the context, a session left alone long enough is compacted anyway.
    if (!measured)
        return false;
    const Date reference = measured->completedAt.value_or(measured->created);
    const double interval = double(contextMaintenanceMinutes(policy)) * 60.0;
    return Date::now().secondsSince(reference) >= interval;
}

QString officeMemory(const Office* office)
{
    QList<QString> parts;
    if (office && office->purpose)
        parts << QStringLiteral("Company purpose: ") + *office->purpose;
    if (office && office->memory)
        parts << *office->memory;
    return parts.join(QStringLiteral("\n\n"));
}

QString responseStyle(const OfficeState& state)
{
    const OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
    QString style = preferences.responseStyle;
    if (preferences.explainSimply == true)
        style += QStringLiteral("\nExplain in everyday language. Define necessary technical terms and focus on outcomes.");
    return style;
}

// The task workspace of the job, or of the job whose workspace it continues.
std::optional<WorkspaceFacts> taskWorkspace(const OfficeStore& store, const Job& job)
{
    const Job* current = store.job(job.id);
    if (current && current->workspace)
        return WorkspaceFacts::from(current->workspace->json);
    if (job.workspaceSourceJobID) {
        const Job* source = store.job(*job.workspaceSourceJobID);
        if (source && source->workspace)
            return WorkspaceFacts::from(source->workspace->json);
    }
    return std::nullopt;
}

QString workspaceNotice(const WorkspaceFacts& workspace)
{
    return QStringLiteral("\nThis task uses an isolated Git workspace: ") + workspace.path + QStringLiteral(", branch ")
        + workspace.branch
        + QStringLiteral(". Changes are not applied to the original project until the user integrates them in the "
                         "task's Project workspace panel. Report that distinction explicitly; include your changed "
                         "files and tests. Do not bypass the review by editing the original checkout.");
}

QString libraryNotice(const QList<QString>& folders)
{
    return QStringLiteral("\nThe user selected these local project-library roots for READ-ONLY discovery and file "
                          "references: ")
        + folders.join(QStringLiteral(", "))
        + QStringLiteral(". Read relevant project summaries and deliverables when asked. This does not grant write "
                         "access, change the execution folder, or authorize reading credentials/unrelated personal "
                         "documents. Keep local project records separate from OpenClaw records.");
}

QString providerProjectNotice(const QList<QString>& readRoots, const QList<QString>& editRoots)
{
    return QStringLiteral("\nThe user explicitly selected these Codex/Claude project folders for discovery and "
                          "task-related reads: ")
        + readRoots.join(QStringLiteral(", "))
        + QStringLiteral(". Editing is permitted only for these selected roots: ") + editRoots.join(QStringLiteral(", "))
        + QStringLiteral(". Your current agent and task permissions still apply. Use lnh_projects to register a "
                         "relevant local project, then assign project-scoped work using its projectID. Inspect a "
                         "read-only selection with a read-only agent or project review; an editing run does not add "
                         "read-only selections to its execution folders. Project-scoped tasks remain confined to their "
                         "assigned project. These grants cover project files only, not provider profile directories, "
                         "credentials or conversation history. Disabled or removed source grants do not authorize "
                         "future project runs.");
}

} // namespace

std::shared_ptr<const RoutingContext> routingContext(const OfficeStore& store, const Office& office, const Desk& coordinator,
                                                     const Job& job, bool liaison, bool orientation)
{
    auto routing = std::make_shared<RoutingContext>();
    routing->office = office;
    if (orientation) {
        routing->office.hiringEnabled = false;
        routing->office.workerAccess = Access::review;
        routing->office.macAccess = MacAccessPolicy{};
    }
    routing->coordinator = coordinator;
    if (!liaison) {
        for (const Desk& other : store.state().desks) {
            if (other.officeID == office.id && other.kind != DeskKind::coordinator)
                routing->agents.append(other);
        }
    }
    routing->providers = providers(store);
    for (auto it = store.login().cbegin(); it != store.login().cend(); ++it) {
        if (it.value() == OfficeStore::LoginBadge::signedIn)
            routing->eligible.insert(it.key());
    }
    routing->round = job.reportRound.value_or(0);
    for (const Job& other : store.state().jobs) {
        if (other.officeID == office.id && (other.status == JobStatus::queued || isActive(other.status)))
            routing->activeTasks.append(other);
    }
    if (!orientation) {
        for (const Office& other : store.state().offices) {
            if (!other.isLocal() && other.openClaw)
                routing->offices.append(other);
        }
    }
    routing->modelCatalogs = store.modelCatalogs();
    return routing;
}

namespace {

struct Assembled {
    EngineRequest request;
    bool readsReviewContext = false;
};

// Everything of the request that is read from the store without waiting.
Assembled assemble(RunTaskContext& context, OfficeStore& store)
{
    const Job& job = context.job;
    const RunServices& services = runServices(store);
    Desk desk = context.desk;

    if (job.projectID) {
        desk.sessionID = services.projectSession
            ? services.projectSession(context.startDesk.id, *job.projectID, *context.folder)
            : std::nullopt;
        desk.needsSessionRecap.reset();
    }
    if (job.freshContextRecap)
        desk.sessionID.reset();

    const Job* dependency = job.dependencyID ? store.job(*job.dependencyID) : nullptr;
    QString prompt = job.prompt;
    if (services.projectContext)
        prompt += services.projectContext(job);
    if (dependency)
        prompt += QStringLiteral("\n\nPrevious task result:\n")
            + text::suffixCharacters(dependency->text, dependencyResultCharacters);

    Assembled assembled;
    EngineRequest& request = assembled.request;
    request.desk = desk;
    request.folder = *context.folder;
    request.prompt = prompt;
    request.executable = context.executable;
    request.jobID = context.jobID;
    request.resourceReferences = resourceReferences(store, job);

    const TaskModelSelection selection = AgentModelConfiguration::snapshot(request.desk);
    store.update(context.jobID, [&](Job& stored) {
        stored.resourceReferences = request.resourceReferences;
        stored.modelSelection = selection;
    });
    if (!store.persist())
        throw RunFailure::blocked(QStringLiteral("Could not save the execution model record."));
    request.modelSelection = selection;

    if (job.freshContextRecap) {
        request.priorConversationContext = job.freshContextRecap;
    } else {
        QList<Job> sameProject;
        for (const Job& candidate : store.state().jobs) {
            if (candidate.projectID == job.projectID)
                sameProject.append(candidate);
        }
        request.priorConversationContext = CodexSessionIsolation::recap(request.desk, sameProject);
    }

    const Office* office = store.state().office(job.officeID);
    const MacAccessPolicy macPolicy = office && office->macAccess ? *office->macAccess : MacAccessPolicy{};
    request.macAccess = macPolicy;
    const bool orientation = job.setupOrientation == true;
    const bool bootstrap = job.setupBootstrap == true;

    // The provider roots validate every grant on the file system, so they are read once.
    std::optional<QList<QString>> readRoots;
    std::optional<QList<QString>> editRoots;
    const auto roots = [&] {
        if (!readRoots) {
            readRoots = office ? providerProjectRoots(*office, Access::review) : QList<QString>{};
            editRoots = office ? providerProjectRoots(*office, Access::edit) : QList<QString>{};
        }
    };

    if (orientation) {
        request.macAccess = MacAccessPolicy{};
        request.desk.access = Access::review;
    } else {
        bool projectWithFolder = false;
        if (job.projectID) {
            const std::optional<ProjectFacts> found = projectFacts(store.state(), *job.projectID);
            projectWithFolder = found && found->folder;
        }
        const bool readOnly = job.workspaceReadOnly == true;
        if (!readOnly && !projectWithFolder) {
            roots();
            request.providerProjectReadFolders = *readRoots;
            request.providerProjectWriteFolders = *editRoots;
        }
        if (readOnly) {
            request.macAccess = MacAccessPolicy{};
            request.desk.access = Access::review;
        } else if (projectWithFolder) {
            request.desk.access = macPolicy.executionAccess(request.desk);
            request.macAccess = MacAccessPolicy{};
        }
    }

    request.attachments = job.attachments.value_or(QList<JobAttachment>{});
    if (const Expected<void> checked = validateJobAttachments(store, request.attachments); !checked)
        throw checked.error();

    request.compactBeforeRun = compactBeforeRun(store, request.desk, job);

    if (services.knowledgeContext)
        request.retrievedKnowledge =
            services.knowledgeContext(job.officeID, request.desk.id, job.projectID, job.prompt, job.id);

    QString instructions;
    if (bootstrap && !orientation) {
        instructions += RunInstructions::setupBootstrapBrief();
        instructions += CompanySetupBootstrap::context(store.state(), job.officeID, job.id);
    }
    if (const std::optional<WorkspaceFacts> workspace = taskWorkspace(store, job))
        instructions += workspaceNotice(*workspace);

    request.officeMemory = officeMemory(office);
    request.responseStyle = responseStyle(store.state());

    if (!context.startDesk.isOfficeLiaison()) {
        const Access effectiveAccess = request.macAccess.executionAccess(request.desk);
        const bool codex = dynamic_cast<const CodexEngine*>(context.engine.get()) != nullptr;

        for (const QString& name : offeredToolNames()) {
            const auto installed = services.appTools.constFind(name);
            if (installed != services.appTools.cend())
                request.managedTools.append(installed->definition);
        }

        instructions += RunInstructions::workPlanBlock();
        const QString extensionInstructions = services.extensionInstructions
            ? services.extensionInstructions(request.desk, effectiveAccess == Access::edit)
            : QString();
        request.deferredToolInstructions = RunInstructions::toolInstructions();
        for (const QString& name : extensionToolNames())
            request.deferredToolInstructions.insert(name, extensionInstructions);

        if (orientation) {
            instructions += RunInstructions::setupOrientationBrief();
        } else {
            // A Codex agent reads the same guidance through tool discovery instead.
            if (!codex)
                instructions += RunInstructions::toolGuidanceBlock(extensionInstructions);
            if (office && office->projectLibraryFolders && !office->projectLibraryFolders->isEmpty())
                instructions += libraryNotice(*office->projectLibraryFolders);
            roots();
            if (office && !readRoots->isEmpty())
                instructions += providerProjectNotice(*readRoots, *editRoots);
        }
        if (!codex)
            instructions += RunInstructions::collaborationBlock();

        request.managedToolCall = makeToolDispatcher(context, effectiveAccess);
    }
    request.managedInstructions = instructions;

    // A desk that routes answers with a plan; the others that only read may review earlier work.
    if (context.startDesk.canRoute() && office)
        request.routing = routingContext(store, *office, request.desk, job, context.startDesk.isOfficeLiaison(), orientation);
    if (!request.routing && context.startDesk.access == Access::review)
        assembled.readsReviewContext = dependency || (job.parentID && job.routed != true);
    return assembled;
}

} // namespace

QCoro::Task<EngineRequest> assembleRequest(RunTaskContext& context)
{
    if (!context.store)
        throw Cancelled();
    Assembled assembled = assemble(context, *context.store);
    EngineRequest request = std::move(assembled.request);
    if (assembled.readsReviewContext && runServices(*context.store).gitReviewContext) {
        // The read may outlive the store; the request keeps what was read before it.
        const auto read = runServices(*context.store).gitReviewContext;
        const QString folder = *context.folder;
        request.reviewContext = co_await read(folder);
    }
    co_return request;
}

} // namespace lnh
