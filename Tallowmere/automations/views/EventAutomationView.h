#pragma once

// The event rules section of one local office's Automations page: its rules, a new rule, the rule
// editor for one, pausing and enabling one, and the most recent arrivals, each leading to the task
// it queued in the task inspector. The section reads the document each time the store changes and
// keeps only view state: the rule open in the editor, the task open in the inspector and the
// message of the last failed pause or enable.

#include "model/Date.h"
#include "model/Desk.h"
#include "model/Job.h"
#include "model/Office.h"
#include "model/WorkRecords.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QVBoxLayout;

namespace lnh {

class EventRuleEditor;
class OfficePrimaryButton;
class OfficeStore;

class EventAutomationView : public QWidget {
    Q_OBJECT

public:
    EventAutomationView(const Office& office, OfficeStore& store, QWidget* parent = nullptr);
    ~EventAutomationView() override;

    const Office& office() const { return office_; }

    // Where "now" comes from for the arrivals' relative dates.
    void setClock(std::function<Date()> clock);

    // The office's first coordinator that is neither paused nor archived.
    std::optional<Desk> director() const;
    // The office's rules in stored order.
    QList<OfficeEventRule> rules() const;
    // The last 15 receipts of the office's rules, most recent first.
    QList<OfficeEventReceipt> receipts() const;

    // "New event rule": opens the editor on a fresh rule for the director; nothing without one.
    void makeDraft();
    // Opens the editor on `rule` (the row's edit button).
    void edit(const OfficeEventRule& rule);
    // Saves a copy of `rule` with `enabled` inverted (the row's pause or enable button).
    void toggle(const OfficeEventRule& rule);
    // Opens the inspector on the task (a click on an arrival).
    void inspect(const Job& job);

    const std::optional<OfficeEventRule>& draft() const { return draft_; }
    const std::optional<Job>& selectedJob() const { return selectedJob_; }
    const std::optional<QString>& issue() const { return issue_; }
    EventRuleEditor* editor() const;
    QDialog* inspector() const;
    OfficePrimaryButton* newButton() const { return newButton_; }

private:
    void redraw();
    QWidget* header(QWidget* parent);
    QWidget* emptyState(const std::optional<Desk>& director, QWidget* parent) const;
    QWidget* ruleRow(const OfficeEventRule& rule, QWidget* parent);
    QWidget* arrivals(const QList<OfficeEventReceipt>& receipts, const QList<OfficeEventRule>& rules, QWidget* parent);
    void closeEditor();
    void closeInspector();

    Office office_;
    OfficeStore& store_;
    std::function<Date()> clock_;

    std::optional<OfficeEventRule> draft_;
    std::optional<Job> selectedJob_;
    std::optional<QString> issue_;

    QPointer<EventRuleEditor> editor_;
    QPointer<QDialog> inspector_;
    OfficePrimaryButton* newButton_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> body_;
    QMetaObject::Connection storeChanged_;
    quint64 shownRevision_ = 0;
};

} // namespace lnh
