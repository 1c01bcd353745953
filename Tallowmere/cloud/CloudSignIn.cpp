#include "cloud/CloudSignIn.h"

#include "cloud/CloudConnection.h"
#include "cloud/CloudOfficeSecrets.h"
#include "platform/Keychain.h"

#include <QPointer>

namespace lnh {

namespace {

const QString notRevoked = QStringLiteral("Could not revoke this session on the server. ");

} // namespace

QCoro::Task<void> CloudSignIn::connect(QString endpointText, QString name, QString code,
                                       std::optional<QString> teamName)
{
    if (centre_.busy() || centre_.preferences().connected)
        co_return;
    QPointer<QObject> self(centre_.lifetime());
    centre_.reportBusy(true);
    centre_.reportIssue(std::nullopt);

    std::optional<CloudOfficeReplies::Login> login;
    QUrl url;
    try {
        url = CloudOfficeAPI::endpoint(endpointText);
        // Signing in is the one request without a session.
        const CloudOfficeAPI client(url);
        CloudPath path;
        QJsonObject body{{QStringLiteral("name"), name}};
        if (teamName) {
            path << QStringLiteral("v1") << QStringLiteral("bootstrap");
            body.insert(QStringLiteral("teamName"), *teamName);
            body.insert(QStringLiteral("setupSecret"), code);
        } else {
            path << QStringLiteral("v1") << QStringLiteral("join");
            body.insert(QStringLiteral("code"), code);
        }
        login = co_await client.request<CloudOfficeReplies::Login>(std::move(path), std::move(body));
    } catch (...) {
        if (self) {
            centre_.reportIssue(CloudConnection::describe(std::current_exception()));
            centre_.reportBusy(false);
        }
        co_return;
    }
    if (!self)
        co_return;

    CloudOfficePreferences next = centre_.preferences().reconnected(url.toString(), login->snapshot.member);
    const QString account = next.credentialID;
    const CloudSecretResult<void> saved = co_await CloudOfficeSecrets::save(login->token, account);
    if (!self)
        co_return;
    if (!saved) {
        centre_.reportIssue(saved.error().description());
        centre_.reportBusy(false);
        co_return;
    }
    if (const std::expected<void, CloudOfficeFailure> written = centre_.persist(std::move(next)); !written) {
        // Nothing of this sign-in stays behind: not even the token.
        const CloudOfficeSecrets::Item item = CloudOfficeSecrets::query(account);
        co_await Keychain::shared()->remove(item.service, item.account);
        if (!self)
            co_return;
        centre_.reportIssue(written.error().localizedDescription());
        centre_.reportBusy(false);
        co_return;
    }
    centre_.reportSignedIn(std::move(login->snapshot));
    if (self)
        centre_.reportBusy(false);
}

QCoro::Task<void> CloudSignIn::disconnect()
{
    if (centre_.busy())
        co_return;
    QPointer<QObject> self(centre_.lifetime());
    centre_.reportBusy(true);

    try {
        const CloudOfficePreferences& preferences = centre_.preferences();
        if (!preferences.connected)
            throw CloudOfficeFailure::invalid(CloudConnection::connectFirst);
        std::optional<CloudOfficeAPI> client;
        if (const CloudConnection::APIFactory& apiOverride = centre_.apiOverride()) {
            client = apiOverride(preferences);
        } else {
            const QUrl endpoint = CloudOfficeAPI::endpoint(preferences.endpoint);
            const QString account = preferences.credentialID;
            const CloudSecretResult<QString> token = co_await CloudOfficeSecrets::read(account, false);
            // A token no longer in the keychain cannot end anything on the server and leaves
            // nothing to end there that this computer could reach: the sign-out completes here.
            // A keychain that would not answer may still hold one, so that stays a failure.
            if (token)
                client.emplace(endpoint, *token);
            else if (token.error().kind != CloudSecretFailure::Kind::missing)
                throw CloudOfficeFailure::invalid(token.error().description());
        }
        if (client) {
            const CloudPath logout{QStringLiteral("v1"), QStringLiteral("logout")};
            co_await client->request<CloudOfficeReplies::Acknowledgement>(logout, QJsonObject());
        }
    } catch (...) {
        if (self) {
            centre_.reportIssue(notRevoked + CloudConnection::describe(std::current_exception()));
            centre_.reportBusy(false);
        }
        co_return;
    }
    if (!self)
        co_return;

    const QString account = centre_.preferences().credentialID;
    CloudOfficePreferences next = centre_.preferences();
    next.credentialID = CloudOfficePreferences::newCredentialID();
    next.connected = false;
    if (const std::expected<void, CloudOfficeFailure> written = centre_.persist(std::move(next)); !written) {
        centre_.reportIssue(notRevoked + written.error().localizedDescription());
        centre_.reportBusy(false);
        co_return;
    }
    // The connection period ends with the saved sign-out, before the keychain is asked to forget
    // the token: a read of the ended session still on its way must not show the team again, nor
    // start the passes that follow a good read, while the keychain answers.
    centre_.reportSignedOut();
    const CloudOfficeSecrets::Item item = CloudOfficeSecrets::query(account);
    co_await Keychain::shared()->remove(item.service, item.account);
    if (self)
        centre_.reportBusy(false);
}

QCoro::Task<void> CloudSignIn::authorizeKeychain()
{
    QPointer<QObject> self(centre_.lifetime());
    const QString account = centre_.preferences().credentialID;
    const CloudSecretResult<QString> read = co_await CloudOfficeSecrets::read(account, true);
    if (!self)
        co_return;
    if (!read) {
        centre_.reportIssue(read.error().description());
        co_return;
    }
    co_await centre_.refresh();
}

} // namespace lnh
