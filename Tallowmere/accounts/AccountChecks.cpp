#include "accounts/AccountChecks.h"

#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"

namespace lnh::accounts {

void cancelLoginCheck(OfficeStore& store, const QString& accountID)
{
    AccountChecks& checks = accountChecks(store);
    checks.loginCheckRevisions.remove(accountID);
    checks.loginChecks.take(accountID).cancel(); // an absent check gives a fresh token: harmless
    accounts::status(store).usageRefreshing.edit([&](QSet<QString>& refreshing) { refreshing.remove(accountID); });
}

bool hasLoginInProgress(const OfficeStore& store)
{
    for (const QPointer<AccountLoginFlow>& flow : accounts::status(store).loginFlows()) {
        if (flow && flow->isInProgress())
            return true;
    }
    return false;
}

} // namespace lnh::accounts
