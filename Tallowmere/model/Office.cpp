#include "model/Office.h"
#include "model/Text.h"

#include <algorithm>

namespace lnh {

std::optional<QString> Office::projectFolder() const
{
    if (!folder || text::isBlank(*folder))
        return std::nullopt;
    return folder;
}

qint64 Office::maxRounds() const
{
    return coordinationLimit ? std::clamp<qint64>(*coordinationLimit, 1, 8) : 3;
}

qint64 Office::effectiveWorkerLimit() const
{
    return workerLimit ? std::clamp<qint64>(*workerLimit, 1, 6) : 3;
}

} // namespace lnh
