#include "store/Logging.h"

namespace lnh {

Q_LOGGING_CATEGORY(lcStore, "lanternhall.store")

} // namespace lnh
