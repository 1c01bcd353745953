#include "accounts/SignInRoads.h"

#include "accounts/AccountAuthentication.h"
#include "engines-acp-api/ACPConnection.h"
#include "engines-acp-api/ACPProvider.h"
#include "engines/ChildWatch.h"
#include "engines/ProcessTransport.h"
#include "model/RunFailure.h"
#include "platform/LinkOpener.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace lnh::signin {

namespace {

using Phase = AccountLoginFlow::Phase;
using Event = LineTransport::Event;

// Lets cancel() reach the sign-in's own waits, beside stopping its child.
CancellationToken cancellationOf(const QPointer<AccountLoginFlow>& flow)
{
    CancellationToken token;
    if (flow)
        flow->stopWork = [token] { token.cancel(); };
    return token;
}

RunFailure notCompleted()
{
    return RunFailure::execution(QStringLiteral("Sign-in did not complete."));
}

// Starts the family's login tool in the owner's home, with a `browser` stand-in when given, and
// shows the owner what to do next.
std::shared_ptr<ProcessTransport> startTool(const QPointer<AccountLoginFlow>& flow, const AgentEngine& engine,
                                            const QString& executable, const QStringList& args, const QString& message,
                                            const QString& browser = {})
{
    auto transport = engine.localProcess(executable, args, QDir::homePath(), browser);
    if (flow) {
        flow->process = transport;
        flow->setPhase(Phase::waiting);
        flow->setMessage(message);
    }
    return transport;
}

// Reads the tool's lines until its output ends, handing each to `line`; true when it exited with
// status 0. `exit` decides whether a non-zero status ends the sign-in at once. The child is
// stopped when cancelled, after the time limit, and when the reading ends.
QCoro::Task<bool> readTool(std::shared_ptr<ProcessTransport> transport, CancellationToken cancellation,
                           bool failOnNonZeroExit, std::function<void(const QString&)> line)
{
    const ChildWatch watch(transport, toolLimit, cancellation, BootTimer::Clock::boot);
    bool zeroExit = false;
    while (const std::optional<Event> event = co_await transport->next()) {
        cancellation.throwIfCancelled();
        if (event->kind == Event::Kind::exit) {
            // A child ended by a signal, the time limit's stop among them, reports a non-zero status.
            zeroExit = event->status == 0;
            if (!zeroExit && failOnNonZeroExit)
                throw notCompleted();
            continue;
        }
        line(event->text);
    }
    cancellation.throwIfCancelled();
    co_return zeroExit;
}

// Holds the protocol connection of a sign-in where cancel() reaches it, and closes it however the
// sign-in ends.
class HeldConnection {
public:
    HeldConnection(QPointer<AccountLoginFlow> flow, std::shared_ptr<ACPConnection> connection)
        : flow_(std::move(flow)), connection_(std::move(connection))
    {
        if (flow_)
            flow_->stopWork = [connection = connection_] { connection->close(); };
    }
    ~HeldConnection()
    {
        connection_->close();
        if (flow_)
            flow_->stopWork = nullptr;
    }
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;

private:
    QPointer<AccountLoginFlow> flow_;
    std::shared_ptr<ACPConnection> connection_;
};

// The browser a sign-in tool opens its sign-in page with: an `xdg-open` of our own, which the
// tool's environment names as its browser, that writes the link down instead of opening it. A
// browser the tool started itself would get the link, with the sign-in's state, on its command
// line. Each link is opened here, through the office's own opener, as soon as it is written: only
// a link to one of the family's sign-in pages, and each once. The card shows it too, unless
// `showsPrinted` keeps the link the tool prints for a browser elsewhere in its place: the page the
// tool opens returns to an address on this computer, the printed one does not need to.
class BrowserStandIn {
public:
    enum class Shows { opened, printed };

