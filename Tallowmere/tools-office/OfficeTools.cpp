#include "tools-office/OfficeTools.h"

#include "knowledge/KnowledgeBase.h"
#include "runtime/RunServices.h"
#include "tools-office/AgentWorkPlanTool.h"
#include "tools-office/ConversationTools.h"
#include "tools-office/DeferredOfficeContext.h"
#include "tools-office/KnowledgeTools.h"
#include "tools/ManagedTools.h"

namespace lnh::tools {

void installOfficeTools(OfficeStore& store)
{
    RunServices& services = runtime::runServices(store);
    services.appTools.insert(
        QStringLiteral("lnh_work_plan"),
        AppTool{AgentWorkPlanTool::definition(), [](QString, QJsonObject arguments, ToolCallContext context) -> QCoro::Task<QJsonObject> {
                    co_return AgentWorkPlanTool::handle(arguments, context.run.get());
                }});
    services.appTools.insert(
        QStringLiteral("lnh_conversation"),
        AppTool{ConversationTools::definition(), [](QString, QJsonObject arguments, ToolCallContext context) -> QCoro::Task<QJsonObject> {
                    if (!context.store)
                        co_return ManagedTools::error(QStringLiteral("This agent run is no longer active."));
                    co_return ConversationTools::handle(arguments, *context.store, context.desk, context.jobID);
                }});
    services.installDeferredContext = [](EngineRequest& request) { return installDeferredContext(request); };
    if (store.controller<KnowledgeBase>())
        services.appTools.insert(
            QStringLiteral("lnh_knowledge"),
            AppTool{KnowledgeTools::definition(),
                    [](QString, QJsonObject arguments, ToolCallContext context) -> QCoro::Task<QJsonObject> {
                        if (!context.store)
                            co_return ManagedTools::error(QStringLiteral("This agent run is no longer active."));
                        co_return KnowledgeTools::handle(arguments, *context.store, context.desk, context.jobID);
                    }});
}

} // namespace lnh::tools
