#pragma once

// The settings card of the owner's API-key accounts: one row per account with its provider,
// whether its key is saved and how many models it offers, and the buttons to add an account,
// replace a key, rename, disconnect or remove an account. Every change goes through the store; the
// rows show the store's providers, badges and catalogues again after each change.

#include "model/AccountRecords.h"
#include "model/EngineTypes.h"
#include "viewblocks/kit/SettingCard.h"

#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class APIAccountEditor;
class OfficeQuietButton;
class OfficeStore;
class SubscriptionRenameButton;

// One account of the card: the key symbol, three lines of text and its buttons.
class APIAccountRow : public QWidget {
    Q_OBJECT

public:
    APIAccountRow(const EngineInfo& account, OfficeStore& store, QWidget* parent = nullptr);

    QString accountID() const { return account_.id; }
    // Shows the account as the store has it now.
    void refresh(const EngineInfo& account);

    QLabel* nameLabel() const { return name_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* modelsLabel() const { return models_; }
    SubscriptionRenameButton* renameButton() const { return rename_; }
    OfficeQuietButton* editKeyButton() const { return editKey_; }
    // At most one of the two shows: "Disconnect" for a signed-in account, "Remove" for a
    // signed-out one that no agent works on, disabled with its reason while any sign-in runs.
    OfficeQuietButton* disconnectButton() const { return disconnect_; }
    OfficeQuietButton* removeButton() const { return remove_; }

Q_SIGNALS:
    void editKeyRequested(const QString& accountID);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EngineInfo account_;
    QPointer<OfficeStore> store_;
    QLabel* name_;
    QLabel* status_;
    QLabel* models_;
    SubscriptionRenameButton* rename_;
    OfficeQuietButton* editKey_;
    OfficeQuietButton* disconnect_;
    OfficeQuietButton* remove_;
};

class APIAccountSettings : public SettingCard {
    Q_OBJECT

public:
    explicit APIAccountSettings(OfficeStore& store, QWidget* parent = nullptr);

    // The rows in the order of the store's providers.
    QList<APIAccountRow*> rows() const;
    APIAccountRow* row(const QString& accountID) const;
    OfficeQuietButton* addButton() const { return add_; }

    // "Add API account…": the key sheet for a new account.
    void addAccount();
    // "Edit key": the key sheet for the account's stored profile, or for a new account when the
    // document has no profile of that id.
    void editKey(const QString& accountID);

    // The key sheet while it is presented, and the stored account it replaces the key of.
    APIAccountEditor* editor() const;
    bool showingEditor() const;
    const std::optional<AccountProfile>& editing() const { return editing_; }

private:
    void showEditor();
    void refresh();

    QPointer<OfficeStore> store_;
    std::optional<AccountProfile> editing_;
    QPointer<APIAccountEditor> editor_;
    QVBoxLayout* rowsColumn_;
    QList<APIAccountRow*> rows_;
    OfficeQuietButton* add_;
};

} // namespace lnh
