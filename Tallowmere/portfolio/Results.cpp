#include "portfolio/Results.h"

#include "model/Job.h"
#include "model/Text.h"
#include "platform/InsideFolder.h"
#include "portfolio/PortfolioServices.h"
#include "portfolio/PortfolioWrites.h"
#include "store/OfficeStore.h"
#include "workspaces/Folders.h"
#include "workspaces/ResultAssets.h"

#include <QSet>
#include <QUrl>

#include <algorithm>

namespace lnh {

using namespace Qt::StringLiterals;

namespace portfolio {

// Files that lie in a task workspace are kept as copies in the result asset store, so that a
// version keeps its evidence after the workspace is cleaned up.
PortfolioServices::PortfolioServices()
    : snapshotWorkspaceAttachments([](const OfficeStore& store, const QList<ResultAttachment>& attachments,
                                      const QUuid& projectID) -> PortfolioExpected<QList<ResultAttachment>> {
        QStringList locations;
        for (const ResultAttachment& attachment : attachments)
            locations.append(attachment.location);
        const auto copied = workspaces::snapshotWorkspaceAttachments(store, locations, projectID);
        if (!copied)
            return std::unexpected(PortfolioFailure::invalid(copied.error().message));
        QList<ResultAttachment> snapshots = attachments;
        for (qsizetype index = 0; index < snapshots.size(); ++index)
            snapshots[index].location = copied->at(index);
        return snapshots;
    })
{
}

namespace {

constexpr qsizetype titleLimit = 160;
constexpr qsizetype summaryLimit = 8000;
constexpr qsizetype bodyLimit = 120000;
constexpr qsizetype commentLimit = 8000;

const QString resultGone = u"This result no longer exists."_s;
const QString restoreFirst = u"Restore this project and result before making changes."_s;
const QString commentsFull = u"This result has reached its comment limit."_s;

// The acting agent's desk id; nothing for the owner.
std::optional<QUuid> authorOf(const PortfolioActor& actor)
{
    const PortfolioActor::Agent* agent = actor.asAgent();
    return agent ? std::optional(agent->deskID) : std::nullopt;
}

bool isManagingDirector(const OfficeState& state, const PortfolioActor& actor)
{
    const PortfolioActor::Agent* agent = actor.asAgent();
    const Desk* desk = agent ? state.desk(agent->deskID) : nullptr;
    return desk && desk->isCoordinator();
}

const Job* actingTask(const OfficeState& state, const PortfolioActor& actor)
{
    const PortfolioActor::Agent* agent = actor.asAgent();
    return agent && agent->jobID ? state.job(*agent->jobID) : nullptr;
}

ResultComment commentBy(const PortfolioActor& actor, const QString& text, Date now)
{
    ResultComment comment;
    comment.text = text;
    comment.createdAt = now;
    comment.authorAgentID = authorOf(actor);
    return comment;
}

// The result with its project, for the operations that change a stored result; refused when
// either is gone or set aside.
struct StoredResult {
    ProjectResult result;
    OfficeProject project;
};

std::expected<StoredResult, PortfolioFailure> changeableResult(const OfficeStore& store, const QUuid& resultID,
                                                               const PortfolioActor& actor, bool management)
{
    const OfficeState& state = store.state();
    const ProjectResult* result = state.result(resultID);
    const OfficeProject* project = result ? state.project(result->projectID) : nullptr;
    if (!project)
        return refuse(resultGone);
    if (auto allowed = authorizePortfolio(store, *project, actor, management); !allowed)
        return std::unexpected(allowed.error());
    if (project->archived || result->archived)
        return refuse(restoreFirst);
    return StoredResult{*result, *project};
}

} // namespace

std::expected<QList<ResultAttachment>, PortfolioFailure> validatedAttachments(const QList<ResultAttachment>& attachments)
{
    QSet<QUuid> ids;
    for (const ResultAttachment& attachment : attachments)
        ids.insert(attachment.id);
    if (attachments.size() > attachmentsPerVersion || ids.size() != attachments.size())
        return refuse(u"Use at most 20 distinct attachments."_s);
    QList<ResultAttachment> validated;
    for (const ResultAttachment& attachment : attachments) {
        ResultAttachment clean = attachment;
        clean.title = text::trimmed(attachment.title);
        if (text::exceedsCharacters(clean.title, titleLimit) || clean.title.contains(QChar(0)))
            return refuse(u"Attachment title exceeds its 160-character limit or contains invalid text."_s);
        const QString location = text::trimmed(attachment.location);
        if (const std::optional<QString> path = standardAbsolutePath(location)) {
            clean.location = *path;
        } else {
            const QUrl url(location, QUrl::StrictMode);
            const QString scheme = url.scheme().toLower();
            const bool link = text::utf8Length(location) <= pathBytes && !text::holdsControlCharacter(location, false)
                && url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty()
                && url.userName().isEmpty() && url.password().isEmpty();
            if (!link)
                return refuse(u"Attachments must use an absolute file path or an HTTP(S) link without embedded "
                              "credentials."_s);
            clean.location = location;
        }
        validated.append(clean);
    }
    return validated;
}

std::expected<std::optional<QUuid>, PortfolioFailure> validatedResultSource(const OfficeStore& store,
                                                                            const std::optional<QUuid>& sourceJobID,
                                                                            const PortfolioActor& actor,
                                                                            const OfficeProject& project)
{
    std::optional<QUuid> source = sourceJobID;
    if (const PortfolioActor::Agent* agent = actor.asAgent()) {
        if (sourceJobID && sourceJobID != agent->jobID)
            return refuse(u"An agent can only publish a result for its current task."_s);
        source = agent->jobID;
    }
    if (source) {
        const Job* job = store.state().job(*source);
        if (!job || job->officeID != project.officeID || (job->projectID && job->projectID != project.id))
            return refuse(u"Choose a source task from this project and its home office."_s);
    }
    return source;
}

std::expected<void, PortfolioFailure> ensurePortfolioResultCapacity(const OfficeStore& store, const QUuid& officeID)
{
    const OfficeState& state = store.state();
    QSet<QUuid> projects;
    for (const OfficeProject& project : state.projects.value_or(QList<OfficeProject>{}))
        if (project.officeID == officeID)
            projects.insert(project.id);
    const auto held = std::ranges::count_if(state.results.value_or(QList<ProjectResult>{}),
                                            [&](const ProjectResult& result) { return projects.contains(result.projectID); });
    if (held >= resultsPerOffice)
        return refuse(u"This office has reached its 2,000-result limit."_s);
    return {};
}

QCoro::Task<PortfolioExpected<ProjectResult>> writeResult(OfficeStore& store, ProjectResult result)
{
    const Completion<Expected<void>> written = store.saveRefusableEditOrUndo([&](OfficeState& document) -> Expected<void> {
        replaceOrAppend(document.results, result);
        return {};
    });
    if (const Expected<void> saved = co_await written; !saved)
        co_return std::unexpected(saved.error());
    co_return result;
}

namespace {

// What an operation made of a result: the result as it is to be stored, and whether it changed;
// one that stays as it is is not written again.
struct ResultChange {
    ResultChange(ProjectResult result, bool changed = false) : result(std::move(result)), changed(changed) {}
    ProjectResult result;
    bool changed = false;
};

ResultChange changedTo(const ProjectResult& result)
{
    return {result, true};
}

QCoro::Task<PortfolioExpected<ProjectResult>> stored(OfficeStore& store, PortfolioExpected<ResultChange> change)
{
    if (!change)
        co_return std::unexpected(change.error());
    if (!change->changed)
        co_return change->result;
    QCoro::Task<PortfolioExpected<ProjectResult>> writing = writeResult(store, change->result);
    co_return co_await std::move(writing);
}

PortfolioExpected<ResultChange> submitted(OfficeStore& store, const ResultSubmission& submission, const PortfolioActor& actor)
{
    const OfficeState& state = store.state();
    const OfficeProject* found = state.project(submission.projectID);
    if (!found)
        return refuse(u"Choose an existing project for this result."_s);
    const OfficeProject project = *found;
    if (auto allowed = authorizePortfolio(store, project, actor, false); !allowed)
        return std::unexpected(allowed.error());
    if (project.archived)
        return refuse(u"Restore this project before adding or revising results."_s);

    std::optional<ProjectResult> stored;
    if (submission.id) {
        const ProjectResult* existing = state.result(*submission.id);
        if (!existing)
            return refuse(u"This result no longer exists. Reload Results."_s);
        stored = *existing;
    }
    if (stored) {
        if (stored->projectID != project.id)
            return refuse(u"A result cannot move to a different project."_s);
        if (submission.expectedRevision != stored->revision)
            return refuse(u"This result changed. Reload it before saving a new version."_s);
        if (stored->archived)
            return refuse(u"Restore this result before publishing a new version."_s);
        if (const PortfolioActor::Agent* agent = actor.asAgent(); agent && !isManagingDirector(state, actor)) {
            const ResultVersion* latest = stored->latestVersion();
            const Job* task = actingTask(state, actor);
            const bool author = latest && latest->authorAgentID == agent->deskID;
            const bool assigned = task && task->resultID == stored->id;
            if (!author && !assigned)
                return refuse(u"Only the author, an assigned revision agent or the Managing Director can revise "
                              "this result."_s);
        }
    } else {
        if (submission.expectedRevision.value_or(0) != 0)
            return refuse(u"A new result cannot have an existing revision."_s);
        if (auto room = ensurePortfolioResultCapacity(store, project.officeID); !room)
            return std::unexpected(room.error());
    }

    const auto title = portfolioText(submission.title, u"Result title"_s, titleLimit, true);
    if (!title)
        return std::unexpected(title.error());
    const auto summary = portfolioText(submission.summary, u"Summary"_s, summaryLimit, false);
    if (!summary)
        return std::unexpected(summary.error());
    const auto body = portfolioText(submission.body, u"Result body"_s, bodyLimit, false);
    if (!body)
        return std::unexpected(body.error());
    const auto validated = validatedAttachments(submission.attachments);
    if (!validated)
        return std::unexpected(validated.error());
    const PortfolioExpected<QList<ResultAttachment>> attachments =
        portfolioServices(store).snapshotWorkspaceAttachments(store, *validated, project.id);
    if (!attachments)
        return std::unexpected(attachments.error());
    if (summary->isEmpty() && body->isEmpty() && attachments->isEmpty())
        return refuse(u"Add a summary, text or an attachment before saving this result."_s);

    const auto source = validatedResultSource(store, submission.sourceJobID, actor, project);
    if (!source)
        return std::unexpected(source.error());
    const std::optional<QUuid> remote = submission.remoteOfficeID ? submission.remoteOfficeID : project.remoteOfficeID;
    if (remote) {
        if (auto usable = validatePortfolioRemoteOffice(store, *remote); !usable)
            return std::unexpected(usable.error());
    }
    if (project.remoteOfficeID && remote != project.remoteOfficeID)
        return refuse(u"The result source must match this project's remote office."_s);
    if (const Job* task = *source ? state.job(**source) : nullptr; task && task->targetOfficeID
        && remote != task->targetOfficeID)
        return refuse(u"The result source must match the original task's remote office."_s);

    if (stored && stored->title == *title) {
        const ResultVersion* latest = stored->latestVersion();
        if (latest && latest->summary == *summary && latest->body == *body
            && latest->attachments == *attachments && latest->sourceJobID == *source
            && latest->remoteOfficeID == remote)
            return *stored;
    }

    const Date now = Date::now();
    ProjectResult result;
    if (stored) {
        result = *stored;
    } else {
        result.projectID = project.id;
        result.title = *title;
        result.status = ResultStatus::inReview;
        result.createdAt = now;
        result.updatedAt = now;
    }
    if (result.versions.size() >= versionsPerResult)
        return refuse(u"This result has 100 versions. Start a new result to retain its history."_s);

    ResultVersion version;
    version.number = result.versions.isEmpty() ? 1 : result.versions.last().number + 1;
    version.summary = *summary;
    version.body = *body;
    version.attachments = *attachments;
    version.createdAt = now;
    version.authorAgentID = authorOf(actor);
    version.sourceJobID = *source;
    version.remoteOfficeID = remote;
    result.title = *title;
    result.versions.append(version);
    result.status = ResultStatus::inReview;
    result.sourceJobID = *source;
    result.updatedAt = now;
    result.revision += 1;
    return changedTo(result);
}

PortfolioExpected<ResultChange> reviewed(OfficeStore& store, const QUuid& resultID, ResultStatus status,
                                         const QString& feedback, qint64 expectedRevision, const PortfolioActor& actor)
{
    auto found = changeableResult(store, resultID, actor, true);
    if (!found)
        return std::unexpected(found.error());
    ProjectResult& result = found->result;
    if (expectedRevision != result.revision)
        return refuse(u"This result changed. Review its latest version first."_s);
    const ResultVersion* latest = result.latestVersion();
    if (!latest)
        return refuse(u"Publish a version before reviewing this result."_s);
    if (status == ResultStatus::approved && actor.asAgent() && latest->authorAgentID == authorOf(actor))
        return refuse(u"An agent cannot approve its own result. Ask the user to review it."_s);
    const auto text = portfolioText(feedback, u"Review feedback"_s, commentLimit, status == ResultStatus::changesRequested);
    if (!text)
        return std::unexpected(text.error());

    const Date now = Date::now();
    if (!text->isEmpty()) {
        if (result.comments.size() >= commentsPerResult)
            return refuse(commentsFull);
        result.comments.append(commentBy(actor, *text, now));
    }
    result.status = status;
    result.updatedAt = now;
    result.revision = expectedRevision + 1;
    return changedTo(result);
}

PortfolioExpected<ResultChange> commented(OfficeStore& store, const QUuid& resultID, const QString& text,
                                          const PortfolioActor& actor)
{
    auto found = changeableResult(store, resultID, actor, false);
    if (!found)
        return std::unexpected(found.error());
    const auto comment = portfolioText(text, u"Comment"_s, commentLimit, true);
    if (!comment)
        return std::unexpected(comment.error());
    ProjectResult& result = found->result;
    if (result.comments.size() >= commentsPerResult)
        return refuse(commentsFull);
    const Date now = Date::now();
    result.comments.append(commentBy(actor, *comment, now));
    result.updatedAt = now;
    result.revision += 1;
    return changedTo(result);
}

PortfolioExpected<ResultChange> archivedOrRestored(OfficeStore& store, const QUuid& resultID, bool archived,
                                                   const PortfolioActor& actor)
{
    std::optional<ProjectResult> stored = result(store, resultID);
    const std::optional<OfficeProject> owner = stored ? project(store, stored->projectID) : std::nullopt;
    if (!owner)
        return refuse(resultGone);
    if (auto allowed = authorizePortfolio(store, *owner, actor, true); !allowed)
        return std::unexpected(allowed.error());
    if (stored->archived == archived)
        return *stored;
    stored->archived = archived;
    stored->updatedAt = Date::now();
    stored->revision += 1;
    return changedTo(*stored);
}

PortfolioExpected<ResultChange> imported(OfficeStore& store, const QUuid& projectID, const QUuid& sourceJobID,
                                         const std::optional<QString>& title, const PortfolioActor& actor)
{
    const OfficeState& state = store.state();
    const OfficeProject* found = state.project(projectID);
    if (!found)
        return refuse(u"Choose an existing project for this result."_s);
    const OfficeProject project = *found;
    if (auto allowed = authorizePortfolio(store, project, actor, true); !allowed)
        return std::unexpected(allowed.error());
    if (project.archived)
        return refuse(u"Restore this project before importing results."_s);
    if (const PortfolioActor::Agent* agent = actor.asAgent(); agent && agent->jobID) {
        const Job* acting = state.job(*agent->jobID);
        if (!acting || !isActive(acting->status))
            return refuse(u"This importing agent run is no longer active."_s);
    }

    const Job* task = state.job(sourceJobID);
    const Desk* taskDesk = task ? state.desk(task->deskID) : nullptr;
    if (!task || task->status != JobStatus::done || task->waitingForOffices == true
        || task->remoteRecoveryPending == true || task->officeID != project.officeID
        || (task->projectID && task->projectID != project.id) || !taskDesk || taskDesk->officeID != project.officeID)
        return refuse(u"Choose a completed task from this project and its managing office."_s);
    if (task->targetOfficeID != project.remoteOfficeID)
        return refuse(u"Import local tasks into a Local project and remote responses into a project for that same "
                      "remote office."_s);
    if (task->targetOfficeID) {
        if (auto usable = validatePortfolioRemoteOffice(store, *task->targetOfficeID); !usable)
            return std::unexpected(usable.error());
    }
    const QString response = text::trimmed(task->text);
    if (response.isEmpty() || response.contains(QChar(0)))
        return refuse(u"This task has no completed text response to import."_s);

    for (const ProjectResult& existing : projectResults(store, project.id)) {
        if (std::ranges::any_of(existing.versions,
                                [&](const ResultVersion& version) { return version.sourceJobID == task->id; }))
            return existing;
    }
    if (auto room = ensurePortfolioResultCapacity(store, project.officeID); !room)
        return std::unexpected(room.error());

    QString chosen = title.value_or(text::prefixCharacters(text::trimmed(task->title), titleLimit));
    if (!title && chosen.isEmpty())
        chosen = u"Imported task result"_s;
    const auto normalTitle = portfolioText(chosen, u"Result title"_s, titleLimit, true);
    if (!normalTitle)
        return std::unexpected(normalTitle.error());

    const Date now = Date::now();
    ResultVersion version;
    version.number = 1;
    version.summary = u"Imported from completed task “"_s + text::prefixCharacters(task->title, titleLimit)
        + u"”. Original response and authorship retained."_s;
    version.body = text::exceedsCharacters(response, bodyLimit)
        ? text::prefixCharacters(response, bodyLimit - 200)
            + u"\n\n[Imported response shortened. Open the original task for the complete text.]"_s
        : response;
    version.createdAt = now;
    version.authorAgentID = task->deskID;
    version.sourceJobID = task->id;
    version.remoteOfficeID = task->targetOfficeID;

    ProjectResult result;
    result.projectID = project.id;
    result.title = *normalTitle;
    result.status = ResultStatus::inReview;
    result.revision = 1;
    result.versions = {version};
    result.sourceJobID = task->id;
    result.createdAt = now;
    result.updatedAt = now;
    return changedTo(result);
}

} // namespace

QCoro::Task<PortfolioExpected<ProjectResult>> saveResult(OfficeStore& store, const ResultSubmission& submission,
                                                         const PortfolioActor& actor)
{
    return stored(store, submitted(store, submission, actor));
}

QCoro::Task<PortfolioExpected<ProjectResult>> reviewResult(OfficeStore& store, const QUuid& resultID, ResultStatus status,
                                                           const QString& feedback, qint64 expectedRevision,
                                                           const PortfolioActor& actor)
{
    return stored(store, reviewed(store, resultID, status, feedback, expectedRevision, actor));
}

QCoro::Task<PortfolioExpected<ProjectResult>> commentResult(OfficeStore& store, const QUuid& resultID, const QString& text,
                                                            const PortfolioActor& actor)
{
    return stored(store, commented(store, resultID, text, actor));
}

QCoro::Task<PortfolioExpected<ProjectResult>> setResultArchived(OfficeStore& store, const QUuid& resultID, bool archived,
                                                                const PortfolioActor& actor)
{
    return stored(store, archivedOrRestored(store, resultID, archived, actor));
}

QCoro::Task<PortfolioExpected<ProjectResult>> importProjectResult(OfficeStore& store, const QUuid& projectID,
                                                                  const QUuid& sourceJobID,
                                                                  const std::optional<QString>& title,
                                                                  const PortfolioActor& actor)
{
    return stored(store, imported(store, projectID, sourceJobID, title, actor));
}

bool workspaceHasReferencedResults(const OfficeState& state, const WorkspaceFacts& workspace)
{
    const QString folder = workspaces::canonicalPath(workspace.path);
    for (const ProjectResult& result : state.results.value_or(QList<ProjectResult>{}))
        for (const ResultVersion& version : result.versions)
            for (const ResultAttachment& attachment : version.attachments)
                if (attachment.location.startsWith(u'/')
                    && platform::liesInside(workspaces::canonicalPath(attachment.location), folder,
                                            platform::FolderItself::included))
                    return true;
    return false;
}

} // namespace portfolio

} // namespace lnh