    BrowserStandIn(QPointer<AccountLoginFlow> flow, QString family, Shows shows = Shows::opened)
        : flow_(std::move(flow)), family_(std::move(family)), shows_(shows)
    {
        if (!folder_.isValid())
            return;
        QFile links(linksFile());
        QFile program(folder_.filePath(QStringLiteral("xdg-open")));
        QString quoted = linksFile();
        quoted.replace(u'\'', QStringLiteral("'\\''"));
        const QByteArray script = "#!/bin/sh\n"
                                  "# Hands the sign-in link to Lanternhall, which shows it and opens the browser.\n"
                                  "for link in \"$@\"; do printf '%s\\n' \"$link\" >> '"
            + QFile::encodeName(quoted) + "'; done\n";
        if (!links.open(QIODevice::WriteOnly) || !program.open(QIODevice::WriteOnly) || program.write(script) != script.size()
            || !program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return;
        program.close();
        QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, &watcher_, [this] { readLinks(); });
        ready_ = watcher_.addPath(linksFile());
    }

    // The program to start the tool with (Executables::openLinksWith); empty when it could not be
    // made, and the tool then opens its browser itself.
    QString program() const { return ready_ ? folder_.filePath(QStringLiteral("xdg-open")) : QString(); }

private:
    QString linksFile() const { return folder_.filePath(QStringLiteral("links")); }

    void open(const QString& line)
    {
        const std::optional<QUrl> url = AccountLoginFlow::authenticationURL(line, family_);
        if (!url || !flow_ || opened_.contains(*url))
            return;
        opened_.insert(*url);
        // A printed link, once there, stays in view; until then the opened page is all there is.
        if (shows_ == Shows::opened || !flow_->url())
            flow_->setURL(url);
        flow_->openPage(*url);
    }

    void readLinks()
    {
        QFile links(linksFile());
        if (!links.open(QIODevice::ReadOnly) || !links.seek(read_))
            return;
        const QByteArray added = links.readAll();
        // Only whole lines: the rest is still being written.
        const qsizetype end = added.lastIndexOf('\n') + 1;
        read_ += end;
        for (const QByteArray& line : added.left(end).split('\n')) {
            if (!line.isEmpty())
                open(QString::fromUtf8(line));
        }
    }

    QTemporaryDir folder_;
    QFileSystemWatcher watcher_;
    qint64 read_ = 0;
    bool ready_ = false;
    QPointer<AccountLoginFlow> flow_;
    QString family_;
    Shows shows_;
    QSet<QUrl> opened_;
};

// Whether the sign-in page can be opened where the owner sees it: a desktop to show a browser on,
// and an opener that reaches it.
bool desktopBrowserAvailable()
{
    const bool desktop = !qEnvironmentVariable("DISPLAY").isEmpty() || !qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty();
    return desktop && platform::canOpenLinks();
}

const QString noDesktopBrowser = QStringLiteral(
    "Gemini CLI needs a web browser on this computer's desktop to sign in, and none can be opened here. Sign in "
    "from a desktop session on this computer, or connect a Gemini API key under API accounts instead.");

} // namespace

AccountLoginFlow::Road road(const QString& family)
{
    if (family == u"codex")
        return codex;
    if (family == u"gemini" || family == u"antigravity")
        return google;
    if (family == u"grok")
        return grok;
    return claude;
}

QCoro::Task<std::optional<AccountIdentity>> codex(QPointer<AccountLoginFlow> flow, std::shared_ptr<const AgentEngine> engine,
                                                  QString executable)
{
    const CancellationToken cancellation = cancellationOf(flow);
    AccountAuthentication::SignInHooks hooks;
    hooks.processStarted = [flow](const std::shared_ptr<ProcessTransport>& transport) {
        if (flow)
            flow->process = transport;
    };
    hooks.opened = [flow](const QUrl& url) {
        if (!flow)
            return;
        flow->setURL(url);
        flow->setPhase(Phase::waiting);
        flow->setMessage(QStringLiteral("Sign in using your browser. The app will connect automatically."));
        flow->openPage(url);
    };
    co_return co_await AccountAuthentication::codexSignIn(engine, executable, std::move(hooks), cancellation);
}

