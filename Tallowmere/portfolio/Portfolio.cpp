#include "portfolio/Portfolio.h"

#include "model/Job.h"
#include "model/Text.h"
#include "portfolio/PortfolioWrites.h"
#include "store/OfficeStore.h"
#include "workspaces/Folders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace lnh {

using namespace Qt::StringLiterals;

const QString& PortfolioError::message() const
{
    if (const PortfolioFailure* failure = refusal())
        return failure->message;
    return writeFailure()->message();
}

namespace portfolio {

namespace {

bool isLocalOffice(const OfficeState& state, const QUuid& officeID)
{
    const Office* office = state.office(officeID);
    return office && office->isLocal();
}

} // namespace

std::optional<OfficeProject> project(const OfficeStore& store, const QUuid& projectID)
{
    const OfficeProject* found = store.state().project(projectID);
    return found ? std::optional(*found) : std::nullopt;
}

std::optional<ProjectResult> result(const OfficeStore& store, const QUuid& resultID)
{
    const ProjectResult* found = store.state().result(resultID);
    return found ? std::optional(*found) : std::nullopt;
}

QList<ProjectResult> projectResults(const OfficeStore& store, const std::optional<QUuid>& projectID)
{
    QList<ProjectResult> results;
    for (const ProjectResult& result : store.state().results.value_or(QList<ProjectResult>{}))
        if (!projectID || result.projectID == *projectID)
            results.append(result);
    std::stable_sort(results.begin(), results.end(),
                     [](const ProjectResult& a, const ProjectResult& b) { return a.updatedAt > b.updatedAt; });
    return results;
}

std::expected<const Desk*, PortfolioFailure> portfolioAgent(const OfficeStore& store, const PortfolioActor& actor)
{
    const PortfolioActor::Agent* agent = actor.asAgent();
    if (!agent)
        return nullptr;
    const OfficeState& state = store.state();
    const Desk* desk = state.desk(agent->deskID);
    if (!desk || desk->archived == true || !isLocalOffice(state, desk->officeID))
        return refuse(u"This agent is no longer available in a local office."_s);
    if (!agent->jobID)
        return desk;
    const Job* job = state.job(*agent->jobID);
    if (!job || job->deskID != desk->id || job->officeID != desk->officeID)
        return refuse(u"This task does not belong to the acting agent."_s);
    return desk;
}

std::expected<void, PortfolioFailure> authorizePortfolio(const OfficeStore& store, const OfficeProject& project,
                                                         const PortfolioActor& actor, bool management)
{
    const OfficeState& state = store.state();
    if (!isLocalOffice(state, project.officeID))
        return refuse(u"A project needs an existing local home office."_s);
    const std::expected<const Desk*, PortfolioFailure> agent = portfolioAgent(store, actor);
    if (!agent)
        return std::unexpected(agent.error());
    const Desk* desk = *agent;
    if (!desk)
        return {};
    if (desk->officeID != project.officeID)
        return refuse(u"This project belongs to a different local office."_s);
    if (desk->isCoordinator())
        return {};
    if (management)
        return refuse(u"Ask the Managing Director to manage projects and reviews."_s);
    if (project.ownerAgentID == desk->id)
        return {};
    const std::optional<QUuid>& jobID = actor.asAgent()->jobID;
    const Job* task = jobID ? state.job(*jobID) : nullptr;
    if (task && task->projectID == project.id)
        return {};
    return refuse(u"This agent is not assigned to the project."_s);
}

std::expected<void, PortfolioFailure> validatePortfolioRemoteOffice(const OfficeStore& store, const QUuid& officeID)
{
    const Office* office = store.state().office(officeID);
    if (!office || !portfolioSource::canReference(*office))
        return refuse(u"Choose an existing OpenClaw or Tessik office with a saved connection."_s);
    return {};
}

std::expected<QString, PortfolioFailure> portfolioText(const QString& text, const QString& label, qsizetype limit,
                                                       bool required)
{
    QString trimmed = text::trimmed(text);
    if (text::exceedsCharacters(trimmed, limit) || trimmed.contains(QChar(0)))
        return refuse(label + u" exceeds its "_s + QString::number(limit)
                      + u"-character limit or contains invalid text."_s);
    if (required && trimmed.isEmpty())
        return refuse(label + u" is required."_s);
    return trimmed;
}

std::optional<QString> standardAbsolutePath(const QString& trimmed)
{
    if (!trimmed.startsWith(u'/') || text::utf8Length(trimmed) > pathBytes
        || text::holdsControlCharacter(trimmed, false))
        return std::nullopt;
    return QDir::cleanPath(trimmed);
}

namespace {

// The project as saveProject stores it, validated and stamped, or why it is refused.
PortfolioExpected<OfficeProject> checkedProject(const OfficeStore& store, const OfficeProject& submitted,
                                                const PortfolioActor& actor)
{
    const OfficeState& state = store.state();
    const OfficeProject* stored = state.project(submitted.id);
    if (auto allowed = authorizePortfolio(store, submitted, actor, true); !allowed)
        return std::unexpected(allowed.error());

    OfficeProject project = submitted;
    const Date now = Date::now();
    if (stored) {
        if (stored->officeID != submitted.officeID)
            return refuse(u"A project cannot change its home office."_s);
        if (stored->revision != submitted.revision)
            return refuse(u"This project changed. Reload it before saving your changes."_s);
        if (stored->remoteOfficeID != submitted.remoteOfficeID
            && std::ranges::any_of(state.results.value_or(QList<ProjectResult>{}),
                                   [&](const ProjectResult& result) { return result.projectID == submitted.id; }))
            return refuse(u"A project's source is fixed once results exist. Create a separate project for the other "
                          "source."_s);
        project.createdAt = stored->createdAt;
    } else {
        if (submitted.revision != 0)
            return refuse(u"This project no longer exists. Reload Projects."_s);
        const auto inOffice = std::ranges::count_if(state.projects.value_or(QList<OfficeProject>{}),
                                                    [&](const OfficeProject& p) { return p.officeID == submitted.officeID; });
        if (inOffice >= projectsPerOffice)
            return refuse(u"This office has reached its 250-project limit."_s);
        project.createdAt = now;
    }

    const auto name = portfolioText(submitted.name, u"Project name"_s, 160, true);
    if (!name)
        return std::unexpected(name.error());
    const auto goal = portfolioText(submitted.goal, u"Project goal"_s, 12000, true);
    if (!goal)
        return std::unexpected(goal.error());
    const auto nextStep = portfolioText(submitted.nextStep, u"Next step"_s, 4000, false);
    if (!nextStep)
        return std::unexpected(nextStep.error());
    project.name = *name;
    project.goal = *goal;
    project.nextStep = *nextStep;

    if (submitted.ownerAgentID) {
        const Desk* owner = state.desk(*submitted.ownerAgentID);
        // An archived owner may stay on the project, but cannot be newly chosen.
        const bool kept = stored && stored->ownerAgentID == submitted.ownerAgentID;
        if (!owner || owner->officeID != submitted.officeID || (owner->archived == true && !kept))
            return refuse(u"Choose an agent from this project's home office."_s);
    }

    QList<QUuid> linked;
    for (const QUuid& id : submitted.linkedOfficeIDs)
        if (id != submitted.officeID && !linked.contains(id))
            linked.append(id);
    std::ranges::sort(linked, [](const QUuid& a, const QUuid& b) { return json::uuidText(a) < json::uuidText(b); });
    if (linked.size() > linkedOfficesPerProject
        || std::ranges::any_of(linked, [&](const QUuid& id) { return !state.office(id); }))
        return refuse(u"Choose existing offices for this project."_s);
    project.linkedOfficeIDs = linked;

    project.folder.reset();
    if (const QString folder = text::trimmed(submitted.folder.value_or(QString())); !folder.isEmpty()) {
        project.folder = standardAbsolutePath(folder);
        if (!project.folder)
            return refuse(u"Use an absolute local folder path. A reference does not change agent access."_s);
    }

    if (submitted.remoteOfficeID) {
        if (auto remote = validatePortfolioRemoteOffice(store, *submitted.remoteOfficeID); !remote)
            return std::unexpected(remote.error());
        if (project.folder)
            return refuse(u"Remote projects cannot have a local folder. Manage their files through the connected "
                          "office."_s);
    }
    if (submitted.dueDate && !std::isfinite(submitted.dueDate->seconds))
        return refuse(u"Choose a valid due date."_s);

    project.revision = stored ? stored->revision + 1 : 1;
    project.updatedAt = now;
    const PortfolioActor::Agent* agent = actor.asAgent();
    project.lastMutationJobID = agent ? agent->jobID : std::nullopt;
    return project;
}

} // namespace

QCoro::Task<PortfolioExpected<OfficeProject>> saveProject(OfficeStore& store, OfficeProject submitted, PortfolioActor actor)
{
    PortfolioExpected<OfficeProject> project = checkedProject(store, submitted, actor);
    if (!project)
        co_return project;
    const Completion<Expected<void>> written = store.saveRefusableEditOrUndo([&](OfficeState& document) -> Expected<void> {
        replaceOrAppend(document.projects, *project);
        return {};
    });
    if (const Expected<void> saved = co_await written; !saved)
        co_return std::unexpected(saved.error());
    co_return project;
}

QCoro::Task<PortfolioExpected<OfficeProject>> setProjectArchived(OfficeStore& store, QUuid projectID, bool archived,
                                                                 PortfolioActor actor)
{
    std::optional<OfficeProject> stored = project(store, projectID);
    if (!stored)
        co_return refuse(u"This project no longer exists."_s);
    if (auto allowed = authorizePortfolio(store, *stored, actor, true); !allowed)
        co_return std::unexpected(allowed.error());
    if (stored->archived == archived)
        co_return *stored;
    stored->archived = archived;
    co_return co_await saveProject(store, *stored, actor);
}

QCoro::Task<PortfolioExpected<void>> setProjectLibraryFolders(OfficeStore& store, QUuid officeID, QList<QString> folders)
{
    const QString tooMany = u"Choose up to 30 local project-library folders."_s;
    if (!isLocalOffice(store.state(), officeID) || folders.size() > libraryFoldersPerOffice)
        co_return refuse(tooMany);
    QList<QString> resolved;
    for (const QString& folder : folders) {
        // Checked as given: a library folder is chosen in a folder picker, never typed with blanks.
        if (!folder.startsWith(u'/') || text::utf8Length(folder) > pathBytes
            || text::holdsControlCharacter(folder, false))
            co_return refuse(u"Choose an absolute local folder path."_s);
        const QString path = workspaces::canonicalPath(folder);
        if (!QFileInfo(path).isDir())
            co_return refuse(u"A selected library folder is unavailable: "_s + QFileInfo(path).fileName());
        if (!resolved.contains(path))
            resolved.append(path);
    }
    const QString unavailable = u"Office unavailable."_s;
    bool missing = false;
    const Completion<Expected<void>> writing = store.saveRefusableEditOrUndo([&](OfficeState& document) -> Expected<void> {
        Office* office = document.office(officeID);
        if (!office) {
            missing = true;
            return std::unexpected(RunFailure::execution(unavailable));
        }
        office->projectLibraryFolders = resolved;
        return {};
    });
    if (missing)
        co_return refuse(unavailable);
    if (const Expected<void> written = co_await writing; !written)
        co_return std::unexpected(written.error());
    co_return {};
}

} // namespace portfolio

} // namespace lnh
