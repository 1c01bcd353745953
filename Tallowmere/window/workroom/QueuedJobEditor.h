#pragma once

// The sheet in which the owner changes a local task that still waits in the queue: its title, its
// instructions, its priority and the local project it works in. It edits copies of the four values
// taken from the task when the sheet was made and hands them, as typed, to the store, which checks
// them; it closes when the store took them and shows the store's sentence otherwise. A task that
// keeps a project workspace keeps its project. While the sheet is open it follows the store only
// in its project list and in whether the task can still be saved.

#include "model/Job.h"
#include "window/workroom/WorkroomSheet.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

class QLineEdit;
class QPlainTextEdit;

namespace lnh {

class OfficePrimaryButton;
class OfficeSelect;
class OfficeStore;
class SpacedLabel;

class QueuedJobEditor : public WorkroomSheet {
    Q_OBJECT

public:
    QueuedJobEditor(OfficeStore& store, const Job& job, QWidget* parent = nullptr);

    // View state.
    const QString& title() const { return title_; }
    const QString& prompt() const { return prompt_; }
    TaskPriority priority() const { return priority_; }
    const std::optional<QUuid>& projectID() const { return projectID_; }
    const std::optional<QString>& issue() const { return issue_; }

    // The task continues a project workspace, so its project cannot change here.
    bool workspaceLocked() const;
    // Neither text is blank, and the store still holds the task in the queue.
    bool canSave() const;
    // Hands the four values to the store while saving is allowed; closes on success.
    void save();

    QLineEdit* titleField() const { return titleField_; }
    QPlainTextEdit* instructionsField() const { return instructionsField_; }
    OfficeSelect* prioritySelect() const { return prioritySelect_; }
    OfficeSelect* projectSelect() const { return projectSelect_; }
    OfficePrimaryButton* saveButton() const { return saveButton_; }

private:
    void refresh() override;

    QPointer<OfficeStore> store_;
    const Job job_;
    QString title_;
    QString prompt_;
    TaskPriority priority_;
    std::optional<QUuid> projectID_;
    std::optional<QString> issue_;
    bool saving_ = false; // until the save asked for has ended

    QLineEdit* titleField_;
    QPlainTextEdit* instructionsField_;
    OfficeSelect* prioritySelect_;
    OfficeSelect* projectSelect_;
    SpacedLabel* lockNote_;
    OfficePrimaryButton* saveButton_;
};

} // namespace lnh
