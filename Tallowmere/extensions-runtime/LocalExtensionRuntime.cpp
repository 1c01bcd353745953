#include "extensions-runtime/LocalExtensionRuntime.h"

#include "base/Async.h"
#include "model/Json.h"
#include "model/OpenClawAddress.h"

#include <QRegularExpression>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

const QString approveFirst = u"Approve and enable this connection before using it."_s;

ExtensionFailure unavailable(const QString& message)
{
    return ExtensionFailure::unavailable(message);
}

ExtensionFailure invalid(const QString& message)
{
    return ExtensionFailure::invalid(message);
}

// The entry's id names its folder of installed packages.
bool safeID(const QString& id)
{
    static const QRegularExpression pattern(u"^[A-Za-z0-9_-]{1,80}$"_s);
    return pattern.match(id).hasMatch();
}

// What a running client was started from: another value needs another client.
QByteArray fingerprint(const ManagedExtension& entry, const QString& folder)
{
    QJsonObject references;
    for (auto it = entry.secretReferences.cbegin(); it != entry.secretReferences.cend(); ++it)
        references.insert(it.key(), it.value());
    return (entry.mcp ? encodeJson(*entry.mcp) : QByteArray()) + '\n' + encodeJson(entry.connection) + '\n'
        + QJsonDocument(references).toJson(QJsonDocument::Compact) + '\n' + QByteArray::number(entry.revision) + '\n'
        + folder.toUtf8();
}

} // namespace

// One operation on an entry. Its token is cancelled by the caller's and by stop() of the entry.
class LocalExtensionRuntime::Work {
public:
    Work(QString id, quint64 generation, const CancellationToken& caller, const CancellationToken& stopped)
        : id(std::move(id)), generation(generation)
    {
        fromCaller_ = caller.onCancel([token = token] { token.cancel(); });
        fromStop_ = stopped.onCancel([token = token] { token.cancel(); });
    }

    const QString id;
    const quint64 generation;
    const CancellationToken token;

private:
    CancellationRegistration fromCaller_;
    CancellationRegistration fromStop_;
};

struct LocalExtensionRuntime::Client {
    QByteArray fingerprint;
    std::shared_ptr<MCPClient> mcp; // once made
    Completion<ExtensionExpected<void>> started;
};

LocalExtensionRuntime::LocalExtensionRuntime(QString root, ExtensionSecretReader read, Settings settings)
    : root_(std::move(root)),
      read_(std::move(read)),
      settings_(std::move(settings)),
      authentication_(std::make_unique<ExtensionAuthentication>(read_, settings_.oauth)),
      packages_(root_, settings_.packages)
{
}

LocalExtensionRuntime::~LocalExtensionRuntime()
{
    for (const QString& id : stops_.keys())
        stop(id);
    const QStringList running = [this] {
        QStringList ids;
        for (const auto& [id, client] : clients_)
            ids.append(id);
        return ids;
    }();
    for (const QString& id : running)
        stop(id);
}

void LocalExtensionRuntime::stop(const QString& id)
{
    ++generations_[id];
    if (const auto stopped = stops_.constFind(id); stopped != stops_.cend()) {
        const CancellationToken token = *stopped;
        stops_.remove(id);
        token.cancel();
    }
    endClient(id);
}

void LocalExtensionRuntime::endClient(const QString& id)
{
    if (const auto found = clients_.find(id); found != clients_.end()) {
        const std::shared_ptr<Client> client = found->second;
        clients_.erase(found);
        if (client->mcp)
            client->mcp->stop();
        // Operations waiting for its start end as cancelled.
        client->started.fail(Cancelled());
    }
}

std::shared_ptr<LocalExtensionRuntime::Work> LocalExtensionRuntime::begin(const QString& id,
                                                                          const CancellationToken& cancel)
{
    cancel.throwIfCancelled();
    if (!stops_.contains(id))
        stops_.insert(id, CancellationToken());
    return std::make_shared<Work>(id, generations_.value(id), cancel, stops_.value(id));
}

