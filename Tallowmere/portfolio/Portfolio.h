#pragma once

// The office's projects and results as the rest of the office changes them: the lookups, who is
// acting, who may read or manage a project, the text rule and limits of every portfolio text, and
// the validated saves of projects and of the offices' project-library folders.
//
// Every operation checks against one document and changes it with at most one
// OfficeStore::saveRefusableEditOrUndo write, on the main thread; a change is awaited until its write has
// ended, and a refused change or a failed write leaves the document as it was. Concurrent editors
// are told apart by the revision they last read.

#include "model/OfficeState.h"
#include "model/PortfolioFacts.h"
#include "model/PortfolioRecords.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>
#include <variant>

namespace lnh {

class OfficeStore;

// What a portfolio change fails with: its own refusal of the input, or the store's failed write,
// passed on as the store reported it.
class PortfolioError {
public:
    PortfolioError(PortfolioFailure failure) : failure_(std::move(failure)) {}
    PortfolioError(RunFailure failure) : failure_(std::move(failure)) {}

    // The sentence for the owner, whichever it is.
    const QString& message() const;
    // The refusal; null when the write failed.
    const PortfolioFailure* refusal() const { return std::get_if<PortfolioFailure>(&failure_); }
    // The store's failure; null for a refusal.
    const RunFailure* writeFailure() const { return std::get_if<RunFailure>(&failure_); }

    bool operator==(const PortfolioError&) const = default;

private:
    std::variant<PortfolioFailure, RunFailure> failure_;
};

template <class T>
using PortfolioExpected = std::expected<T, PortfolioError>;

namespace portfolio {

// The limits of the portfolio, each enforced where the operation that grows it is.
inline constexpr qsizetype projectsPerOffice = 250;
inline constexpr qsizetype resultsPerOffice = 2000;
inline constexpr qsizetype versionsPerResult = 100;
inline constexpr qsizetype attachmentsPerVersion = 20;
inline constexpr qsizetype commentsPerResult = 500;
inline constexpr qsizetype linkedOfficesPerProject = 50;
inline constexpr qsizetype libraryFoldersPerOffice = 30;
inline constexpr qsizetype pathBytes = 4096;

// ---- Lookups ------------------------------------------------------------------------------
std::optional<OfficeProject> project(const OfficeStore& store, const QUuid& projectID);
std::optional<ProjectResult> result(const OfficeStore& store, const QUuid& resultID);
// The results of the project, or of every project without an id; the latest update first, equal
// times in document order.
QList<ProjectResult> projectResults(const OfficeStore& store, const std::optional<QUuid>& projectID);

// ---- Who acts, and may they ------------------------------------------------------------------
// The acting agent's desk, after checking that it is usable in a local office and that the task it
// names is its own; null for the owner.
std::expected<const Desk*, PortfolioFailure> portfolioAgent(const OfficeStore& store, const PortfolioActor& actor);
// Whether the actor may read and contribute to the project, or with `management` manage it: the
// owner and the home office's Managing Director always; another agent of the home office only to
// read and contribute, as the project's owner or while working on a task of it.
std::expected<void, PortfolioFailure> authorizePortfolio(const OfficeStore& store, const OfficeProject& project,
                                                         const PortfolioActor& actor, bool management);
// Whether projects and versions may name the office as the remote office their work comes from.
std::expected<void, PortfolioFailure> validatePortfolioRemoteOffice(const OfficeStore& store, const QUuid& officeID);

// ---- Texts -------------------------------------------------------------------------------------
// The text trimmed at both ends; refused when it holds more than `limit` characters or a NUL
// character, and, when `required`, when nothing is left. The label begins the refusal ("Project
// goal exceeds its 12000-character limit or contains invalid text.").
std::expected<QString, PortfolioFailure> portfolioText(const QString& text, const QString& label, qsizetype limit,
                                                       bool required);

// ---- Changes -----------------------------------------------------------------------------------
// Validates, stamps and stores a new project (sent with revision 0) or a change of a stored one
// (sent with the revision last read); the project as stored. Archiving and restoring are saves.
QCoro::Task<PortfolioExpected<OfficeProject>> saveProject(OfficeStore& store, OfficeProject project, PortfolioActor actor);
// Archives or restores the stored project, which the actor must be allowed to manage. The save
// starts from the stored copy, so every other field and the revision are the document's, never
// those of an older copy the caller holds; a project that already is so is left unwritten. The
// project as stored.
QCoro::Task<PortfolioExpected<OfficeProject>> setProjectArchived(OfficeStore& store, QUuid projectID, bool archived,
                                                                 PortfolioActor actor);
// Saves the folders in which a local office's agents may discover existing projects, each
// resolved and kept once. Changes no agent's permissions.
QCoro::Task<PortfolioExpected<void>> setProjectLibraryFolders(OfficeStore& store, QUuid officeID, QList<QString> folders);

} // namespace portfolio

} // namespace lnh
