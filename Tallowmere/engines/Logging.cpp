#include "engines/Logging.h"

namespace lnh {

Q_LOGGING_CATEGORY(lcEngines, "lanternhall.engines")

} // namespace lnh
