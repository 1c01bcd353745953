#include "store/RunRequest.h"

#include "store/OfficeStore.h"

namespace lnh {

QCoro::Task<EngineRequest> assembleRequest(RunTaskContext& context)
{
    EngineRequest request;
    request.desk = context.desk;
    request.folder = *context.folder;
    request.prompt = context.job.prompt;
    request.executable = context.executable;
    request.jobID = context.jobID;
    co_return request;
}

} // namespace lnh
