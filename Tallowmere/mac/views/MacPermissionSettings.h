#pragma once

// The card of saved computer permissions of one local office: which apps its agents may observe,
// capture or control without asking each time. The owner edits the office defaults and, for each
// agent, whether it follows them, has permissions of its own or always asks. Every change is saved
// through the store at once; the card keeps no copy of the policy and re-reads the store on every
// change, so a permission saved from an approval shows at once.

#include "base/FunctionRef.h"
#include "model/Desk.h"
#include "model/MacRecords.h"
#include "model/Office.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class MacAppPermissionRow;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;
class SettingCard;
class SpacedLabel;

// The panel that stands in the grant area while it lists nothing: a symbol beside a title over a
// detail, on a faint desk-coloured rounded surface.
class MacPermissionEmptyState : public QWidget {
    Q_OBJECT

public:
    explicit MacPermissionEmptyState(QWidget* parent = nullptr);
    // Shows the panel with these parts.
    void present(const QString& symbol, const QString& title, const QString& detail);
    QString symbol() const { return symbol_; }
    QString title() const;
    QString detail() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QLabel* mark_;
    QLabel* title_;
    SpacedLabel* detail_;
};

class MacPermissionSettings : public QWidget {
    Q_OBJECT

public:
    // Asks the owner for an application's desktop entry; none when cancelled.
    using ChooseApp = std::function<std::optional<QString>()>;

    // Without `chooseApp` "Add app…" opens the modal file dialog on the applications folders.
    MacPermissionSettings(const Office& office, OfficeStore& store, const std::optional<QUuid>& initialAgentID,
                          QWidget* parent = nullptr, ChooseApp chooseApp = {});

    // The agent to show; none for the office defaults. Clears the message line.
    void setInitialAgentID(const std::optional<QUuid>& agentID);

    // "office" or an agent's id in upper case.
    QString selectedScope() const { return selectedScope_; }
    void selectScope(const QString& scope);
    std::optional<QString> pickerError() const { return pickerError_; }

    // What the card shows now, read from the store.
    Office current() const;
    MacPermissionPolicy policy() const;
    QList<Desk> agents() const;
    std::optional<Desk> agent() const;
    MacAgentPermissionMode mode() const;
    QList<MacAppGrant> grants() const;
    bool canEdit() const;

    // The owner's actions.
    void addApp();
    void toggle(MacGrantAction action, const QString& appID);
    void remove(const QString& appID);
    void revokeAll();
    void chooseMode(MacAgentPermissionMode mode);

    SettingCard* card() const { return card_; }
    OfficeSelect* scopePicker() const { return scopePicker_; }
    OfficeSelect* modePicker() const { return modePicker_; }
    QLabel* automationNotice() const { return automationNotice_; }
    SpacedLabel* officeExplanation() const { return officeExplanation_; }
    SpacedLabel* modeSentence() const { return modeSentence_; }
    SpacedLabel* readOnlyNote() const { return readOnlyNote_; }
    MacPermissionEmptyState* emptyState() const { return emptyState_; }
    QList<MacAppPermissionRow*> rows() const { return rows_; }
    OfficeQuietButton* addAppButton() const { return addApp_; }
    OfficeQuietButton* revokeAllButton() const { return revokeAll_; }
    QLabel* errorLabel() const { return error_; }

private:
    void build();
    void refresh();
    void showRows(const QList<MacAppGrant>& grants, bool editable);
    void changeGrants(FunctionRef<void(QList<MacAppGrant>&)> edit);
    void save(const MacPermissionPolicy& policy);
    void setPickerError(const std::optional<QString>& error);

    Office office_;
    OfficeStore& store_;
    ChooseApp chooseApp_;
    QString selectedScope_;
    std::optional<QString> pickerError_;
    QList<QUuid> shownAgentIDs_;

    SettingCard* card_ = nullptr;
    OfficeSelect* scopePicker_ = nullptr;
    QWidget* noticeRow_ = nullptr;
    QLabel* automationNotice_ = nullptr;
    SpacedLabel* officeExplanation_ = nullptr;
    QWidget* agentBlock_ = nullptr;
    OfficeSelect* modePicker_ = nullptr;
    SpacedLabel* modeSentence_ = nullptr;
    SpacedLabel* readOnlyNote_ = nullptr;
    MacPermissionEmptyState* emptyState_ = nullptr;
    QWidget* rowsHolder_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    QList<MacAppPermissionRow*> rows_;
    std::optional<std::pair<QList<MacAppGrant>, bool>> shownRows_;
    QWidget* buttonRow_ = nullptr;
    OfficeQuietButton* addApp_ = nullptr;
    OfficeQuietButton* revokeAll_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* error_ = nullptr;
};

} // namespace lnh
