#pragma once

// The sheet in which the owner creates one event rule or changes one: what starts the work, which
// projects it watches, who receives it, the assignment, how often it may run and whether it is on.
// Edits change a working copy only; "Save rule" hands the copy to the store's save operation, which
// alone decides whether it is valid, and an owner's save asks nobody. The sheet follows the store
// while it is open: the projects and agents it offers, and whether the rule is stored yet.

#include "model/RunFailure.h"
#include "model/WorkRecords.h"

#include <QDialog>
#include <QList>
#include <QMetaObject>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace lnh {

class OfficeDialogHeading;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;
struct Desk;
struct OfficeProject;

class EventRuleEditor : public QDialog {
    Q_OBJECT

public:
    // `close` hears "Cancel", Escape and a successful save or delete, and leaves the dismissal to
    // the opener.
    EventRuleEditor(const OfficeEventRule& rule, OfficeStore& store, std::function<void()> close,
                    QWidget* parent = nullptr);
    ~EventRuleEditor() override;

    const OfficeEventRule& rule() const { return rule_; }
    const std::optional<QString>& issue() const { return issue_; }

    // Whether the store holds a rule with the working copy's id.
    bool exists() const;
    // The office's projects that are not archived, by name in plain string order.
    QList<OfficeProject> projects() const;
    // The office's agents that are not archived, in stored order, paused ones included.
    QList<Desk> agents() const;

    void save();
    void remove();

    OfficeDialogHeading* heading() const { return heading_; }
    QLineEdit* nameField() const { return name_; }
    OfficeSelect* kindSelect() const { return kind_; }
    OfficeSelect* projectSelect() const { return project_; }
    OfficeSelect* agentSelect() const { return agent_; }
    QPlainTextEdit* assignmentField() const { return assignment_; }
    QLineEdit* cooldownField() const { return cooldown_; }
    QLineEdit* dailyLimitField() const { return dailyLimit_; }
    QCheckBox* enableSwitch() const { return enable_; }
    QWidget* issueLine() const { return issueLine_; }
    QLabel* issueText() const { return issueText_; }
    OfficeQuietButton* deleteButton() const { return delete_; }
    OfficeQuietButton* cancelButton() const { return cancel_; }
    OfficePrimaryButton* saveButton() const { return save_; }

public Q_SLOTS:
    // Escape asks the opener to close, as "Cancel" does.
    void reject() override;

private:
    // Closes once the save or removal is written; shows why not otherwise.
    void written(const Expected<void>& outcome);
    // The steps of the constructor: the form from top to bottom, the buttons, then the controls and
    // the store wired to the working copy.
    void buildForm(QVBoxLayout* sheet);
    void addNameField(QVBoxLayout* fields, QWidget* form);
    void addTriggerField(QVBoxLayout* fields, QWidget* form);
    void addScopeAndRecipient(QVBoxLayout* fields, QWidget* form);
    void addAssignmentField(QVBoxLayout* fields, QWidget* form);
    void addLimitFields(QVBoxLayout* fields, QWidget* form);
    void addEnableRow(QVBoxLayout* fields, QWidget* form);
    void buildButtons(QVBoxLayout* sheet);
    void connectChanges();

    // Shows the working copy and what the store holds now in every control.
    void refresh();
    void refreshButtons();
    void showIssue();
    QLineEdit* numberField(const QString& name, const QString& placeholder, qint64 OfficeEventRule::*field);
    void showNumber(QLineEdit* field, qint64 value);

    OfficeEventRule rule_;
    OfficeStore& store_;
    std::function<void()> close_;
    std::optional<QString> issue_;
    bool writing_ = false; // a save or removal has not ended yet
    QMetaObject::Connection storeChanged_;

    OfficeDialogHeading* heading_ = nullptr;
    QWidget* headingHolder_ = nullptr;
    QLineEdit* name_ = nullptr;
    OfficeSelect* kind_ = nullptr;
    OfficeSelect* project_ = nullptr;
    OfficeSelect* agent_ = nullptr;
    QPlainTextEdit* assignment_ = nullptr;
    QLineEdit* cooldown_ = nullptr;
    QLineEdit* dailyLimit_ = nullptr;
    QCheckBox* enable_ = nullptr;
    QWidget* issueLine_ = nullptr;
    QLabel* issueText_ = nullptr;
    OfficeQuietButton* delete_ = nullptr;
    OfficeQuietButton* cancel_ = nullptr;
    OfficePrimaryButton* save_ = nullptr;
};

} // namespace lnh
