#pragma once

// The settings page's section on accounts: the owner connects further subscriptions, signs each in
// or out on its card, keeps the API-key accounts and chooses which account each agent of the
// office works with. It keeps nothing of its own: it shows the store's accounts, badges and
// agents again whenever they change. "Sign out" only asks the page, which confirms it.

#include "model/Desk.h"
#include "viewblocks/kit/KeyedRows.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace lnh {

class APIAccountSettings;
class AccountCard;
class AgentGlyph;
class Divider;
class OfficeActionMenu;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;
class SettingCard;
class SettingsPageContext;

namespace settings {

// The line under an agent's name: "Orchestrator" for the coordinator, else its department.
QString accountRoleLine(const Desk& desk);
// Puts the agent on the account: the coordinator takes the account's recommended model and effort
// where there is one; every agent else takes the account's saved default model, or the provider's
// own default. False when the store refused the change, once its write has ended.
QCoro::Task<bool> assignAccount(OfficeStore& store, const Desk& desk, const QString& accountID);

} // namespace settings

// One agent of the office and the select of its account.
class AccountAssignmentRow : public QWidget {
    Q_OBJECT

public:
    AccountAssignmentRow(OfficeStore& store, QWidget* parent = nullptr);

    // Shows the agent as the document holds it now; `last` leaves out the divider below.
    void setDesk(const Desk& desk, bool last);
    const Desk& desk() const { return desk_; }

    QLabel* nameLabel() const { return name_; }
    QLabel* roleLabel() const { return role_; }
    OfficeSelect* select() const { return select_; }
    Divider* divider() const { return divider_; }

private:
    OfficeStore& store_;
    Desk desk_;
    AgentGlyph* glyph_;
    QLabel* name_;
    QLabel* role_;
    OfficeSelect* select_;
    Divider* divider_;
};

class AccountsSettings : public QWidget {
    Q_OBJECT

public:
    AccountsSettings(SettingsPageContext& context, QWidget* parent = nullptr);
    ~AccountsSettings() override;

    OfficeQuietButton* checkButton() const { return check_; }
    OfficeActionMenu* addMenu() const { return add_; }
    // The orange line of the store's account issue; hidden while there is none.
    QLabel* issueLabel() const { return issue_; }
    // One card per subscription account, in the store's order.
    QList<AccountCard*> cards() const { return cards_; }
    AccountCard* card(const QString& accountID) const;
    APIAccountSettings* apiAccounts() const { return api_; }
    SettingCard* assignments() const { return assignments_; }
    // One row per agent of the office, in document order.
    QList<AccountAssignmentRow*> rows() const { return rows_; }

    // An entry of "Add account": adds a further profile of the family and starts its sign-in.
    void addAccount(const QString& family);

private:
    void refresh();

    SettingsPageContext& context_;
    OfficeQuietButton* check_;
    OfficeActionMenu* add_;
    QLabel* issue_;
    std::unique_ptr<KeyedRows<AccountCard>> cardRows_;
    QList<AccountCard*> cards_;
    APIAccountSettings* api_;
    SettingCard* assignments_;
    std::unique_ptr<KeyedRows<AccountAssignmentRow>> agentRows_;
    QList<AccountAssignmentRow*> rows_;
};

} // namespace lnh
