// One agent run through the Claude Code tool in stream-json: the handshake, the tool's messages
// turned into run events, its permission prompts, and the outcome at its exit.

#include "engines/ClaudeEngine.h"
#include "engines/ToolRun.h"

#include "model/JsonMembers.h"
#include "model/SecretMasking.h"
#include "model/Text.h"
#include "tools/ManagedToolBroker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace lnh {

namespace {

constexpr qsizetype kToolDetailCharacters = 2000;

const QString kNotApproved = QStringLiteral("The action was not approved in Lanternhall.");
const QString kUnsupportedControl = QStringLiteral("This control request is not supported by Lanternhall.");
const QString kManagedToolsWithoutHandler = QStringLiteral("Managed tools have no active handler.");
const QString kInitializationFailed = QStringLiteral("Claude Code initialization failed.");
const QString kNoResult = QStringLiteral("Claude Code ended the run without a result.");

QString compactJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Indented, keys sorted (a QJsonObject keeps its keys sorted), without the final line feed.
QString prettyJson(const QJsonObject& object)
{
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    while (bytes.endsWith('\n'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

bool codePointLess(const QString& a, const QString& b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

// The member as a list of objects; empty when it is missing or anything else, an array with a
// member of another kind included.
QList<QJsonObject> objects(const QJsonValue& value)
{
    QList<QJsonObject> list;
    if (!value.isArray())
        return list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& item : array) {
        if (!item.isObject())
            return {};
        list.append(item.toObject());
    }
    return list;
}

QList<QJsonObject> contentBlocks(const QJsonObject& message)
{
    return objects(object(message, "message").value(QLatin1StringView("content")));
}

// A message of an agent nested inside the tool carries the id of the tool use that started it.
bool isNested(const QJsonObject& message)
{
    const QJsonValue parent = message.value(QLatin1StringView("parent_tool_use_id"));
    return !parent.isUndefined() && !parent.isNull();
}

qint64 wholeNumber(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? value.toInteger(0) : 0;
}

QString exitText(qint32 status)
{
    return QStringLiteral("Claude Code exited with status %1.").arg(status);
}

QJsonObject controlResponse(QJsonObject response)
{
    return {{QStringLiteral("type"), QStringLiteral("control_response")}, {QStringLiteral("response"), response}};
}

QJsonObject permissionDecision(const QString& requestID, bool allow, const QJsonObject& input)
{
    const QJsonObject decision = allow ? QJsonObject{{QStringLiteral("behavior"), QStringLiteral("allow")},
                                                     {QStringLiteral("updatedInput"), input}}
                                       : QJsonObject{{QStringLiteral("behavior"), QStringLiteral("deny")},
                                                     {QStringLiteral("message"), kNotApproved}};
    return controlResponse({{QStringLiteral("subtype"), QStringLiteral("success")},
                            {QStringLiteral("request_id"), requestID},
                            {QStringLiteral("response"), decision}});
}


// The working state of one run, from the start of the tool to its clean-up: the protocol of Claude
// Code on the shared skeleton of a tool run.
class ClaudeRun final : public ToolRun {
public:
    ClaudeRun(EngineRequest request, ClaudeRunInputs inputs, std::shared_ptr<EngineRun> run, QString provider,
              std::shared_ptr<LineTransport> transport, std::chrono::milliseconds initializationTime)
        : ToolRun(std::move(run), std::move(transport), QStringLiteral("Claude Code"), std::move(provider)),
          request_(std::move(request)),
          inputs_(std::move(inputs)),
          initializationTime_(initializationTime)
    {
    }
    ~ClaudeRun() override { cleanUp(); }

private:
    void start() override
    {
        // Holds the transport only weakly: once the run has ended, the hook keeps nothing alive.
        run_->setInterruptHook([weak = std::weak_ptr<LineTransport>(transport_)] {
            if (const auto transport = weak.lock())
                transport->stop();
        });
        // A tool that never accepts the handshake is stopped, and its exit judged.
        armDeadline(initializationTime_, std::nullopt);
        initializeRequestID_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        send({{QStringLiteral("type"), QStringLiteral("control_request")},
              {QStringLiteral("request_id"), initializeRequestID_},
              {QStringLiteral("request"),
               QJsonObject{{QStringLiteral("subtype"), QStringLiteral("initialize")},
                           {QStringLiteral("hooks"), QJsonValue::Null}}}});
    }

    // The run ends with the tool's exit, never with a line.
    bool handleLine(const QString& text) override
    {
        handleMessage(text);
        return false;
    }

    void exited(qint32 status) override { judgeExit(status); }

    RunFailure endedWithoutExit() const override { return RunFailure::execution(kNoResult); }

    // No open approval is left behind.
    void release() override
    {
        for (const auto& [requestID, approval] : std::exchange(pendingPermissions_, {}))
            run_->withdrawApproval(approval);
    }

    void handleMessage(const QString& text)
    {
        const std::optional<QJsonObject> message = AgentEngine::objectFrom(text);
        if (!message) {
            appendOutput(text);
            return;
        }
        const std::optional<QString> type = string(*message, "type");
        if (!type)
            return;
        if (*type == u"control_response") {
            handleControlResponse(*message);
        } else if (*type == u"control_request") {
            if (const auto requestID = string(*message, "request_id")) {
                if (const auto approval = handlePermissionRequest(*message, *requestID))
                    pendingPermissions_.append({*requestID, *approval});
            }
        } else if (*type == u"control_cancel_request") {
            if (const auto requestID = string(*message, "request_id"))
                withdrawPermission(*requestID);
        } else if (*type == u"system") {
            const std::optional<QString> session = string(*message, "session_id");
            if (string(*message, "subtype") == u"init" && session)
                emitEvent(EngineEvent::Session{*session});
        } else if (*type == u"stream_event") {
            handleStreamEvent(*message);
        } else if (*type == u"assistant") {
            handleAssistant(*message);
        } else if (*type == u"user") {
            handleToolResults(*message);
        } else if (*type == u"rate_limit_event") {
            if (const auto status = string(object(*message, "rate_limit_info"), "status"))
                emitEvent(EngineEvent::Limit{QStringLiteral("Claude Code · ") + *status});
        } else if (*type == u"result") {
            handleResult(*message);
        }
    }

    void handleControlResponse(const QJsonObject& message)
    {
        // The user message goes out once, whatever the tool repeats.
        if (initialized_)
            return;
        const QJsonObject response = object(message, "response");
        if (string(response, "request_id") != initializeRequestID_)
            return;
        if (string(response, "subtype") != u"success") {
            const std::optional<QString> error = string(response, "error");
            throw RunFailure::execution(error && !error->isEmpty() ? *error : kInitializationFailed);
        }
        initialized_ = true;
        disarmDeadline();
        send({{QStringLiteral("type"), QStringLiteral("user")},
              {QStringLiteral("message"),
               QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), inputs_.prompt}}},
              {QStringLiteral("parent_tool_use_id"), QJsonValue::Null},
              {QStringLiteral("session_id"), request_.desk.sessionID.value_or(QStringLiteral("default"))}});
    }

    // Answers a control request at once, or puts it to the owner and gives the approval's id.
    std::optional<QUuid> handlePermissionRequest(const QJsonObject& message, const QString& requestID)
    {
        const QJsonObject request = object(message, "request");
        if (string(request, "subtype") != u"can_use_tool") {
            send(controlResponse({{QStringLiteral("subtype"), QStringLiteral("error")},
                                  {QStringLiteral("request_id"), requestID},
                                  {QStringLiteral("error"), kUnsupportedControl}}));
            return std::nullopt;
        }
        const QString toolName = string(request, "tool_name").value_or(QStringLiteral("Unknown tool"));
        const QJsonObject input = object(request, "input");

        // The app's own tools answer for themselves, within the run's limits: they are allowed at
        // once while the run lasts, whatever the agent's access.
        if (isManagedTool(toolName)) {
            send(permissionDecision(requestID, !run_->cancelled(), input));
            return std::nullopt;
        }

        if (inputs_.access != Access::edit || run_->cancelled()) {
            send(permissionDecision(requestID, false, input));
            return std::nullopt;
        }

        QString detail = prettyJson(input);
        if (const auto reason = string(request, "decision_reason"); reason && !reason->isEmpty())
            detail = *reason + u'\n' + detail;
        const Approval approval{.id = newID(),
                                .title = QStringLiteral("Approve Claude Code · ") + toolName,
                                .detail = detail,
                                .macPermission = std::nullopt};
        raiseApproval(approval, std::nullopt, [requestID, input](bool allowed) {
            return permissionDecision(requestID, allowed, input);
        });
        return approval.id;
    }

    // A tool the run's broker serves: the prefix of its MCP server and the name of one of the run's
    // managed tools.
    bool isManagedTool(const QString& toolName) const
    {
        static const QString prefix = QStringLiteral("mcp__lnh__");
        if (!toolName.startsWith(prefix) || !request_.managedToolCall)
            return false;
        const QStringView name = QStringView(toolName).mid(prefix.size());
        return std::any_of(request_.managedTools.cbegin(), request_.managedTools.cend(), [&](const QJsonObject& tool) {
            const QJsonValue defined = tool.value(QLatin1StringView("name"));
            return defined.isString() && defined.toString() == name;
        });
    }

    // The tool's own tool for the structured answer of a director run.
    bool answersDirector(const QString& name) const
    {
        return inputs_.replySchema && name == QLatin1StringView("StructuredOutput");
    }

    void withdrawPermission(const QString& requestID)
    {
        const auto entry = std::find_if(pendingPermissions_.begin(), pendingPermissions_.end(),
                                        [&](const auto& pending) { return pending.first == requestID; });
        if (entry == pendingPermissions_.end())
            return;
        const QUuid approval = entry->second;
        pendingPermissions_.erase(entry);
        run_->withdrawApproval(approval);
    }

    void handleStreamEvent(const QJsonObject& message)
    {
        // A director's answer is its structured output; nested agents speak for themselves.
        if (inputs_.replySchema || isNested(message))
            return;
        const QJsonObject event = object(message, "event");
        if (string(event, "type") == u"message_start")
            messageStreamed_ = false;
        if (const auto text = string(object(event, "delta"), "text"); text && !text->isEmpty()) {
            emitEvent(EngineEvent::Text{*text});
            messageStreamed_ = true;
            textSent_ = true;
        }
    }

    void handleAssistant(const QJsonObject& message)
    {
        if (isNested(message))
            return;
        const bool showsText = !inputs_.replySchema;
        bool hasTextBlock = false;
        for (const QJsonObject& block : contentBlocks(message)) {
            const std::optional<QString> type = string(block, "type");
            const std::optional<QString> name = string(block, "name");
            if (type == u"tool_use" && name && answersDirector(*name)) {
                // The tool through which the director hands in its plan is not work the owner
                // watches: the plan arrives with the result and is shown as what it did.
                if (const auto id = string(block, "id"))
                    answerToolUses_.insert(*id);
            } else if (type == u"tool_use" && name) {
                emitEvent(EngineEvent::Activity{QStringLiteral("Claude Code is using ") + *name + u'.'});
                const QString inputText = compactJson(object(block, "input"));
                emitEvent(EngineEvent::Tool{RunToolEvent{.name = *name,
                                                         .fingerprint = *name + inputText,
                                                         .completed = false,
                                                         .failed = false,
                                                         .detail = text::maskedPrefix(inputText, kToolDetailCharacters)}});
            }
            if (showsText && !messageStreamed_) {
                if (const auto text = string(block, "text"); text && !text->isEmpty()) {
                    emitEvent(EngineEvent::Text{*text});
                    textSent_ = true;
                }
            }
            if (type == u"text")
                hasTextBlock = true;
        }
        if (showsText && hasTextBlock)
            emitEvent(EngineEvent::Text{QStringLiteral("\n\n")});
        messageStreamed_ = false;
    }

    // Tool results, of the run itself and of nested agents alike.
    void handleToolResults(const QJsonObject& message)
    {
        for (const QJsonObject& block : contentBlocks(message)) {
            if (string(block, "type") != u"tool_result")
                continue;
            if (const auto id = string(block, "tool_use_id"); id && answerToolUses_.contains(*id))
                continue;
            const QJsonValue failed = block.value(QLatin1StringView("is_error"));
            const std::optional<QString> content = string(block, "content");
            emitEvent(EngineEvent::Tool{RunToolEvent{
                .name = QStringLiteral("Claude tool"),
                .fingerprint = string(block, "tool_use_id").value_or(QStringLiteral("tool")),
                .completed = true,
                .failed = failed.isBool() && failed.toBool(),
                .detail = content ? text::maskedPrefix(*content, kToolDetailCharacters)
                                  : QStringLiteral("Tool finished.")}});
        }
    }

    void handleResult(const QJsonObject& message)
    {
        lastResult_ = message;
        const QJsonObject usage = object(message, "usage");
        if (!usage.isEmpty()) {
            const qint64 cacheRead = wholeNumber(usage, QLatin1StringView("cache_read_input_tokens"));
            emitEvent(EngineEvent::Tokens{RunTokenUsage{
                .input = wholeNumber(usage, QLatin1StringView("input_tokens")) + cacheRead
                    + wholeNumber(usage, QLatin1StringView("cache_creation_input_tokens")),
                .cachedInput = cacheRead,
                .output = wholeNumber(usage, QLatin1StringView("output_tokens")),
                .contextTokens = std::nullopt,
                .contextWindow = std::nullopt,
                .measuredAt = Date::now()}});
        }
        // The tool waits for further input after its result; end of input lets it finish.
        transport_->closeInput();
    }

    // Returns when the run succeeded; otherwise throws its failure.
    void judgeExit(qint32 status)
    {
        if (!lastResult_)
            throw RunFailure::providerMessage(outputTail().isEmpty() ? exitText(status) : outputTail(), provider_);
        const QJsonObject& result = *lastResult_;

        if (const auto session = string(result, "session_id"))
            emitEvent(EngineEvent::Session{*session});

        bool answered = false;
        if (inputs_.replySchema) {
            const QJsonValue structured = result.value(QLatin1StringView("structured_output"));
            if (structured.isObject()) {
                emitEvent(EngineEvent::Text{compactJson(structured.toObject())});
                answered = true;
            }
        }
        if (!answered) {
            if (const auto text = string(result, "result"); text && !text->isEmpty() && !textSent_)
                emitEvent(EngineEvent::Text{*text});
        }

        const QList<QJsonObject> denials = objects(result.value(QLatin1StringView("permission_denials")));
        if (!denials.isEmpty()) {
            QStringList names;
            for (const QJsonObject& denial : denials) {
                if (const auto name = string(denial, "tool_name"); name && !names.contains(*name))
                    names.append(*name);
            }
            std::sort(names.begin(), names.end(), codePointLess);
            throw RunFailure::blocked(QStringLiteral("Claude Code denied tool calls")
                                      + (names.isEmpty() ? QStringLiteral(".")
                                                         : QStringLiteral(" (") + names.join(QStringLiteral(", "))
                                                               + QStringLiteral(").")));
        }

        const QJsonValue isError = result.value(QLatin1StringView("is_error"));
        if (status == 0 && !(isError.isBool() && isError.toBool()) && string(result, "subtype") == u"success")
            return;

        QString message;
        if (const auto text = string(result, "result")) {
            message = *text;
        } else if (const auto errors = errorTexts(result); errors && !errors->isEmpty()) {
            message = errors->join(u'\n');
        } else if (const auto subtype = string(result, "subtype")) {
            message = *subtype;
        } else {
            message = outputTail();
        }
        if (message.isEmpty())
            message = exitText(status);
        throw RunFailure::providerMessage(message, provider_);
    }

    // The result's "errors" when it is a list of texts.
    static std::optional<QStringList> errorTexts(const QJsonObject& result)
    {
        const QJsonValue value = result.value(QLatin1StringView("errors"));
        if (!value.isArray())
            return std::nullopt;
        QStringList texts;
        for (const QJsonValue& item : value.toArray()) {
            if (!item.isString())
                return std::nullopt;
            texts.append(item.toString());
        }
        return texts;
    }

    const EngineRequest request_;
    const ClaudeRunInputs inputs_;
    const std::chrono::milliseconds initializationTime_;

    QString initializeRequestID_;
    bool initialized_ = false;
    // Permission requests put to the owner, in arrival order: control request id and approval id.
    QList<std::pair<QString, QUuid>> pendingPermissions_;
    bool messageStreamed_ = false;
    bool textSent_ = false;
    // The uses of the answer tool, whose results are not shown either.
    QSet<QString> answerToolUses_;
    std::optional<QJsonObject> lastResult_;
};

} // namespace

