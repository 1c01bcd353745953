#pragma once

// The configuration form of one agent: its name, account, department, model and reasoning effort,
// ongoing goal and role, saved together with "Save changes"; "Discard" drops the edits; "More
// actions" starts a new provider session or archives or restores the agent at once. The form edits
// its own copy of the values and changes the office only when the owner saves, through the store's
// operations. While the agent has work pending the whole form is read-only. The managing director
// gets no department, no archiving, and the recommended model of its account.
//
// The desk page makes one form per agent: selecting another agent makes a new one, which drops the
// edits. While the same agent stays, the page passes the agent as stored now and whether it is busy;
// the form keeps its values, also across saves. On the desk page the form fills the page and scrolls
// its fields itself; in a page that scrolls (the director's card in the settings) it is as tall as
// its fields, so that no scrolling area stands inside another.

#include "model/Desk.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace lnh {

class AgentModelPicker;
class AgentReasoningPicker;
class MessageComposerField;
class OfficeActionMenu;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;
class SpacedLabel;

class DeskSettings : public QWidget {
    Q_OBJECT

public:
    // UTF-8 bytes of the role as typed, before trimming.
    static constexpr qsizetype roleLimit = 8000;
    // Characters of the goal: the store keeps no more, so the field takes no more.
    static constexpr qsizetype goalLimit = 2000;
    static constexpr int maximumWidth = 600;
    static inline const QString roleTooLong = QStringLiteral("The role description is too long (8 KB maximum).");
    static inline const QString saveFailed = QStringLiteral(
        "These settings could not be saved. Check the account, model and reasoning effort, then try again.");
    static inline const QString busyNote =
        QStringLiteral("Configuration is available once pending tasks have finished.");

    // Where the form stands.
    enum class Placement { ownPage, scrollingPage };

    DeskSettings(OfficeStore& store, const Desk& desk, bool busy, QWidget* parent = nullptr,
                 Placement placement = Placement::ownPage);

    // The agent as stored now and whether work of it is pending; the edited values stay.
    void setInputs(const Desk& desk, bool busy);
    const Desk& desk() const { return desk_; }
    bool busy() const { return busy_; }

    // The values being edited.
    QString name() const { return name_; }
    QString provider() const { return provider_; }
    QString model() const { return model_; }
    QString role() const { return role_; }
    QString goal() const { return goal_; }
    std::optional<Department> department() const { return department_; }
    QString reasoningEffort() const { return reasoningEffort_; }
    std::optional<QString> configurationIssue() const { return configurationIssue_; }

    // Some value differs from the stored agent, compared exactly.
    bool changed() const;
    // The trimmed name is not empty and the role fits its limit.
    bool valid() const;

    // The effort a save hands to the store: the form's effort when the effort, the account or the
    // trimmed model differ from the stored agent, else none, which keeps the stored effort.
    static std::optional<QString> effortToSend(const Desk& desk, const QString& provider, const QString& trimmedModel,
                                               const QString& reasoningEffort);

    QLineEdit* nameField() const { return nameField_; }
    OfficeSelect* accountSelect() const { return accountSelect_; }
    // Absent for the managing director.
    OfficeSelect* departmentSelect() const { return departmentSelect_; }
    AgentModelPicker* modelPicker() const { return modelPicker_; }
    AgentReasoningPicker* reasoningPicker() const { return reasoningPicker_; }
    OfficeQuietButton* recommendationButton() const { return recommendationButton_; }
    MessageComposerField* goalField() const { return goalField_; }
    QPlainTextEdit* roleField() const { return roleField_; }
    OfficePrimaryButton* saveButton() const { return saveButton_; }
    OfficeQuietButton* discardButton() const { return discardButton_; }
    OfficeActionMenu* moreActions() const { return moreActions_; }

private:
    QWidget* field(const QString& title, const std::optional<QString>& hint, QWidget* content, QWidget* parent);
    QWidget* makeModelGroup(QWidget* parent);
    QWidget* makeFooter();

    void chooseProvider(const QString& provider);
    void editGoal(const QString& text);
    void useRecommendation();
    void save();
    // What the save came to, once its write has ended.
    void configured(const QUuid& deskID, bool configured);
    void reset();
    // Shows the values and what follows from them and from the store.
    void refresh();

    QPointer<OfficeStore> store_;
    Desk desk_;
    bool busy_ = false;
    bool saving_ = false; // a save asked for has not ended yet

    QString name_;
    QString provider_;
    QString model_;
    QString role_;
    QString goal_;
    std::optional<Department> department_;
    QString reasoningEffort_;
    std::optional<QString> configurationIssue_;

    QList<QWidget*> fieldContents_;
    QLineEdit* nameField_ = nullptr;
    OfficeSelect* accountSelect_ = nullptr;
    OfficeSelect* departmentSelect_ = nullptr;
    AgentModelPicker* modelPicker_ = nullptr;
    QWidget* recommendation_ = nullptr;
    SpacedLabel* recommendationText_ = nullptr;
    OfficeQuietButton* recommendationButton_ = nullptr;
    AgentReasoningPicker* reasoningPicker_ = nullptr;
    MessageComposerField* goalField_ = nullptr;
    QPlainTextEdit* roleField_ = nullptr;
    QLabel* roleTooLong_ = nullptr;
    QWidget* issue_ = nullptr;
    QLabel* issueText_ = nullptr;
    QLabel* busyNote_ = nullptr;
    OfficePrimaryButton* saveButton_ = nullptr;
    OfficeActionMenu* moreActions_ = nullptr;
    OfficeQuietButton* discardButton_ = nullptr;
};

} // namespace lnh
