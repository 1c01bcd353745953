// The operations of lnh_results: agents list and read the results of the projects they may read,
// publish results and versions with file and link attachments, comment, and (the Managing
// Director) review, browse the office's completed tasks and import one as a result. A new version
// always records the calling run's job as its source and the calling agent as its author.

#include "model/Job.h"
#include "model/Text.h"
#include "platform/InsideFolder.h"
#include "portfolio/Results.h"
#include "store/OfficeStore.h"
#include "tools-office/PortfolioToolWire.h"
#include "workspaces/Folders.h"
#include "workspaces/ResultAssets.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lnh::PortfolioTools {

namespace {

const QString resultUnavailable = u"This result is not available to this agent."_s;

constexpr qsizetype summaryCharacters = 2000;
constexpr qsizetype taskTitleCharacters = 180;
constexpr qsizetype commentsPerPage = 50;
constexpr qsizetype bodyPageCharacters = 24000;
constexpr qint64 maxVersion = 100000;
constexpr qint64 maxBodyOffset = 160000;
constexpr int maxFollowedLinks = 40;

// The remote office a task was delegated to, when the task still exists.
std::optional<QUuid> taskTarget(const OfficeStore& store, const std::optional<QUuid>& jobID)
{
    const Job* job = jobID ? store.job(*jobID) : nullptr;
    return job ? job->targetOfficeID : std::nullopt;
}

// Where one version's work comes from: its own remote office, else that of the task it came from.
std::optional<QUuid> versionSource(const ResultVersion& version, const OfficeStore& store)
{
    return version.remoteOfficeID ? version.remoteOfficeID : taskTarget(store, version.sourceJobID);
}

// The source task of a result's latest version, or of the result when the version names none.
std::optional<QUuid> sourceTask(const ProjectResult& result)
{
    const ResultVersion* latest = result.latestVersion();
    return latest && latest->sourceJobID ? latest->sourceJobID : result.sourceJobID;
}

std::optional<QUuid> resultSource(const ProjectResult& result, const OfficeStore& store)
{
    const ResultVersion* latest = result.latestVersion();
    if (latest && latest->remoteOfficeID)
        return latest->remoteOfficeID;
    return taskTarget(store, sourceTask(result));
}

QJsonObject summary(const ProjectResult& result, const OfficeStore& store)
{
    const ResultVersion* latest = result.latestVersion();
    const std::optional<QUuid> task = sourceTask(result);
    const Job* source = task ? store.job(*task) : nullptr;
    const std::optional<QUuid> remote = resultSource(result, store);
    return QJsonObject{
        {u"id"_s, json::uuidText(result.id)},
        {u"projectID"_s, json::uuidText(result.projectID)},
        {u"title"_s, result.title},
        {u"status"_s, QString(rawValue(result.status))},
        {u"archived"_s, result.archived},
        {u"revision"_s, result.revision},
        {u"version"_s, latest ? latest->number : 0},
        {u"summary"_s, latest ? text::prefixCharacters(latest->summary, summaryCharacters) : QString()},
        {u"sourceJobID"_s, idOrNull(result.sourceJobID)},
        {u"updatedAt"_s, isoDate(result.updatedAt)},
        {u"sourceTaskCreatedAt"_s, source ? QJsonValue(isoDate(source->created)) : QJsonValue()},
        {u"remoteOfficeID"_s, idOrNull(remote)},
        {u"origin"_s, origin(remote, store)},
        {u"attachmentCount"_s, latest ? qint64(latest->attachments.size()) : 0},
        {u"commentCount"_s, qint64(result.comments.size())}};
}

QJsonObject taskRecord(const Job& job, const OfficeStore& store)
{
    const OfficeState& state = store.state();
    const Desk* author = state.desk(job.deskID);
    QJsonArray savedResultIDs;
    for (const ProjectResult& result : state.results.value_or(QList<ProjectResult>{})) {
        const OfficeProject* project = state.project(result.projectID);
        if (project && project->officeID == job.officeID
            && std::ranges::any_of(result.versions,
                                   [&](const ResultVersion& version) { return version.sourceJobID == job.id; }))
            savedResultIDs.append(json::uuidText(result.id));
    }
    return QJsonObject{{u"id"_s, json::uuidText(job.id)},
                       {u"title"_s, text::prefixCharacters(job.title, taskTitleCharacters)},
                       {u"status"_s, QString(rawValue(job.status))},
                       {u"createdAt"_s, isoDate(job.created)},
                       {u"authorAgentID"_s, json::uuidText(job.deskID)},
                       {u"authorName"_s, author ? author->name : u"Agent unavailable"_s},
                       {u"targetOfficeID"_s, idOrNull(job.targetOfficeID)},
                       {u"origin"_s, origin(job.targetOfficeID, store)},
                       {u"projectID"_s, idOrNull(job.projectID)},
                       {u"resultID"_s, idOrNull(job.resultID)},
                       {u"bodyLength"_s, qint64(text::characterCount(job.text))},
                       {u"savedResultIDs"_s, savedResultIDs}};
}

// ---- Attachments --------------------------------------------------------------------------------

bool isWebAddress(const QString& location)
{
    const QString scheme = QUrl(location).scheme().toLower();
    return scheme == u"http"_s || scheme == u"https"_s;
}

PortfolioExpected<QList<QString>> canonicalPaths(const QList<QString>& paths)
{
    QList<QString> resolved;
    for (const QString& path : paths) {
        const PortfolioExpected<QString> canonical = canonicalPath(path);
        if (!canonical)
            return std::unexpected(canonical.error());
        resolved.append(*canonical);
    }
    return resolved;
}

// The attachments of a new version: the previous ones when the input names none, otherwise each
// reference checked. A file must lie in a folder the run may use; a file that the previous version
// already names may stay when it is a preserved copy in one of `retainedRoots`.
PortfolioExpected<QList<ResultAttachment>> attachments(const OfficeStore& store, const QJsonObject& input,
                                                       const QList<ResultAttachment>& previous, const QString& folder,
                                                       const Office& office, const QList<QString>& retainedRoots)
{
    if (!input.contains("attachments"_L1))
        return previous;
    const QJsonValue value = input.value("attachments"_L1);
    const QString notReferences = u"attachments must be an array of at most 20 references."_s;
    if (!value.isArray() || value.toArray().size() > portfolio::attachmentsPerVersion)
        return failure(notReferences);
    const QJsonArray references = value.toArray();
    for (const QJsonValue& reference : references)
        if (!reference.isObject())
            return failure(notReferences);

    QList<QString> permitted{folder};
    permitted += office.macAccess.value_or(MacAccessPolicy{}).additionalFolders();
    permitted += office.projectLibraryFolders.value_or(QList<QString>{});
    permitted += workspaces::providerProjectRoots(store, office, Access::review);
    const PortfolioExpected<QList<QString>> permittedFolders = canonicalPaths(permitted);
    if (!permittedFolders)
        return std::unexpected(permittedFolders.error());
    const PortfolioExpected<QList<QString>> retained = canonicalPaths(retainedRoots);
    if (!retained)
        return std::unexpected(retained.error());
    QList<QString> previousPaths;
    for (const ResultAttachment& attachment : previous)
        if (!isWebAddress(attachment.location) && attachment.location.startsWith(u'/'))
            previousPaths.append(attachment.location);
    const PortfolioExpected<QList<QString>> previousFiles = canonicalPaths(previousPaths);
    if (!previousFiles)
        return std::unexpected(previousFiles.error());

    QList<ResultAttachment> checked;
    for (const QJsonValue& reference : references) {
        const QJsonObject element = reference.toObject();
        if (auto known = validateKeys(element, {u"id"_s, u"title"_s, u"location"_s}); !known)
            return std::unexpected(known.error());
        const PortfolioExpected<QString> location = string(element, "location"_L1);
        if (!location)
            return std::unexpected(location.error());
        if (text::utf8Length(*location) > portfolio::pathBytes || location->contains(QChar(0)))
            return failure(u"Invalid attachment location."_s);

        ResultAttachment attachment;
        if (location->startsWith(u'/')) {
            const PortfolioExpected<QString> path = canonicalPath(*location);
            if (!path)
                return std::unexpected(path.error());
            const bool kept = previousFiles->contains(*path) && std::ranges::any_of(*retained, [&](const QString& root) {
                return platform::liesInside(*path, root, platform::FolderItself::excluded);
            });
            const bool reachable = std::ranges::any_of(*permittedFolders, [&](const QString& allowed) {
                return platform::liesInside(*path, allowed, platform::FolderItself::included);
            });
            if (!kept && !reachable)
                return failure(u"This file reference is outside the current run's permitted folders. A project's "
                               "folder does not grant access."_s);
            attachment.location = *path;
        } else {
            const QUrl url(*location);
            if (!url.isValid() || url.scheme().toLower() != u"https"_s || url.host().isEmpty()
                || !url.userName().isEmpty() || !url.password().isEmpty())
                return failure(u"Use an absolute permitted file path or a public HTTPS URL without credentials."_s);
            attachment.location = *location;
        }
        const PortfolioExpected<std::optional<QString>> title = nullableString(element, "title"_L1);
        if (!title)
            return std::unexpected(title.error());
        const PortfolioExpected<std::optional<QUuid>> id = nullableUUID(element, "id"_L1);
        if (!id)
            return std::unexpected(id.error());
        attachment.title = title->value_or(QString());
        attachment.id = id->value_or(newID());
        checked.append(attachment);
    }
    return checked;
}

// ---- Operations ---------------------------------------------------------------------------------

Reply list(const QJsonObject& input, const OfficeStore& store, const PortfolioActor& actor)
{
    const PortfolioExpected<std::optional<QUuid>> projectID = nullableUUID(input, "projectID"_L1);
    if (!projectID)
        return std::unexpected(projectID.error());
    if (*projectID) {
        if (auto project = readableProject(store, **projectID, actor); !project)
            return std::unexpected(project.error());
    }
    const PortfolioExpected<ListFilter<ResultStatus>> filter = listFilter<ResultStatus>(input);
    if (!filter)
        return std::unexpected(filter.error());

    const OfficeState& state = store.state();
    QList<ProjectResult> matching;
    for (const ProjectResult& result : portfolio::projectResults(store, *projectID)) {
        const OfficeProject* project = state.project(result.projectID);
        // The origin of a result is looked up only when the input asks for one.
        if (project && readable(store, *project, actor)
            && filter->passes(result.archived || project->archived, result.status,
                              filter->origin ? resultSource(result, store) : std::nullopt))
            matching.append(result);
    }
    std::ranges::stable_sort(matching, std::ranges::greater(), &ProjectResult::updatedAt);
    return pageReply(matching, input, u"results"_s, [&](const ProjectResult& result) { return summary(result, store); });
}

QCoro::Task<Reply> save(const QJsonObject& input, OfficeStore& store, const PortfolioActor& actor, const QString& folder,
                        const Office& office)
{
    const PortfolioExpected<QUuid> projectID = uuid(input, "projectID"_L1);
    if (!projectID)
        co_return std::unexpected(projectID.error());
    if (auto project = readableProject(store, *projectID, actor); !project)
        co_return std::unexpected(project.error());
    const PortfolioExpected<std::optional<QUuid>> id = nullableUUID(input, "id"_L1);
    if (!id)
        co_return std::unexpected(id.error());

    std::optional<ProjectResult> existing;
    if (!*id) {
        if (input.contains("expectedRevision"_L1))
            co_return failure(u"Do not supply expectedRevision for a new result."_s);
    } else {
        existing = portfolio::result(store, **id);
        if (!existing)
            co_return failure(resultUnavailable);
        if (auto project = readableProject(store, existing->projectID, actor); !project)
            co_return std::unexpected(project.error());
        if (existing->projectID != *projectID)
            co_return failure(u"A result cannot be moved to another project."_s);
        if (auto current = checkRevision(input, existing->revision); !current)
            co_return std::unexpected(current.error());
    }

    // A new version repeats what it does not change; a new result must say everything.
    const ResultVersion* latest = existing ? existing->latestVersion() : nullptr;
    portfolio::ResultSubmission submission;
    submission.projectID = *projectID;
    submission.id = *id;
    for (const auto& [key, field, kept] :
         {std::tuple{"title"_L1, &submission.title, existing ? existing->title : QString()},
          std::tuple{"body"_L1, &submission.body, latest ? latest->body : QString()},
          std::tuple{"summary"_L1, &submission.summary, latest ? latest->summary : QString()}}) {
        if (existing && !input.contains(key)) {
            *field = kept;
            continue;
        }
        const PortfolioExpected<QString> text = string(input, key);
        if (!text)
            co_return std::unexpected(text.error());
        *field = *text;
    }

    // Preserved copies, and the copies a restored backup brought back, beside the state file.
    const QString assetRoot = workspaces::resultAssetStorageRoot(store);
    const QList<QString> retainedRoots{assetRoot, QFileInfo(assetRoot).path() + u"/RestoredAssets"_s};
    const PortfolioExpected<QList<ResultAttachment>> checked =
        attachments(store, input, latest ? latest->attachments : QList<ResultAttachment>{}, folder, office, retainedRoots);
    if (!checked)
        co_return std::unexpected(checked.error());
    submission.attachments = *checked;
    const PortfolioExpected<std::optional<QUuid>> remote = nullableUUID(input, "remoteOfficeID"_L1);
    if (!remote)
        co_return std::unexpected(remote.error());
    submission.remoteOfficeID = *remote;
    submission.expectedRevision = existing ? std::optional(existing->revision) : std::nullopt;
    submission.sourceJobID = actor.asAgent()->jobID;

    const PortfolioExpected<ProjectResult> saved = co_await portfolio::saveResult(store, submission, actor);
    if (!saved)
        co_return std::unexpected(saved.error());
    co_return QJsonObject{
        {u"result"_s, summary(*saved, store)},
        {u"note"_s,
         u"Saved in Results. Referenced files were not read or verified; existing permissions are unchanged."_s}};
}

Reply get(const ProjectResult& result, const QJsonObject& input, const OfficeStore& store)
{
    const qint64 latest = result.versions.isEmpty() ? 1 : result.versions.last().number;
    const PortfolioExpected<qint64> wanted = integer(input, "version"_L1, 1, maxVersion, latest);
    if (!wanted)
        return std::unexpected(wanted.error());
    const auto version = std::ranges::find(result.versions, *wanted, &ResultVersion::number);
    if (version == result.versions.end())
        return failure(u"That result version does not exist."_s);
    const PortfolioExpected<qint64> commentsOffset = integer(input, "commentsOffset"_L1, 0, maxOffset, 0);
    if (!commentsOffset)
        return std::unexpected(commentsOffset.error());

    QJsonObject content = object(*version);
    content.insert(u"origin"_s, origin(versionSource(*version, store), store));
    QJsonArray versions;
    for (const ResultVersion& each : result.versions)
        versions.append(QJsonObject{{u"number"_s, each.number},
                                    {u"createdAt"_s, isoDate(each.createdAt)},
                                    {u"authorAgentID"_s, idOrNull(each.authorAgentID)},
                                    {u"origin"_s, origin(versionSource(each, store), store)}});
    const qsizetype from = std::min<qsizetype>(*commentsOffset, result.comments.size());
    const qsizetype count = std::min<qsizetype>(commentsPerPage, result.comments.size() - from);
    QJsonArray comments;
    for (const ResultComment& comment : result.comments.sliced(from, count))
        comments.append(object(comment));
    const qsizetype next = *commentsOffset + count;
    return QJsonObject{
        {u"result"_s, summary(result, store)},
        {u"content"_s, content},
        {u"versions"_s, versions},
        {u"comments"_s, comments},
        {u"commentCount"_s, qint64(result.comments.size())},
        {u"nextCommentsOffset"_s, offsetOrNull(next < result.comments.size() ? std::optional(next) : std::nullopt)}};
}

QCoro::Task<Reply> comment(const ProjectResult& result, const QJsonObject& input, OfficeStore& store, const PortfolioActor& actor)
{
    const PortfolioExpected<QString> text = string(input, "text"_L1);
    if (!text)
        co_return std::unexpected(text.error());
    const PortfolioExpected<ProjectResult> saved = co_await portfolio::commentResult(store, result.id, *text, actor);
    if (!saved)
        co_return std::unexpected(saved.error());
    co_return QJsonObject{{u"result"_s, summary(*saved, store)}};
}

QCoro::Task<Reply> review(const ProjectResult& result, const QJsonObject& input, OfficeStore& store, const PortfolioActor& actor)
{
    if (auto current = checkRevision(input, result.revision); !current)
        co_return std::unexpected(current.error());
    const auto status = optionalEnum<ResultStatus>(input, "status"_L1);
    if (!status)
        co_return std::unexpected(status.error());
    if (!*status || **status == ResultStatus::draft)
        co_return failure(u"Choose inReview, changesRequested or approved."_s);
    const PortfolioExpected<QString> feedback = string(input, "feedback"_L1);
    if (!feedback)
        co_return std::unexpected(feedback.error());
    const PortfolioExpected<ProjectResult> saved =
        co_await portfolio::reviewResult(store, result.id, **status, *feedback, result.revision, actor);
    if (!saved)
        co_return std::unexpected(saved.error());
    co_return QJsonObject{{u"result"_s, summary(*saved, store)},
                       {u"note"_s, u"Review feedback saved. No new task was started; delegate revision work through the "
                                   "usual office flow."_s}};
}

QCoro::Task<Reply> setArchived(const ProjectResult& named, const QJsonObject& input, OfficeStore& store,
                               const PortfolioActor& actor, bool archived)
{
    if (auto current = checkRevision(input, named.revision); !current)
        co_return std::unexpected(current.error());
    const PortfolioExpected<ProjectResult> result = co_await portfolio::setResultArchived(store, named.id, archived, actor);
    if (!result)
        co_return std::unexpected(result.error());
    co_return QJsonObject{{u"result"_s, summary(*result, store)}};
}

Reply historicalTasks(const QJsonObject& input, const OfficeStore& store, const Desk& agent)
{
    if (!agent.isCoordinator())
        return failure(u"Only the Managing Director can browse completed office tasks."_s);
    if (auto known = validateKeys(input, {u"id"_s, u"remoteOfficeID"_s, u"offset"_s, u"limit"_s, u"bodyOffset"_s});
        !known)
        return std::unexpected(known.error());
    const PortfolioExpected<std::optional<QUuid>> remote = nullableUUID(input, "remoteOfficeID"_L1);
    if (!remote)
        return std::unexpected(remote.error());
    QList<const Job*> completed;
    for (const Job& job : store.state().jobs)
        if (job.officeID == agent.officeID && job.status == JobStatus::done)
            completed.append(&job);
    const PortfolioExpected<std::optional<QUuid>> id = nullableUUID(input, "id"_L1);
    if (!id)
        return std::unexpected(id.error());

    if (!*id) {
        if (input.contains("remoteOfficeID"_L1))
            completed.removeIf([&](const Job* job) { return job->targetOfficeID != *remote; });
        std::ranges::stable_sort(completed, [](const Job* a, const Job* b) {
            if (a->created != b->created)
                return a->created > b->created;
            return json::uuidText(a->id) < json::uuidText(b->id);
        });
        PortfolioExpected<QJsonObject> reply =
            pageReply(completed, input, u"tasks"_s, [&](const Job* job) { return taskRecord(*job, store); });
        if (reply)
            reply->insert(u"note"_s, u"Completed home-office tasks only. Inspect selected IDs and import relevant "
                                     "project evidence; test or fixture tasks should remain excluded."_s);
        return reply;
    }

    const auto found = std::ranges::find_if(completed, [&](const Job* job) { return job->id == **id; });
    if (found == completed.end())
        return failure(u"This completed task is not available in your office."_s);
    const Job& job = **found;
    const PortfolioExpected<qint64> bodyOffset = integer(input, "bodyOffset"_L1, 0, maxBodyOffset, 0);
    if (!bodyOffset)
        return std::unexpected(bodyOffset.error());
    const qsizetype skipped = text::prefixCharacters(job.text, *bodyOffset).size();
    const text::CharacterPrefix body = text::takeCharacters(QStringView(job.text).sliced(skipped), bodyPageCharacters);
    const qsizetype length = text::characterCount(job.text);
    const qsizetype next = *bodyOffset + body.characters;
    return QJsonObject{{u"task"_s, taskRecord(job, store)},
                       {u"body"_s, body.text},
                       {u"bodyLength"_s, qint64(length)},
                       {u"nextBodyOffset"_s, offsetOrNull(next < length ? std::optional(next) : std::nullopt)},
                       {u"note"_s, u"Historical saved task content. Its creation date does not establish current "
                                   "project status; ask the responsible lead for updates."_s}};
}

QCoro::Task<Reply> importTask(const QJsonObject& input, OfficeStore& store, const Desk& agent, const PortfolioActor& actor)
{
    if (auto known = validateKeys(input, {u"projectID"_s, u"sourceJobID"_s, u"title"_s}); !known)
        co_return std::unexpected(known.error());
    if (!agent.isCoordinator())
        co_return failure(u"Only the Managing Director can import historical tasks."_s);
    const PortfolioExpected<QUuid> projectID = uuid(input, "projectID"_L1);
    if (!projectID)
        co_return std::unexpected(projectID.error());
    const PortfolioExpected<QUuid> sourceJobID = uuid(input, "sourceJobID"_L1);
    if (!sourceJobID)
        co_return std::unexpected(sourceJobID.error());
    const PortfolioExpected<std::optional<QString>> title = nullableString(input, "title"_L1);
    if (!title)
        co_return std::unexpected(title.error());
    const PortfolioExpected<ProjectResult> imported =
        co_await portfolio::importProjectResult(store, *projectID, *sourceJobID, *title, actor);
    if (!imported)
        co_return std::unexpected(imported.error());
    co_return QJsonObject{{u"result"_s, summary(*imported, store)},
                       {u"note"_s, u"Original task content and source preserved. This is historical evidence, not a "
                                   "freshly verified project status."_s}};
}

} // namespace

