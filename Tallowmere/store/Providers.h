#pragma once

#include "model/EngineTypes.h"
#include "model/ModelCatalogue.h"

namespace lnh {

class OfficeStore;

// The descriptor with the owner's own name for the subscription as its label, when one is set.
EngineInfo subscriptionInfo(const OfficeStore& store, EngineInfo info);
// The account's descriptor under the owner's name; nothing when no engine serves the account.
std::optional<EngineInfo> providerInfo(const OfficeStore& store, const QString& accountID);
// The model to lead with on a signed-in account, from its verified catalogue.
std::optional<DirectorModelRecommendation> directorModelRecommendation(const OfficeStore& store, const QString& accountID);

} // namespace lnh
