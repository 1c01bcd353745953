#include "model/Office.h"

#include <algorithm>

namespace lnh {

qint64 Office::maxRounds() const
{
    return coordinationLimit ? std::clamp<qint64>(*coordinationLimit, 1, 8) : 3;
}

qint64 Office::effectiveWorkerLimit() const
{
    return workerLimit ? std::clamp<qint64>(*workerLimit, 1, 6) : 3;
}

} // namespace lnh