QCoro::Task<Reply> results(const QString& operation, const QJsonObject& input, OfficeStore& store, const Desk& agent,
                           const PortfolioActor& actor, const QString& folder, const Office& office)
{
    if (operation == "tasks"_L1)
        co_return historicalTasks(input, store, agent);
    if (operation == "import_task"_L1)
        co_return co_await importTask(input, store, agent, actor);
    // A result's source is always the calling run; only an import names another task.
    if (input.contains("sourceJobID"_L1))
        co_return failure(u"Use import_task to preserve a historical task. Other operations cannot supply sourceJobID."_s);
    if (operation == "list"_L1)
        co_return list(input, store, actor);
    if (operation == "save"_L1)
        co_return co_await save(input, store, actor, folder, office);

    const PortfolioExpected<QUuid> id = uuid(input, "id"_L1);
    if (!id)
        co_return std::unexpected(id.error());
    const std::optional<ProjectResult> result = portfolio::result(store, *id);
    if (!result)
        co_return failure(resultUnavailable);
    if (auto project = readableProject(store, result->projectID, actor); !project)
        co_return std::unexpected(project.error());
    if (operation == "get"_L1)
        co_return get(*result, input, store);
    if (operation == "comment"_L1)
        co_return co_await comment(*result, input, store, actor);
    if (operation == "review"_L1)
        co_return co_await review(*result, input, store, actor);
    if (operation == "archive"_L1 || operation == "restore"_L1)
        co_return co_await setArchived(*result, input, store, actor, operation == "archive"_L1);
    co_return failure(u"Unknown Results operation."_s);
}