QCoro::Task<std::optional<AccountIdentity>> google(QPointer<AccountLoginFlow> flow, std::shared_ptr<const AgentEngine> engine,
                                                   QString executable)
{
    const std::shared_ptr<const ACPProvider> provider = std::dynamic_pointer_cast<const ACPProvider>(engine);
    if (!provider)
        co_return co_await claude(flow, engine, executable);
    const bool gemini = provider->family == u"gemini";
    // Without a browser the Gemini CLI waits for a code typed on its input, which nobody can give
    // it here: the owner learns at once what to do instead.
    if (gemini && !desktopBrowserAvailable())
        throw SignInUnavailable(noDesktopBrowser);
    // The Gemini CLI prints its link nowhere while it opens the browser: the stand-in shows it.
    std::optional<BrowserStandIn> browser;
    if (gemini)
        browser.emplace(flow, provider->family);
    // An interactive sign-in, in the account home, where the tool may open the browser itself.
    const std::shared_ptr<ACPConnection> connection =
        provider->connection(executable, std::nullopt, true, browser ? browser->program() : QString());
    const HeldConnection held(flow, connection);
    if (flow) {
        flow->setPhase(Phase::waiting);
        flow->setMessage(QStringLiteral(
            "Sign in with Google in your browser. Your account and eligible plan will be connected automatically."));
    }
    // A link the tool prints is offered on the card, not opened: the tool opened the browser.
    connection->onDiagnostic = [flow, family = provider->family](const QString& line) {
        if (const std::optional<QUrl> url = AccountLoginFlow::authenticationURL(line, family); url && flow)
            flow->setURL(url);
    };
    QCoro::Task<AccountIdentity> confirming = provider->authenticationIdentity(connection, true);
    co_return co_await std::move(confirming);
}

QCoro::Task<std::optional<AccountIdentity>> claude(QPointer<AccountLoginFlow> flow, std::shared_ptr<const AgentEngine> engine,
                                                   QString executable)
{
    const CancellationToken cancellation = cancellationOf(flow);
    QStringList args;
    args << QStringLiteral("auth") << QStringLiteral("login") << QStringLiteral("--claudeai");
    const BrowserStandIn browser(flow, QStringLiteral("claude"), BrowserStandIn::Shows::printed);
    const auto transport =
        startTool(flow, *engine, executable, args,
                  QStringLiteral("Sign in to Claude in your browser. If a code appears, paste it below."),
                  browser.program());
    // The link the tool prints is offered on the card; the page it opens in the browser reaches
    // the stand-in. (The handler is named: g++ 12 destroys a temporary argument of a coroutine
    // inside co_await twice.)
    const std::function<void(const QString&)> showLink = [flow](const QString& line) {
        if (const std::optional<QUrl> url = AccountLoginFlow::authenticationURL(line, QStringLiteral("claude")); url && flow)
            flow->setURL(url);
    };
    const bool zeroExit = co_await readTool(transport, cancellation, true, showLink);
    if (!zeroExit)
        throw notCompleted();
    co_return co_await AccountAuthentication::inspect(engine, executable, {}, cancellation);
}

QCoro::Task<std::optional<AccountIdentity>> grok(QPointer<AccountLoginFlow> flow, std::shared_ptr<const AgentEngine> engine,
                                                 QString executable)
{
    const CancellationToken cancellation = cancellationOf(flow);
    QStringList args;
    args << QStringLiteral("--no-auto-update") << QStringLiteral("login") << QStringLiteral("--device-auth");
    const auto transport = startTool(flow, *engine, executable, args, QStringLiteral("Preparing Grok browser sign-in …"));
    const std::function<void(const QString&)> follow = [flow](const QString& line) {
        if (!flow)
            return;
        // The tool may print its link more than once; the browser opens once per link.
        const std::optional<QUrl> url = AccountLoginFlow::authenticationURL(line, QStringLiteral("grok"));
        if (url && flow->url() != url) {
            flow->setURL(url);
            flow->openPage(*url);
        }
        static const QRegularExpression deviceCode(QStringLiteral("\\b[A-Z0-9]{4}-[A-Z0-9]{4}\\b"));
        if (line.contains(u"code", Qt::CaseInsensitive)) {
            if (const QRegularExpressionMatch match = deviceCode.match(line); match.hasMatch())
                flow->setMessage(QStringLiteral("Open Grok sign-in in your browser and enter code ") + match.captured()
                                 + QStringLiteral(". This profile connects automatically when you finish."));
        }
    };
    const bool zeroExit = co_await readTool(transport, cancellation, false, follow);
    if (!zeroExit)
        throw notCompleted();
    co_return co_await AccountAuthentication::inspect(engine, executable, {}, cancellation);
}

} // namespace lnh::signin
