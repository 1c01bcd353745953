#include "accounts/AccountAuthentication.h"

#include "accounts/AccountLoginFlow.h"

#include "engines-acp-api/ACPProvider.h"
#include "engines/ChildWatch.h"
#include "engines/ProcessTransport.h"
#include "model/JsonMembers.h"
#include "model/RunFailure.h"

#include <QDir>

namespace lnh::AccountAuthentication {

namespace {

constexpr qint64 kInitialize = 1;
constexpr qint64 kSecond = 2; // the sign-in's start, or the read-only session's account read
constexpr qint64 kSignedInRead = 3;
constexpr qint64 kRateLimits = 4;

QJsonObject request(qint64 id, const QString& method, const QJsonObject& params)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
}

// One app-server conversation: signing in when `signIn` is given, else reading the account.
QCoro::Task<AccountIdentity> session(std::shared_ptr<const AgentEngine> engine, QString executable,
                                     std::optional<SignInHooks> signIn, UsageCallback usage,
                                     CancellationToken cancellation, std::chrono::milliseconds limit)
{
    cancellation.throwIfCancelled();
    QStringList args;
    args << QStringLiteral("app-server") << QStringLiteral("--listen") << QStringLiteral("stdio://");
    const auto transport = engine->localProcess(executable, args, QDir::homePath());
    if (signIn && signIn->processStarted)
        signIn->processStarted(transport);

    // When the limit stops the child, the session ends through the child's exit. The limit counts
    // while the computer sleeps: a sign-in left waiting over a night is over in the morning.
    const ChildWatch watch(transport, limit, cancellation, BootTimer::Clock::boot);

    const auto reportNoUsage = [&] {
        if (usage)
            usage(std::nullopt);
    };

    transport->sendOrThrow(request(kInitialize, QStringLiteral("initialize"),
                             {{QStringLiteral("clientInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("quillon_accounts")},
                                                                         {QStringLiteral("title"), QStringLiteral("Lanternhall")},
                                                                         {QStringLiteral("version"), QStringLiteral("0.8.0")}}}}));

    std::optional<AccountIdentity> account; // the account read, kept while the rate limits are read
    while (true) {
        const auto event = co_await transport->next();
        cancellation.throwIfCancelled();
        if (!event)
            throw RunFailure::execution(QStringLiteral("No response from the provider."));
        if (event->kind == ProcessTransport::Event::Kind::diagnostic)
            continue;
        if (event->kind == ProcessTransport::Event::Kind::exit) {
            if (!account)
                throw RunFailure::execution(QStringLiteral("Sign-in ended or timed out."));
            reportNoUsage();
            co_return *account;
        }

        const std::optional<QJsonObject> message = AgentEngine::objectFrom(event->text);
        if (!message)
            continue;
        const std::optional<qint64> id = integerID(*message);
        if (message->contains(QLatin1StringView("error"))) {
            // A failed rate-limit read never fails the session; the server's own text is not shown.
            if (id == kRateLimits && account) {
                reportNoUsage();
                co_return *account;
            }
            throw RunFailure::execution(QStringLiteral("Codex could not complete sign-in."));
        }
        const std::optional<QString> method = string(*message, "method");
        if (method && *method == QLatin1StringView("account/login/completed")) {
            // Only a sign-in session waits for this; a read-only one never asked for it.
            if (object(*message, "params").value(QLatin1StringView("success")) != QJsonValue(true))
                throw RunFailure::execution(QStringLiteral("Sign-in did not complete."));
            transport->sendOrThrow(request(kSignedInRead, QStringLiteral("account/read"), {{QStringLiteral("refreshToken"), false}}));
            continue;
        }
        if (method && message->contains(QLatin1StringView("id"))) {
            transport->sendOrThrow({{QStringLiteral("id"), message->value(QLatin1StringView("id"))},
                              {QStringLiteral("error"),
                               QJsonObject{{QStringLiteral("code"), -32601},
                                           {QStringLiteral("message"),
                                            QString(QStringLiteral("Unsupported during account authentication: ") + *method)}}}});
            continue;
        }
        if (!id)
            continue;
        const QJsonObject result = object(*message, "result");
        if (*id == kInitialize) {
            transport->sendOrThrow({{QStringLiteral("method"), QStringLiteral("initialized")}, {QStringLiteral("params"), QJsonObject()}});
            if (signIn)
                transport->sendOrThrow(request(kSecond, QStringLiteral("account/login/start"), {{QStringLiteral("type"), QStringLiteral("chatgpt")}}));
            else
                transport->sendOrThrow(request(kSecond, QStringLiteral("account/read"), {{QStringLiteral("refreshToken"), false}}));
        } else if (*id == kSecond && signIn) {
            // Only a link to the provider's own sign-in page is handed on to be opened.
            const std::optional<QString> link = string(result, "authUrl");
            const QUrl url(link.value_or(QString()), QUrl::StrictMode);
            if (!link || !url.isValid() || !AccountLoginFlow::validAuthenticationURL(url, QStringLiteral("codex")))
                throw RunFailure::execution(QStringLiteral("Codex did not return a valid sign-in link."));
            if (signIn->opened)
                signIn->opened(url);
        } else if (*id == kSecond || *id == kSignedInRead) {
            AccountIdentity identity = AccountIdentity::codex(result);
            if (!usage || !identity.signedIn)
                co_return identity;
            account = std::move(identity);
            transport->sendOrThrow(request(kRateLimits, QStringLiteral("account/rateLimits/read"), QJsonObject()));
        } else if (*id == kRateLimits && account) {
            usage(AccountUsage::parse(result));
            co_return *account;
        }
    }
}

} // namespace

QCoro::Task<AccountIdentity> codex(std::shared_ptr<const AgentEngine> engine, QString executable, UsageCallback usage,
                                   CancellationToken cancellation, std::chrono::milliseconds limit)
{
    co_return co_await session(std::move(engine), std::move(executable), std::nullopt, std::move(usage), cancellation, limit);
}

QCoro::Task<AccountIdentity> codexSignIn(std::shared_ptr<const AgentEngine> engine, QString executable, SignInHooks hooks,
                                         CancellationToken cancellation, std::chrono::milliseconds limit)
{
    co_return co_await session(std::move(engine), std::move(executable), std::move(hooks), {}, cancellation, limit);
}

QCoro::Task<AccountIdentity> inspect(std::shared_ptr<const AgentEngine> engine, QString executable, UsageCallback usage,
                                     CancellationToken cancellation)
{
    const EngineInfo info = engine->info();
    if (info.providerID == QLatin1StringView("codex"))
        co_return co_await codex(engine, executable, std::move(usage), cancellation);
    if (const auto acp = std::dynamic_pointer_cast<const ACPProvider>(engine)) {
        QCoro::Task<AccountIdentity> reading = acp->inspectAuthentication(executable);
        co_return co_await std::move(reading);
    }
    if (info.providerID == QLatin1StringView("claude")) {
        QStringList args;
        args << QStringLiteral("auth") << QStringLiteral("status");
        const LoginStatus status = co_await engine->loginStatus(executable, args);
        // A tool that prints its status over several lines is still one object.
        const std::optional<QJsonObject> object = AgentEngine::objectFrom(status.stdout);
        if (!object)
            throw RunFailure::execution(QStringLiteral("Could not read sign-in status."));
        co_return AccountIdentity::claude(*object);
    }
    AccountIdentity identity;
    identity.signedIn = co_await engine->checkLogin(executable);
    co_return identity;
}

} // namespace lnh::AccountAuthentication