PortfolioExpected<QString> canonicalPath(const QString& path)
{
    if (!path.startsWith(u'/'))
        return failure(u"A permitted folder must be an absolute path."_s);
    // Components still to walk, front first, and the resolved ones so far.
    QStringList pending = path.split(u'/', Qt::SkipEmptyParts);
    QStringList resolved;
    int followed = 0;
    while (!pending.isEmpty()) {
        const QString component = pending.takeFirst();
        if (component == u"."_s)
            continue;
        if (component == u".."_s) {
            if (!resolved.isEmpty())
                resolved.removeLast();
            continue;
        }
        const QByteArray here = QFile::encodeName(u'/' + (resolved + QStringList{component}).join(u'/'));
        char destination[4096];
        const ssize_t length = ::readlink(here.constData(), destination, sizeof destination);
        // A failed query (no such file, not a link, a target too long to read) counts as no link.
        if (length < 0 || length >= qsizetype(sizeof destination)) {
            resolved.append(component);
            continue;
        }
        if (++followed > maxFollowedLinks)
            return failure(u"The file reference contains a symbolic-link loop."_s);
        const QString target = QFile::decodeName(QByteArray(destination, length));
        if (target.startsWith(u'/'))
            resolved.clear();
        pending = target.split(u'/', Qt::SkipEmptyParts) + pending;
    }
    return u'/' + resolved.join(u'/');
}

} // namespace lnh::PortfolioTools