QCoro::Task<void> ClaudeEngine::execute(EngineRequest request, ClaudeRunInputs inputs,
                                        std::shared_ptr<EngineRun> run) const
{
    if (!request.managedTools.isEmpty() && !request.managedToolCall)
        throw RunFailure::execution(kManagedToolsWithoutHandler);
    // A run stopped before it began starts no tool.
    if (run->cancelled())
        throw Cancelled();

    // The tool reaches the run's managed tools through a broker of this run, named in the MCP
    // configuration it is given. The guard closes the broker, which also removes the
    // configuration with its token, on every way out of the run, failures included.
    struct BrokerGuard {
        std::shared_ptr<ManagedToolBroker> broker;
        ~BrokerGuard()
        {
            if (broker)
                broker->close();
        }
    } guard;
    QString configuration = emptyMCPConfiguration;
    if (!request.managedTools.isEmpty()) {
        guard.broker = ManagedToolBroker::start(request.managedTools, request.managedToolCall);
        configuration = guard.broker->claudeConfiguration(request.bridgeExecutable);
    }

    const QStringList args = arguments(request, inputs, configuration);
    std::shared_ptr<LineTransport> transport = localProcess(request.executable, args, request.folder);
    co_await executeOver(std::move(request), std::move(inputs), std::move(run), std::move(transport));
}

QCoro::Task<void> ClaudeEngine::executeOver(EngineRequest request, ClaudeRunInputs inputs,
                                            std::shared_ptr<EngineRun> run,
                                            std::shared_ptr<LineTransport> transport) const
{
    ClaudeRun session(std::move(request), std::move(inputs), std::move(run), info_.label, std::move(transport),
                      initializationTime_);
    co_await session.drive();
}

} // namespace lnh
