#include "engines-acp-api/ACPProvider.h"

#include "model/RunFailure.h"

using namespace Qt::StringLiterals;

namespace lnh {

QCoro::Task<void> ACPProvider::execute(EngineRequest, std::shared_ptr<EngineRun>) const
{
    throw RunFailure::execution(u"Not available yet."_s);
    co_return;
}

} // namespace lnh
