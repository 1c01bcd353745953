#include "runtime/OfficeRuntime.h"

#include "platform/BootTimer.h"
#include "platform/SystemPower.h"
#include "store/OfficeStore.h"

namespace lnh {

void runtimeTick(OfficeStore&, bool, Date) {}

OfficeRuntime::OfficeRuntime(OfficeStore* store, SystemPower* power) : store_(store), power_(power) {}
OfficeRuntime::~OfficeRuntime() { stop(); }
void OfficeRuntime::start() {}
void OfficeRuntime::stop() {}
void OfficeRuntime::tick() {}
void OfficeRuntime::wake() {}

} // namespace lnh
