#include "runtime/RequestDecision.h"

#include "director/RoutingContext.h"
#include "director/SetupBootstrap.h"
#include "engines/CodexSessionIsolation.h"
#include "model/Json.h"
#include "model/PortfolioFacts.h"
#include "model/RunLimits.h"
#include "model/Text.h"
#include "runtime/RunInstructions.h"

#include <algorithm>

namespace lnh::runtime {

namespace {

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

QList<RunResourceReference> resourceReferences(const OfficeState& state, const Job& job)
{
    QList<RunResourceReference> references;
    if (job.projectID) {
        const OfficeProject* found = state.project(*job.projectID);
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

bool compactBeforeRun(const OfficeState& state, const Desk& desk, const Job& job, Date now)
{
    const RunControlPolicy policy = runControls(state, desk);
    const bool maintenance = automaticContextMaintenance(policy);
    if (!maintenance)
        return false;
    const Job* measured = lastMeasuredRun(state, desk.id, job.projectID);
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
    return now.secondsSince(reference) >= interval;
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
std::optional<WorkspaceFacts> taskWorkspace(const OfficeState& state, const Job& job)
{
    const Job* current = state.job(job.id);
    if (current && current->workspace)
        return WorkspaceFacts::from(*current->workspace);
    if (job.workspaceSourceJobID) {
        const Job* source = state.job(*job.workspaceSourceJobID);
        if (source && source->workspace)
            return WorkspaceFacts::from(*source->workspace);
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

std::shared_ptr<const RoutingContext> routingContext(const OfficeState& state, const RoutingAccounts& accounts,
                                                     const Office& office, const Desk& coordinator, const Job& job,
                                                     bool liaison, bool orientation)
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
        for (const Desk& other : state.desks) {
            if (other.officeID == office.id && other.kind != DeskKind::coordinator)
                routing->agents.append(other);
        }
    }
    routing->providers = accounts.providers;
    routing->eligible = accounts.eligible;
    routing->round = job.reportRound.value_or(0);
    for (const Job& other : state.jobs) {
        if (other.officeID == office.id && (other.status == JobStatus::queued || isActive(other.status)))
            routing->activeTasks.append(other);
    }
    if (!orientation) {
        for (const Office& other : state.offices) {
            if (!other.isLocal() && other.openClaw)
                routing->offices.append(other);
        }
    }
    routing->modelCatalogs = accounts.modelCatalogs;
    return routing;
}

RunAccess runAccess(const OfficeState& state, const Job& job, Desk desk, const std::optional<QString>& projectSession)
{
    if (job.projectID) {
        desk.sessionID = projectSession;
        desk.needsSessionRecap.reset();
    }
    if (job.freshContextRecap)
        desk.sessionID.reset();

    const Office* office = state.office(job.officeID);
    const MacAccessPolicy macPolicy = office && office->macAccess ? *office->macAccess : MacAccessPolicy{};
    RunAccess access{desk, macPolicy, false};
    if (job.setupOrientation == true || job.workspaceReadOnly == true) {
        access.macAccess = MacAccessPolicy{};
        access.desk.access = Access::review;
        return access;
    }
    if (job.projectID) {
        const OfficeProject* found = state.project(*job.projectID);
        if (found && found->folderPath()) {
            access.desk.access = macPolicy.executionAccess(access.desk);
            access.macAccess = MacAccessPolicy{};
            return access;
        }
    }
    access.officeScope = true;
    return access;
}

RequestAssembly decideRequest(const RequestGrounds& grounds)
{
    const OfficeState& state = grounds.state;
    const Job& job = grounds.job;
    const RunAccess access = runAccess(state, job, grounds.desk, grounds.projectSession);

    const Job* dependency = job.dependencyID ? state.job(*job.dependencyID) : nullptr;
    QString prompt = job.prompt + grounds.projectContext;
    if (dependency)
        prompt += QStringLiteral("\n\nPrevious task result:\n")
            + text::suffixCharacters(dependency->text, dependencyResultCharacters);

    RequestAssembly assembled;
    EngineRequest& request = assembled.request;
    request.desk = access.desk;
    request.folder = grounds.folder;
    request.prompt = prompt;
    request.executable = grounds.executable;
    request.jobID = grounds.jobID;
    request.resourceReferences = resourceReferences(state, job);
    request.modelSelection = AgentModelConfiguration::snapshot(request.desk);

    if (job.freshContextRecap) {
        request.priorConversationContext = job.freshContextRecap;
    } else {
        request.priorConversationContext = CodexSessionIsolation::recap(request.desk, state.jobs, job.projectID);
    }

    const Office* office = state.office(job.officeID);
    request.macAccess = access.macAccess;
    const bool orientation = job.setupOrientation == true;
    const bool bootstrap = job.setupBootstrap == true;

    if (access.officeScope) {
        request.providerProjectReadFolders = grounds.providerReadRoots;
        request.providerProjectWriteFolders = grounds.providerEditRoots;
    }

    request.attachments = job.attachments.value_or(QList<JobAttachment>{});
    assembled.refusal = grounds.attachmentRefusal;

    request.compactBeforeRun = compactBeforeRun(state, request.desk, job, grounds.now);
    request.retrievedKnowledge = grounds.retrievedKnowledge;

    QString instructions;
    if (bootstrap && !orientation) {
        instructions += RunInstructions::setupBootstrapBrief();
        instructions += CompanySetupBootstrap::context(state, job.officeID, job.id);
    }
    if (const std::optional<WorkspaceFacts> workspace = taskWorkspace(state, job))
        instructions += workspaceNotice(*workspace);

    request.officeMemory = officeMemory(office);
    request.responseStyle = responseStyle(state);

    if (!grounds.startDesk.isOfficeLiaison()) {
        for (const QString& name : RunInstructions::offeredToolNames()) {
            const auto installed = grounds.installedTools.constFind(name);
            if (installed != grounds.installedTools.cend())
                request.managedTools.append(*installed);
        }

        QSet<QString> offered;
        for (const QJsonObject& tool : request.managedTools)
            offered.insert(tool.value(QLatin1StringView("name")).toString());

        if (offered.contains(QStringLiteral("lnh_work_plan")))
            instructions += RunInstructions::workPlanBlock();
        request.deferredToolInstructions = RunInstructions::toolInstructions();
        for (const QString& name : RunInstructions::extensionToolNames())
            request.deferredToolInstructions.insert(name, grounds.extensionInstructions);

        if (orientation) {
            instructions += RunInstructions::setupOrientationBrief();
        } else {
            // A Codex agent reads the same guidance through tool discovery instead.
            if (!grounds.codex)
                instructions += RunInstructions::toolGuidanceBlock(grounds.extensionInstructions, offered);
            if (office && office->projectLibraryFolders && !office->projectLibraryFolders->isEmpty())
                instructions += libraryNotice(*office->projectLibraryFolders);
            if (office && !grounds.providerReadRoots.isEmpty())
                instructions += providerProjectNotice(grounds.providerReadRoots, grounds.providerEditRoots);
        }
        if (!grounds.codex)
            instructions += RunInstructions::collaborationBlock(offered);

        assembled.toolAccess = request.macAccess.executionAccess(request.desk);
    }
    request.managedInstructions = instructions;

    // A desk that routes answers with a plan; the others that only read may review earlier work.
    if (grounds.startDesk.canRoute() && office)
        request.routing = routingContext(state, grounds.accounts, *office, request.desk, job,
                                         grounds.startDesk.isOfficeLiaison(), orientation);
    if (!request.routing && grounds.startDesk.access == Access::review)
        assembled.readsReviewContext = dependency || (job.parentID && job.routed != true);
    return assembled;
}

} // namespace lnh::runtime
