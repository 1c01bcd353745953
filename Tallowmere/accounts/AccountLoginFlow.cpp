#include "accounts/AccountLoginFlow.h"

#include "accounts/SignInRoads.h"

#include "engines/AgentEngine.h"
#include "engines/ProcessTransport.h"
#include "platform/LinkOpener.h"

#include <QHash>
#include <QRegularExpression>

namespace lnh {

namespace {

QHash<QString, AccountLoginFlow::Road>& roads()
{
    static QHash<QString, AccountLoginFlow::Road> table;
    return table;
}

// The hosts whose pages sign an account of each family in; a link elsewhere is never shown or
// opened. Exact names only: a look-alike or a subdomain someone else may control is no sign-in page.
QStringList signInHosts(const QString& family)
{
    if (family == u"codex")
        return {QStringLiteral("auth.openai.com"), QStringLiteral("auth0.openai.com")};
    if (family == u"gemini" || family == u"antigravity")
        return {QStringLiteral("accounts.google.com")};
    if (family == u"grok")
        return {QStringLiteral("accounts.x.ai"), QStringLiteral("auth.x.ai"), QStringLiteral("accounts.grok.com"),
                QStringLiteral("auth.grok.com")};
    return {QStringLiteral("claude.ai"), QStringLiteral("platform.claude.com"), QStringLiteral("console.anthropic.com")};
}

QString failureMessage(const QString& family)
{
    if (family == u"gemini" || family == u"antigravity")
        return QStringLiteral("The Google connection could not be verified. Check your browser and connection, then use "
                              "Check status to retry. Existing sign-in data is kept.");
    return QStringLiteral("Sign-in did not complete. Check your browser and try again.");
}

// The longest code a tool is handed; anything longer is not a code the owner copied.
constexpr qsizetype kMaxCodeLength = 4095;

QCoro::Task<> drive(QPointer<AccountLoginFlow> flow, AccountLoginFlow::Road road, std::shared_ptr<const AgentEngine> engine,
                    QString executable, std::function<void(std::optional<AccountIdentity>)> completed)
{
    std::optional<AccountIdentity> identity;
    std::optional<QString> unavailable;
    if (road) {
        try {
            identity = co_await road(flow, engine, executable);
        } catch (const SignInUnavailable& refused) {
            unavailable = refused.message();
        } catch (...) {
            identity.reset(); // the owner sees only the family's failure line
        }
    }
    // A cancelled sign-in, or one the provider did not confirm, counts as failed.
    if (!flow || flow->phase() == AccountLoginFlow::Phase::cancelled || (identity && !identity->signedIn))
        identity.reset();
    if (flow) {
        if (identity) {
            flow->setPhase(identity->accessIssue ? AccountLoginFlow::Phase::unavailable : AccountLoginFlow::Phase::succeeded);
            flow->setMessage(identity->accessIssue.value_or(
                QStringLiteral("Account connected. You can now assign its available models to agents.")));
        } else if (flow->phase() != AccountLoginFlow::Phase::cancelled) {
            flow->setPhase(AccountLoginFlow::Phase::failed);
            flow->setMessage(unavailable.value_or(failureMessage(engine->info().family())));
        }
    }
    completed(std::move(identity));
    if (flow)
        flow->process.reset();
}

} // namespace

void AccountLoginFlow::setRoad(const QString& family, Road road)
{
    if (road)
        roads().insert(family, std::move(road));
    else
        roads().remove(family);
}

void AccountLoginFlow::begin(std::shared_ptr<const AgentEngine> engine, QString executable,
                             std::function<void(std::optional<AccountIdentity>)> completed)
{
    const QString family = engine->info().family();
    const Road road = roads().contains(family) ? roads().value(family) : signin::road(family);
    drive(QPointer<AccountLoginFlow>(this), road, std::move(engine), std::move(executable), std::move(completed));
}

void AccountLoginFlow::cancel()
{
    setPhase(Phase::cancelled);
    setMessage(QStringLiteral("Sign-in cancelled."));
    if (process)
        process->stop();
    if (stopWork)
        stopWork();
}

void AccountLoginFlow::openPage(const QUrl& url)
{
    [](QPointer<AccountLoginFlow> flow, QUrl url) -> QCoro::Task<void> {
        const platform::LinkOpening opening = co_await platform::tryOpenLink(std::move(url));
        if (!flow || flow->pageRefused_ == !opening.opened())
            co_return;
        flow->pageRefused_ = !opening.opened();
        Q_EMIT flow->changed();
    }(QPointer<AccountLoginFlow>(this), url);
}

void AccountLoginFlow::submitCode(const QString& text)
{
    if (!isInProgress())
        return;
    const QString code = text.trimmed();
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    if (code.isEmpty() || code.contains(lineBreak) || code.size() > kMaxCodeLength || !process)
        return;
    if (!process->sendText(code + u'\n'))
        setMessage(QStringLiteral("Could not submit the code. Please sign in again."));
}

std::optional<QUrl> AccountLoginFlow::authenticationURL(const QString& text, const QString& family)
{
    // Ends at white space (any script's), a terminal escape, an angle bracket or a quote: the
    // characters around a link in a tool's coloured or marked-up output.
    static const QRegularExpression link(QStringLiteral("https://[^\\s\\x{1B}<>\"]+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    for (auto matches = link.globalMatch(text); matches.hasNext();) {
        const QUrl url(matches.next().captured(), QUrl::StrictMode);
        if (url.isValid() && validAuthenticationURL(url, family))
            return url;
    }
    return std::nullopt;
}

bool AccountLoginFlow::validAuthenticationURL(const QUrl& url, const QString& family)
{
    if (url.scheme() != u"https")
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return false;
    return signInHosts(family).contains(url.host().toLower());
}

} // namespace lnh
