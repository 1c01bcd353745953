#pragma once

// The first page of the company setup: the owner connects at least one subscription account
// through the provider's own command-line tool, installs or locates that tool, and sees the API-key
// accounts. The page changes accounts in the store, never the draft, and keeps nothing of its own:
// it shows the store's accounts, badges and tools again whenever they change.

#include "model/EngineTypes.h"
#include "viewblocks/kit/KeyedRows.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class APIAccountSettings;
class AccountCard;
class CompanySetupDraftModel;
class OfficeActionMenu;
class OfficeQuietButton;
class OfficeStore;
class SpacedLabel;

namespace lifecycle {

// Whether any account, an API-key one included, is signed in; the setup goes on only then.
bool accountsConnected(const OfficeStore& store);

} // namespace lifecycle

// One subscription account on the page: its card in setup form and, while its tool is not found,
// the row that points to the install guide or lets the owner choose the tool.
class SetupAccountBlock : public QWidget {
    Q_OBJECT

public:
    // Picks one command-line tool; none when the owner cancels.
    using ToolPicker = std::function<std::optional<QString>(QWidget* parent)>;

    SetupAccountBlock(const EngineInfo& account, OfficeStore& store, ToolPicker picker, QWidget* parent = nullptr);

    QString accountID() const { return account_.id; }
    void setAccount(const EngineInfo& account);

    AccountCard* card() const { return card_; }
    // The install row; shown while the store finds no tool for the account.
    QWidget* installRow() const { return installRow_; }
    QLabel* installGuide() const { return guide_; }
    OfficeQuietButton* chooseButton() const { return choose_; }

    // "Choose CLI…": the picked tool becomes the account's own.
    void chooseTool();

private:
    void refresh();

    EngineInfo account_;
    QPointer<OfficeStore> store_;
    ToolPicker picker_;
    AccountCard* card_;
    QWidget* installRow_;
    QLabel* guide_;
    OfficeQuietButton* choose_;
};

class SetupAccountsPage : public QWidget {
    Q_OBJECT

public:
    using ToolPicker = SetupAccountBlock::ToolPicker;

    // Without a picker, "Choose CLI…" opens the modal chooser of one file, hidden files shown.
    SetupAccountsPage(OfficeStore& store, CompanySetupDraftModel& draft, ToolPicker picker = {},
                      QWidget* parent = nullptr);
    ~SetupAccountsPage() override;

    // The header's status: "Ready to connect your director" once an account is signed in.
    QLabel* statusLabel() const { return status_; }
    QString statusSymbol() const { return statusSymbol_; }
    OfficeQuietButton* refreshButton() const { return refresh_; }
    OfficeActionMenu* addMenu() const { return add_; }
    // The orange line of the store's account issue; hidden while there is none.
    QLabel* issueLabel() const { return issue_; }
    // One block per subscription account, in store order.
    QList<SetupAccountBlock*> blocks() const { return blocks_; }
    SetupAccountBlock* block(const QString& accountID) const;
    APIAccountSettings* apiAccounts() const { return api_; }
    SpacedLabel* footnote() const { return footnote_; }

    // An entry of "Add account": adds a further profile of the family ("codex", "claude",
    // "gemini", "grok") and starts its sign-in at once.
    void addAccount(const QString& provider);

private:
    void refresh();

    QPointer<OfficeStore> store_;
    CompanySetupDraftModel& draft_;
    ToolPicker picker_;
    QLabel* statusSymbolLabel_;
    QLabel* status_;
    QString statusSymbol_;
    OfficeQuietButton* refresh_;
    OfficeActionMenu* add_;
    QLabel* issue_;
    std::unique_ptr<KeyedRows<SetupAccountBlock>> blockRows_;
    QList<SetupAccountBlock*> blocks_;
    APIAccountSettings* api_;
    SpacedLabel* footnote_;
};

} // namespace lnh
