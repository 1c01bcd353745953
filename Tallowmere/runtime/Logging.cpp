#include "runtime/Logging.h"

namespace lnh {

Q_LOGGING_CATEGORY(lcRuntime, "lanternhall.runtime")

} // namespace lnh
