#pragma once

// The office's projects and their versioned results, as the document stores them. Every field
// that is not optional must be present when a document is read: nothing is defaulted, clamped or
// migrated, and one unreadable project or result makes the whole document unreadable.

#include "base/Failure.h"
#include "model/Date.h"
#include "model/Json.h"
#include "model/ResultAttachment.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace lnh {

struct Office;

LNH_ENUM(ProjectStatus, planned, active, blocked, completed)
LNH_ENUM(ProjectPriority, low, normal, high, urgent)
LNH_ENUM(ResultStatus, draft, inReview, changesRequested, approved)

// One project of a local office (its home office). A project may in addition stand for the work of
// an OpenClaw or Tessik office, which it names in `remoteOfficeID`.
struct OfficeProject {
    QUuid id = newID();
    QUuid officeID; // fixed once saved
    QString name;
    QString goal;
    ProjectStatus status = ProjectStatus::planned;
    ProjectPriority priority = ProjectPriority::normal;
    std::optional<QUuid> ownerAgentID;
    QList<QUuid> linkedOfficeIDs; // a reference grants no access
    std::optional<QString> folder; // a reference that grants no access; never on a remote project
    std::optional<QUuid> remoteOfficeID;
    QString nextStep;
    std::optional<Date> dueDate;
    bool archived = false;
    qint64 revision = 0; // 1 once stored, one more with every accepted change
    Date createdAt = Date::now();
    Date updatedAt = Date::now();
    // The task during which an agent made the last accepted change; none when the owner made it.
    std::optional<QUuid> lastMutationJobID;

    bool operator==(const OfficeProject&) const = default;

    // The folder the project names, or none. A blank stored path counts as none: taken as a path
    // it would mean the app's own working directory.
    std::optional<QString> folderPath() const;
};
LNH_RECORD(OfficeProject, id, officeID, name, goal, status, priority, ownerAgentID, linkedOfficeIDs, folder,
           remoteOfficeID, nextStep, dueDate, archived, revision, createdAt, updatedAt, lastMutationJobID)

// One published version of a result; every value is given by whoever publishes it.
struct ResultVersion {
    qint64 number = 0; // 1, 2, 3 ... in list order
    QString summary;
    QString body;
    QList<ResultAttachment> attachments;
    Date createdAt;
    std::optional<QUuid> authorAgentID; // none when the owner published it
    std::optional<QUuid> sourceJobID;
    std::optional<QUuid> remoteOfficeID;

    bool operator==(const ResultVersion&) const = default;
};
LNH_RECORD(ResultVersion, number, summary, body, attachments, createdAt, authorAgentID, sourceJobID, remoteOfficeID)

struct ResultComment {
    QUuid id = newID();
    QString text;
    Date createdAt = Date::now();
    std::optional<QUuid> authorAgentID; // none when the owner wrote it

    bool operator==(const ResultComment&) const = default;
};
LNH_RECORD(ResultComment, id, text, createdAt, authorAgentID)

// One deliverable of a project, which grows by appended versions and is reviewed and commented.
struct ProjectResult {
    QUuid id = newID();
    QUuid projectID; // fixed once saved
    QString title;
    ResultStatus status = ResultStatus::draft;
    bool archived = false;
    qint64 revision = 0;
    QList<ResultVersion> versions; // oldest first
    QList<ResultComment> comments; // oldest first
    std::optional<QUuid> sourceJobID; // that of the latest version
    Date createdAt = Date::now();
    Date updatedAt = Date::now();

    bool operator==(const ProjectResult&) const = default;

    const ResultVersion* latestVersion() const { return versions.isEmpty() ? nullptr : &versions.last(); }
};
LNH_RECORD(ProjectResult, id, projectID, title, status, archived, revision, versions, comments, sourceJobID, createdAt,
           updatedAt)

// Where a project's or result's work comes from. Never stored: views filter by it, and tools and
// prompts name a record's origin with its raw value.
enum class PortfolioSourceScope { local, openClaw, tessik };
template <>
struct json::EnumNames<PortfolioSourceScope> {
    static constexpr QLatin1StringView names[] = {QLatin1StringView("local"), QLatin1StringView("openclaw"),
                                                  QLatin1StringView("tessik")};
};

namespace portfolioSource {

// The source of a record with this remote office: local without one, Tessik when it names a Tessik
// office, OpenClaw otherwise (also for an office the list no longer has).
PortfolioSourceScope source(const std::optional<QUuid>& remoteOfficeID, const QList<Office>& offices);
// Whether a record is shown under the scope; the office filter narrows only remote scopes.
bool includes(PortfolioSourceScope scope, const std::optional<QUuid>& remoteOfficeID,
              const std::optional<QUuid>& officeFilter, const QList<Office>& offices);
// Whether projects and versions may name the office as their remote office: an OpenClaw or Tessik
// office with its saved connection.
bool canReference(const Office& office);

} // namespace portfolioSource

// Why a portfolio operation refused its input: one complete sentence for the owner, which views
// show unchanged and the portfolio tools return as their error.
struct PortfolioFailure : Failure {
    QString message;

    explicit PortfolioFailure(QString text) : message(std::move(text)) {}
    static PortfolioFailure invalid(QString message) { return PortfolioFailure(std::move(message)); }
    QString localizedDescription() const override { return message; }
    bool operator==(const PortfolioFailure& other) const { return message == other.message; }
};

} // namespace lnh
