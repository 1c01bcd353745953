#include "engines/ClaudeEngine.h"

#include "engines/EngineRegistry.h"
#include "model/JsonMembers.h"

#include <QJsonDocument>

#include <algorithm>

namespace lnh {

namespace {

const QString kFamily = QStringLiteral("claude");

// Variables that would sign the tool in some other way than the account's own configuration
// folder, send it to another service, or make it believe it runs inside another session of itself.
const QStringList kExcludedEnvironment{
    QStringLiteral("ANTHROPIC_API_KEY"),        QStringLiteral("ANTHROPIC_AUTH_TOKEN"),
    QStringLiteral("ANTHROPIC_BASE_URL"),       QStringLiteral("ANTHROPIC_CUSTOM_HEADERS"),
    QStringLiteral("CLAUDE_CODE_OAUTH_TOKEN"),  QStringLiteral("CLAUDE_CODE_USE_BEDROCK"),
    QStringLiteral("CLAUDE_CODE_USE_VERTEX"),   QStringLiteral("CLAUDE_CODE_USE_FOUNDRY"),
    QStringLiteral("CLAUDECODE"),               QStringLiteral("CLAUDE_CODE_ENTRYPOINT"),
    QStringLiteral("CLAUDE_CONFIG_DIR"),
};

const QString kConfigurationFolder = QStringLiteral("CLAUDE_CONFIG_DIR");

// Whether `a` comes before `b` in the order of their Unicode code points. UTF-16 order differs
// from it where a surrogate pair meets a character between U+E000 and U+FFFF.
bool codePointLess(const QString& a, const QString& b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

} // namespace

ClaudeRunInputs ClaudeRunInputs::from(const EngineRequest& request)
{
    std::optional<QJsonObject> replySchema = request.replySchema();
    ClaudeRunInputs inputs;
    inputs.access = request.macAccess.executionAccess(request.desk);
    const bool edits = inputs.access == Access::edit;

    inputs.tools = request.claudeTools();

    inputs.folders = edits ? request.providerProjectWriteFolders : request.providerProjectReadFolders;
    inputs.folders += request.macAccess.additionalFolders();

    inputs.prompt = request.executionPrompt();
    inputs.replySchema = std::move(replySchema);
    return inputs;
}

ClaudeEngine::ClaudeEngine(const std::optional<AccountProfile>& profile, std::chrono::milliseconds initializationTime)
    : excludedEnvironment_(kExcludedEnvironment), initializationTime_(initializationTime)
{
    info_ = EngineInfo{.id = profile ? profile->id : kFamily,
                       .label = profile ? profile->name : QStringLiteral("Claude Code"),
                       .symbol = QStringLiteral("sparkle"),
                       .executable = QStringLiteral("claude"),
                       .login = QStringLiteral("claude auth login"),
                       .setupURL = QUrl(QStringLiteral("https://code.claude.com/docs/en/setup")),
                       .providerID = kFamily};
    if (profile && profile->home)
        environmentOverrides_.insert(kConfigurationFolder, *profile->home);
}

QCoro::Task<void> ClaudeEngine::execute(EngineRequest request, std::shared_ptr<EngineRun> run) const
{
    ClaudeRunInputs inputs = ClaudeRunInputs::from(request);
    return execute(std::move(request), std::move(inputs), std::move(run));
}

QCoro::Task<bool> ClaudeEngine::checkLogin(QString executable) const
{
    QStringList args;
    args << QStringLiteral("auth") << QStringLiteral("status");
    const LoginStatus status = co_await loginStatus(executable, args);
    co_return isSubscriptionSignIn(status);
}

QCoro::Task<QList<AvailableModel>> ClaudeEngine::availableModels(QString) const
{
    co_return QList<AvailableModel>();
}

bool ClaudeEngine::isSubscriptionSignIn(const LoginStatus& status)
{
    if (status.status != 0)
        return false;
    const std::optional<QJsonObject> report = objectFrom(status.stdout);
    if (!report)
        return false;
    const QJsonValue loggedIn = report->value(QLatin1StringView("loggedIn"));
    if (!loggedIn.isBool() || !loggedIn.toBool())
        return false;
    const std::optional<QString> method = string(*report, "authMethod");
    if (!method)
        return true;
    // An API key or a console sign-in bills the API, not the owner's subscription.
    const QString lower = method->toLower();
    return !lower.contains(QLatin1StringView("key")) && !lower.contains(QLatin1StringView("console"));
}

QStringList ClaudeEngine::arguments(const EngineRequest& request, const ClaudeRunInputs& inputs,
                                    const QString& mcpConfiguration)
{
    QStringList args{
        QStringLiteral("--print"),
        QStringLiteral("--output-format"), QStringLiteral("stream-json"),
        QStringLiteral("--input-format"), QStringLiteral("stream-json"),
        QStringLiteral("--verbose"),
        QStringLiteral("--include-partial-messages"),
        QStringLiteral("--permission-mode"),
        inputs.access == Access::edit ? QStringLiteral("acceptEdits") : QStringLiteral("default"),
        QStringLiteral("--permission-prompts"), QStringLiteral("host"),
        QStringLiteral("--permission-prompt-tool"), QStringLiteral("stdio"),
        QStringLiteral("--no-chrome"),
        QStringLiteral("--restricted"),
        QStringLiteral("--strict-mcp-config"),
        QStringLiteral("--mcp-config"), mcpConfiguration,
        QStringLiteral("--tools"), inputs.tools,
    };

    // Only absolute paths: a relative one would name a folder inside the run's working folder,
    // and one that begins with "-" could read as a switch.
    QStringList folders;
    for (const QString& folder : inputs.folders) {
        if (folder.startsWith(u'/') && !folders.contains(folder))
            folders.append(folder);
    }
    std::sort(folders.begin(), folders.end(), codePointLess);
    for (const QString& folder : folders)
        args << QStringLiteral("--add-dir") << folder;

    if (inputs.replySchema)
        args << QStringLiteral("--json-schema")
             << QString::fromUtf8(QJsonDocument(*inputs.replySchema).toJson(QJsonDocument::Compact));
    // The session id is passed in one argument: "--resume" takes its value only when the next
    // argument does not begin with "-", so a separate id could otherwise be read as a switch.
    if (request.desk.sessionID)
        args << QStringLiteral("--resume=") + *request.desk.sessionID;
    if (!request.desk.model.isEmpty())
        args << QStringLiteral("--model") << request.desk.model;
    return args;
}

void engines::registerClaudeEngine()
{
    EngineRegistry::setFactory(EngineRegistry::Kind::claude,
                               [](const QString&, const std::optional<AccountProfile>& profile) {
                                   return std::shared_ptr<const AgentEngine>(std::make_shared<const ClaudeEngine>(profile));
                               });
}

} // namespace lnh
