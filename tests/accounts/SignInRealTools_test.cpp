// The sign-in roads driven through the real provider tools, offline, as far as they go without a
// browser or a provider: nothing opens a browser (the office's opener is replaced, and a recording
// xdg-open stands first on PATH and as BROWSER), and nothing leaves the machine (the proxy
// variables name a loopback server that refuses every other host).

#include "accounts/AccountAuthentication.h"
#include "accounts/AccountLoginFlow.h"

#include "engines/ClaudeRealTool.h"
#include "engines/RealCodex.h"
#include "platform/LinkOpener.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QFile>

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

struct Completion {
    int calls = 0;
    std::optional<AccountIdentity> identity;
};

std::shared_ptr<Completion> begin(AccountLoginFlow& flow, std::shared_ptr<const AgentEngine> engine, const QString& tool)
{
    auto completion = std::make_shared<Completion>();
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
    const auto completion = begin(flow, engine, installedCodex());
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
    EXPECT_FALSE(QFile::exists(u"/proc/%1"_s.arg(child)) && QFile::exists(u"/proc/%1/exe"_s.arg(child)))
        << "the app-server still runs";
    EXPECT_FALSE(signedIn(engine, installedCodex()));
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
    const auto completion = begin(flow, engine, installedClaude());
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
}

} // namespace
} // namespace lnh::test
