#pragma once

// An account of an outside agent tool as the end-to-end tests give it to an office: saved in the
// document, its engine registered and pointed at the scripted stand-in.

#include "accounts/Providers.h"
#include "base/FunctionRef.h"
#include "store/OfficeStore.h"
#include "support/Tasks.h"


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

// A reading worker "Dana" of the document's first office on `accountID`, saved; `edit` changes it
// first. Returns its id.
inline QUuid addToolAgent(OfficeStore& store, const QString& accountID, FunctionRef<void(Desk&)> edit = {})
{
    Desk agent;
    agent.officeID = store.state().offices.first().id;
    agent.name = QStringLiteral("Dana");
    agent.role = QStringLiteral("Research");
    agent.provider = accountID;
    agent.access = Access::review;
    if (edit)
        edit(agent);
    store.editState([&](OfficeState& document) { document.desks.append(agent); });
    EXPECT_TRUE(test::awaited(store.saveNow()));
    return agent.id;
}

} // namespace lnh::test
