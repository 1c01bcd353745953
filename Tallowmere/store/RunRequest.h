#pragma once

// The one request an agent's engine receives for a run, built fresh from the office at the moment
// the run is ready to call its engine.

#include "model/EngineTypes.h"
#include "store/RunTask.h"

#include <QCoro/QCoroTask>

namespace lnh {

// Builds the run's request; changes the job's resource references and model selection (saved).
// Throws RunFailure when the model selection cannot be saved or an attachment is refused.
QCoro::Task<EngineRequest> assembleRequest(RunTaskContext& context);

} // namespace lnh
