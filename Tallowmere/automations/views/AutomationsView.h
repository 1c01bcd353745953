#pragma once

// The Automations page of one office: how automations run, the office's automations with their
// next due time, the editor sheet for a new or an existing one, switching one on or off and deleting
// one. The page never changes the document itself: it calls the save and remove actions it was
// given and shows what they refuse. A remote office's page only says that the local office delivers
// automations. The page keeps view state alone (the automation open in the editor, the one waiting
// for the delete confirmation, the last refusal) and draws the inputs it is handed each time.

#include "automations/views/AutomationEditor.h"
#include "model/Date.h"
#include "model/Desk.h"
#include "model/Office.h"
#include "model/WorkRecords.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <expected>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;

class QVBoxLayout;

namespace lnh {

class OfficePrimaryButton;
class OfficeStore;

using AutomationRemove = std::function<QCoro::Task<std::expected<void, AutomationFailure>>(const QUuid&)>;

namespace automations {

// The agents of `agents` that belong to the office and are not archived, in the order given.
QList<Desk> localAgents(const Office& office, const QList<Desk>& agents);
// The office's own automations, oldest first; equal creation times keep the order given.
QList<OfficeAutomation> pageItems(const Office& office, const QList<OfficeAutomation>& schedules);
// What the row's status line says: off, held, the next due time after `now`, or none to come.
// `agent` is the automation's target among the local agents, if any.
QString rowStatus(const OfficeAutomation& automation, const Office& office, const std::optional<Desk>& agent, Date now);
// A new automation for the office: daily at 09:00 in this computer's zone, skipping missed runs,
// enabled, for the first director of `localAgents` (else the first agent); none without agents.
std::optional<OfficeAutomation> newDraft(const Office& office, const QList<Desk>& localAgents, Date now);

} // namespace automations

class AutomationsView : public QWidget {
    Q_OBJECT

public:
    // `store` only reaches the event rules section; the page reads nothing else from it.
    AutomationsView(const Office& office, const QList<Desk>& agents, const QList<OfficeAutomation>& schedules,
                    AutomationSave save, AutomationRemove remove, OfficeStore* store, QWidget* parent = nullptr);
    ~AutomationsView() override;

    // The office window hands in what the document holds now; the page draws it again when it
    // differs from what it shows.
    void setInputs(const Office& office, const QList<Desk>& agents, const QList<OfficeAutomation>& schedules);

    const Office& office() const { return office_; }
    QList<Desk> localAgents() const { return automations::localAgents(office_, agents_); }
    QList<OfficeAutomation> items() const { return automations::pageItems(office_, schedules_); }

    // Prepares a new automation and opens the editor with it; nothing without local agents.
    void makeDraft();
    // Opens the editor on `automation` (a click on its row, "Edit automation").
    void edit(const OfficeAutomation& automation);
    // Asks whether to delete `automation` ("Delete automation").
    void askDelete(const OfficeAutomation& automation);
    // Saves a copy of `automation` with `enabled` as given (the row's switch).
    void switchAutomation(const OfficeAutomation& automation, bool enabled);

    const std::optional<OfficeAutomation>& editing() const { return editing_; }
    const std::optional<OfficeAutomation>& deleting() const { return deleting_; }
    const std::optional<QString>& issue() const { return issue_; }
    AutomationEditor* editor() const { return editor_; }
    QMessageBox* deleteQuestion() const { return question_; }
    OfficePrimaryButton* newButton() const { return newButton_; }
    // The rows' widgets, in their order.
    QList<QWidget*> rows() const;

private:
    // Builds the part below the header from the inputs and the view state.
    void redraw();
    QWidget* notice(QWidget* parent) const;
    QWidget* emptyState(QWidget* parent);
    QWidget* row(const OfficeAutomation& automation, QWidget* parent);
    QWidget* remoteCard(QWidget* parent) const;
    void closeEditor();
    void confirmDelete();
    void settle(const std::expected<void, AutomationFailure>& result);
    // Settles once a change of the automations has been written.
    void settleWhenWritten(QCoro::Task<std::expected<void, AutomationFailure>> writing);

    Office office_;
    QList<Desk> agents_;
    QList<OfficeAutomation> schedules_;
    AutomationSave save_;
    AutomationRemove remove_;
    OfficeStore* store_;

    std::optional<OfficeAutomation> editing_;
    std::optional<OfficeAutomation> deleting_;
    std::optional<QString> issue_;

    QPointer<AutomationEditor> editor_;
    QPointer<QMessageBox> question_;
    OfficePrimaryButton* newButton_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> body_;
};

} // namespace lnh
