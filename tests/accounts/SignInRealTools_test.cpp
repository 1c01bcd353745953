// The sign-in roads driven through the real provider tools, offline, as far as they go without a
// browser or a provider: nothing opens a browser (the office's opener is replaced, and a recording
// xdg-open stands first on PATH and as BROWSER), and nothing leaves the machine (the proxy
// variables name a loopback server that refuses every other host).

#include "accounts/AccountAuthentication.h"
#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"
#include "accounts/Accounts.h"

#include "engines-acp-api/ACPConnection.h"
#include "engines-acp-api/ACPProvider.h"
#include "engines/ClaudeRealTool.h"
#include "engines/RealCodex.h"
#include "platform/BootTimer.h"
#include "platform/LinkOpener.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QFile>
#include <QTcpServer>

#include <signal.h>
#include <unistd.h>

namespace lnh::test {
namespace {

using namespace Qt::StringLiterals;
using Phase = AccountLoginFlow::Phase;

// Long enough for a loaded two-core machine to start a large tool.
constexpr int kToolWaitMs = 180000;

// The office's opener and the desktop's browser, both replaced by recorders for a test's life.
class RecordedBrowser {
public:
    explicit RecordedBrowser(const QString& folder)
        : file_(folder + u"/opened-by-tool"_s),
          path_("PATH", (fixturePath(u"browser"_s) + u':' + qEnvironmentVariable("PATH")).toUtf8()),
          browser_("BROWSER", fixturePath(u"browser/xdg-open"_s).toUtf8()), links_("LNH_OPENED_LINKS", file_.toUtf8())
    {
        platform::setLinkOpener([this](const QUrl& url) { openedByOffice.append(url); });
    }
    ~RecordedBrowser() { platform::setLinkOpener({}); }

