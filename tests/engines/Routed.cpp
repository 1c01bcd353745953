#include "engines/ClaudeTestSupport.h"

#include "director/RoutingContext.h"
#include "model/Job.h"

namespace lnh::test {

EngineRequest routed(EngineRequest request)
{
    request.routing = std::make_shared<const RoutingContext>();
    return request;
}

} // namespace lnh::test
