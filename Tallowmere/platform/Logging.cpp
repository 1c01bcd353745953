#include "platform/Logging.h"

namespace lnh {

Q_LOGGING_CATEGORY(lcPlatform, "lanternhall.platform")

} // namespace lnh
