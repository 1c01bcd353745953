#pragma once

// What the Projects and Results pages show, without widgets: the inputs the office window hands
// in, the page's own view state with the events that change it, and every list and text derived
// from the document and that state. Nothing is cached: each read looks at the document as it is
// now, so a page that reads again after a change of the store shows the change.
//
// The selection is kept as ids and resolved on every read, in the lists of the shown source rather
// than the visible ones: a record that the search, the status filter or its own archiving hides
// stays selected and shown, and one that leaves the source resolves to none while its id stays.

#include "model/Job.h"
#include "model/Office.h"
#include "model/PortfolioRecords.h"
#include "portfolio/views/PortfolioSheet.h"
#include "viewblocks/kit/OfficeSelectOption.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace lnh {

class OfficeStore;

// The page's view state; a new page starts with these values.
struct PortfolioWorkspaceState {
    QString query;
    // Lists archived records instead of current ones.
    bool archived = false;
    // "all" or the raw value of one status of the page's records.
    QString statusFilter = QStringLiteral("all");
    PortfolioSourceScope sourceScope = PortfolioSourceScope::local;
    // One remote office of the scope, or all of them.
    std::optional<QUuid> remoteOfficeFilter;
    std::optional<QUuid> selectedProjectID;
    std::optional<QUuid> selectedResultID;
    std::optional<PortfolioSheet> sheet;
    // The message of the last failed page action.
    std::optional<QString> issue;

    bool operator==(const PortfolioWorkspaceState&) const = default;
};

// The records of one remote office in a list that shows several: its title and its listed
// projects (the Projects page) or results (the Results page), in the order of the visible list.
struct PortfolioRemoteGroup {
    QUuid officeID;
    QString title;
    QList<OfficeProject> projects;
    QList<ProjectResult> results;
};

// One count of the page's header: its symbol and its text ("3 active").
struct PortfolioHeaderCount {
    QString symbol;
    QString text;
    bool operator==(const PortfolioHeaderCount&) const = default;
};

// The texts of the detail pane's empty state.
struct PortfolioEmptyStateText {
    QString symbol;
    QString title;
    QString detail;
    QString actionTitle;
    bool operator==(const PortfolioEmptyStateText&) const = default;
};

// The texts of a brief sheet to the director.
struct PortfolioBriefText {
    QString title;
    QString subtitle;
    QString promptLabel;
    QString actionTitle;
    bool operator==(const PortfolioBriefText&) const = default;
};

class PortfolioWorkspaceModel {
public:
    // `officeID` is the local office whose records are shown; `viewedRemoteOfficeID` narrows them
    // to one remote office when the window shows that office. `openJob` opens a task in the
    // window's inspector; `askDirector` puts a text into the composer for the local director.
    PortfolioWorkspaceModel(OfficeStore& store, const QUuid& officeID, PortfolioWorkspaceMode mode,
                            std::optional<QUuid> viewedRemoteOfficeID, std::function<void(const Job&)> openJob,
                            std::function<void(const QString&)> askDirector);

    // ---- Inputs ---------------------------------------------------------------------------------
    OfficeStore& store() const { return store_; }
    const QUuid& officeID() const { return officeID_; }
    PortfolioWorkspaceMode mode() const { return mode_; }
    const std::optional<QUuid>& viewedRemoteOfficeID() const { return viewedRemoteOfficeID_; }
    void openJob(const Job& job) const;

    // ---- View state and the events that change it -------------------------------------------------
    const PortfolioWorkspaceState& state() const { return state_; }

    // The window now shows another local office's records: the list starts over in the local scope.
    void setOfficeID(const QUuid& officeID);
    // The page serves the other mode: no selection, no search, every status.
    void setMode(PortfolioWorkspaceMode mode);
    // Typing and the status filter keep the selection, so the detail can show a record the list hides.
    void setQuery(const QString& query);
    void setStatusFilter(const QString& status);
    // The archive switch: the other kind of records, nothing selected.
    void toggleArchived();
    // The source bar's choices: the list starts over in the chosen place.
    void chooseSourceScope(PortfolioSourceScope scope);
    void chooseRemoteOffice(const std::optional<QUuid>& officeID);
    // A row of the list.
    void selectProject(const QUuid& projectID);
    void selectResult(const ProjectResult& result);
    // A result of the project detail: shown in place of the project, which stays selected.
    void showResult(const QUuid& resultID);
    // Back from that result to its project.
    void backToProject();
    void setIssue(const std::optional<QString>& issue);
    // Opens a sheet, replacing any open one; none closes it.
    void setSheet(const std::optional<PortfolioSheet>& sheet);
    void closeSheet() { setSheet(std::nullopt); }