    // What the tool itself asked the browser to open.
    QStringList openedByTool() const
    {
        QFile file(file_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QList<QUrl> openedByOffice;

private:
    QString file_;
    ScopedEnvironment path_;
    ScopedEnvironment browser_;
    ScopedEnvironment links_;
};

struct SignInCompletion {
    int calls = 0;
    std::optional<AccountIdentity> identity;
};

std::shared_ptr<SignInCompletion> beginSignIn(AccountLoginFlow& flow, std::shared_ptr<const AgentEngine> engine,
                                        const QString& tool)
{
    auto completion = std::make_shared<SignInCompletion>();
    flow.begin(std::move(engine), tool, [completion](std::optional<AccountIdentity> identity) {
        ++completion->calls;
        completion->identity = std::move(identity);
    });
    return completion;
}

QString privateHome(const QTemporaryDir& work)
{
    const QString home = work.path() + u"/home"_s;
    EXPECT_TRUE(QDir().mkpath(home));
    QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return home;
}

bool signedIn(const std::shared_ptr<const AgentEngine>& engine, const QString& tool)
{
    const auto read = finish(AccountAuthentication::inspect(engine, tool), kToolWaitMs);
    EXPECT_FALSE(read.error) << "the sign-in state could not be read";
    return read.value && read.value->signedIn;
}

// The tool's app-server keeps its browser callback on a fixed port while it waits; this is the one
// test that lets it wait.
TEST(SignInRealTools, CodexWaitsWithItsOwnSignInLinkUntilCancelled)
{
    if (const auto reason = codexUnavailable())
        GTEST_SKIP() << reason->toStdString();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString script = work.path() + u"/script.json"_s;
    ASSERT_TRUE(writeJsonFile(script, QJsonObject{{u"replies"_s, QJsonArray{u"-"_s}}}));
    LoopbackServer server;
    QString reason;
    ASSERT_TRUE(server.start(u"codex/responses-server"_s, {work.path(), script}, {u"proxy"_s}, reason)) << reason.toStdString();
    const ProxyEnvironment proxy(server.value(u"proxy"_s).toInt());
    RecordedBrowser browser(work.path());

    const auto engine = std::make_shared<const CodexEngine>(AccountProfile{
        .id = u"codex-real"_s, .provider = u"codex"_s, .name = u"Work"_s, .home = privateHome(work), .credentialID = std::nullopt});
    AccountLoginFlow flow;
    const auto completion = beginSignIn(flow, engine, installedCodex());
    ASSERT_TRUE(waitUntil([&] { return flow.url() || completion->calls; }, kToolWaitMs)) << "no sign-in link";
    ASSERT_TRUE(flow.url()) << flow.message().toStdString();
    EXPECT_TRUE(AccountLoginFlow::validAuthenticationURL(*flow.url(), u"codex"_s)) << flow.url()->toString().toStdString();
    EXPECT_EQ(flow.phase(), Phase::waiting);
    EXPECT_EQ(browser.openedByOffice, QList<QUrl>{*flow.url()});
    ASSERT_TRUE(flow.process);
    const qint64 child = flow.process->processID();

    flow.cancel();
    ASSERT_TRUE(waitUntil([&] { return completion->calls > 0; }, kToolWaitMs)) << "the app-server did not stop";
    EXPECT_EQ(completion->calls, 1);
    EXPECT_FALSE(completion->identity);
    EXPECT_EQ(flow.phase(), Phase::cancelled);
    // The stop ends the sign-in at once; the tool's own exit may take a moment on a busy machine.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(u"/proc/%1/exe"_s.arg(child)); }, kToolWaitMs))
        << "the app-server still runs";
    EXPECT_FALSE(signedIn(engine, installedCodex()));
    EXPECT_TRUE(browser.openedByTool().isEmpty());
}

// An office kept in a state file of its own (a second office folder, or TALLOWMERE_STATE) signs its
// primary Codex account in through the app's own Codex home all the same: the tool gets as far as
// its sign-in link instead of failing at once for a home that is not there.
TEST(SignInRealTools, ThePrimaryCodexAccountOfAnotherStateFileReachesItsSignInLink)
{
    if (const auto reason = codexUnavailable())
        GTEST_SKIP() << reason->toStdString();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString script = work.path() + u"/script.json"_s;
    ASSERT_TRUE(writeJsonFile(script, QJsonObject{{u"replies"_s, QJsonArray{u"-"_s}}}));
    LoopbackServer server;
    QString reason;
    ASSERT_TRUE(server.start(u"codex/responses-server"_s, {work.path(), script}, {u"proxy"_s}, reason)) << reason.toStdString();
    const ProxyEnvironment proxy(server.value(u"proxy"_s).toInt());
    RecordedBrowser browser(work.path());
    const ScopedEnvironment data("XDG_DATA_HOME", QFile::encodeName(work.path() + u"/data"_s));

    ASSERT_TRUE(QDir().mkpath(work.path() + u"/second"_s));
    OfficeStore store(work.path() + u"/second/office.json"_s);
    ASSERT_FALSE(store.usesDefaultFile());
    store.hooks.schedule = [] {};
    store.registry.engines = {std::make_shared<const CodexEngine>()}; // the office's primary Codex account
    store.editState([](OfficeState& state) { state.executableOverrides.insert(u"codex"_s, installedCodex()); });
    ASSERT_FALSE(QFileInfo::exists(CodexEngine::primaryHome()));

    accounts::signIn(store, u"codex"_s);
    const QPointer<AccountLoginFlow> flow = accounts::status(store).loginFlows().value(u"codex"_s);
    ASSERT_TRUE(flow) << accounts::status(store).accountIssue().value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return !flow || flow->url() || !flow->isInProgress(); }, kToolWaitMs)) << "no sign-in link";
    ASSERT_TRUE(flow);
    ASSERT_TRUE(flow->url()) << flow->message().toStdString();
    EXPECT_EQ(flow->phase(), Phase::waiting);
    EXPECT_TRUE(QFileInfo(CodexEngine::primaryHome() + u"/config.toml"_s).isFile());

