#include "store/Providers.h"

#include "store/OfficeStore.h"

namespace lnh {

EngineInfo subscriptionInfo(const OfficeStore& store, EngineInfo info)
{
    if (const auto& names = store.state().subscriptionNames) {
        if (const auto name = names->constFind(info.id); name != names->cend())
            info.label = *name;
    }
    return info;
}

std::optional<EngineInfo> providerInfo(const OfficeStore& store, const QString& accountID)
{
    const auto engine = store.registry[accountID];
    if (!engine)
        return std::nullopt;
    return subscriptionInfo(store, engine->info());
}

std::optional<DirectorModelRecommendation> directorModelRecommendation(const OfficeStore& store, const QString& accountID)
{
    if (store.login().value(accountID, OfficeStore::LoginBadge::missing) != OfficeStore::LoginBadge::signedIn)
        return std::nullopt;
    return DirectorModelRecommendation::select(store.modelCatalogs().value(accountID));
}

} // namespace lnh
