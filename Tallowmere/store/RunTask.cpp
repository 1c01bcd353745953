#include "store/RunTask.h"

#include "engines/AgentEngine.h"
#include "store/OfficeStore.h"

namespace lnh {

void start(OfficeStore&, const Job&, const Desk&, std::shared_ptr<const AgentEngine>, const QString&, const QString&) {}
QCoro::Task<void> runJob(RunTaskContext) { co_return; }
QCoro::Task<void> prepareRun(RunTaskContext&) { co_return; }
RunOutcome failureOutcome(std::exception_ptr) { return {JobStatus::failed, QString()}; }

} // namespace lnh
