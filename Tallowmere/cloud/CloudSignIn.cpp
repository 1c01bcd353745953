#include "cloud/CloudSignIn.h"

#include "cloud/CloudOfficeCenter.h"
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
    QPointer<CloudOfficeCenter> self(&centre_);
    centre_.setBusy(true);
    centre_.setIssue(std::nullopt);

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
            centre_.setIssue(CloudOfficeCenter::describe(std::current_exception()));
            centre_.setBusy(false);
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
        centre_.setIssue(saved.error().description());
        centre_.setBusy(false);
        co_return;
    }
    if (const std::expected<void, CloudOfficeFailure> written = centre_.persist(std::move(next)); !written) {
        // Nothing of this sign-in stays behind: not even the token.
        const CloudOfficeSecrets::Item item = CloudOfficeSecrets::query(account);
        co_await Keychain::shared()->remove(item.service, item.account);
        if (!self)
            co_return;
        centre_.setIssue(written.error().localizedDescription());
        centre_.setBusy(false);
        co_return;
    }
    centre_.beginConnectionPeriod();
    const QString team = login->snapshot.teamName;
    centre_.setSnapshot(std::move(login->snapshot));
    centre_.setStatus(QStringLiteral("Connected to ") + team);
    if (centre_.didRefresh)
        centre_.didRefresh();
    if (self)
        centre_.setBusy(false);
}

QCoro::Task<void> CloudSignIn::disconnect()
{
    if (centre_.busy())
        co_return;
    QPointer<CloudOfficeCenter> self(&centre_);
    centre_.setBusy(true);

    try {
        const CloudOfficePreferences& preferences = centre_.preferences();
        if (!preferences.connected)
            throw CloudOfficeFailure::invalid(CloudOfficeCenter::connectFirst);
        std::optional<CloudOfficeAPI> client;
        if (const CloudOfficeCenter::APIFactory& apiOverride = centre_.apiOverride()) {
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
            centre_.setIssue(notRevoked + CloudOfficeCenter::describe(std::current_exception()));
            centre_.setBusy(false);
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
        centre_.setIssue(notRevoked + written.error().localizedDescription());
        centre_.setBusy(false);
        co_return;
    }
    // The connection period ends with the saved sign-out, before the keychain is asked to forget
    // the token: a read of the ended session still on its way must not show the team again, nor
    // start the passes that follow a good read, while the keychain answers.
    centre_.beginConnectionPeriod();
    centre_.setSnapshot(std::nullopt);
    centre_.setIssue(std::nullopt);
    centre_.setStatus(CloudOfficeCenter::notConnectedStatus);
    const CloudOfficeSecrets::Item item = CloudOfficeSecrets::query(account);
    co_await Keychain::shared()->remove(item.service, item.account);
    if (self)
        centre_.setBusy(false);
}

} // namespace lnh