    flow->cancel();
    ASSERT_TRUE(waitUntil([&] { return !flow || !flow->process; }, kToolWaitMs)) << "the app-server did not stop";
    EXPECT_TRUE(browser.openedByTool().isEmpty());
}

// Offline the tool reaches as far as taking the pasted code; exchanging it needs the provider.
TEST(SignInRealTools, ClaudeTakesTheCodeButCannotExchangeItOffline)
{
    if (const auto reason = claudeUnavailable())
        GTEST_SKIP() << reason->toStdString();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ClaudeModelServer server;
    QString reason;
    ASSERT_TRUE(server.start(work.path() + u"/server"_s, QJsonObject{}, reason)) << reason.toStdString();
    const auto route = server.route();
    RecordedBrowser browser(work.path());

    const auto engine = std::make_shared<const ClaudeEngine>(AccountProfile{
        .id = u"claude-real"_s, .provider = u"claude"_s, .name = u"Work"_s, .home = privateHome(work), .credentialID = std::nullopt});
    AccountLoginFlow flow;
    const auto completion = beginSignIn(flow, engine, installedClaude());
    EXPECT_EQ(flow.phase(), Phase::waiting);
    ASSERT_TRUE(waitUntil([&] { return flow.url() || completion->calls; }, kToolWaitMs)) << "no sign-in link";
    ASSERT_TRUE(flow.url()) << flow.message().toStdString();
    EXPECT_TRUE(AccountLoginFlow::validAuthenticationURL(*flow.url(), u"claude"_s)) << flow.url()->toString().toStdString();
    EXPECT_TRUE(browser.openedByOffice.isEmpty());

    flow.submitCode(u"fake-code#fake-state"_s);
    ASSERT_TRUE(waitUntil([&] { return completion->calls > 0; }, kToolWaitMs)) << "the tool did not end";
    EXPECT_EQ(flow.phase(), Phase::failed);
    EXPECT_EQ(flow.message(), u"Sign-in did not complete. Check your browser and try again."_s);
    EXPECT_FALSE(completion->identity);
    EXPECT_FALSE(signedIn(engine, installedClaude()));
    // The tool opened its page with the browser it was given: the sign-in's own, never the
    // desktop's. That page is on claude.com, no Claude sign-in host, so the office opened nothing
    // and the owner follows the printed link.
    EXPECT_TRUE(browser.openedByTool().isEmpty()) << "the desktop's browser was started with the link";
    EXPECT_TRUE(browser.openedByOffice.isEmpty());
}

// ---- Gemini CLI ---------------------------------------------------------------------------------

QString installedGemini()
{
    return installedPeer(u"gemini-cli/node_modules/.bin/gemini"_s);
}

// A loopback port on which nothing listens.
int refusingPort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost) ? server.serverPort() : 9;
}

// The tool as an account of its own in a world of its own: a temporary user home and XDG folders,
// a desktop (the tool uses a browser only on one, and the browser is the recording one), no hint
// that nobody is there to use a browser, and proxies that refuse every connection.
class GeminiWorld {
public:
    explicit GeminiWorld(const QString& folder)
        : proxy_(refusingPort()), browser_(folder)
    {
        const std::pair<const char*, std::optional<QByteArray>> values[] = {
            {"HOME", QFile::encodeName(folder + u"/user"_s)},
            {"XDG_CONFIG_HOME", QFile::encodeName(folder + u"/user/.config"_s)},
            {"XDG_CACHE_HOME", QFile::encodeName(folder + u"/user/.cache"_s)},
            {"XDG_DATA_HOME", QFile::encodeName(folder + u"/user/.local/share"_s)},
            {"XDG_STATE_HOME", QFile::encodeName(folder + u"/user/.local/state"_s)},
            {"DISPLAY", QByteArray(":99")},
            {"DEBIAN_FRONTEND", std::nullopt},
            {"CI", std::nullopt},
            {"SSH_CONNECTION", std::nullopt},
        };
        QDir().mkpath(folder + u"/user"_s);
        for (const auto& [name, value] : values)
            set_.push_back(std::make_unique<ScopedEnvironment>(name, value));
        engine = std::make_shared<const ACPProvider>(
            u"gemini"_s,
            AccountProfile{.id = u"gemini-real"_s, .provider = u"gemini"_s, .name = u"Work"_s, .home = folder + u"/account"_s});
    }

    std::shared_ptr<const ACPProvider> engine;
    const RecordedBrowser& browser() const { return browser_; }

private:
    ProxyEnvironment proxy_;
    RecordedBrowser browser_;
    std::vector<std::unique_ptr<ScopedEnvironment>> set_;
};

// The processes below `parent` whose command line names `program`, children before their own.
QList<qint64> processesOf(qint64 parent, const QString& program)
{
    QList<qint64> found;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // The parent follows the state, after the command name in parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1].toLongLong() != parent)
            continue;
        QFile command(u"/proc/%1/cmdline"_s.arg(pid));
        if (command.open(QIODevice::ReadOnly) && command.readAll().contains(QFile::encodeName(program))) {
            found.append(pid);
            found.append(processesOf(pid, program));
        }
    }
    return found;
}

bool running(qint64 pid)
{
    return QFile::exists(u"/proc/%1/exe"_s.arg(pid));
}

