#include "runtime/ProjectWork.h"

#include "accounts/Providers.h"
#include "engines/AgentEngine.h"
#include "knowledge/KnowledgeBase.h"
#include "model/Job.h"
#include "model/Text.h"
#include "runtime/RunServices.h"
#include "workspaces/Folders.h"
#include "workspaces/TaskWorkspaces.h"

namespace lnh::runtime {

namespace {

constexpr qsizetype sessionIDLimit = 512;
constexpr qsizetype handoffTitleLimit = 175;
constexpr qsizetype handoffExcerptLimit = 8000;

const QString invalidSession = QStringLiteral("The project session is invalid.");

RunFailure runFailure(const ProjectWorkspaceFailure& failure)
{
    return RunFailure::execution(failure.localizedDescription());
}

QCoro::Task<TaskWorkspace> preparedWorkspace(ProjectWorkspaceManager manager, QUuid jobID, OfficeProject project,
                                             Office office)
{
    WorkspaceResult<TaskWorkspace> prepared =
        co_await manager.prepare(jobID, std::move(project), std::move(office), Access::edit);
    if (!prepared)
        throw runFailure(prepared.error());
    co_return std::move(*prepared);
}

QCoro::Task<void> inspectedWorkspace(ProjectWorkspaceManager manager, TaskWorkspace workspace)
{
    const WorkspaceResult<WorkspaceInspection> inspection = co_await manager.inspect(std::move(workspace));
    if (!inspection)
        throw runFailure(inspection.error());
}

} // namespace

bool isCodexAccount(const OfficeStore& store, const QString& accountID)
{
    const auto engine = store.registry[accountID];
    if (!engine)
        return false;
    return accounts::subscriptionInfo(store, engine->info()).family() == QLatin1StringView("codex");
}

std::optional<QString> projectSession(const OfficeStore& store, const QUuid& agentID, const QUuid& projectID,
                                      const QString& workspacePath)
{
    const Desk* desk = store.desk(agentID);
    if (!desk || desk->archived == true)
        return std::nullopt;
    const QString path = workspaces::canonicalPath(workspacePath);
    for (const ProjectSession& session : store.state().projectSessions.value_or(QList<ProjectSession>{})) {
        if (session.agentID == agentID && session.projectID == projectID && session.workspacePath == path
            && session.provider && *session.provider == desk->provider && session.model && *session.model == desk->model
            && session.reasoningEffort == desk->reasoningEffort
            && session.managedToolsVersion == desk->managedToolsVersion)
            return session.sessionID;
    }
    return std::nullopt;
}

QCoro::Task<Expected<void>> saveProjectSession(OfficeStore& store, QUuid agentID, QUuid projectID, QString workspacePath,
                                               QString sessionID, std::optional<bool> needsContextSeed)
{
    const Desk* desk = store.desk(agentID);
    const OfficeProject* project = store.state().project(projectID);
    if (!desk || !project || desk->officeID != project->officeID || sessionID.isEmpty()
        || text::exceedsCharacters(sessionID, sessionIDLimit) || sessionID.contains(QChar(0)))
        co_return std::unexpected(RunFailure::execution(invalidSession));

    ProjectSession entry;
    entry.agentID = agentID;
    entry.projectID = projectID;
    entry.workspacePath = workspaces::canonicalPath(workspacePath);
    entry.sessionID = sessionID;
    entry.updatedAt = Date::now();
    entry.provider = desk->provider;
    entry.model = desk->model;
    entry.reasoningEffort = desk->reasoningEffort;
    entry.managedToolsVersion = desk->managedToolsVersion;
    if (isCodexAccount(store, desk->provider))
        entry.codexContextVersion = 2;
    entry.needsContextSeed = needsContextSeed;

    const Completion<Expected<void>> saved = store.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        QList<ProjectSession> sessions = state.projectSessions.value_or(QList<ProjectSession>{});
        sessions.removeIf([&](const ProjectSession& session) {
            return session.agentID == entry.agentID && session.projectID == entry.projectID
                && session.workspacePath == entry.workspacePath;
        });
        sessions.append(entry);
        if (sessions.size() > projectSessionLimit)
            sessions.remove(0, sessions.size() - projectSessionLimit);
        state.projectSessions = std::move(sessions);
        return {};
    });
    co_return co_await saved;
}

QCoro::Task<Expected<void>> recordProjectHandoff(OfficeStore& store, Job job)
{
    if (job.status != JobStatus::done || !job.projectID || !store.state().project(*job.projectID)
        || text::isBlank(job.text))
        co_return {};
    const QList<KnowledgeRecord>& notes = store.state().knowledge.value_or(QList<KnowledgeRecord>{});
    const bool noted = std::ranges::any_of(notes, [&](const KnowledgeRecord& record) {
        return record.kind == KnowledgeKind::handoff && record.sourceJobID == job.id;
    });
    KnowledgeBase* knowledge = store.controller<KnowledgeBase>();
    if (noted || !knowledge)
        co_return {};

    const Date now = Date::now();
    KnowledgeRecord note;
    note.officeID = job.officeID;
    note.projectID = job.projectID;
    note.kind = KnowledgeKind::handoff;
    note.title = QStringLiteral("Task handoff: ") + text::prefixCharacters(job.title, handoffTitleLimit);
    note.body = QStringLiteral("Saved result excerpt from a completed task. This is not a fresh project verification.\n\n")
        + text::suffixCharacters(job.text, handoffExcerptLimit);
    note.source = QStringLiteral("Task ") + json::uuidText(job.id);
    note.sourceJobID = job.id;
    note.remoteOfficeID = job.targetOfficeID;
    note.createdByAgentID = job.deskID;
    note.createdAt = now;
    note.updatedAt = now;
    note.archived = false;
    note.revision = 0;
    const std::expected<KnowledgeRecord, KnowledgeFailure> saved = co_await knowledge->saveKnowledge(note, PortfolioActor::user());
    if (!saved)
        co_return std::unexpected(RunFailure::execution(saved.error().message));
    co_return {};
}

void installProjectWork(RunServices& services, OfficeStore& store)
{
    OfficeStore* owner = &store; // the services live inside the store and never outlive it
    services.validatedFolder = [owner](const OfficeProject& project, const Office& office,
                                       Access access) -> Expected<QString> {
        const WorkspaceResult<QString> folder =
            ProjectWorkspaceManager::validatedFolder(project, office, access, ProviderProjectDiscovery::standard(*owner));
        if (!folder)
            return std::unexpected(runFailure(folder.error()));
        return *folder;
    };
    services.prepareWorkspace = [owner](QUuid jobID, OfficeProject project, Office office) {
        return preparedWorkspace(workspaces::workspaceManager(*owner), jobID, std::move(project), std::move(office));
    };
    services.inspectWorkspace = [owner](TaskWorkspace workspace) {
        return inspectedWorkspace(workspaces::workspaceManager(*owner), std::move(workspace));
    };
}

} // namespace lnh::runtime
