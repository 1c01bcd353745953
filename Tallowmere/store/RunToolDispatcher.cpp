#include "store/RunToolDispatcher.h"

#include "store/OfficeStore.h"

namespace lnh {

ManagedToolCall makeToolDispatcher(const RunTaskContext&, Access) { return {}; }
void observeTool(OfficeStore&, const RunToolEvent&, const QUuid&, const Desk&) {}

} // namespace lnh