std::optional<QString> geminiUnavailable()
{
    if (!QFileInfo(installedGemini()).isExecutable())
        return u"the Gemini CLI is not installed at %1 (./dev test installs it with npm)"_s.arg(installedGemini());
    return std::nullopt;
}

class GeminiRealTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto reason = geminiUnavailable())
            GTEST_SKIP() << reason->toStdString();
        ASSERT_TRUE(work.isValid());
        world.emplace(work.path());
    }
    // Whatever a failed test leaves running of the tool ends with the test.
    void TearDown() override
    {
        for (const qint64 pid : started) {
            if (running(pid))
                ::kill(pid_t(pid), SIGKILL);
        }
    }

    const QString tool = installedGemini(); // found before the world moves the user's folders
    // The tool starts slowly on a busy machine: no time limit of the office ends it on the clock;
    // the test's own generous waits bound it instead.
    ManualBootTimers timers;
    QTemporaryDir work;
    std::optional<GeminiWorld> world;
    QList<qint64> started; // the tool's processes, the one the test started first
};

TEST_F(GeminiRealTool, SpeaksTheProtocolAndReadsAnEmptyAccountAsSignedOut)
{
    const std::shared_ptr<ACPConnection> connection = world->engine->connection(tool, std::nullopt, false);
    const QJsonObject initialize{{u"protocolVersion"_s, 1},
                                 {u"clientCapabilities"_s, QJsonObject{{u"terminal"_s, false}}}};
    const auto initialized = finish(connection->request(u"initialize"_s, initialize, std::chrono::milliseconds(kToolWaitMs)),
                                    kToolWaitMs);
    connection->close();
    ASSERT_TRUE(initialized.value) << "no answer to initialize";
    EXPECT_EQ(initialized.value->value(u"protocolVersion"_s).toInt(), 1);
    QStringList methods;
    for (const QJsonValue& method : initialized.value->value(u"authMethods"_s).toArray())
        methods << method.toObject().value(u"id"_s).toString();
    EXPECT_TRUE(methods.contains(u"oauth-personal"_s)) << methods.join(u", "_s).toStdString();

    const auto identity = finish(AccountAuthentication::inspect(world->engine, tool), kToolWaitMs);
    ASSERT_TRUE(identity.value) << "the sign-in state could not be read";
    EXPECT_FALSE(identity.value->signedIn);
    EXPECT_FALSE(identity.value->accessIssue);
    EXPECT_TRUE(world->browser().openedByTool().isEmpty());
}

TEST_F(GeminiRealTool, WaitsForTheBrowserUntilCancelled)
{
    AccountLoginFlow flow;
    const auto completion = beginSignIn(flow, world->engine, tool);
    EXPECT_EQ(flow.phase(), Phase::waiting);
    EXPECT_EQ(flow.message(),
              u"Sign in with Google in your browser. Your account and eligible plan will be connected automatically."_s);
    // The tool turns to the browser once the sign-in was asked for; the browser it finds first is
    // the sign-in's own, which hands the link to the office: shown on the card and opened there.
    ASSERT_TRUE(waitUntil([&] { return flow.url() || completion->calls; }, kToolWaitMs))
        << "the tool did not turn to the browser";
    ASSERT_EQ(completion->calls, 0) << flow.message().toStdString();
    EXPECT_TRUE(AccountLoginFlow::validAuthenticationURL(*flow.url(), u"gemini"_s)) << flow.url()->toString().toStdString();
    EXPECT_EQ(world->browser().openedByOffice, QList<QUrl>{*flow.url()});
    EXPECT_TRUE(world->browser().openedByTool().isEmpty()) << "the desktop's browser was used directly";
    started = processesOf(::getpid(), tool);
    ASSERT_FALSE(started.isEmpty());

    flow.cancel();
    ASSERT_TRUE(waitUntil([&] { return completion->calls > 0; }, kToolWaitMs)) << "the sign-in did not end";
    EXPECT_EQ(completion->calls, 1);
    EXPECT_FALSE(completion->identity);
    EXPECT_EQ(flow.phase(), Phase::cancelled);
    // The tool and the worker it relaunched itself as: a worker left behind would keep serving the
    // sign-in and could still write the account's credentials.
    EXPECT_TRUE(waitUntil([&] { return std::ranges::none_of(started, running); }, kToolWaitMs))
        << "the tool or its worker still runs";
}

} // namespace
} // namespace lnh::test
