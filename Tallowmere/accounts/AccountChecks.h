#pragma once

// The accounts' live state beside the office document: sign-in checks and sign-outs in flight,
// and when catalogues and usage were last asked for. It ends with the process.

#include "base/Cancellation.h"
#include "model/Date.h"
#include "model/EngineTypes.h"
#include "store/OfficeStore.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

namespace lnh {

struct AccountChecks : LiveState {
    // By account: the running sign-in check or sign-out; cancelling one ends its task, which
    // removes its own entry.
    QMap<QString, CancellationToken> loginChecks;
    // By account: the check whose result may still be applied.
    QMap<QString, QUuid> loginCheckRevisions;
    QMap<QString, QUuid> streamedUsageRevisions;
    QMap<QString, Date> modelCatalogueChecked;
    QMap<QString, Date> usageLastAttempt;
};

namespace accounts {

inline AccountChecks& accountChecks(OfficeStore& store)
{
    return store.live<AccountChecks>();
}
inline const AccountChecks& accountChecks(const OfficeStore& store)
{
    return store.live<AccountChecks>();
}

// Ends an account's running sign-in check or sign-out, so its result is never applied.
void cancelLoginCheck(OfficeStore& store, const QString& accountID);
// Whether the owner is signing in to an account now.
bool hasLoginInProgress(const OfficeStore& store);

} // namespace accounts

} // namespace lnh
