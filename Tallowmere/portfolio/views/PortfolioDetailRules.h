#pragma once

// What the project and result details decide, apart from their widgets: the texts and tags they
// show, the names they look up (with the words that stand in for a record that is gone), which of
// their actions are open, which version shows, how a result's body and its attachments' links are
// read, and the owner's changes they make through the portfolio's operations. Every change starts
// from the stored record, so that a detail drawn before another change never writes older fields.

#include "model/Desk.h"
#include "model/Job.h"
#include "model/PortfolioRecords.h"
#include "portfolio/views/PortfolioLabels.h"
#include "viewblocks/kit/OfficeSelectOption.h"
#include "viewblocks/panels/JobMarkdown.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace lnh {

class OfficeStore;

namespace portfolioDetail {

// ---- Project --------------------------------------------------------------------------------------

// The number of linked tasks a project lists; the count beside them is of all.
inline constexpr qsizetype shownTasks = 15;

// "Normal priority" and the like.
QString priorityText(ProjectPriority priority);
// The status tag of a project: "Archived" in its status's colour while archived.
PortfolioStatusLook projectTag(const OfficeProject& project);
// The name of the agent responsible, or "Not assigned".
QString ownerName(const OfficeStore& store, const OfficeProject& project);
// The due day, abbreviated, or "Not scheduled".
QString dueDateText(const OfficeProject& project);
// The name of a connected office, or "Office unavailable".
QString officeName(const OfficeStore& store, const QUuid& officeID);
// The name of the agent of a task, or "Agent".
QString taskAgentName(const OfficeStore& store, const Job& job);
// The line under a task's title: its agent and its status.
QString taskLine(const OfficeStore& store, const Job& job);
// "Ask " and the director's name, or "Ask director" without one.
QString askTitle(const std::optional<Desk>& director);
// The project's results that are not archived, the latest update first, equal times in document
// order.
QList<ProjectResult> projectResults(const OfficeStore& store, const QUuid& projectID);
// Every task of the project, in any office, the newest first, equal times in document order; they
// stay valid until the document changes.
QList<const Job*> linkedTasks(const OfficeStore& store, const QUuid& projectID);

// Which project actions are open; editing always is.
struct ProjectActions {
    bool ask = false;
    bool addResult = false;

    bool operator==(const ProjectActions&) const = default;
};
ProjectActions projectActions(const OfficeProject& project, bool hasDirector);

// Archives the shown project, or restores it while it shows as archived, as the owner; nothing is
// written when the stored project already changed so. The failure's message, or none, once the
// change is written; so for the changes of results below.
QCoro::Task<std::optional<QString>> toggleProjectArchive(OfficeStore& store, const OfficeProject& shown);

// ---- Result ---------------------------------------------------------------------------------------

// Whether the owner can no longer change the result: it or its project is archived, or its project
// is gone.
bool closedForChanges(const ProjectResult& result, const OfficeProject* project);
// The version the owner picked, or the latest when none or a number no version has; none without
// versions.
const ResultVersion* shownVersion(const ProjectResult& result, std::optional<qint64> selected);
// Whether the shown version is the latest; also without versions.
bool showsLatest(const ProjectResult& result, std::optional<qint64> selected);
// The picker's choices: the versions newest first, the latest marked.
QList<OfficeSelectOption> versionOptions(const ProjectResult& result);
// The status tag: "Archived", "Project archived" or the status, always in the status's colour.
PortfolioStatusLook resultTag(const ProjectResult& result, const OfficeProject* project);
// The first line of the review block.
QString reviewExplanation(const ProjectResult& result, const OfficeProject* project);

// Which result actions are open. Archiving and restoring always are.
struct ResultActions {
    bool approve = false;
    bool requestChanges = false;
    bool addVersion = false;
    bool comment = false;

    bool operator==(const ResultActions&) const = default;
};
ResultActions resultActions(const ProjectResult& result, const OfficeProject* project, bool showsLatest);
// Whether a typed comment may be added: the result is open and the text is not blank.
bool canComment(const ProjectResult& result, const OfficeProject* project, const QString& comment);

// "You" for the owner, the agent's name, or "Agent unavailable".
QString authorName(const OfficeStore& store, const std::optional<QUuid>& deskID);
// Who wrote a version: "You", the agent, or for work an agent handed to a remote office, the
// remote lead's name, " · via " and the agent's.
QString versionAuthor(const OfficeStore& store, const ProjectResult& result, const ResultVersion& version);
// The task a version came from, or the result's when the version names none; null when gone.
const Job* sourceTask(const OfficeStore& store, const ProjectResult& result, const ResultVersion& version);
// The remote office the source label names: the version's, else its project's.
std::optional<QUuid> sourceOffice(const ResultVersion* version, const OfficeProject* project);
// "Comments stay with this result. …" naming the director.
QString commentHint(const QString& directorName);
// An abbreviated day and a short time.
QString dateAndTime(const Date& date);

// Whether an address may open in the browser: http or https, with a host, without a user name or
// password.
bool opensInBrowser(const QUrl& url);
// Whether a location reads as a web address: it parses as a URL with the scheme http or https.
// Such an attachment looks like a link, but opens only when it also may open in the browser.
bool looksLikeWebLink(const QString& location);
// The web address an attachment opens at, or none when it is previewed instead.
std::optional<QUrl> attachmentLink(const ResultAttachment& attachment);

// A result's body as inline markup only: strong, emphasis, code and links are read, every line
// break and space stays as written, and what would start a block elsewhere (a heading, a list
// item, a quote, a fence) is shown as written.
QList<JobMarkdownSpan> bodySpans(const QString& body);

// Approves the result at the revision the view holds, as the owner, with the feedback "Approved
// in Results."; the failure's message, or none.
QCoro::Task<std::optional<QString>> approve(OfficeStore& store, const ProjectResult& shown);
// Adds the comment as the owner; the failure's message, or none.
QCoro::Task<std::optional<QString>> addComment(OfficeStore& store, const ProjectResult& shown, const QString& comment);
// Archives the shown result, or restores it while it shows as archived, as the owner; nothing is
// written when the stored result already changed so. The failure's message, or none.
QCoro::Task<std::optional<QString>> toggleResultArchive(OfficeStore& store, const ProjectResult& shown);

} // namespace portfolioDetail

} // namespace lnh
