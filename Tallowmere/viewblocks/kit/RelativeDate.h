#pragma once

#include "model/Date.h"

#include <QString>

namespace lnh::workroom {

// How far `then` lies from `now` in its two largest calendar units ("2 hours, 5 minutes",
// "3 days"), the same words whichever side of `now` it lies on.
QString relativeDate(Date then, Date now);

} // namespace lnh::workroom