namespace {

// Whether the work may still apply what it waited for: not cancelled, and its entry not stopped
// since it began. A late reply of an old client is dropped here.
void current(const QMap<QString, quint64>& generations, const auto& work)
{
    work->token.throwIfCancelled();
    if (generations.value(work->id) != work->generation)
        throw Cancelled();
}

} // namespace

QCoro::Task<ExtensionExpected<QMap<QString, QString>>> LocalExtensionRuntime::secretEnvironment(ManagedExtension entry)
{
    QMap<QString, QString> secrets;
    for (const QString& name : entry.mcp->secretEnvironment) {
        const QString reference = entry.secretReferences.value(name);
        if (reference.isEmpty())
            co_return std::unexpected(unavailable(u"Enter the credential "_s + name + u" before starting this server."_s));
        const ExtensionExpected<QString> value = co_await read_(reference);
        if (!value)
            co_return std::unexpected(value.error());
        secrets.insert(name, *value);
    }
    co_return secrets;
}

QCoro::Task<ExtensionExpected<void>> LocalExtensionRuntime::installPackage(ManagedExtension entry,
                                                                          std::shared_ptr<Work> work)
{
    const std::optional<extensions::RegistryPackage> package = entry.mcp ? extensions::registryPackage(*entry.mcp)
                                                                         : std::nullopt;
    if (!package)
        co_return ExtensionExpected<void>{};
    if (!safeID(entry.id))
        co_return std::unexpected(invalid(u"This extension's id cannot name a folder."_s));
    // The package manager gets the child's environment without the entry's secrets.
    const QMap<QString, QString> environment =
        extensions::serverEnvironment(entry.mcp->command, entry.mcp->environment, {});
    if (packages_.installed(entry.id, *package, environment))
        co_return ExtensionExpected<void>{};
    const ExtensionExpected<void> installed = co_await packages_.install(entry.id, *package, environment, work->token);
    current(generations_, work);
    co_return installed;
}

QCoro::Task<ExtensionExpected<LocalExtensionRuntime::Made>> LocalExtensionRuntime::makeClient(
    ManagedExtension entry, QString folder, std::shared_ptr<Work> work)
{
    if (!entry.mcp)
        co_return std::unexpected(invalid(u"Configure a Streamable HTTP endpoint or a stdio command first."_s));
    const MCPConfiguration& mcp = *entry.mcp;

    if (mcp.transport == MCPTransport::http) {
        const Expected<QUrl> url = openclaw::baseURL(entry.connection.url.isEmpty() ? mcp.url : entry.connection.url);
        if (!url)
            co_return std::unexpected(invalid(url.error().message()));
        const QStringList secrets = co_await authentication_->secretValues(entry);
        current(generations_, work);
        ExtensionAuthentication* authentication = authentication_.get();
        MCPHeaders headers = [authentication, entry](CancellationToken cancel) {
            return authentication->headers(entry, std::move(cancel));
        };
        co_return Made{MCPClient::http(MCPClient::Http{*url, std::move(headers), secrets}, settings_.mcp)};
    }

    const ExtensionExpected<QMap<QString, QString>> secrets = co_await secretEnvironment(entry);
    current(generations_, work);
    if (!secrets)
        co_return std::unexpected(secrets.error());
    const QMap<QString, QString> environment = extensions::serverEnvironment(mcp.command, mcp.environment, *secrets);
    extensions::ServerLaunch launch;
    if (const std::optional<extensions::RegistryPackage> package = extensions::registryPackage(mcp)) {
        // Never fetched at a start: the check installs it.
        const std::optional<extensions::ServerLaunch> installed =
            safeID(entry.id) ? packages_.installed(entry.id, *package, environment) : std::nullopt;
        if (!installed)
            co_return std::unexpected(
                unavailable(u"The server's package is not installed yet. Check the connection to install it."_s));
        launch = *installed;
    } else {
        const std::optional<QString> program = extensions::findProgram(mcp.command, environment.value(u"PATH"_s));
        if (!program)
            co_return std::unexpected(
                unavailable(u"The command "_s + mcp.command + u" was not found. Install it or enter its full path."_s));
        launch = extensions::ServerLaunch{*program, mcp.arguments, environment};
    }
    co_return Made{MCPClient::stdio(
        MCPClient::Stdio{launch.program, launch.arguments, folder, launch.environment, secrets->values()},
        settings_.mcp)};
}

