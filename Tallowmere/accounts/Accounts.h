#pragma once

// The owner's provider accounts: further subscription profiles, interactive sign-in and sign-out,
// removal, the owner's name for a subscription, and accounts that hold a model API key. Problems
// show through the store's accountIssue rather than as failures, except for the API-key connect,
// which the settings await.

#include "model/APIProvider.h"
#include "model/EngineTypes.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

namespace lnh {

class ModelAPIClient;
class OfficeStore;

namespace accounts {

// Whether a queued, running or approval-waiting job belongs to an agent of the account.
bool accountBusy(const OfficeStore& store, const QString& accountID);
// Adds a further profile of a subscription family ("codex", "claude", "gemini", "grok") and
// returns its id once it is written; nothing when refused or failed.
QCoro::Task<std::optional<QString>> addAccount(OfficeStore& store, QString provider);
// Starts the account's interactive sign-in; returns at once.
void signIn(OfficeStore& store, const QString& accountID);
// "Add account" of the owner's pages: adds the profile and starts its sign-in at once, so that its
// card shows up with the flow already running. The new id; nothing when adding was refused.
QCoro::Task<std::optional<QString>> addAccountAndSignIn(OfficeStore& store, QString provider);
// The accounts that sign in through a provider's tool, each with a card of its own: every account
// but the API-key ones, in the store's order.
QList<EngineInfo> subscriptionAccounts(const OfficeStore& store);
// Signs the account out in a task of its own; returns at once.
void signOut(OfficeStore& store, const QString& accountID);
// Removes a signed-out account that no agent, archived ones included, works on; its sessions and
// checks go once the removal is written.
QCoro::Task<void> removeAccount(OfficeStore& store, QString accountID);
// Sets the owner's name for a subscription; true when that name is in place and written.
QCoro::Task<bool> renameSubscription(OfficeStore& store, QString accountID, QString name);

// Verifies the key against the provider's model list, keeps it in the keychain and registers the
// account; with `replacing`, gives that account the new key. Returns the account id. Fails with
// RunFailure, the client's failure or the keychain's.
QCoro::Task<QString> connectAPIAccount(QPointer<OfficeStore> store, APIProvider provider, QString name, QString key,
                                       std::optional<QString> replacing, ModelAPIClient client);
// Deletes the key of an idle API-key account and leaves the account signed out, once the account
// without its key is written.
QCoro::Task<void> disconnectAPIAccount(OfficeStore& store, QString accountID);

} // namespace accounts

} // namespace lnh
