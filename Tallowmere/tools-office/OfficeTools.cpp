#include "tools-office/OfficeTools.h"

#include "runtime/RunServices.h"
#include "tools-office/AgentWorkPlanTool.h"
#include "tools-office/DeferredOfficeContext.h"

namespace lnh::tools {

void installOfficeTools(RunServices& services)
{
    services.appTools.insert(
        QStringLiteral("lnh_work_plan"),
        AppTool{AgentWorkPlanTool::definition(), [](QString, QJsonObject arguments, ToolCallContext context) -> QCoro::Task<QJsonObject> {
                    co_return AgentWorkPlanTool::handle(arguments, context.run.get());
                }});
    services.installDeferredContext = [](EngineRequest& request) { return installDeferredContext(request); };
}

} // namespace lnh::tools