QCoro::Task<ExtensionExpected<LocalExtensionRuntime::Made>> LocalExtensionRuntime::client(ManagedExtension entry,
                                                                                          QString folder,
                                                                                          std::shared_ptr<Work> work)
{
    const QString id = entry.id;
    const QByteArray wanted = fingerprint(entry, folder);
    for (;;) {
        const auto found = clients_.find(id);
        if (found == clients_.end() || found->second->fingerprint != wanted)
            break;
        const std::shared_ptr<Client> running = found->second;
        try {
            const ExtensionExpected<void> started = co_await running->started;
            current(generations_, work);
            if (!started)
                co_return std::unexpected(started.error());
        } catch (const Cancelled&) {
            // Another operation's start was cancelled, not this one: it starts the client itself.
            current(generations_, work);
            continue;
        }
        if (running->mcp && running->mcp->isOpen())
            co_return Made{running->mcp};
        // The server has ended since (it exited or was killed): a new one is started.
        if (const auto again = clients_.find(id); again != clients_.end() && again->second == running)
            clients_.erase(again);
        break;
    }

    // Settings or folder have changed: the old client serves what the entry no longer is.
    endClient(id);
    const auto slot = std::make_shared<Client>();
    slot->fingerprint = wanted;
    clients_[id] = slot;
    const auto forget = [this, id, slot] {
        if (const auto mine = clients_.find(id); mine != clients_.end() && mine->second == slot)
            clients_.erase(mine);
        if (slot->mcp)
            slot->mcp->stop();
    };

    try {
        ExtensionExpected<Made> made = co_await makeClient(entry, folder, work);
        if (!made) {
            forget();
            slot->started.complete(std::unexpected(made.error()));
            co_return std::unexpected(made.error());
        }
        slot->mcp = std::move(made->mcp);
        const std::shared_ptr<MCPClient> mcp = slot->mcp;
        const ExtensionExpected<void> started = co_await mcp->start(work->token);
        current(generations_, work);
        if (!started) {
            forget();
            slot->started.complete(started);
            co_return std::unexpected(started.error());
        }
        slot->started.complete(started);
        co_return Made{mcp};
    } catch (...) {
        forget();
        slot->started.fail(Cancelled());
        throw;
    }
}

QCoro::Task<ExtensionExpected<QList<ExtensionTool>>> LocalExtensionRuntime::test(ManagedExtension entry,
                                                                                  QString folder,
                                                                                  CancellationToken cancel)
{
    if (!entry.approved || !entry.enabled)
        co_return std::unexpected(unavailable(approveFirst));
    if (entry.kind == ManagedExtensionKind::skill)
        co_return QList<ExtensionTool>{};
    stop(entry.id);
    const std::shared_ptr<Work> work = begin(entry.id, cancel);

    if (entry.kind == ManagedExtensionKind::rest) {
        const ExtensionExpected<QUrl> address = extensions::restAddress(entry.connection.url, entry.connection.testPath);
        if (!address)
            co_return std::unexpected(address.error());
        const ExtensionExpected<QJsonObject> answer = co_await send(entry, *address, "GET", std::nullopt, work);
        if (!answer)
            co_return std::unexpected(answer.error());
        co_return QList<ExtensionTool>{};
    }

    if (const ExtensionExpected<void> installed = co_await installPackage(entry, work); !installed)
        co_return std::unexpected(installed.error());
    const ExtensionExpected<Made> mcp = co_await client(entry, folder, work);
    if (!mcp)
        co_return std::unexpected(mcp.error());
    const std::shared_ptr<MCPClient> running = mcp->mcp;
    ExtensionExpected<QList<ExtensionTool>> tools = co_await running->listTools(work->token);
    current(generations_, work);
    co_return tools;
}

