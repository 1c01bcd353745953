#pragma once

#include "model/Json.h"

namespace lnh {

// How an agent may work: `review` is read-only, `edit` may change files within its task.
LNH_ENUM(Access, review, edit)

} // namespace lnh
