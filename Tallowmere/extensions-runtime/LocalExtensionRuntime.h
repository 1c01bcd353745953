#pragma once

// The runtime that runs the extension centre's MCP servers and REST connections on this computer:
// one MCP client per entry, started on first use and kept while its settings and working folder
// stay the same; REST requests inside the connection's base address; the browser sign-in; and the
// local copy of a registry package that a stdio server runs instead of fetching it at every start.
// Everything runs on the main thread.

#include "extensions-runtime/ExtensionAuthentication.h"
#include "extensions-runtime/ExtensionREST.h"
#include "extensions-runtime/MCPClient.h"
#include "extensions-runtime/ServerPackages.h"
#include "extensions/ExtensionCredential.h"
#include "extensions/ExtensionRuntime.h"

#include <QMap>
#include <QString>

#include <map>
#include <memory>

namespace lnh {

class LocalExtensionRuntime final : public ExtensionRuntime {
public:
    struct Settings {
        ExtensionOAuthSettings oauth;
        extensions::RESTLimits rest;
        MCPLimits mcp;
        extensions::ServerPackages::Settings packages;
    };

    // `root` is the Extensions folder; registry packages are installed under its Servers folder.
    explicit LocalExtensionRuntime(QString root, ExtensionSecretReader read = &ExtensionCredential::read,
                                   Settings settings = {});
    ~LocalExtensionRuntime() override;

    void stop(const QString& id) override;
    QCoro::Task<ExtensionExpected<QList<ExtensionTool>>> test(ManagedExtension entry, QString folder,
                                                               CancellationToken cancel) override;
    QCoro::Task<ExtensionExpected<QMap<QString, QString>>> signIn(ManagedExtension entry, platform::SignInPageShown shown) override;
    QCoro::Task<ExtensionExpected<QJsonObject>> call(ManagedExtension entry, QString tool, QJsonObject arguments,
                                                     QString folder, CancellationToken cancel) override;
    QCoro::Task<ExtensionExpected<QJsonObject>> request(ManagedExtension entry, QString path, QString method,
                                                        std::optional<QJsonObject> body, QString folder,
                                                        CancellationToken cancel) override;

private:
    struct Client;
    class Work;
    // A client made or found (a record rather than the pointer alone: QCoro's task cannot carry
    // an expected smart pointer).
    struct Made {
        std::shared_ptr<MCPClient> mcp;
    };

    // Stops the entry's client and forgets it, without raising its generation.
    void endClient(const QString& id);
    // The work of one operation on the entry `id`: cancelled by `cancel` and by stop(id).
    std::shared_ptr<Work> begin(const QString& id, const CancellationToken& cancel);
    // The entry's running client for these settings and this folder, started when there is none.
    QCoro::Task<ExtensionExpected<Made>> client(ManagedExtension entry, QString folder, std::shared_ptr<Work> work);
    QCoro::Task<ExtensionExpected<Made>> makeClient(ManagedExtension entry, QString folder, std::shared_ptr<Work> work);
    // The registry package of a stdio entry installed into its folder unless that version is there.
    QCoro::Task<ExtensionExpected<void>> installPackage(ManagedExtension entry, std::shared_ptr<Work> work);
    // One request of a REST entry with its authentication, its secrets masked in failures.
    QCoro::Task<ExtensionExpected<QJsonObject>> send(ManagedExtension entry, QUrl address, QByteArray method,
                                                     std::optional<QJsonObject> body, std::shared_ptr<Work> work);
    // Variable → value of the entry's secret environment, read from the keychain.
    QCoro::Task<ExtensionExpected<QMap<QString, QString>>> secretEnvironment(ManagedExtension entry);

    QString root_;
    ExtensionSecretReader read_;
    Settings settings_;
    std::unique_ptr<ExtensionAuthentication> authentication_;
    extensions::ServerPackages packages_;
    // Raised by every stop: an operation that finds another generation after a wait drops its result.
    QMap<QString, quint64> generations_;
    // Cancelled by stop; every operation of the entry's generation is cancelled with it.
    QMap<QString, CancellationToken> stops_;
    std::map<QString, std::shared_ptr<Client>> clients_;
};

namespace extensions {

// The runtime of the application: clients of the entries installed under `root` (the office's
// Extensions folder).
std::shared_ptr<ExtensionRuntime> localRuntime(const QString& root);

} // namespace extensions

} // namespace lnh
