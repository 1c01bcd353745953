// Agents using what the owner granted them: calling a tool of an MCP server, sending a request
// through a REST connection, and taking an entry out of use when its service refuses the
// credentials. Reading is free once granted; anything that may change data needs a writing agent,
// a connection with write actions and the owner's approval of that very action.

#include "extensions/OfficeExtensionCenter.h"

#include <algorithm>

namespace lnh {

namespace {

const QString notAuthorized = QStringLiteral(
    "This extension is not ready or is not assigned to you. Ask the Managing Director to arrange access.");
const QString changedWhilePending =
    QStringLiteral("The connection changed while approval was pending. Review the updated connection and retry.");
const QString toolNotApproved = QStringLiteral("The tool action was not approved.");
const QString requestNotApproved = QStringLiteral("The API action was not approved.");

const QStringList readMethods{QStringLiteral("GET"), QStringLiteral("HEAD")};
const QStringList writeMethods{QStringLiteral("POST"), QStringLiteral("PUT"), QStringLiteral("PATCH"),
                               QStringLiteral("DELETE")};

ExtensionFailure centreGone()
{
    return ExtensionFailure::unavailable(QStringLiteral("The extension database is unavailable."));
}

} // namespace

ExtensionExpected<ManagedExtension> OfficeExtensionCenter::authorized(const QString& id,
                                                                      const ExtensionAgentContext& context) const
{
    const std::optional<ManagedExtension> entry = item(id);
    if (!entry || entry->officeID != context.officeID || !entry->enabled || !entry->approved
        || entry->status != ExtensionStatus::ready || !entry->grants.contains(context.agentID))
        return std::unexpected(ExtensionFailure::unavailable(notAuthorized));
    return *entry;
}

QCoro::Task<ExtensionExpected<void>> OfficeExtensionCenter::ownerApproval(ExtensionAgentContext context, QString title,
                                                                          QString detail, QString refusal)
{
    if (!context.requestApproval)
        co_return std::unexpected(ExtensionFailure::unavailable(refusal));
    const QPointer<OfficeExtensionCenter> self(this);
    const bool approved = co_await context.requestApproval(std::move(title), std::move(detail));
    if (!self)
        co_return std::unexpected(centreGone());
    if (!approved)
        co_return std::unexpected(ExtensionFailure::unavailable(refusal));
    co_return {};
}

QCoro::Task<ExtensionExpected<QJsonObject>> OfficeExtensionCenter::sendUse(ManagedExtension entry,
                                                                           ExtensionAgentContext context,
                                                                           CancellationToken cancel, QString action,
                                                                           RuntimeUse send)
{
    // The owner may have changed the entry while a question was open: the use goes out with the
    // entry as it is now, and only when it is the one the owner approved the use for.
    cancel.throwIfCancelled();
    const ExtensionExpected<ManagedExtension> fresh = authorized(entry.id, context);
    if (!fresh)
        co_return std::unexpected(fresh.error());
    if (fresh->revision != entry.revision)
        co_return std::unexpected(ExtensionFailure::unavailable(changedWhilePending));

    const QPointer<OfficeExtensionCenter> self(this);
    const std::shared_ptr<ExtensionRuntime> runtime = runtime_;
    const ExtensionExpected<QJsonObject> answer = co_await send(*runtime, *fresh);
    if (!self)
        co_return std::unexpected(centreGone());
    if (!answer) {
        recordAuthenticationFailure(answer.error(), *fresh, context.agentName);
        co_return std::unexpected(answer.error());
    }
    const ExtensionExpected<void> recorded =
        change(entry.id, context.agentName, action, [](ManagedExtension&) { return ExtensionExpected<void>{}; });
    if (!recorded)
        co_return std::unexpected(recorded.error());
    co_return *answer;
}

QCoro::Task<ExtensionExpected<QJsonObject>> OfficeExtensionCenter::useTool(QString id, QString tool,
                                                                           QJsonObject arguments,
                                                                           ExtensionAgentContext context,
                                                                           CancellationToken cancel)
{
    const ExtensionExpected<ManagedExtension> entry = authorized(id, context);
    if (!entry)
        co_return std::unexpected(entry.error());
    const auto known = std::find_if(entry->tools.cbegin(), entry->tools.cend(),
                                    [&](const ExtensionTool& listed) { return listed.name == tool; });
    if (entry->kind != ManagedExtensionKind::mcp || known == entry->tools.cend())
        co_return std::unexpected(ExtensionFailure::invalid(QStringLiteral("List the available tools before calling one.")));
    const ExtensionExpected<QJsonObject> validated = catalog_->firecrawl().validatedArguments(arguments, *known, *entry);
    if (!validated)
        co_return std::unexpected(validated.error());

    // Only the owner's mark makes a tool read-only; what the server says of its tool counts for nothing.
    const bool markedReadOnly = entry->readOnlyTools && entry->readOnlyTools->contains(tool);
    if (!markedReadOnly) {
        if (!context.canWrite || !entry->connection.allowMutations) {
            if (context.isDirector) {
                if (ExtensionExpected<void> waiting = awaitSetup(id, context, std::nullopt, tool); !waiting)
                    co_return std::unexpected(waiting.error());
            }
            co_return std::unexpected(ExtensionFailure::invalid(QStringLiteral(
                "This tool is not approved for read-only use. In Integrations, review its description and mark it Allow "
                "as read-only, or explicitly enable write actions and assign an editing agent.")));
        }
        const QString title = QStringLiteral("Use ") + entry->name + QStringLiteral(" · ") + tool;
        const QString detail = context.agentName
            + QStringLiteral(" requests an action that may change data using the approved connection.\nTool: ") + tool
            + QStringLiteral("\nArguments: ") + safeArguments(*validated);
        const ExtensionExpected<void> approved = co_await ownerApproval(context, title, detail, toolNotApproved);
        if (!approved)
            co_return std::unexpected(approved.error());
    }
    // Named, not temporaries of the awaiting expression, which the compiler may destroy twice.
    RuntimeUse send = [tool, arguments = *validated, folder = context.folder,
                       cancel](ExtensionRuntime& runtime, const ManagedExtension& fresh) {
        return runtime.call(fresh, tool, arguments, folder, cancel);
    };
    const QString action = QStringLiteral("Used MCP tool · ") + tool;
    co_return co_await sendUse(*entry, context, cancel, action, std::move(send));
}

QCoro::Task<ExtensionExpected<QJsonObject>> OfficeExtensionCenter::requestAPI(QString id, QString path, QString method,
                                                                              std::optional<QJsonObject> body,
                                                                              ExtensionAgentContext context,
                                                                              CancellationToken cancel)
{
    const ExtensionExpected<ManagedExtension> entry = authorized(id, context);
    if (!entry)
        co_return std::unexpected(entry.error());
    if (entry->kind != ManagedExtensionKind::rest)
        co_return std::unexpected(ExtensionFailure::invalid(QStringLiteral("Choose an API connection.")));
    const QString verb = method.toUpper();
    if (!readMethods.contains(verb) && !writeMethods.contains(verb))
        co_return std::unexpected(ExtensionFailure::invalid(QStringLiteral("Unsupported HTTP method.")));

    if (writeMethods.contains(verb)) {
        if (!context.canWrite || !entry->connection.allowMutations)
            co_return std::unexpected(
                ExtensionFailure::invalid(QStringLiteral("Write requests are not enabled for this connection and agent.")));
        const QString title = verb + QStringLiteral(" request · ") + entry->name;
        const QString detail = context.agentName + QStringLiteral(" requests ") + verb + u' ' + path
            + QStringLiteral(".\nBody: ") + safeArguments(body.value_or(QJsonObject{}));
        const ExtensionExpected<void> approved = co_await ownerApproval(context, title, detail, requestNotApproved);
        if (!approved)
            co_return std::unexpected(approved.error());
    }
    RuntimeUse send = [path, verb, body, folder = context.folder,
                       cancel](ExtensionRuntime& runtime, const ManagedExtension& fresh) {
        return runtime.request(fresh, path, verb, body, folder, cancel);
    };
    const QString action = QStringLiteral("Used API · ") + verb;
    co_return co_await sendUse(*entry, context, cancel, action, std::move(send));
}

void OfficeExtensionCenter::recordAuthenticationFailure(const ExtensionFailure& failure, const ManagedExtension& entry,
                                                        const QString& actor)
{
    if (failure.kind() != ExtensionFailure::Kind::authentication)
        return;
    // A refusal of an older configuration says nothing about the current one.
    const std::optional<ManagedExtension> current = item(entry.id);
    if (!current || current->revision != entry.revision || !current->enabled || !current->approved)
        return;
    // The client is stopped whether or not the mark could be written.
    (void)change(entry.id, actor, QStringLiteral("Sign-in required"), [&](ManagedExtension& stored) {
        stored.status = ExtensionStatus::configurationRequired;
        stored.authenticationRequired = true;
        stored.testMessage = failure.message();
        return ExtensionExpected<void>{};
    });
    runtime_->stop(entry.id);
}

} // namespace lnh
