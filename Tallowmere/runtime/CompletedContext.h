#pragma once

// After a managing director on Codex with on-demand context has had its plan applied, the plan's
// continuity note is kept as a completion note for the director's next provider session.

#include "model/EngineTypes.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>

namespace lnh {

struct Job;

class OfficeStore;
struct RoutingDecision;

namespace runtime {

// Stores the plan's note as a completion note linked to the finished job, once: true when it is
// stored or already was; false, storing nothing, when the run does not qualify (not a director's
// Codex run with on-demand context in its own local office, a desk or job changed since it ran,
// a folder or project that no longer matches) or the note or session id is not acceptable. The
// failure of the saved change when storing fails, once its write has ended.
QCoro::Task<Expected<bool>> saveCompletedCodexContext(OfficeStore& store, RoutingDecision decision, EngineRequest request,
                                                      Job job, QString sessionID);

} // namespace runtime

} // namespace lnh
