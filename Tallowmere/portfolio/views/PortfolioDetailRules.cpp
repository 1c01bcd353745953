#include "portfolio/views/PortfolioDetailRules.h"

#include "portfolio/Portfolio.h"
#include "portfolio/Results.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/TextLabel.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh::portfolioDetail {

namespace {

// Names are joined with a middle dot between spaces.
const QString separator = u" \u00b7 "_s;

template <class T>
QCoro::Task<std::optional<QString>> messageOf(QCoro::Task<PortfolioExpected<T>> change)
{
    const PortfolioExpected<T> outcome = co_await std::move(change);
    if (outcome)
        co_return std::nullopt;
    co_return outcome.error().message();
}

} // namespace

// ---- Project --------------------------------------------------------------------------------------

QString priorityText(ProjectPriority priority)
{
    QString name = rawValue(priority);
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name + u" priority"_s;
}

PortfolioStatusLook projectTag(const OfficeProject& project)
{
    PortfolioStatusLook look = PortfolioStatusLook::of(project.status);
    if (project.archived)
        look.title = u"Archived"_s;
    return look;
}

QString ownerName(const OfficeStore& store, const OfficeProject& project)
{
    const Desk* owner = project.ownerAgentID ? store.desk(*project.ownerAgentID) : nullptr;
    return owner ? owner->name : u"Not assigned"_s;
}

QString dueDateText(const OfficeProject& project)
{
    return project.dueDate ? kit::abbreviatedDate(*project.dueDate) : u"Not scheduled"_s;
}

QString officeName(const OfficeStore& store, const QUuid& officeID)
{
    const Office* office = store.state().office(officeID);
    return office ? office->name : u"Office unavailable"_s;
}

QString taskAgentName(const OfficeStore& store, const Job& job)
{
    const Desk* desk = store.desk(job.deskID);
    return desk ? desk->name : u"Agent"_s;
}

QString taskLine(const OfficeStore& store, const Job& job)
{
    return taskAgentName(store, job) + separator + job.statusLabel();
}

QString askTitle(const std::optional<Desk>& director)
{
    return u"Ask "_s + (director ? director->name : u"director"_s);
}

QList<ProjectResult> projectResults(const OfficeStore& store, const QUuid& projectID)
{
    QList<ProjectResult> shown = portfolio::projectResults(store, projectID);
    shown.removeIf([](const ProjectResult& result) { return result.archived; });
    return shown;
}

QList<const Job*> linkedTasks(const OfficeStore& store, const QUuid& projectID)
{
    QList<const Job*> linked;
    for (const Job& job : store.state().jobs)
        if (job.projectID == projectID)
            linked.append(&job);
    std::ranges::stable_sort(linked, [](const Job* a, const Job* b) { return a->created > b->created; });
    return linked;
}

ProjectActions projectActions(const OfficeProject& project, bool hasDirector)
{
    return {.ask = !project.archived && hasDirector, .addResult = !project.archived};
}

QCoro::Task<std::optional<QString>> toggleProjectArchive(OfficeStore& store, const OfficeProject& shown)
{
    return messageOf(portfolio::setProjectArchived(store, shown.id, !shown.archived, PortfolioActor::user()));
}

// ---- Result ---------------------------------------------------------------------------------------

bool closedForChanges(const ProjectResult& result, const OfficeProject* project)
{
    return result.archived || !project || project->archived;
}

const ResultVersion* shownVersion(const ProjectResult& result, std::optional<qint64> selected)
{
    if (selected) {
        const auto picked = std::ranges::find(result.versions, *selected, &ResultVersion::number);
        if (picked != result.versions.end())
            return &*picked;
    }
    return result.latestVersion();
}

bool showsLatest(const ProjectResult& result, std::optional<qint64> selected)
{
    const ResultVersion* shown = shownVersion(result, selected);
    return !shown || shown->number == result.versions.last().number;
}

QList<OfficeSelectOption> versionOptions(const ProjectResult& result)
{
    QList<OfficeSelectOption> options;
    if (result.versions.isEmpty())
        return options;
    const qint64 latest = result.versions.last().number;
    for (auto version = result.versions.crbegin(); version != result.versions.crend(); ++version) {
        QString title = u"Version "_s + QString::number(version->number);
        if (version->number == latest)
            title += separator + u"Latest"_s;
        options.append(OfficeSelectOption{QVariant::fromValue(version->number), title, true, std::nullopt});
    }
    return options;
}

PortfolioStatusLook resultTag(const ProjectResult& result, const OfficeProject* project)
{
    PortfolioStatusLook look = PortfolioStatusLook::of(result.status);
    if (result.archived)
        look.title = u"Archived"_s;
    else if (project && project->archived)
        look.title = u"Project archived"_s;
    return look;
}

QString reviewExplanation(const ProjectResult& result, const OfficeProject* project)
{
    if (project && project->archived)
        return u"This project is archived. Restore it in Projects to edit or review this result."_s;
    switch (result.status) {
    case ResultStatus::approved:
        return u"This result has been approved. A new content version starts a new review."_s;
    case ResultStatus::changesRequested:
        return u"Changes have been requested. A new version will return to review."_s;
    case ResultStatus::draft:
    case ResultStatus::inReview:
        break;
    }
    return u"Keep the outcome, or give the team a clear revision brief."_s;
}

