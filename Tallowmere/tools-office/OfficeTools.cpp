#include "tools-office/OfficeTools.h"

#include "cloud/CloudDelegations.h"
#include "cloud/CloudOffice.h"
#include "knowledge/KnowledgeBase.h"
#include "mac/MacToolSession.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunServices.h"
#include "tessik/TessikMonitoring.h"
#include "tools-office/AgentQuestionTool.h"
#include "tools-office/AgentWorkPlanTool.h"
#include "tools-office/AutomationTools.h"
#include "tools-office/CloudOfficeTools.h"
#include "tools-office/ConversationTools.h"
#include "tools-office/ExtensionTools.h"
#include "tools-office/DeferredOfficeContext.h"
#include "tools-office/EventAutomationTools.h"
#include "tools-office/KnowledgeTools.h"
#include "tools-office/PortfolioTools.h"
#include "tools-office/TeamOfficeTools.h"
#include "tools-office/TessikOfficeTools.h"
#include "tools/ManagedTools.h"

#include <QPointer>

namespace lnh::tools {

namespace {

const QString runEnded = QStringLiteral("This agent run is no longer active.");

// An owner that answers from the store, as long as the store lives.
template <class Handle>
ToolOwner storeOwner(Handle handle)
{
    return [handle](QString, QJsonObject arguments, ToolCallContext context) -> QCoro::Task<QJsonObject> {
        if (!context.store)
            co_return ManagedTools::error(runEnded);
        co_return co_await handle(std::move(arguments), *context.store, context.desk, context.jobID);
    };
}

template <class Result>
QCoro::Task<QJsonObject> ready(Result result)
{
    co_return result;
}

} // namespace

void installOfficeTools(OfficeStore& store)
{
    RunServices& services = runtime::runServices(store);
    services.appTools.insert(QStringLiteral("lnh_work_plan"),
                             AppTool{AgentWorkPlanTool::definition(),
                                     [](QString, QJsonObject arguments, ToolCallContext context) -> QCoro::Task<QJsonObject> {
                                         co_return AgentWorkPlanTool::handle(arguments, context.run.get());
                                     }});
    services.appTools.insert(QStringLiteral("lnh_ask_user"),
                             AppTool{AgentQuestionTool::definition(),
                                     [](QString, QJsonObject arguments, ToolCallContext context) -> QCoro::Task<QJsonObject> {
                                         co_return co_await AgentQuestionTool::handle(std::move(arguments), context.run,
                                                                                      std::move(context.cancel));
                                     }});
    services.appTools.insert(QStringLiteral("lnh_conversation"),
                             AppTool{ConversationTools::definition(),
                                     storeOwner([](QJsonObject arguments, OfficeStore& owner, Desk desk, QUuid jobID) {
                                         return ready(ConversationTools::handle(arguments, owner, desk, jobID));
                                     })});
    for (const QJsonObject& definition : PortfolioTools::definitions())
        services.appTools.insert(definition.value(QLatin1StringView("name")).toString(),
                                 AppTool{definition, [](QString name, QJsonObject arguments, ToolCallContext context)
                                                         -> QCoro::Task<QJsonObject> {
                                     if (!context.store)
                                         co_return ManagedTools::error(runEnded);
                                     co_return co_await PortfolioTools::handle(name, arguments, *context.store, context.desk,
                                                                               context.jobID, context.folder, context.cancel);
                                 }});
    // Every run but the office liaison's answers lnh_mac through its own session (the run's tool
    // dispatcher); this owner only speaks for a run that has none.
    services.appTools.insert(QStringLiteral("lnh_mac"),
                             AppTool{MacTools::definition(),
                                     [](QString, QJsonObject, ToolCallContext) -> QCoro::Task<QJsonObject> {
                                         co_return ManagedTools::error(MacToolSession::noContextText());
                                     }});
    services.appTools.insert(QStringLiteral("lnh_automations"),
                             AppTool{AutomationTools::definition(),
                                     [](QString, QJsonObject arguments, ToolCallContext context) -> QCoro::Task<QJsonObject> {
                                         if (!context.store)
                                             co_return ManagedTools::error(runEnded);
                                         co_return co_await AutomationTools::handle(std::move(arguments), *context.store,
                                                                                    context.desk, context.approval);
                                     }});
    services.appTools.insert(QStringLiteral("lnh_event_rules"),
                             AppTool{EventAutomationTools::definition(),
                                     [](QString, QJsonObject arguments, ToolCallContext context) -> QCoro::Task<QJsonObject> {
                                         if (!context.store)
                                             co_return ManagedTools::error(runEnded);
                                         co_return co_await EventAutomationTools::handle(std::move(arguments), *context.store,
                                                                                   context.desk, context.approval);
                                     }});
    services.installDeferredContext = [](EngineRequest& request) { return installDeferredContext(request); };
    // The knowledge and team tools answer through subsystems that only some stores have.
    if (store.controller<KnowledgeBase>())
        services.appTools.insert(QStringLiteral("lnh_knowledge"),
                                 AppTool{KnowledgeTools::definition(),
                                         storeOwner([](QJsonObject arguments, OfficeStore& owner, Desk desk, QUuid jobID) {
                                             return KnowledgeTools::handle(std::move(arguments), owner, std::move(desk), jobID);
                                         })});
    if (store.controller<CloudOffice>())
        services.appTools.insert(QStringLiteral("lnh_team"),
                                 AppTool{TeamOfficeTools::definition(),
                                         storeOwner([](QJsonObject arguments, OfficeStore& owner, Desk desk, QUuid jobID) {
                                             return TeamOfficeTools::handle(std::move(arguments), owner, desk, jobID);
                                         })});
    // Cloud assignments need the team server's centre itself: its client and saved connection.
    if (cloud::cloudCenter(store)) {
        services.appTools.insert(QStringLiteral("lnh_cloud"),
                                 AppTool{CloudOfficeTools::definition(),
                                         storeOwner([](QJsonObject arguments, OfficeStore& owner, Desk desk, QUuid jobID) {
                                             return CloudOfficeTools::handle(std::move(arguments), owner, desk, jobID);
                                         })});
        services.checkCloudDelegations = [store = QPointer<OfficeStore>(&store)] {
            if (store)
                cloud::checkCloudDelegations(*store);
        };
    }
    // Tessik handoffs live in the office document itself, so every store offers the tool; the
    // handler decides who may use it.
    services.appTools.insert(QStringLiteral("lnh_tessik"),
                             AppTool{TessikOfficeTools::definition(),
                                     storeOwner([](QJsonObject arguments, OfficeStore& owner, Desk desk, QUuid jobID) {
                                         return TessikOfficeTools::handle(std::move(arguments), owner, desk, jobID);
                                     })});
    // The Tessik poll is held with the runtime's other live handles, so that quitting cancels it.
    tessik::tessikMonitor(store).pollSlots = [](OfficeStore& owner) {
        LiveRuns& runs = runtime::liveRuns(owner);
        return tessik::PollSlots{&runs.tessikPoll, &runs.tessikLastPoll};
    };
    services.tickTessik = [store = QPointer<OfficeStore>(&store)](Date now) {
        if (store)
            tessik::tickTessik(*store, now);
    };
    installExtensionTools(store);
}

} // namespace lnh::tools
