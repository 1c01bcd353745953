#include "engines/CodexEngine.h"

#include "engines/Executables.h"

#include "engines/ChildWatch.h"
#include "engines/EngineRegistry.h"
#include "engines/ProcessTransport.h"
#include "model/JsonMembers.h"

#include <QDir>
#include <QJsonArray>
#include <QSet>
#include <QTimer>

namespace lnh {

namespace {

const QString kFamily = QStringLiteral("codex");
const QString kHome = QStringLiteral("CODEX_HOME");
const QString kSQLiteHome = QStringLiteral("CODEX_SQLITE_HOME");

const QString kNoCatalogue = QStringLiteral("No model catalogue was returned.");
const QString kDiscoveryEnded = QStringLiteral("Model discovery ended or timed out.");
const QString kCatalogueUnavailable = QStringLiteral("The subscription’s model catalogue is unavailable.");
const QString kInvalidPagination = QStringLiteral("Invalid model catalogue pagination.");

QJsonObject pageRequest(const std::optional<QString>& cursor)
{
    QJsonObject params{{QStringLiteral("includeHidden"), false}, {QStringLiteral("limit"), 100}};
    if (cursor)
        params.insert(QStringLiteral("cursor"), *cursor);
    return {{QStringLiteral("id"), CodexRequestID::modelList},
            {QStringLiteral("method"), QStringLiteral("model/list")},
            {QStringLiteral("params"), params}};
}

// Whether a message's "id" is exactly this integer (a fraction or a text id is not).
bool hasID(const QJsonObject& message, qint64 id)
{
    const QJsonValue value = message.value(QLatin1StringView("id"));
    return value.isDouble() && value.toDouble() == double(id);
}

// One discovery over a started app-server. The watchdog and the cancellation stop the child; the
// stream then ends with its exit, which the loop turns into the failure. The child is stopped and
// both disarmed on every way out.
QCoro::Task<QList<AvailableModel>> discover(std::shared_ptr<ProcessTransport> transport, CancellationToken cancellation,
                                            std::chrono::milliseconds limit)
{
    const ChildWatch watch(transport, limit, cancellation);

    transport->sendOrThrow({{QStringLiteral("id"), CodexRequestID::initialize},
                      {QStringLiteral("method"), QStringLiteral("initialize")},
                      {QStringLiteral("params"),
                       QJsonObject{{QStringLiteral("clientInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("lnh_models")},
                                                                               {QStringLiteral("version"), QStringLiteral("1.0")}}}}}});

    QList<AvailableModel> models;
    QSet<QString> seenIDs;
    QSet<QString> cursors;
    while (true) {
        const auto event = co_await transport->next();
        cancellation.throwIfCancelled();
        if (!event)
            throw RunFailure::execution(kNoCatalogue);
        if (event->kind == ProcessTransport::Event::Kind::diagnostic)
            continue;
        if (event->kind == ProcessTransport::Event::Kind::exit)
            throw RunFailure::execution(kDiscoveryEnded);

        const std::optional<QJsonObject> message = AgentEngine::objectFrom(event->text);
        if (!message)
            continue;
        if (message->contains(QLatin1StringView("error")))
            throw RunFailure::execution(kCatalogueUnavailable);
        if (const auto method = string(*message, "method"); method && message->contains(QLatin1StringView("id"))) {
            // The tool asks something (an approval, say) that has no place in a discovery.
            transport->sendOrThrow({{QStringLiteral("id"), message->value(QLatin1StringView("id"))},
                              {QStringLiteral("error"),
                               QJsonObject{{QStringLiteral("code"), -32601},
                                           {QStringLiteral("message"),
                                            QString(QStringLiteral("Unsupported during model discovery: ") + *method)}}}});
            continue;
        }
        if (hasID(*message, CodexRequestID::initialize)) {
            transport->sendOrThrow({{QStringLiteral("method"), QStringLiteral("initialized")},
                              {QStringLiteral("params"), QJsonObject()}});
            transport->sendOrThrow(pageRequest(std::nullopt));
            continue;
        }
        if (!hasID(*message, CodexRequestID::modelList))
            continue;

        const QJsonObject result = object(*message, "result");
        for (const QJsonValue& entry : result.value(QLatin1StringView("data")).toArray()) {
            if (!entry.isObject())
                continue;
            std::optional<AvailableModel> model = AvailableModel::codex(entry.toObject());
            // The same model on two pages is listed once, where it first appeared.
            if (model && !seenIDs.contains(model->id)) {
                seenIDs.insert(model->id);
                models.append(std::move(*model));
            }
        }
        const std::optional<QString> cursor = string(result, "nextCursor");
        if (!cursor || cursor->isEmpty())
            co_return models;
        // A server that repeats a cursor or never stops offering one would page forever.
        if (cursors.contains(*cursor))
            throw RunFailure::execution(kInvalidPagination);
        cursors.insert(*cursor);
        if (cursors.size() > CodexEngine::maxDiscoveryCursors)
            throw RunFailure::execution(kInvalidPagination);
        transport->sendOrThrow(pageRequest(cursor));
    }
}

} // namespace

CodexEngine::CodexEngine(const std::optional<AccountProfile>& profile, CodexStartupTimeouts timeouts,
                         std::chrono::milliseconds discoveryTime, std::chrono::milliseconds interruptGraceTime)
    : home_(profile && profile->home ? *profile->home : primaryHome()),
      excludedEnvironment_{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("CODEX_API_KEY"), kHome, kSQLiteHome},
      timeouts_(timeouts), discoveryTime_(discoveryTime), interruptGraceTime_(interruptGraceTime)
{
    info_ = EngineInfo{.id = profile ? profile->id : kFamily,
                       .label = profile ? profile->name : QStringLiteral("Codex"),
                       .symbol = QStringLiteral("chevron.left.forwardslash.chevron.right"),
                       .executable = QStringLiteral("codex"),
                       .login = QStringLiteral("codex login"),
                       .setupURL = QUrl(QStringLiteral("https://developers.openai.com/codex/cli")),
                       .providerID = kFamily};
    environmentOverrides_.insert(kHome, home_);
    environmentOverrides_.insert(kSQLiteHome, home_);
}

QString CodexEngine::primaryHome()
{
    return Executables::primaryAccountHome(QStringLiteral("codex"));
}

QStringList CodexEngine::startupArguments() const
{
    return {QStringLiteral("-c"), sqliteHomeSetting(environmentOverrides_.value(kHome, primaryHome()))};
}

const QStringList& CodexEngine::runtimeContextArguments()
{
    static const QStringList arguments = [] {
        QStringList list;
        for (const char* setting : {"skills.include_instructions", "features.apps", "features.plugins",
                                    "features.recommended_plugins", "features.tool_suggest", "agents.enabled",
                                    "features.multi_agent", "features.multi_agent_v2"})
            list << QStringLiteral("-c") << QString::fromLatin1(setting) + QStringLiteral("=false");
        return list;
    }();
    return arguments;
}

QString CodexEngine::sqliteHomeSetting(const QString& home)
{
    // A JSON string is also a basic string of the tool's TOML configuration syntax, so the tool
    // reads back exactly the path, whatever quotes, backslashes or control characters it holds.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : home) {
        switch (c.unicode()) {
        case u'"': quoted += QStringLiteral("\\\""); break;
        case u'\\': quoted += QStringLiteral("\\\\"); break;
        case u'\b': quoted += QStringLiteral("\\b"); break;
        case u'\f': quoted += QStringLiteral("\\f"); break;
        case u'\n': quoted += QStringLiteral("\\n"); break;
        case u'\r': quoted += QStringLiteral("\\r"); break;
        case u'\t': quoted += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                quoted += c;
        }
    }
    quoted += u'"';
    return QStringLiteral("sqlite_home=") + quoted;
}

