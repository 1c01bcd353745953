#include "engines-acp-api/APIEngine.h"

#include "engines-acp-api/APIConversation.h"
#include "engines-acp-api/APIImageContent.h"
#include "engines-acp-api/APIProjectFiles.h"
#include "engines/EngineRegistry.h"
#include "model/RunFailure.h"
#include "tools/ManagedTools.h"

#include <QJsonDocument>
#include <QSet>

namespace lnh {

using namespace Qt::StringLiterals;

APIEngine::APIEngine(AccountProfile profile, APIProvider provider, ModelAPIClient client, ReadKey readKey)
    : profile_(std::move(profile)), provider_(provider), client_(std::move(client)), readKey_(std::move(readKey))
{
}

EngineInfo APIEngine::info() const
{
    return EngineInfo{.id = profile_.id,
                      .label = profile_.name,
                      .symbol = u"key.horizontal"_s,
                      .executable = QString(),
                      .login = u"API key in Settings"_s,
                      .setupURL = keyPageURL(provider_),
                      .providerID = apiFamily(provider_)};
}

namespace {

const QString kNoModel = u"Choose a fixed model for this API agent."_s;
const QString kOutputLimit = u"The API response reached its output limit. Check the partial task before retrying."_s;
const QString kEmptyAnswer = u"The provider returned an empty answer."_s;
const QString kUnavailableTool = u"The provider requested an unavailable tool."_s;
const QString kNoToolHandler = u"Tool handler is unavailable."_s;
const QString kStepLimit = u"This API run reached its 40-step limit. Review the work before continuing."_s;
// Follows the task's prompt in the opening message; it starts on a line of its own.
const QString kRules =
    u"\nUse only the tools provided here. Never claim to have read a file, controlled an app or called another "
    u"office without a successful tool result. API account billing is separate from subscriptions."_s;

// Replies one run may use; the conversation is resent whole each time, so this also bounds its size.
constexpr int kStepLimitCount = 40;
constexpr qsizetype kFingerprintLength = 800;

void checkCancelled(const EngineRun& run, const CancellationToken& cancellation)
{
    if (run.cancelled() || cancellation.isCancelled())
        throw Cancelled();
}

// Equal calls give equal fingerprints, whatever the order of their arguments' keys.
QString fingerprint(const APIConversation::ToolCall& call)
{
    // Qt writes an object's keys sorted, at every depth.
    const QByteArray encoded = QJsonDocument(call.arguments).toJson(QJsonDocument::Compact);
    return call.name + u':' + QString::fromLatin1(encoded.toBase64().left(kFingerprintLength));
}

bool failed(const QJsonObject& result)
{
    return result.contains("error"_L1) || result.value("isError"_L1).toBool(false);
}

// The run's stop hook lives only while the run does.
struct InterruptScope {
    std::shared_ptr<EngineRun> run;
    CancellationToken cancellation;
    ~InterruptScope()
    {
        run->setInterruptHook({});
        cancellation.cancel();
    }
};

} // namespace

QCoro::Task<void> APIEngine::execute(EngineRequest request, std::shared_ptr<EngineRun> run) const
{
    // Copied before the first suspension: the run must not depend on the engine staying alive.
    const ModelAPIClient client = client_;
    const APIProvider provider = provider_;
    QCoro::Task<QString> reading = readKey_(profile_.credentialID);
    const QString key = co_await std::move(reading);
    const QString model = request.desk.model;
    if (model.isEmpty())
        throw RunFailure::blocked(kNoModel);

    const CancellationToken cancellation;
    run->setInterruptHook([cancellation] { cancellation.cancel(); });
    const InterruptScope scope{run, cancellation};

    const APIProjectFiles files(request);
    // A context checkpoint only reviews the conversation: it gets no tools at all.
    QList<QJsonObject> tools;
    if (!request.contextCheckpointOnly)
        tools = request.managedTools + APIProjectFiles::definitions(request.executionAccess() == Access::edit);
    QSet<QString> offered;
    for (const QJsonObject& tool : tools)
        offered.insert(tool.value("name"_L1).toString());
    const bool anthropic = provider == APIProvider::anthropic;
    APIConversation conversation(provider, request.executionPrompt() + kRules,
                                 APIImageContent::attachments(request.attachments, anthropic));
    const bool routing = request.routing != nullptr;
    RunTokenUsage totals;

    for (int step = 0;; ++step) {
        checkCancelled(*run, cancellation);
        run->report({EngineEvent::Activity{step == 0 ? u"Connecting to "_s + label(provider) + u" API"_s
                                                     : u"Continuing with tool results"_s}});
        QCoro::Task<QJsonObject> sending =
            client.request(provider, key, conversation.path(), conversation.body(model, tools, routing), cancellation);
        const QJsonObject reply = co_await std::move(sending);

        APIConversation::addUsage(provider, reply, totals);
        totals.measuredAt = Date::now(); // when this reply arrived
        run->report({EngineEvent::Tokens{totals}});

        const APIConversation::Reply read = conversation.read(reply);
        if (read.cutOff)
            throw RunFailure::execution(kOutputLimit);
        if (read.toolCalls.isEmpty()) {
            if (read.text.trimmed().isEmpty())
                throw RunFailure::execution(kEmptyAnswer);
            run->report({EngineEvent::Text{read.text}});
            co_return;
        }
        // The director's answer is one plan: what it says on the way there is not shown.
        if (!routing && !read.text.isEmpty())
            run->report({EngineEvent::Text{read.text + u"\n\n"_s}});

        for (const APIConversation::ToolCall& call : read.toolCalls) {
            checkCancelled(*run, cancellation);
            if (!offered.contains(call.name))
                throw RunFailure::execution(kUnavailableTool);
            RunToolEvent event{.name = call.name, .fingerprint = fingerprint(call)};
            run->report({EngineEvent::Tool{event}});

            QJsonObject result;
            bool callFailed = false;
            if (call.name.startsWith("lnh_file_"_L1)) {
                result = files.call(call.name, call.arguments);
            } else if (request.managedToolCall) {
                QCoro::Task<QJsonObject> calling = request.managedToolCall(call.name, call.arguments, cancellation);
                const QJsonObject answer = co_await std::move(calling);
                // Bounded like every managed result that leaves the application; an oversized one
                // becomes an error.
                result = ManagedTools::boundedResult(answer);
                callFailed = failed(answer);
            } else {
                result = QJsonObject{{u"error"_s, kNoToolHandler}};
            }
            callFailed = callFailed || failed(result);

            event.completed = true;
            event.failed = callFailed;
            run->report({EngineEvent::Tool{event}});
            const APIImageContent::ToolResult split = APIImageContent::result(result);
            conversation.addToolResult(call, split.text, split.images, event.failed);
        }
        conversation.closeStep();
        if (step + 1 == kStepLimitCount)
            throw RunFailure::blocked(kStepLimit);
    }
}

QCoro::Task<bool> APIEngine::checkLogin(QString) const
{
    if (!profile_.credentialID || profile_.credentialID->isEmpty())
        co_return false;
    // Copied before the first suspension: the engine is shared, but the call must not depend on it.
    const ModelAPIClient client = client_;
    const APIProvider provider = provider_;
    const QString key = co_await readKey_(profile_.credentialID);
    const QJsonObject reply = co_await client.request(provider, key, u"models"_s);
    co_return !ModelAPIClient::models(reply, provider).isEmpty();
}

QCoro::Task<QList<AvailableModel>> APIEngine::availableModels(QString) const
{
    const ModelAPIClient client = client_;
    const APIProvider provider = provider_;
    const QString key = co_await readKey_(profile_.credentialID);
    const QJsonObject reply = co_await client.request(provider, key, u"models"_s);
    co_return ModelAPIClient::models(reply, provider);
}

void engines::registerAPIEngine()
{
    EngineRegistry::setFactory(EngineRegistry::Kind::api,
                               [](const QString& family, const std::optional<AccountProfile>& profile)
                                   -> std::shared_ptr<const AgentEngine> {
                                   // Every API engine belongs to an account: there is no primary one.
                                   const std::optional<APIProvider> provider = apiProviderFromRaw(family);
                                   if (!profile || !provider)
                                       return nullptr;
                                   return std::make_shared<const APIEngine>(*profile, *provider);
                               });
}

} // namespace lnh
