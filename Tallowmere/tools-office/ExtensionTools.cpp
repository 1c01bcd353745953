#include "tools-office/ExtensionTools.h"

#include "director/RoleTemplates.h"
#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionRequests.h"
#include "store/OfficeStore.h"
#include "tools/ManagedTools.h"

namespace lnh::tools {

ExtensionAgentContext extensionContext(const OfficeStore& store, const ToolCallContext& call)
{
    ExtensionAgentContext context;
    context.officeID = call.desk.officeID;
    context.agentID = call.desk.id;
    context.agentName = call.desk.name;
    context.isDirector = call.desk.isCoordinator();
    context.canWrite = call.effectiveAccess == Access::edit;
    context.folder = call.folder;
    context.jobID = call.jobID;
    for (const Desk& desk : store.state().desks) {
        if (desk.officeID == call.desk.officeID && desk.archived != true)
            context.availableAgents.append(desk);
    }
    context.requestApproval = call.approval;
    return context;
}

void installExtensionTools(OfficeStore& store)
{
    ExtensionCenter* center = extensions::extensionCenter(store);
    if (!center)
        return;
    center->templates = [](const QJsonObject& input) { return AgentTemplates::discovery(input); };
    RunServices& services = runtime::runServices(store);
    for (const QJsonObject& definition : ExtensionCenter::agentTools()) {
        services.appTools.insert(
            definition.value(QLatin1StringView("name")).toString(),
            AppTool{definition, [](QString name, QJsonObject arguments, ToolCallContext call) -> QCoro::Task<QJsonObject> {
                        ExtensionCenter* owner = call.store ? extensions::extensionCenter(*call.store) : nullptr;
                        if (!owner)
                            co_return ManagedTools::error(QStringLiteral("This agent run is no longer active."));
                        const ExtensionAgentContext context = extensionContext(*call.store, call);
                        co_return co_await owner->handle(std::move(name), std::move(arguments), context,
                                                         std::move(call.cancel));
                    }});
    }
    services.extensionInstructions = [store = QPointer<OfficeStore>(&store)](const Desk& desk, bool canWrite) {
        ExtensionCenter* owner = store ? extensions::extensionCenter(*store) : nullptr;
        if (!owner)
            return QString();
        ExtensionAgentContext context;
        context.officeID = desk.officeID;
        context.agentID = desk.id;
        context.agentName = desk.name;
        context.isDirector = desk.isCoordinator();
        context.canWrite = canWrite;
        return owner->instructions(context);
    };
}

} // namespace lnh::tools