QCoro::Task<bool> CodexEngine::checkLogin(QString executable) const
{
    QStringList args;
    args << QStringLiteral("login") << QStringLiteral("status");
    const LoginStatus status = co_await loginStatus(executable, args);
    co_return isChatGPTSignIn(status);
}

bool CodexEngine::isChatGPTSignIn(const LoginStatus& status)
{
    if (status.status != 0)
        return false;
    // The tool has printed its report on either stream over the versions.
    return QString(status.stdout + status.stderr).contains(QLatin1StringView("Logged in using ChatGPT"), Qt::CaseInsensitive);
}

QCoro::Task<QList<AvailableModel>> CodexEngine::availableModels(QString executable) const
{
    return availableModels(std::move(executable), CancellationToken());
}

QCoro::Task<QList<AvailableModel>> CodexEngine::availableModels(QString executable, CancellationToken cancellation) const
{
    cancellation.throwIfCancelled();
    // The engine is needed only to start the tool, before the first suspension.
    QStringList args;
    args << QStringLiteral("-c") << QStringLiteral("features.plugins=false") << QStringLiteral("app-server")
         << QStringLiteral("--listen") << QStringLiteral("stdio://");
    const auto transport = localProcess(executable, args, QDir::homePath());
    co_return co_await discover(transport, std::move(cancellation), discoveryTime_);
}

void engines::registerCodexEngine()
{
    EngineRegistry::setFactory(EngineRegistry::Kind::codex,
                               [](const QString&, const std::optional<AccountProfile>& profile) {
                                   return std::shared_ptr<const AgentEngine>(std::make_shared<const CodexEngine>(profile));
                               });
}

} // namespace lnh
