#pragma once

// The card in which the owner edits the run limits of one local office, or the own limits of one
// of its agents, and sees how many tokens each agent's runs have used. Edits stay in a local draft
// until "Save limits"; showing the card or choosing another entry in "Apply to" reloads the draft
// from the document and drops unsaved edits.

#include "model/Office.h"
#include "model/RunRecords.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace lnh {

class OfficeStore;
class OfficePrimaryButton;
class OfficeQuietButton;

class GuardrailSettingsView : public QWidget {
    Q_OBJECT

public:
    // Only the office's id is kept; the live office is looked up in the store whenever needed.
    GuardrailSettingsView(const Office& office, OfficeStore& store, QWidget* parent = nullptr);
    ~GuardrailSettingsView() override;

    // The selected agent; unset means the office defaults. Choosing a different one reloads.
    const std::optional<QUuid>& agentID() const { return agentID_; }
    void setAgentID(const std::optional<QUuid>& agentID);

    const RunControlPolicy& draft() const { return draft_; }
    const std::optional<QString>& issue() const { return issue_; }
    bool saved() const { return saved_; }

    // Takes the draft from the stored limits of the selection and clears the outcome of the last
    // save: an agent's own limits, else its office's, else the built-in defaults.
    void load();
    // "Save limits": validates the draft and stores it for the selection, then asks the scheduler
    // to look for work the new limits let start. A refusal shows in the card and stores nothing.
    void save();
    // "Use office defaults": removes the selected agent's own limits and shows the office's.
    void useOfficeDefaults();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The steps of the constructor, each adding its part of the card to `column`.
    void buildHeading(QVBoxLayout* column);
    void buildPicker(QVBoxLayout* column);
    void buildLimits(QVBoxLayout* column);
    void buildMaintenance(QVBoxLayout* column);
    void buildActions(QVBoxLayout* column);
    void buildConsumption(QVBoxLayout* column);
    QWidget* numberField(const QString& label, qint64 RunControlPolicy::*value);
    QList<const Desk*> agents() const;
    void storeChanged();
    void refreshAgents();
    void refreshConsumption();
    void showDraft();
    void showMaintenance();
    void showOutcome();
    void applyColours();

    QUuid officeID_;
    QPointer<OfficeStore> store_;
    std::optional<QUuid> agentID_;
    RunControlPolicy draft_;
    std::optional<QString> issue_;
    bool saved_ = false;

    QList<QPair<QUuid, QString>> shownAgents_;
    QList<QPair<QString, QString>> shownConsumption_;
    QList<QPair<QLineEdit*, qint64 RunControlPolicy::*>> numberEdits_;
    QList<QLabel*> mutedLabels_;

    QLabel* title_ = nullptr;
    QComboBox* applyTo_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QCheckBox* maintenance_ = nullptr;
    QLineEdit* minutes_ = nullptr;
    OfficePrimaryButton* saveButton_ = nullptr;
    OfficeQuietButton* resetButton_ = nullptr;
    QWidget* savedLabel_ = nullptr;
    QLabel* issueLabel_ = nullptr;
    QVBoxLayout* consumptionRows_ = nullptr;
};

} // namespace lnh
