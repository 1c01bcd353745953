#pragma once

// What views observe of the accounts while the app runs, beside the office document: sign-in
// badges and the sign-ins under way, model catalogues, usage, who each account is signed in as,
// the accounts' last problem and the providers' limits that runs reported. It ends with the
// process and is never written.

#include "model/AccountRecords.h"
#include "store/ObservedValue.h"
#include "store/OfficeStore.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

namespace lnh {

class AccountLoginFlow;

class AccountStatus final : public QObject, public LiveState {
    Q_OBJECT

public:
    enum class Property {
        login,
        modelCatalogs,
        usage,
        usageUnavailable,
        usageRefreshing,
        identities,
        loginFlows,
        accountIssue,
        limits,
    };
    Q_ENUM(Property)

    // An account's sign-in badge.
    enum class LoginBadge { checking, signedIn, signedOut, accessUnavailable, missing, checkFailed };

    template <class T, Property P, bool alwaysTell = false>
    using Observed = ObservedValue<AccountStatus, T, P, alwaysTell>;

    // By account.
    Observed<QMap<QString, LoginBadge>, Property::login> login{this};
    Observed<QMap<QString, QList<AvailableModel>>, Property::modelCatalogs> modelCatalogs{this};
    Observed<QMap<QString, AccountUsage>, Property::usage> usage{this};
    Observed<QSet<QString>, Property::usageUnavailable> usageUnavailable{this};
    Observed<QSet<QString>, Property::usageRefreshing> usageRefreshing{this};
    Observed<QMap<QString, AccountIdentity>, Property::identities> identities{this};
    Observed<QMap<QString, QPointer<AccountLoginFlow>>, Property::loginFlows, true> loginFlows{this};
    Observed<std::optional<QString>, Property::accountIssue> accountIssue{this};
    // By account or provider: the limit a run reported.
    Observed<QMap<QString, QString>, Property::limits> limits{this};

Q_SIGNALS:
    void changed(lnh::AccountStatus::Property property);
};

namespace accounts {

inline AccountStatus& status(OfficeStore& store)
{
    return store.live<AccountStatus>();
}
inline const AccountStatus& status(const OfficeStore& store)
{
    return store.live<AccountStatus>();
}

} // namespace accounts

} // namespace lnh
