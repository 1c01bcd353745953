#pragma once

// An account of an outside agent tool as the end-to-end tests give it to an office: saved in the
// document, its engine registered and pointed at the scripted stand-in.

#include "accounts/Providers.h"
#include "store/OfficeStore.h"

namespace lnh::test {

inline void addToolAccount(OfficeStore& store, const AccountProfile& account, const QString& executable)
{
    store.editState([&](OfficeState& document) {
        QList<AccountProfile> accounts = document.accounts.value_or(QList<AccountProfile>{});
        accounts.append(account);
        document.accounts = accounts;
    });
    store.registry.registerProfile(account);
    accounts::setExecutable(store, executable, account.id);
}

} // namespace lnh::test
