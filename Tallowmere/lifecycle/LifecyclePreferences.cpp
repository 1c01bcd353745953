#include "lifecycle/LifecyclePreferences.h"

#include <algorithm>

namespace lnh {

LifecyclePreferences LifecyclePreferences::defaults(const QString& bundledFeed)
{
    LifecyclePreferences preferences;
    preferences.updateFeed = bundledFeed;
    return preferences;
}

void LifecyclePreferences::clamp()
{
    backupHours = std::clamp(backupHours, minBackupHours, maxBackupHours);
    retentionCount = std::clamp(retentionCount, minRetentionCount, maxRetentionCount);
}

QByteArray LifecyclePreferences::encoded() const
{
    return encodeJson(*this);
}

std::optional<LifecyclePreferences> LifecyclePreferences::decode(QByteArrayView bytes)
{
    auto decoded = decodeJson<LifecyclePreferences>(bytes);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

} // namespace lnh
