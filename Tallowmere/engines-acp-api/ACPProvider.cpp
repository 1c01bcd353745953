#include "engines-acp-api/ACPProvider.h"

#include "engines-acp-api/ACPConnection.h"
#include "engines-acp-api/ACPFamily.h"
#include "engines-acp-api/AntigravityCLIInstaller.h"
#include "engines/EngineRegistry.h"
#include "engines/ProcessTransport.h"
#include "model/JsonMembers.h"
#include "model/RunFailure.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <cerrno>
#include <system_error>

#include <QJsonArray>
#include <QSet>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

std::optional<QJsonObject> option(const QJsonObject& session, const QSet<QString>& categories, const QSet<QString>& ids)
{
    for (const QJsonObject& candidate : objects(session, "configOptions"_L1)) {
        const std::optional<QString> category = string(candidate, "category"_L1);
        const std::optional<QString> id = string(candidate, "id"_L1);
        if ((category && categories.contains(*category)) || (id && ids.contains(*id)))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

std::optional<QJsonObject> ACPProvider::modelOption(const QJsonObject& session)
{
    return option(session, {u"model"_s}, {u"model"_s});
}

std::optional<QJsonObject> ACPProvider::effortOption(const QJsonObject& session)
{
    return option(session, {u"thought_level"_s, u"thinking_level"_s, u"reasoning_effort"_s},
                  {u"thinking_level"_s, u"reasoning_effort"_s});
}

QList<QJsonObject> ACPProvider::optionValues(const std::optional<QJsonObject>& option)
{
    QList<QJsonObject> values;
    if (!option)
        return values;
    for (const QJsonObject& entry : objects(*option, "options"_L1)) {
        if (entry.value("options"_L1).isArray())
            values.append(objects(entry, "options"_L1));
        else
            values.append(entry);
    }
    return values;
}

QList<AvailableModel> ACPProvider::models(const QJsonObject& session)
{
    const QJsonObject list = session.value("models"_L1).toObject();
    const std::optional<QJsonObject> choice = modelOption(session);
    std::optional<QString> current;
    QList<QJsonObject> entries;
    if (choice) {
        current = string(*choice, "currentValue"_L1);
        if (!current)
            current = string(list, "currentModelId"_L1);
        entries = optionValues(choice);
    } else {
        current = string(list, "currentModelId"_L1);
        entries = objects(list, "availableModels"_L1);
    }

    QList<AvailableModel> found;
    QSet<QString> seen;
    for (const QJsonObject& entry : entries) {
        std::optional<QString> id = string(entry, "value"_L1);
        if (!id)
            id = string(entry, "modelId"_L1);
        if (!id || id->isEmpty() || seen.contains(*id))
            continue;
        seen.insert(*id);
        const QString lower = id->toLower();
        if (lower.startsWith(u"auto"_s) || lower.contains(u"orchestrator"_s))
            continue;
        AvailableModel model;
        model.id = *id;
        model.name = string(entry, "name"_L1).value_or(*id);
        model.description = string(entry, "description"_L1).value_or(u"Reported by the connected CLI account."_s);
        model.isDefault = current && *current == *id;
        found.append(model);
    }
    return found;
}

std::pair<QList<AvailableModel::Effort>, std::optional<QString>> ACPProvider::probedEfforts(const QJsonObject& answer)
{
    const std::optional<QJsonObject> levels = effortOption(answer);
    QList<AvailableModel::Effort> offered;
    for (const QJsonObject& entry : optionValues(levels)) {
        const std::optional<QString> value = string(entry, "value"_L1);
        if (!value)
            continue;
        offered.append({*value, string(entry, "name"_L1).value_or(*value)});
    }
    return {offered, levels ? string(*levels, "currentValue"_L1) : std::nullopt};
}

EngineInfo ACPProvider::info() const
{
    return ACPFamily::info(family, profile);
}

QString ACPProvider::toolName() const
{
    return ACPFamily::label(family);
}

QStringList ACPProvider::excludedEnvironment() const
{
    return ACPFamily::excludedEnvironment();
}

QMap<QString, QString> ACPProvider::environmentOverrides() const
{
    return ACPFamily::environmentOverrides(family, accountHome());
}

QCoro::Task<bool> ACPProvider::checkLogin(QString executable) const
{
    QCoro::Task<AccountIdentity> reading = inspectAuthentication(std::move(executable));
    const AccountIdentity identity = co_await std::move(reading);
    co_return identity.signedIn && !identity.accessIssue;
}

QString ACPProvider::accountHome() const
{
    return ACPFamily::accountHome(family, profile);
}

std::shared_ptr<ACPConnection> ACPProvider::connection(const QString& executable, const std::optional<QString>& folder,
                                                       bool login, const QString& browser) const
{
    if (ACPFamily::isRestoredAntigravity(family, profile))
        throw RunFailure::blocked(ACPFamily::restoredAccountText);
    const QString home = accountHome();
    if (!QDir().mkpath(home))
        throw std::system_error(errno ? errno : EACCES, std::generic_category(),
                                QStringLiteral("Could not create the account folder %1.").arg(home).toStdString());
    // The account's sign-in stays the owner's alone.
    QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const std::shared_ptr<ProcessTransport> process =
        ProcessTransport::start(executable, ACPFamily::acpArguments(family, home), folder.value_or(home),
                                ACPFamily::environment(family, home, executable, login, browser), toolName());
    return ACPConnection::create(process);
}

namespace {

bool offers(const QJsonObject& initialized, const QString& method)
{
    for (const QJsonValue& entry : initialized.value("authMethods"_L1).toArray()) {
        const QJsonValue id = entry.toObject().value("id"_L1);
        if (id.isString() && id.toString() == method)
            return true;
    }
    return false;
}

} // namespace

QCoro::Task<QJsonObject> ACPProvider::prepare(std::shared_ptr<ACPConnection> connection, bool allowBrowser) const
{
    // Copies of what the steps need: the provider may be gone before the handshake ends.
    const QString kind = family;
    const QString home = accountHome();
    const QJsonObject parameters{
        {u"protocolVersion"_s, 1},
        {u"clientInfo"_s, QJsonObject{{u"name"_s, u"lanternhall"_s}, {u"version"_s, u"0.31.0"_s}}},
        {u"clientCapabilities"_s,
         QJsonObject{{u"fs"_s, QJsonObject{{u"readTextFile"_s, true}, {u"writeTextFile"_s, true}}},
                     {u"terminal"_s, false},
                     {u"elicitation"_s, QJsonObject{{u"form"_s, QJsonObject()}}}}}};
    QCoro::Task<QJsonObject> initializing = connection->request(u"initialize"_s, parameters, handshakeLimit);
    const QJsonObject initialized = co_await std::move(initializing);

    const QJsonValue protocol = initialized.value("protocolVersion"_L1);
    if (!protocol.isDouble() || protocol.toDouble() != 1.0)
        throw RunFailure::blocked(u"This CLI needs an ACP version supported by Lanternhall. Update it in Settings."_s);
    if (kind == u"antigravity"_s) {
        const QJsonValue version = initialized.value("agentInfo"_L1).toObject().value("version"_L1);
        if (!AntigravityCLIInstaller::Manifest::supportsProfileDirectories(version.isString() ? version.toString()
                                                                                               : QString()))
            throw RunFailure::blocked(u"Antigravity 1.5.3 or newer is required for separate app data. Use Update "
                                      "Antigravity in Accounts & subscriptions."_s);
    }

    QString method;
    QJsonObject extra;
    std::chrono::milliseconds limit = handshakeLimit;
    if (kind == u"grok"_s) {
        // Grok signs in elsewhere; here it only reuses the stored token, never a browser.
        if (!offers(initialized, u"cached_token"_s))
            throw RunFailure::blocked(u"Sign in to Grok Build in Accounts & subscriptions first."_s);
        method = u"cached_token"_s;
        extra.insert(u"_meta"_s, QJsonObject{{u"headless"_s, true}});
    } else if (kind == u"antigravity"_s) {
        if (!allowBrowser)
            co_return initialized; // the sign-in stored under the account home serves
        if (!offers(initialized, u"oauth-personal"_s))
            throw RunFailure::blocked(u"Update Antigravity to sign in with Google."_s);
        method = u"oauth-personal"_s;
        limit = browserSignInLimit;
    } else if (kind == u"gemini"_s) {
        const bool stored = QFile::exists(home + u"/.gemini/oauth_creds.json"_s);
        if (!allowBrowser && !stored)
            throw ACPFailure(-32000, u"Sign in to Gemini in Accounts & subscriptions first."_s);
        if (!offers(initialized, u"oauth-personal"_s))
            throw RunFailure::blocked(u"This Gemini CLI does not offer Google-account sign-in. Update it and try again."_s);
        method = u"oauth-personal"_s;
        limit = allowBrowser ? browserSignInLimit : handshakeLimit;
    }
    if (!method.isEmpty()) {
        QJsonObject authentication{{u"methodId"_s, method}};
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            authentication.insert(it.key(), it.value());
        QCoro::Task<QJsonObject> authenticating = connection->request(u"authenticate"_s, authentication, limit);
        co_await std::move(authenticating);
    }
    co_return initialized;
}

namespace {

const QString consumerPlanRefused = QStringLiteral(
    "Google sign-in succeeded, but Google no longer supports consumer subscriptions in Gemini CLI. Repeating sign-in "
    "will not fix this. Connect your Google plan with Antigravity in these settings, or use an API account with "
    "separate billing.");
const QString projectRequired = QStringLiteral(
    "Google sign-in succeeded. This organization account also requires a Google Cloud project and Code Assist access "
    "before Gemini CLI can run tasks.");

// Closes the connection however the awaiting ends.
struct ClosedAtEnd {
    std::shared_ptr<ACPConnection> connection;
    ~ClosedAtEnd() { connection->close(); }
};

} // namespace

bool ACPProvider::requiresAuthentication(const ACPFailure& failure)
{
    if (failure.code() != -32000)
        return false;
    const QString message = failure.message().toLower();
    return message == u"authentication required"_s || message == u"auth required"_s
        || message.contains(u"manual authorization is required but the current session is non-interactive"_s)
        || message.startsWith(u"sign in to gemini in accounts"_s);
}

std::optional<AccountIdentity> ACPProvider::geminiAccessIssue(const ACPFailure& failure)
{
    if (failure.code() != -32000)
        return std::nullopt;
    const QString message = failure.message().toLower();
    AccountIdentity identity;
    identity.signedIn = true;
    if (message.contains(u"client is no longer supported for gemini code assist for individuals"_s)) {
        identity.accessIssue = consumerPlanRefused;
        identity.accessHelpURL = QUrl(u"https://developers.google.com/gemini-code-assist/resources/faqs"_s);
        return identity;
    }
    if (message.contains(u"this account requires setting the google_cloud_project"_s)) {
        identity.accessIssue = projectRequired;
        identity.accessHelpURL =
            QUrl(u"https://github.com/google-gemini/gemini-cli/blob/main/docs/get-started/authentication.md"_s);
        return identity;
    }
    return std::nullopt;
}

QCoro::Task<AccountIdentity> ACPProvider::inspectAuthentication(QString executable) const
{
    if (ACPFamily::isRestoredAntigravity(family, profile)) {
        AccountIdentity disconnected;
        disconnected.accessIssue = ACPFamily::restoredAccountText;
        co_return disconnected;
    }
    const ACPProvider self = *this; // the provider may be gone before the check ends
    const ClosedAtEnd closing{self.connection(executable, std::nullopt, false)};
    QCoro::Task<AccountIdentity> reading = self.authenticationIdentity(closing.connection, false);
    co_return co_await std::move(reading);
}

QCoro::Task<AccountIdentity> ACPProvider::authenticationIdentity(std::shared_ptr<ACPConnection> connection,
                                                                 bool allowBrowser) const
{
    const ACPProvider self = *this;
    const QString home = self.accountHome();
    AccountIdentity signedIn;
    signedIn.signedIn = true;
    try {
        QCoro::Task<QJsonObject> preparing = self.prepare(connection, allowBrowser);
        co_await std::move(preparing);
        if (self.family == u"gemini"_s)
            co_return signedIn;
        const QJsonObject session{{u"cwd"_s, home}, {u"mcpServers"_s, QJsonArray()}};
        QCoro::Task<QJsonObject> opening = connection->request(
            u"session/new"_s, session, self.family == u"antigravity"_s ? antigravitySessionLimit : handshakeLimit);
        co_await std::move(opening);
        co_return signedIn;
    } catch (const ACPFailure& failure) {
        if (self.family == u"gemini"_s && QFile::exists(home + u"/.gemini/oauth_creds.json"_s)) {
            if (const std::optional<AccountIdentity> issue = geminiAccessIssue(failure))
                co_return *issue;
        }
        if (requiresAuthentication(failure))
            co_return AccountIdentity{};
        throw;
    }
}

void ACPProvider::clearAuthentication() const
{
    if (family != u"gemini"_s)
        return;
    const QString folder = accountHome() + u"/.gemini"_s;
    for (const QString& name : {u"oauth_creds.json"_s, u"google_accounts.json"_s}) {
        QFile file(folder + u'/' + name);
        if (file.exists() && !file.remove())
            throw std::system_error(EACCES, std::generic_category(),
                                    QStringLiteral("Could not remove %1: %2").arg(file.fileName(), file.errorString()).toStdString());
    }
    QFile settings(folder + u"/settings.json"_s);
    if (!settings.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(settings.readAll(), &error);
    settings.close();
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error(QStringLiteral("The Gemini settings are not valid JSON: %1").arg(error.errorString()).toStdString());
    if (!document.isObject())
        return;
    QJsonObject root = document.object();
    QJsonObject security = root.value("security"_L1).toObject();
    QJsonObject auth = security.value("auth"_L1).toObject();
    auth.remove("selectedType"_L1);
    security.insert(u"auth"_s, auth);
    root.insert(u"security"_s, security);
    // Replaced whole or not at all. QJsonDocument writes the keys of every object sorted.
    QSaveFile output(settings.fileName());
    if (!output.open(QIODevice::WriteOnly) || output.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0
        || !output.commit())
        throw std::system_error(EIO, std::generic_category(),
                                QStringLiteral("Could not write %1: %2").arg(settings.fileName(), output.errorString()).toStdString());
}

QCoro::Task<void> ACPProvider::signOut(QString executable) const
{
    const ACPProvider self = *this;
    const ClosedAtEnd closing{self.connection(executable, std::nullopt, false)};
    QCoro::Task<QJsonObject> preparing = self.prepare(closing.connection, false);
    const QJsonObject initialized = co_await std::move(preparing);
    const QJsonValue logout = initialized.value("agentCapabilities"_L1).toObject().value("auth"_L1).toObject().value("logout"_L1);
    if (!logout.isObject())
        throw RunFailure::blocked(u"This Antigravity version cannot sign out through the app. Update its CLI first."_s);
    QCoro::Task<QJsonObject> leaving = closing.connection->request(u"logout"_s, QJsonObject(), handshakeLimit);
    co_await std::move(leaving);
}

QCoro::Task<QList<AvailableModel>> ACPProvider::availableModels(QString executable) const
{
    if (ACPFamily::isRestoredAntigravity(family, profile))
        co_return QList<AvailableModel>();
    const ACPProvider self = *this; // the provider may be gone before the read ends
    const bool antigravity = self.family == u"antigravity"_s;
    const ClosedAtEnd closing{self.connection(executable, std::nullopt, false)};
    QCoro::Task<QJsonObject> preparing = self.prepare(closing.connection, false);
    co_await std::move(preparing);
    const QJsonObject opening{{u"cwd"_s, self.accountHome()}, {u"mcpServers"_s, QJsonArray()}};
    QCoro::Task<QJsonObject> opened =
        closing.connection->request(u"session/new"_s, opening, antigravity ? antigravitySessionLimit : handshakeLimit);
    const QJsonObject session = co_await std::move(opened);
    const QList<AvailableModel> listed = models(session);
    const std::optional<QString> sessionID = string(session, "sessionId"_L1);
    const std::optional<QJsonObject> modelChoice = modelOption(session);
    const std::optional<QString> configID = modelChoice ? string(*modelChoice, "id"_L1) : std::nullopt;
    if (!antigravity || !sessionID || !configID)
        co_return listed;

    // Antigravity tells a model's reasoning levels only once the model is selected; each model is
    // selected in turn, which also confirms that the tool accepts it.
    QList<AvailableModel> confirmed;
    for (AvailableModel model : listed) {
        const QJsonObject choosing{{u"sessionId"_s, *sessionID}, {u"configId"_s, *configID}, {u"value"_s, model.id}};
        QCoro::Task<QJsonObject> choice = closing.connection->request(u"session/set_config_option"_s, choosing, optionLimit);
        const QJsonObject answer = co_await std::move(choice);
        const std::optional<QJsonObject> answered = modelOption(answer);
        if (!answered || string(*answered, "currentValue"_L1) != model.id)
            throw RunFailure::blocked(u"The CLI did not confirm the requested model. Update it before using this account."_s);
        std::tie(model.efforts, model.defaultEffort) = probedEfforts(answer);
        confirmed.append(std::move(model));
    }
    co_return confirmed;
}

void engines::registerACPEngine()
{
    EngineRegistry::setFactory(EngineRegistry::Kind::acp,
                               [](const QString& family, const std::optional<AccountProfile>& profile) {
                                   return std::shared_ptr<const AgentEngine>(
                                       std::make_shared<const ACPProvider>(family, profile));
                               });
}

} // namespace lnh