ResultActions resultActions(const ProjectResult& result, const OfficeProject* project, bool showsLatest)
{
    const bool open = !closedForChanges(result, project);
    return {.approve = open && showsLatest && result.status != ResultStatus::approved,
            .requestChanges = open && showsLatest,
            .addVersion = open,
            .comment = open};
}

bool canComment(const ProjectResult& result, const OfficeProject* project, const QString& comment)
{
    return !closedForChanges(result, project) && !comment.trimmed().isEmpty();
}

QString authorName(const OfficeStore& store, const std::optional<QUuid>& deskID)
{
    if (!deskID)
        return u"You"_s;
    const Desk* desk = store.desk(*deskID);
    return desk ? desk->name : u"Agent unavailable"_s;
}

const Job* sourceTask(const OfficeStore& store, const ProjectResult& result, const ResultVersion& version)
{
    const std::optional<QUuid> id = version.sourceJobID ? version.sourceJobID : result.sourceJobID;
    return id ? store.job(*id) : nullptr;
}

QString versionAuthor(const OfficeStore& store, const ProjectResult& result, const ResultVersion& version)
{
    if (!version.authorAgentID)
        return u"You"_s;
    // The local agent who handed the work to a remote office is named after the remote lead.
    const Job* task = sourceTask(store, result, version);
    if (task && task->targetOfficeID && task->deskID == *version.authorAgentID) {
        std::optional<OpenClawConnection> connection = task->targetConnection;
        if (!connection)
            if (const Office* office = store.state().office(*task->targetOfficeID))
                connection = office->openClaw;
        QString remote = u"Remote lead"_s;
        if (connection) {
            const QString lead = connection->leadName.value_or(QString()).trimmed();
            remote = lead.isEmpty() ? connection->agent : lead;
        }
        return remote + u" \u00b7 via "_s + authorName(store, version.authorAgentID);
    }
    return authorName(store, version.authorAgentID);
}

std::optional<QUuid> sourceOffice(const ResultVersion* version, const OfficeProject* project)
{
    if (version && version->remoteOfficeID)
        return version->remoteOfficeID;
    return project ? project->remoteOfficeID : std::nullopt;
}

QString commentHint(const QString& directorName)
{
    return u"Comments stay with this result. Use Request changes to send a new assignment to "_s + directorName + u"."_s;
}

QString dateAndTime(const Date& date)
{
    return kit::abbreviatedDate(date) + u" at "_s + kit::timeOfDay(QLocale(), date);
}

bool opensInBrowser(const QUrl& url)
{
    return JobMarkdown::isWebLink(url);
}

bool looksLikeWebLink(const QString& location)
{
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http"_s || scheme == u"https"_s;
}

std::optional<QUrl> attachmentLink(const ResultAttachment& attachment)
{
    const QUrl url(attachment.location, QUrl::StrictMode);
    if (url.isValid() && opensInBrowser(url))
        return url;
    return std::nullopt;
}

QList<JobMarkdownSpan> bodySpans(const QString& body)
{
    QList<JobMarkdownSpan> spans;
    const auto add = [&spans](const JobMarkdownSpan& span) {
        if (span.text.isEmpty())
            return;
        if (!spans.isEmpty()) {
            JobMarkdownSpan& last = spans.last();
            if (last.strong == span.strong && last.emphasis == span.emphasis && last.code == span.code
                && last.strikethrough == span.strikethrough && last.link == span.link) {
                last.text += span.text;
                return;
            }
        }
        spans.append(span);
    };
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };

    QString text = body;
    text.replace(u"\r\n"_s, u"\n"_s);
    const QStringList lines = text.split(u'\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        if (index > 0)
            add(JobMarkdownSpan{u"\n"_s});
        // Each line alone, its spaces at both ends kept out of the reader, which would drop them
        // (or read four of them as code): markup is read inside a line, spacing stays as written.
        const QString& line = lines[index];
        qsizetype start = 0;
        qsizetype end = line.size();
        while (start < end && blank(line[start]))
            ++start;
        while (end > start && blank(line[end - 1]))
            --end;
        add(JobMarkdownSpan{line.left(start)});
        for (const JobMarkdownSpan& span : JobMarkdown::inlineSpans(line.mid(start, end - start)))
            add(span);
        add(JobMarkdownSpan{line.mid(end)});
    }
    return spans;
}

QCoro::Task<std::optional<QString>> approve(OfficeStore& store, const ProjectResult& shown)
{
    return messageOf(portfolio::reviewResult(store, shown.id, ResultStatus::approved, u"Approved in Results."_s,
                                             shown.revision, PortfolioActor::user()));
}

QCoro::Task<std::optional<QString>> addComment(OfficeStore& store, const ProjectResult& shown, const QString& comment)
{
    return messageOf(portfolio::commentResult(store, shown.id, comment, PortfolioActor::user()));
}

QCoro::Task<std::optional<QString>> toggleResultArchive(OfficeStore& store, const ProjectResult& shown)
{
    return messageOf(portfolio::setResultArchived(store, shown.id, !shown.archived, PortfolioActor::user()));
}

} // namespace lnh::portfolioDetail
