#pragma once

// The sheet in which the owner creates a project or changes one: name, location, goal, status,
// priority, responsible agent, collaborating offices, folder reference, next step and due date. It
// edits its own copy of the project and stores it with one save as the owner; the portfolio alone
// trims and checks it, and its refusal shows in the sheet while every edit stays. Identity, home
// office, archive state, revision and dates travel to the save as the sheet was opened with them,
// so that a project changed meanwhile is refused rather than overwritten.
//
// The choices follow the document while the sheet is open (locations, agents, offices, whether
// results fix the location); the copy itself never does.

#include "model/Date.h"
#include "model/OfficeState.h"

#include "portfolio/views/PortfolioEditorShell.h"
#include "viewblocks/kit/OpenerDismissedDialog.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace lnh {

class KeyedWidgets;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;
class PortfolioEditorShell;
class PortfolioField;
class PortfolioIssue;
class PortfolioTextEditor;
class SpacedLabel;

namespace portfolioEditor {

// The agents a project of the office may be given: the office's desks that are not archived, in
// stored order.
QList<Desk> projectAgents(const OfficeState& state, const QUuid& officeID);
// The offices a project can be located in: OpenClaw and Tessik offices with their saved
// connection, by name in code-point order, equal names in stored order.
QList<Office> projectLocations(const OfficeState& state);
// The offices a project may collaborate with: every office but its home and its location, in
// stored order.
QList<Office> collaboratingOffices(const OfficeState& state, const QUuid& homeOfficeID,
                                   const std::optional<QUuid>& locationID);

} // namespace portfolioEditor

class PortfolioProjectEditor : public OpenerDismissedDialog {
    Q_OBJECT

public:
    // Asks the owner for a folder; none when cancelled.
    using ChooseFolder = std::function<std::optional<QString>()>;

    // `isNew`: the store holds no project with the draft's id. `hasDueDate` and `dueDate` are what
    // the switch and the date picker start with. `saved` hears a successful save with the project
    // as stored, `close` "Cancel", the close button and Escape; the opener dismisses the sheet.
    PortfolioProjectEditor(OfficeStore& store, OfficeProject draft, bool isNew, bool hasDueDate, Date dueDate,
                           std::function<void(const OfficeProject&)> saved, std::function<void()> close,
                           QWidget* parent = nullptr);
    ~PortfolioProjectEditor() override;

    // The main button: applies the due date and, for a remote project, drops the folder, then saves
    // the copy as the owner.
    void commit();

    // Replaces the folder chooser, for tests; by default "Choose…" opens the modal folder picker.
    void setChooseFolder(ChooseFolder chooseFolder);

    const OfficeProject& draft() const { return draft_; }
    bool isNew() const { return isNew_; }
    bool hasDueDate() const { return hasDueDate_; }
    Date dueDate() const { return dueDate_; }
    const std::optional<QString>& issue() const { return issue_; }
    // Whether the main button may save: the name is not blank.
    bool canSave() const;
    void refreshSave();

    // The owner's edits, as the controls make them.
    void chooseLocation(const std::optional<QUuid>& officeID);
    void toggleOffice(const QUuid& officeID);
    void chooseFolder();
    void setDueDateShown(bool on);
    void setDueDate(const Date& date);

    PortfolioEditorShell* shell() const { return shell_; }
    QLineEdit* nameField() const { return name_; }
    OfficeSelect* locationSelect() const { return location_; }
    SpacedLabel* locationHint() const { return locationHint_; }
    PortfolioTextEditor* goalEditor() const { return goal_; }
    OfficeSelect* statusSelect() const { return status_; }
    OfficeSelect* prioritySelect() const { return priority_; }
    PortfolioField* agentField() const { return agentField_; }
    OfficeSelect* agentSelect() const { return agent_; }
    // The collaborating offices' rows in order, and the line shown while there is none.
    QList<QAbstractButton*> officeRows() const;
    QWidget* noOfficesNote() const { return noOffices_; }
    QLineEdit* folderField() const { return folder_; }
    OfficeQuietButton* chooseFolderButton() const { return chooseFolder_; }
    QWidget* folderRow() const { return folderRow_; }
    SpacedLabel* folderHint() const { return folderHint_; }
    PortfolioTextEditor* nextStepEditor() const { return nextStep_; }
    QCheckBox* dueDateSwitch() const { return dueSwitch_; }
    QDateEdit* dueDateField() const { return dueField_; }
    PortfolioIssue* issueLine() const { return issueLine_; }
    QLabel* footerNote() const { return note_; }
    OfficeQuietButton* cancelButton() const { return cancel_; }
    OfficePrimaryButton* saveButton() const { return save_; }

private:
    void build();
    // The form's parts from the top, each added to the sheet's content.
    void addDescription(QWidget* form, QVBoxLayout& content);
    void addPlanning(QWidget* form, QVBoxLayout& content);
    void addPlace(QWidget* form, QVBoxLayout& content);
    void addSchedule(QWidget* form, QVBoxLayout& content);
    void connectEdits();
    // Shows the copy and the document's choices as they are now.
    void refresh();
    void refreshOffices(const OfficeState& state);

    QPointer<OfficeStore> store_;
    std::function<void(const OfficeProject&)> saved_;
    OfficeProject draft_;
    bool hasDueDate_;
    Date dueDate_;
    std::optional<QString> issue_;
    bool saving_ = false; // until the save asked for has ended
    bool isNew_;
    ChooseFolder chooseFolderWith_;

    PortfolioEditorShell* shell_ = nullptr;
    QLineEdit* name_ = nullptr;
    OfficeSelect* location_ = nullptr;
    SpacedLabel* locationHint_ = nullptr;
    PortfolioTextEditor* goal_ = nullptr;
    OfficeSelect* status_ = nullptr;
    OfficeSelect* priority_ = nullptr;
    PortfolioField* agentField_ = nullptr;
    OfficeSelect* agent_ = nullptr;
    QVBoxLayout* officeColumn_ = nullptr;
    std::unique_ptr<KeyedWidgets> officeRows_;
    QWidget* noOffices_ = nullptr;
    QLineEdit* folder_ = nullptr;
    OfficeQuietButton* chooseFolder_ = nullptr;
    QWidget* folderRow_ = nullptr;
    SpacedLabel* folderHint_ = nullptr;
    PortfolioTextEditor* nextStep_ = nullptr;
    QCheckBox* dueSwitch_ = nullptr;
    QDateEdit* dueField_ = nullptr;
    PortfolioIssue* issueLine_ = nullptr;
    QLabel* note_ = nullptr;
    OfficeQuietButton* cancel_ = nullptr;
    OfficePrimaryButton* save_ = nullptr;
};

} // namespace lnh
