#include "store/RunEvents.h"

#include "store/OfficeStore.h"

namespace lnh {

void consume(OfficeStore&, const EngineEvent&, const QUuid&, const Desk&) {}
void pauseForGuardrail(OfficeStore&, const QUuid&, const QString&) {}
void finish(OfficeStore&, const QUuid&, JobStatus, const QString&) {}

} // namespace lnh
