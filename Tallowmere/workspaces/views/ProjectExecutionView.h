#pragma once

// The sheet in which the owner reviews the isolated Git workspace of one task and decides what
// becomes of it: the workspace record (branch, state, original and workspace folders), the latest
// inspection (Git status, tracked diff and whether integration is possible), the owner's notes on
// the tests that were really run, and four actions: inspect again, open the workspace folder,
// commit and integrate by fast-forward after a confirmation, and remove the clean workspace once it
// is integrated.
//
// A review task that works in the workspace of the task it reviews shows and acts on that same
// workspace, and every record the sheet stores goes to the task that owns the workspace. The sheet
// runs no Git itself: the task workspaces' operations do, and store their records. Integration and
// removal wait until neither the owning task nor any task working in its workspace is queued or
// under way. An integration or removal goes on to its end, store write included, when the sheet is
// closed meanwhile.

#include "model/WorkRecords.h"
#include "viewblocks/panels/InspectorSection.h"
#include "workspaces/ProjectWorkspaceManager.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QVBoxLayout;

namespace lnh {

class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeStore;
struct Job;
class SpacedLabel;

// The operations the sheet starts, the task workspaces' own unless a test records or scripts them.
// Integration and removal store the record they return on its job themselves.
struct WorkspaceReviewSteps {
    using Inspect = std::function<QCoro::Task<WorkspaceResult<WorkspaceInspection>>(QPointer<OfficeStore>, TaskWorkspace)>;
    using Change = std::function<QCoro::Task<WorkspaceResult<TaskWorkspace>>(QPointer<OfficeStore>, TaskWorkspace)>;

    Inspect inspect;
    Change integrate;
    Change remove;

    // The task workspaces' operations.
    static WorkspaceReviewSteps standard();
};

class ProjectExecutionView : public QDialog {
    Q_OBJECT

public:
    // The sheet of the task `jobID`; it inspects the workspace at once.
    ProjectExecutionView(OfficeStore& store, const QUuid& jobID, QWidget* parent = nullptr,
                         WorkspaceReviewSteps steps = WorkspaceReviewSteps::standard());
    ~ProjectExecutionView() override;

    static inline const QString referencedResultsText =
        QStringLiteral("Older result versions still reference files in this workspace. Keep the workspace to preserve "
                       "those files; new results now save permanent snapshots automatically.");

    // Read from the store each time. The workspace of the task, or else of the task it works in.
    std::optional<TaskWorkspace> workspace() const;
    // The task has no workspace of its own but works in another task's.
    bool isSharedWorkspace() const;
    // There is a workspace, its owning task exists, and neither it nor any task working in its
    // workspace is queued or under way: only then can the workspace be integrated or removed.
    bool inactive() const;

    // View state, afresh each time the sheet opens.
    const std::optional<WorkspaceInspection>& inspection() const { return inspection_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& issue() const { return issue_; }
    QString testNote() const;

    // Inspects the workspace again, unless there is none, it is removed or the sheet is busy.
    void refresh();
    // Stores the first 8,000 characters of the notes on the owning task's workspace record.
    void saveNotes();
    // Asks whether to commit and integrate; the confirmation starts integrate().
    void confirmIntegration();
    // Commits the task's changes and fast-forwards the original project, then inspects again.
    void integrate();
    // Removes the integrated, clean workspace, unless saved result versions still name its files.
    void cleanup();
    // Opens the workspace folder in the file manager: only a directory, not a link, inside the
    // store's ProjectWorkspaces folder.
    void openFolder();

    // The integration confirmation while it shows.
    QMessageBox* confirmation() const;
    QPlainTextEdit* notesEditor() const { return notes_; }
    OfficeQuietButton* refreshButton() const { return refreshButton_; }
    OfficeQuietButton* openFolderButton() const { return openButton_; }
    OfficeQuietButton* saveNotesButton() const { return saveButton_; }
    OfficeQuietButton* removeButton() const { return removeButton_; }
    OfficePrimaryButton* integrateButton() const { return integrateButton_; }

private:
    // The coroutines behind the actions: each outlives the sheet it was started from.
    static QCoro::Task<> inspecting(QPointer<ProjectExecutionView> sheet);
    static QCoro::Task<> integrating(QPointer<ProjectExecutionView> sheet);
    static QCoro::Task<> removing(QPointer<ProjectExecutionView> sheet);

    const Job* job() const;
    // The workspace that an integration or removal may start on now: none while the sheet is busy
    // or the workspace is in use.
    std::optional<TaskWorkspace> changeable() const;
    // The footer's "Commit & integrate" may be used.
    bool canIntegrate() const;
    // Builds the sheet: the header, the body's items from top to bottom, then the footer.
    void build();
    QWidget* buildHeader();
    void buildBody(QVBoxLayout* sheet);
    void addSharedNote(QVBoxLayout* items, QWidget* body);
    void addBranchRow(QVBoxLayout* items, QWidget* body);
    void addFolders(QVBoxLayout* items, QWidget* body);
    void addRemovalNote(QVBoxLayout* items, QWidget* body);
    void addInspectionNote(QVBoxLayout* items, QWidget* body);
    void addChanges(QVBoxLayout* items, QWidget* body);
    void addValidationNotes(QVBoxLayout* items, QWidget* body);
    void addWaitNotice(QVBoxLayout* items, QWidget* body);
    void addIssueLine(QVBoxLayout* items, QWidget* body);
    QWidget* buildFooter();
    // Shows the derived values and the view state.
    void redraw();

    QPointer<OfficeStore> store_;
    QUuid jobID_;
    WorkspaceReviewSteps steps_;

    std::optional<WorkspaceInspection> inspection_;
    bool busy_ = false;
    std::optional<QString> issue_;
    QPointer<QMessageBox> confirmation_;

    SpacedLabel* subtitle_ = nullptr;
    QWidget* shared_ = nullptr;
    QLabel* sharedText_ = nullptr;
    QWidget* branchRow_ = nullptr;
    QLabel* branch_ = nullptr;
    QLabel* state_ = nullptr;
    QWidget* folders_ = nullptr;
    QLabel* original_ = nullptr;
    QLabel* path_ = nullptr;
    QWidget* removed_ = nullptr;
    QWidget* note_ = nullptr;
    QLabel* noteSymbol_ = nullptr;
    QLabel* noteText_ = nullptr;
    QWidget* changes_ = nullptr;
    QPlainTextEdit* status_ = nullptr;
    QLabel* statusClean_ = nullptr;
    QWidget* diffPanel_ = nullptr;
    QPlainTextEdit* diff_ = nullptr;
    QLabel* diffEmpty_ = nullptr;
    QWidget* validation_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    OfficeQuietButton* saveButton_ = nullptr;
    QWidget* wait_ = nullptr;
    QWidget* issueRow_ = nullptr;
    QLabel* issueText_ = nullptr;
    QProgressBar* progress_ = nullptr;
    OfficeQuietButton* refreshButton_ = nullptr;
    OfficeQuietButton* openButton_ = nullptr;
    OfficeQuietButton* removeButton_ = nullptr;
    OfficePrimaryButton* integrateButton_ = nullptr;
};

namespace workspaces {

// The task inspector's row that opens this sheet over it, shown while the task works in a
// workspace of its own or in the one of the task it reviews.
InspectorSectionView workspaceSection(const InspectorSectionMaking& making);

} // namespace workspaces

} // namespace lnh
