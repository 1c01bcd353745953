#include "app/Logging.h"

namespace lnh {

Q_LOGGING_CATEGORY(lcApp, "lanternhall.app")

} // namespace lnh
