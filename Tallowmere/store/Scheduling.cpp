#include "store/Scheduling.h"

#include "store/OfficeStore.h"

namespace lnh {

void schedulePass(OfficeStore&) {}
bool canStart(OfficeStore&, const Job&) { return false; }
void block(OfficeStore&, const QUuid&, const QString&) {}
MacExecutionScope executionScope(const OfficeStore&, const Desk&, const Office&, const Job*) { return {}; }
bool conflicts(const MacExecutionScope&, const MacExecutionScope&) { return false; }
std::optional<ProjectFacts> project(const OfficeStore&, const QUuid&) { return std::nullopt; }
QString canonicalPath(const QString& path) { return path; }

} // namespace lnh
