#pragma once

// The changes of a project's results: new results and versions, reviews, comments and the import
// of a completed task's response. Each checks against one document and writes at most once;
// versions and comments are only ever appended.

#include "model/PortfolioFacts.h"
#include "model/PortfolioRecords.h"
#include "portfolio/Portfolio.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace lnh {

class OfficeStore;

namespace portfolio {

// A version to publish: into a new result (no id) or as the next version of a stored one.
struct ResultSubmission {
    QUuid projectID;
    std::optional<QUuid> id;
    // The revision of the stored result the change was made against; unset or 0 for a new result.
    std::optional<qint64> expectedRevision;
    QString title;
    QString summary;
    QString body;
    QList<ResultAttachment> attachments;
    std::optional<QUuid> sourceJobID;
    std::optional<QUuid> remoteOfficeID;
};

// Publishes the version and puts the result in review; the result as stored, or unchanged when the
// latest version already says exactly this. The owner and the Managing Director may revise any
// result, another agent only its own latest version or the result its task was assigned to revise.
QCoro::Task<PortfolioExpected<ProjectResult>> saveResult(OfficeStore& store, const ResultSubmission& submission,
                                                         const PortfolioActor& actor);
// Sets the review status, with the feedback as a comment when there is any; only the owner and the
// Managing Director review, and an agent never approves its own latest version.
QCoro::Task<PortfolioExpected<ProjectResult>> reviewResult(OfficeStore& store, const QUuid& resultID, ResultStatus status,
                                                           const QString& feedback, qint64 expectedRevision,
                                                           const PortfolioActor& actor);
// Appends a comment; it needs no revision and never conflicts.
QCoro::Task<PortfolioExpected<ProjectResult>> commentResult(OfficeStore& store, const QUuid& resultID, const QString& text,
                                                            const PortfolioActor& actor);
// Archives or restores the stored result, which the actor must be allowed to manage through its
// project; whether the project is archived does not matter. The change starts from the stored copy
// and raises its revision; a result that already is so is left unwritten. The result as stored.
QCoro::Task<PortfolioExpected<ProjectResult>> setResultArchived(OfficeStore& store, const QUuid& resultID, bool archived,
                                                                const PortfolioActor& actor);
// Makes the text response of a completed task of the project's home office a new result in review,
// authored by the task's agent; a task imported before returns its result unchanged.
QCoro::Task<PortfolioExpected<ProjectResult>> importProjectResult(OfficeStore& store, const QUuid& projectID,
                                                                  const QUuid& sourceJobID,
                                                                  const std::optional<QString>& title,
                                                                  const PortfolioActor& actor);

// ---- Steps the operations share ------------------------------------------------------------------
// At most 20 attachments with distinct ids; titles trimmed and bounded; each location an absolute
// path (stored in standard form) or an http(s) link with a host and without credentials.
std::expected<QList<ResultAttachment>, PortfolioFailure> validatedAttachments(const QList<ResultAttachment>& attachments);
// The task a version comes from: the owner names any, an agent only its own acting task, which is
// used whether or not it was named; it must be a task of the project or of none, in its home office.
std::expected<std::optional<QUuid>, PortfolioFailure> validatedResultSource(const OfficeStore& store,
                                                                            const std::optional<QUuid>& sourceJobID,
                                                                            const PortfolioActor& actor,
                                                                            const OfficeProject& project);
// Refused when the office's projects hold 2,000 results or more, archived ones included.
std::expected<void, PortfolioFailure> ensurePortfolioResultCapacity(const OfficeStore& store, const QUuid& officeID);
// Stores the result in the place of the one with its id, or at the end, in one write.
QCoro::Task<PortfolioExpected<ProjectResult>> writeResult(OfficeStore& store, ProjectResult result);

// Whether a saved version, of any result, still names a file inside the workspace's folder; such a
// workspace must stay until those files are preserved elsewhere.
bool workspaceHasReferencedResults(const OfficeState& state, const WorkspaceFacts& workspace);

} // namespace portfolio

} // namespace lnh