QCoro::Task<ExtensionExpected<QMap<QString, QString>>> LocalExtensionRuntime::signIn(ManagedExtension entry,
                                                                                    platform::SignInPageShown shown)
{
    if (!entry.approved || !entry.enabled)
        co_return std::unexpected(unavailable(approveFirst));
    if (entry.connection.auth != ExtensionAuth::oauth || (entry.mcp && entry.mcp->transport != MCPTransport::http))
        co_return std::unexpected(invalid(u"Browser sign-in is available for HTTP connections configured for OAuth."_s));
    stop(entry.id);
    const std::shared_ptr<Work> work = begin(entry.id, {});
    ExtensionExpected<QMap<QString, QString>> stored = co_await authentication_->signIn(entry, work->token, std::move(shown));
    current(generations_, work);
    co_return stored;
}

QCoro::Task<ExtensionExpected<QJsonObject>> LocalExtensionRuntime::call(ManagedExtension entry, QString tool,
                                                                         QJsonObject arguments, QString folder,
                                                                         CancellationToken cancel)
{
    if (!entry.approved || !entry.enabled)
        co_return std::unexpected(unavailable(approveFirst));
    const bool verified = std::any_of(entry.tools.cbegin(), entry.tools.cend(),
                                      [&](const ExtensionTool& known) { return known.name == tool; });
    if (entry.kind != ManagedExtensionKind::mcp || !verified)
        co_return std::unexpected(
            invalid(u"This tool is not in the connection's verified catalogue. Check the connection again."_s));
    const std::shared_ptr<Work> work = begin(entry.id, cancel);
    const ExtensionExpected<Made> mcp = co_await client(entry, folder, work);
    if (!mcp)
        co_return std::unexpected(mcp.error());
    const std::shared_ptr<MCPClient> running = mcp->mcp;
    ExtensionExpected<QJsonObject> result = co_await running->callTool(tool, arguments, work->token);
    current(generations_, work);
    co_return result;
}

QCoro::Task<ExtensionExpected<QJsonObject>> LocalExtensionRuntime::request(ManagedExtension entry, QString path,
                                                                            QString method,
                                                                            std::optional<QJsonObject> body, QString,
                                                                            CancellationToken cancel)
{
    if (!entry.approved || !entry.enabled)
        co_return std::unexpected(unavailable(approveFirst));
    if (entry.kind != ManagedExtensionKind::rest)
        co_return std::unexpected(invalid(u"This connection is not an API connection."_s));
    if (const ExtensionExpected<void> allowed = extensions::checkRESTMethod(entry, method, body.has_value()); !allowed)
        co_return std::unexpected(allowed.error());
    const ExtensionExpected<QUrl> address = extensions::restAddress(entry.connection.url, path);
    if (!address)
        co_return std::unexpected(address.error());
    const std::shared_ptr<Work> work = begin(entry.id, cancel);
    co_return co_await send(entry, *address, method.toUtf8(), std::move(body), work);
}

QCoro::Task<ExtensionExpected<QJsonObject>> LocalExtensionRuntime::send(ManagedExtension entry, QUrl address,
                                                                         QByteArray method,
                                                                         std::optional<QJsonObject> body,
                                                                         std::shared_ptr<Work> work)
{
    const ExtensionExpected<ExtensionHeaders> headers = co_await authentication_->headers(entry, work->token);
    current(generations_, work);
    if (!headers)
        co_return std::unexpected(headers.error());
    const QStringList secrets = co_await authentication_->secretValues(entry);
    current(generations_, work);
    ExtensionExpected<QJsonObject> answer = co_await extensions::sendREST(address, method, std::move(body), *headers,
                                                                          secrets, settings_.rest, work->token);
    current(generations_, work);
    co_return answer;
}

std::shared_ptr<ExtensionRuntime> extensions::localRuntime(const QString& root)
{
    return std::make_shared<LocalExtensionRuntime>(root);
}

} // namespace lnh