    // Clears both selections and the issue.
    void clearSelection();
    // Hands the director a message about organising the shown source's projects or results, for
    // the owner to finish and send.
    void planWithDirector();
    // The header's main action: a new project of the shown source, or a new result of the selected
    // project (else the first current one); nothing without a current project.
    void create();
    // Opens the project editor on a new, unsaved project of this office, of the shown remote office
    // in a remote scope.
    void makeProject();
    // The project this office would create now, unsaved.
    OfficeProject newProject() const;

    // ---- Completions of the sheets -----------------------------------------------------------------
    // A saved project or result is listed and selected: its source is shown and the archive switch
    // follows it. The selection stays even when the switch changes with it.
    void projectSaved(const OfficeProject& project);
    void resultSaved(const ProjectResult& result);
    // Sends the brief as an assignment or a request for changes; none once it is written (then
    // briefSent() closes the sheet), else the message the sheet shows while it stays open.
    QCoro::Task<std::optional<QString>> submitAssignment(const OfficeProject& project, const QString& prompt);
    QCoro::Task<std::optional<QString>> submitRevision(const ProjectResult& result, const QString& instruction);
    void briefSent();

    // ---- Derived from the document ---------------------------------------------------------------
    // The office's projects of every origin, the latest update first.
    QList<OfficeProject> allProjects() const;
    // Those of the shown source, archived ones included.
    QList<OfficeProject> projects() const;
    PortfolioSourceScope effectiveSourceScope() const;
    // The connected offices of the shown scope, by name.
    QList<Office> remoteOffices() const;
    QString scopeName() const;
    // The results of the source's projects, the latest update first.
    QList<ProjectResult> results() const;
    QList<OfficeProject> visibleProjects() const;
    // Whether one of the texts holds the search text as typed, ignoring case but not accents; every
    // record matches a search of only white space.
    bool matches(const QStringList& fields) const;
    QList<ProjectResult> visibleResults() const;
    // The results that neither they nor their projects are archived.
    QList<ProjectResult> activeResults() const;
    std::optional<Desk> director() const;
    std::optional<OfficeProject> selectedProject() const;
    std::optional<ProjectResult> selectedResult() const;
    bool hasSelection() const;
    QList<OfficeSelectOption> filterOptions() const;

    // ---- What the page says -------------------------------------------------------------------------
    QString title() const;
    QString subtitle() const;
    QList<PortfolioHeaderCount> headerCounts() const;
    QString createTitle() const;
    bool canCreate() const;
    // Why the main button is off, in the owner's words; empty while it is on.
    QString createRefusal() const;
    // Why "Plan with …" is off; empty while the office has a director.
    QString planRefusal() const;
    // "Plan with " and the director's name, or "director".
    QString planTitle() const;
    // The director's name, or `fallback` without one.
    QString directorName(const QString& fallback) const;
    QList<OfficeSelectOption> scopeOptions() const;
    // "Local", "OpenClaw" or "Tessik".
    static QString scopeWord(PortfolioSourceScope scope);
    // "Low", "Normal", "High" or "Urgent".
    static QString priorityName(ProjectPriority priority);
    QString officeSelectTitle() const;
    QList<OfficeSelectOption> officeOptions() const;
    // The office the source bar's drop-down shows: the viewed one, else the chosen one.
    std::optional<QUuid> shownRemoteOffice() const;
    QString sourceHint() const;
    QString searchPlaceholder() const;
    // The scope line's label and count.
    QString scopeLabel() const;
    qsizetype listedCount() const;
    // The list is grouped by office: a remote scope with no single office chosen.
    bool showsRemoteGroups() const;
    QList<PortfolioRemoteGroup> remoteGroups() const;
    // The message in place of an empty list.
    QString emptyListMessage() const;
    // What the detail pane shows while no record is shown.
    PortfolioEmptyStateText emptyState() const;
    QString backTitle() const;

    // ---- What a row and a sheet say -------------------------------------------------------------------
    // The name of the result's project, "Project unavailable" without one.
    QString projectName(const ProjectResult& result) const;
    // The origin a result row shows: its latest version's remote office, else its project's.
    std::optional<QUuid> resultOrigin(const ProjectResult& result) const;
    PortfolioBriefText assignmentBrief(const OfficeProject& project) const;
    PortfolioBriefText revisionBrief(const ProjectResult& result) const;
    // The projects a result may be saved in: the source's current ones.
    QList<OfficeProject> resultEditorProjects() const;

private:
    // The selection, the search, the status filter and the archive switch start over.
    void resetListView();
    const QList<Office>& offices() const;
    std::optional<QUuid> remoteOfficeOf(const ProjectResult& result) const;
    bool resultArchived(const ProjectResult& result) const;

    OfficeStore& store_;
    QUuid officeID_;
    PortfolioWorkspaceMode mode_;
    std::optional<QUuid> viewedRemoteOfficeID_;
    std::function<void(const Job&)> openJob_;
    std::function<void(const QString&)> askDirector_;
    PortfolioWorkspaceState state_;
};

} // namespace lnh
