#include "tessik/TessikSignIn.h"

#include "platform/BootTimer.h"
#include "platform/LinkOpener.h"
#include "platform/PrivateLineSocket.h"
#include "platform/RuntimeHostPaths.h"
#include "support/Failures.h"
#include "support/HTTPStub.h"
#include "support/LogCapture.h"
#include "support/Printers.h"
#include "support/EventLoop.h"
#include "support/ScriptedBrowser.h"
#include "support/Tasks.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::finish;

const QString badCallback = u"The Tessik sign-in callback was invalid or expired. Start sign-in again."_s;
const QString redeemRefused = u"Tessik could not complete sign-in. The login may have expired, or this server may "
                              u"need a newer Tessik desktop-login endpoint. Start sign-in again."_s;
const QString noSession =
    u"Tessik did not return a desktop session. Check that this server supports Tessik desktop sign-in."_s;
const QString addressRule = u"Use the Tessik server's HTTPS address without a path or credentials. HTTP is available "
                            u"only for localhost testing."_s;

const QDateTime started(QDate(2030, 5, 1), QTime(12, 0), Qt::UTC);

TessikDesktopLoginAttempt attemptAt(const QString& endpoint = u"https://tessik.example"_s)
{
    TessikDesktopLoginAttempt attempt;
    attempt.endpoint = QUrl(endpoint);
    attempt.verifier = u"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"_s;
    attempt.state = u"c3RhdGUtc3RhdGUtc3RhdGUtc3RhdGUtc3RhdGUtc3Q"_s;
    attempt.expiresAt = started.addSecs(600);
    return attempt;
}

bool isToken(const QString& text)
{
    static const QRegularExpression shape(u"^[A-Za-z0-9_-]{43}$"_s);
    return shape.match(text).hasMatch();
}

TEST(TessikDesktopLoginAttempt, ChallengeIsTheS256OfTheVerifier)
{
    // The example of the proof-key standard.
    EXPECT_EQ(TessikDesktopLoginAttempt::challenge(u"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"_s),
              u"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"_s);

    const QString first = TessikDesktopLoginAttempt::randomToken();
    const QString second = TessikDesktopLoginAttempt::randomToken();
    EXPECT_TRUE(isToken(first)) << first.toStdString();
    EXPECT_TRUE(isToken(second)) << second.toStdString();
    EXPECT_NE(first, second);
}

TEST(TessikDesktopLoginAttempt, LoginAddressCarriesExactlyChallengeAndState)
{
    const TessikDesktopLoginAttempt attempt = attemptAt(u"https://tessik.example:8443"_s);
    const QUrl login = attempt.loginURL();
    EXPECT_EQ(login.toString(QUrl::RemoveQuery), u"https://tessik.example:8443/auth/desktop"_s);
    const QList<std::pair<QString, QString>> items = QUrlQuery(login).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], std::pair(u"challenge"_s, u"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"_s));
    EXPECT_EQ(items[1], std::pair(u"state"_s, attempt.state));
}

TEST(TessikDesktopLoginAttempt, CallbackGivesTheCodeOnlyWhenEveryRuleHolds)
{
    const TessikDesktopLoginAttempt attempt = attemptAt();
    const QString state = attempt.state;
    const QString base = u"tessik-desktop://auth/callback"_s;
    const QString longest(8192, u'c');
    const struct {
        const char* name;
        QString callback;
        std::optional<QString> code; // nothing: refused
        QDateTime now = started;
    } cases[] = {
        {"code first", base + u"?code=abc&state="_s + state, u"abc"_s},
        {"state first", base + u"?state="_s + state + u"&code=abc"_s, u"abc"_s},
        {"printable code", base + u"?code=a%2Bb~!*&state="_s + state, u"a+b~!*"_s},
        {"code of 8,192 bytes", base + u"?code="_s + longest + u"&state="_s + state, longest},
        {"code of 8,193 bytes", base + u"?code="_s + longest + u"c&state="_s + state, std::nullopt},
        {"empty code", base + u"?code=&state="_s + state, std::nullopt},
        {"code without value", base + u"?code&state="_s + state, std::nullopt},
        {"code with a space", base + u"?code=a%20b&state="_s + state, std::nullopt},
        {"code not ASCII", base + u"?code=a%C3%A9&state="_s + state, std::nullopt},
        {"third item", base + u"?code=abc&state="_s + state + u"&extra=1"_s, std::nullopt},
        {"two codes", base + u"?code=abc&code=def&state="_s + state, std::nullopt},
        {"no state", base + u"?code=abc"_s, std::nullopt},
        {"state in other case", base + u"?code=abc&State="_s + state, std::nullopt},
        {"last byte of the state differs", base + u"?code=abc&state="_s + state.chopped(1) + u'X', std::nullopt},
        {"first byte of the state differs", base + u"?code=abc&state=X"_s + state.mid(1), std::nullopt},
        {"state one longer", base + u"?code=abc&state="_s + state + u'A', std::nullopt},
        {"empty state", base + u"?code=abc&state="_s, std::nullopt},
        {"port", u"tessik-desktop://auth:80/callback?code=abc&state="_s + state, std::nullopt},
        {"fragment", base + u"?code=abc&state="_s + state + u"#x"_s, std::nullopt},
        {"user", u"tessik-desktop://owner@auth/callback?code=abc&state="_s + state, std::nullopt},
        {"other scheme", u"https://auth/callback?code=abc&state="_s + state, std::nullopt},
        {"other host", u"tessik-desktop://login/callback?code=abc&state="_s + state, std::nullopt},
        {"other path", u"tessik-desktop://auth/callback/?code=abc&state="_s + state, std::nullopt},
        {"over 12,288 bytes", base + u"?code=abc&state="_s + state + u"&pad="_s + QString(12288, u'p'),
         std::nullopt},
        {"at the attempt's end", base + u"?code=abc&state="_s + state, std::nullopt, started.addSecs(600)},
        {"just before its end", base + u"?code=abc&state="_s + state, u"abc"_s, started.addSecs(599)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString code;
        const auto failure = test::failureOf<TessikAuthenticationFailure>([&] { code = attempt.code(QUrl::fromEncoded(c.callback.toUtf8()), c.now); });
        if (c.code) {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_EQ(code, *c.code);
        } else {
            EXPECT_EQ(failure, badCallback);
        }
    }
}

TEST(TessikDesktopLoginAttempt, RedeemRequestPostsTheFormInNameOrder)
{
    const TessikDesktopLoginAttempt attempt = attemptAt(u"https://tessik.example:8443"_s);
    const QUrl callback(u"tessik-desktop://auth/callback?state="_s + attempt.state + u"&code=a%2Bb/c"_s);
    const APIHTTPRequest request = attempt.redeemRequest(callback, started);
    EXPECT_EQ(request.url, QUrl(u"https://tessik.example:8443/auth/desktop/redeem"_s));
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.timeout, std::chrono::seconds(45));
    EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("origin"), "https://tessik.example:8443");
    EXPECT_EQ(request.body, "code=a%2Bb%2Fc&state=" + attempt.state.toUtf8() + "&verifier=" + attempt.verifier.toUtf8());

    EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>([&] { attempt.redeemRequest(callback, attempt.expiresAt); }), badCallback);
}

// An OK reply of exactly `size` bytes.
QByteArray paddedTo(qsizetype size)
{
    const QByteArray start = R"({"ok":true,"pad":")";
    const QByteArray end = R"("})";
    return start + QByteArray(size - start.size() - end.size(), 'p') + end;
}

TEST(TessikAuthentication, RedeemAcceptsOnlyAnOKReplyWithTheSession)
{
    const TessikDesktopLoginAttempt attempt = [] {
        TessikDesktopLoginAttempt fresh = attemptAt();
        fresh.expiresAt = QDateTime::currentDateTimeUtc().addSecs(600);
        return fresh;
    }();
    const QUrl callback(u"tessik-desktop://auth/callback?code=abc&state="_s + attempt.state);
    const QByteArray cookie = "portal_session=v1; Path=/; Secure; HttpOnly";
    const struct {
        const char* name;
        int status;
        QByteArray body;
        QList<QByteArray> cookies;
        std::optional<QString> failure;
    } cases[] = {
        {"ok", 200, R"({"ok":true,"user":"ada"})", {cookie}, std::nullopt},
        {"redirect", 302, R"({"ok":true})", {cookie}, redeemRefused},
        {"created", 201, R"({"ok":true})", {cookie}, redeemRefused},
        {"not HTTP", 0, R"({"ok":true})", {cookie}, redeemRefused},
        {"ok false", 200, R"({"ok":false})", {cookie}, redeemRefused},
        {"ok as text", 200, R"({"ok":"true"})", {cookie}, redeemRefused},
        {"ok missing", 200, R"({})", {cookie}, redeemRefused},
        {"not JSON", 200, "<html>", {cookie}, redeemRefused},
        {"an array", 200, "[true]", {cookie}, redeemRefused},
        {"body of 65,537 bytes", 200, paddedTo(65537), {cookie},
         redeemRefused},
        {"body of 65,536 bytes", 200, paddedTo(65536), {cookie},
         std::nullopt},
        {"no session", 200, R"({"ok":true})", {}, noSession},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<APIHTTPRequest> sent;
        const TessikAuthentication::Send send = [&](APIHTTPRequest request,
                                                    CancellationToken) -> QCoro::Task<TessikHTTPReply> {
            sent.append(request);
            TessikHTTPReply reply;
            reply.url = request.url;
            reply.statusCode = c.status;
            reply.body = c.body;
            for (const QByteArray& header : c.cookies)
                reply.headers.append(std::pair<QByteArray, QByteArray>("Set-Cookie", header));
            co_return reply;
        };
        const auto result = finish(TessikAuthentication::redeem(attempt, callback, send));
        EXPECT_EQ(sent.size(), 1);
        EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(result), c.failure);
        if (!c.failure) {
            ASSERT_TRUE(result.value);
            ASSERT_EQ(result.value->size(), 1);
            EXPECT_EQ(result.value->front().value, u"v1"_s);
            EXPECT_EQ(result.value->front().origin, u"https://tessik.example"_s);
        }
    }

    // A callback past the attempt's end sends nothing.
    TessikDesktopLoginAttempt late = attempt;
    late.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-1);
    int sends = 0;
    const TessikAuthentication::Send counting = [&](APIHTTPRequest, CancellationToken) -> QCoro::Task<TessikHTTPReply> {
        ++sends;
        co_return TessikHTTPReply{};
    };
    EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(finish(TessikAuthentication::redeem(late, callback, counting))), badCallback);
    EXPECT_EQ(sends, 0);
}

// A sign-in against a stand-in server on loopback, with the browser replaced by a recorder and the
// callback socket in a private runtime directory of its own.
class TessikSignInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.path() + u"/run"_s));
        ASSERT_TRUE(paths.prepare());
        TessikAuthentication::setCallbackSocket(socket());
        platform::setLinkOpener([this](const QUrl& url) { opened.append(url); });
        stub.answer(test::HTTPStub::Reply{
            .status = 200, .body = R"({"ok":true})", .headers = {{"Set-Cookie", "portal_session=" + sessionValue + "; Path=/; HttpOnly"}}});
    }
    void TearDown() override
    {
        platform::setLinkOpener({});
        TessikAuthentication::setCallbackSocket(QString());
    }

    QString stateFile() const { return root.path() + u"/office.json"_s; }
    QString socket() const { return TessikAuthentication::callbackSocketPath(paths); }
    QUrl endpoint() const { return stub.base(u"/"_s); }

    // Starts a sign-in and waits until its browser has been asked to open.
    std::shared_ptr<test::TaskResult<QList<TessikStoredCookie>>> begin(CancellationToken cancel = {})
    {
        auto result = test::begin(TessikAuthentication::signIn(endpoint(), cancel));
        EXPECT_TRUE(test::waitUntil([&] { return !opened.isEmpty() || result->done; }, test::kGenerousWaitMs));
        return result;
    }

    QString openedState() const { return QUrlQuery(opened.value(0)).queryItemValue(u"state"_s); }
    QByteArray callback(const QString& code = u"one-time"_s) const
    {
        return "tessik-desktop://auth/callback?code=" + code.toUtf8() + "&state=" + openedState().toUtf8();
    }

    QTemporaryDir root;
    RuntimeHostPaths paths{root.path() + u"/office.json"_s, root.path() + u"/run"_s};
    test::HTTPStub stub;
    QList<QUrl> opened;
    const QByteArray sessionValue = "c2Vzc2lvbg.0123456789012345678901234567890123456789012";
};

TEST_F(TessikSignInTest, TheCallbackHandedOverCompletesTheSignIn)
{
    test::LogCapture logs;
    const auto result = begin();
    ASSERT_EQ(opened.size(), 1);
    const QUrl login = opened.front();
    EXPECT_EQ(login.path(), u"/auth/desktop"_s);
    EXPECT_TRUE(TessikAuthentication::isWaiting());

    ASSERT_TRUE(platform::sendPrivateLine(socket(), callback(u"a+b"_s)));
    ASSERT_TRUE(test::waitFor(result));
    ASSERT_TRUE(result->value) << (test::failureOf<TessikAuthenticationFailure>(*result) ? test::failureOf<TessikAuthenticationFailure>(*result)->toStdString() : "");
    ASSERT_EQ(result->value->size(), 1);
    EXPECT_EQ(result->value->front().value, QString::fromLatin1(sessionValue));
    EXPECT_EQ(result->value->front().origin, TessikStoredCookie::originOf(endpoint()));

    // The server saw the one redeem, with the verifier whose digest the browser carried.
    ASSERT_EQ(stub.received().size(), 1);
    const test::HTTPRequest& redeem = stub.received().front();
    EXPECT_EQ(redeem.method, "POST");
    EXPECT_EQ(redeem.target, "/auth/desktop/redeem");
    EXPECT_EQ(redeem.headers.value("origin"), TessikStoredCookie::originOf(endpoint()).toUtf8());
    EXPECT_FALSE(redeem.headers.contains("cookie"));
    const QUrlQuery form(QString::fromUtf8(redeem.body));
    EXPECT_EQ(form.queryItemValue(u"code"_s, QUrl::FullyEncoded), u"a%2Bb"_s);
    EXPECT_EQ(TessikDesktopLoginAttempt::challenge(form.queryItemValue(u"verifier"_s)),
              QUrlQuery(login).queryItemValue(u"challenge"_s));

    // The wait is over: nobody listens any more, and no line mentions the session.
    EXPECT_FALSE(TessikAuthentication::isWaiting());
    EXPECT_FALSE(QFileInfo::exists(socket()));
    for (const QString& line : logs.all())
        EXPECT_FALSE(line.contains(QString::fromLatin1(sessionValue))) << line.toStdString();
}

// The one who asked is told the sign-in page as it goes to the browser, whatever the browser then
// does, and again where none took it, and the sign-in waits on for the owner to open it by hand;
// where none took it and nobody is told, it fails at once.
TEST_F(TessikSignInTest, ThePageIsToldWhileTheSignInWaitsForTheOwnerToOpenItByHand)
{
    const struct {
        const char* what;
        platform::LinkOpening browser;
        bool refused;
    } waiting[] = {
        {"the desktop took it and showed no browser", {platform::LinkRoad::portal, QUrl(u"http://127.0.0.1:4711/once"_s)}, false},
        {"no browser took it", test::ScriptedBrowser::notOpened(QUrl(u"http://127.0.0.1:4712/once"_s)), true},
        {"no browser took it, and no one-time address was made", test::ScriptedBrowser::notOpened(), true},
    };
    for (const auto& c : waiting) {
        SCOPED_TRACE(c.what);
        test::ScriptedBrowser browser(c.browser);
        QList<platform::SignInPage> told;
        const auto result = test::begin(
            TessikAuthentication::signIn(endpoint(), {}, [&](const platform::SignInPage& page) { told.append(page); }));
        ASSERT_TRUE(test::waitUntil([&] { return told.size() == (c.refused ? 2 : 1) || result->done; }, test::kGenerousWaitMs));
        test::spin(20); // a later word would come now
        EXPECT_FALSE(result->done);
        EXPECT_TRUE(TessikAuthentication::isWaiting());
        ASSERT_EQ(browser.links.size(), 1);
        QList<platform::SignInPage> expected{{browser.links.first(), false}};
        if (c.refused)
            expected.append({browser.links.first(), true});
        EXPECT_EQ(told, expected) << "the page's own address, for a browser the owner opens";

        // The owner opened the page by hand, and the browser came back.
        opened = browser.links;
        ASSERT_TRUE(platform::sendPrivateLine(socket(), callback()));
        ASSERT_TRUE(test::waitFor(result));
        ASSERT_TRUE(result->value);
        EXPECT_EQ(result->value->front().value, QString::fromLatin1(sessionValue));
    }

    {
        SCOPED_TRACE("nobody to tell the page");
        const test::ScriptedBrowser browser(test::ScriptedBrowser::notOpened(QUrl(u"http://127.0.0.1:4713/once"_s)));
        const auto result = finish(TessikAuthentication::signIn(endpoint(), {}, {}));
        EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(result),
                  u"This computer could not open the Tessik sign-in browser."_s);
        EXPECT_FALSE(TessikAuthentication::isWaiting());
    }
    EXPECT_EQ(stub.received().size(), qsizetype(std::size(waiting))) << "only the sign-ins that came back redeemed";
}

TEST_F(TessikSignInTest, TheRedeemOverTheNetworkFollowsNoRedirectAndReadsNoMoreThanTheLimit)
{
    const struct {
        const char* name;
        test::HTTPStub::Reply reply;
    } cases[] = {
        {"redirect", {.status = 302, .body = R"({"ok":true})",
                      .headers = {{"Location", "/elsewhere"}, {"Set-Cookie", "portal_session=v; Path=/"}}}},
        {"body over the limit", {.status = 200, .body = R"({"ok":true,"pad":")" + QByteArray(70000, 'p') + R"("})",
                                 .headers = {{"Set-Cookie", "portal_session=v; Path=/"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        const qsizetype before = stub.received().size();
        stub.answer(c.reply);
        const auto result = begin();
        ASSERT_TRUE(platform::sendPrivateLine(socket(), callback()));
        ASSERT_TRUE(test::waitFor(result));
        EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(*result), redeemRefused);
        EXPECT_EQ(stub.received().size(), before + 1);
    }
}

TEST_F(TessikSignInTest, ARedeemWithoutAnAnswerFailsAsTheTransportDoes)
{
    // 45 seconds of silence.
    {
        ManualBootTimers timers;
        stub.answer(test::HTTPStub::Reply{.hang = true});
        const auto result = begin();
        ASSERT_TRUE(platform::sendPrivateLine(socket(), callback()));
        ASSERT_TRUE(test::waitUntil([&] { return !stub.received().isEmpty(); }, test::kGenerousWaitMs));
        ASSERT_TRUE(test::waitUntil([&] { return timers.armed().contains(std::chrono::seconds(45)); },
                                    test::kGenerousWaitMs));
        EXPECT_EQ(timers.fire(std::chrono::seconds(45)), 1);
        ASSERT_TRUE(test::waitFor(result));
        const auto failure = result->thrown<APITransportError>();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), u"The request timed out."_s);
    }
    // Nobody at the address.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    opened.clear();
    QUrl nowhere = endpoint();
    nowhere.setPort(port);
    const auto result = test::begin(TessikAuthentication::signIn(nowhere));
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }, test::kGenerousWaitMs));
    ASSERT_TRUE(platform::sendPrivateLine(socket(), callback()));
    ASSERT_TRUE(test::waitFor(result));
    const auto failure = result->thrown<APITransportError>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), u"Could not connect to the server."_s);
}

TEST_F(TessikSignInTest, EveryOtherEndOfTheWaitSendsNothing)
{
    const struct {
        const char* name;
        void (*end)(CancellationToken&, ManualBootTimers&) = nullptr;
        std::optional<QString> failure; // nothing: the platform's cancellation
    } cases[] = {
        {"owner's cancel", [](CancellationToken&, ManualBootTimers&) { EXPECT_TRUE(TessikAuthentication::cancelWaiting()); },
         u"Tessik sign-in was cancelled. Nothing was connected."_s},
        {"600 seconds", [](CancellationToken&, ManualBootTimers& timers) {
             EXPECT_EQ(timers.armed(), QList<std::chrono::milliseconds>{std::chrono::seconds(600)});
             EXPECT_EQ(timers.fire(std::chrono::seconds(600)), 1);
         },
         u"Tessik sign-in expired. Start sign-in again."_s},
        {"task cancelled", [](CancellationToken& cancel, ManualBootTimers&) { cancel.cancel(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualBootTimers timers;
        CancellationToken cancel;
        opened.clear();
        const auto result = begin(cancel);
        ASSERT_EQ(opened.size(), 1);
        c.end(cancel, timers);
        ASSERT_TRUE(test::waitFor(result));
        if (c.failure)
            EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(*result), c.failure);
        else
            EXPECT_TRUE(result->thrown<Cancelled>());
        // A callback that comes afterwards finds nobody listening.
        EXPECT_FALSE(platform::sendPrivateLine(socket(), callback()));
        EXPECT_FALSE(TessikAuthentication::isWaiting());
        EXPECT_TRUE(timers.armed().isEmpty());
    }
    EXPECT_TRUE(stub.received().isEmpty());
}

TEST_F(TessikSignInTest, NothingOpensForARefusedAddressOrWithoutABrowser)
{
    const auto refused = finish(TessikAuthentication::signIn(QUrl(u"http://tessik.example"_s)));
    EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(refused), addressRule);
    const auto withPath = finish(TessikAuthentication::signIn(QUrl(u"https://tessik.example/app"_s)));
    EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(withPath), addressRule);
    EXPECT_TRUE(opened.isEmpty());

    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_TRUE(finish(TessikAuthentication::signIn(endpoint(), cancelled)).thrown<Cancelled>());
    EXPECT_TRUE(opened.isEmpty());

    platform::setLinkOpener({});
    EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(finish(TessikAuthentication::signIn(endpoint()))),
              u"This computer could not open the Tessik sign-in browser."_s);
    EXPECT_FALSE(QFileInfo::exists(socket()));
    EXPECT_TRUE(stub.received().isEmpty());
}

TEST_F(TessikSignInTest, AWrongCallbackEndsTheWaitWithoutARedeem)
{
    const auto result = begin();
    const QByteArray forged = "tessik-desktop://auth/callback?code=abc&state=" + QByteArray(43, 'A');
    ASSERT_TRUE(platform::sendPrivateLine(socket(), forged));
    ASSERT_TRUE(test::waitFor(result));
    EXPECT_EQ(test::failureOf<TessikAuthenticationFailure>(*result), badCallback);
    EXPECT_TRUE(stub.received().isEmpty());
}

// The application started by the desktop with the callback address.
int startApplication(const QByteArray& callback, const QString& stateFile, const QString& runtimeRoot)
{
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TALLOWMERE_STATE"_s, stateFile);
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtimeRoot);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    application.setProcessEnvironment(environment);
    application.start(QStringLiteral(LNH_APP_EXECUTABLE), {QString::fromUtf8(callback)});
    if (!application.waitForStarted(test::kGenerousWaitMs))
        return -1;
    // The event loop keeps running meanwhile, so the waiting sign-in can take the line.
    if (!test::waitUntil([&] { return application.state() == QProcess::NotRunning; }, test::kGenerousWaitMs)) {
        application.kill();
        application.waitForFinished();
        return -2;
    }
    return application.exitStatus() == QProcess::NormalExit ? application.exitCode() : -3;
}

TEST_F(TessikSignInTest, TheApplicationStartedWithTheCallbackHandsItToTheWaitingSignIn)
{
    const auto result = begin();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(startApplication(callback(), stateFile(), root.path() + u"/run"_s), 0);
    ASSERT_TRUE(test::waitFor(result));
    ASSERT_TRUE(result->value) << (test::failureOf<TessikAuthenticationFailure>(*result) ? test::failureOf<TessikAuthenticationFailure>(*result)->toStdString() : "");
    EXPECT_EQ(result->value->front().value, QString::fromLatin1(sessionValue));
    EXPECT_EQ(stub.received().size(), 1);
}

TEST_F(TessikSignInTest, TheApplicationStartedWithACallbackAndNoSignInChangesNothing)
{
    const QStringList before = QDir(paths.directory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    const QByteArray callback = "tessik-desktop://auth/callback?code=abc&state=" + QByteArray(43, 'A');
    EXPECT_EQ(startApplication(callback, stateFile(), root.path() + u"/run"_s), 0);
    EXPECT_EQ(QDir(paths.directory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
    EXPECT_FALSE(QFileInfo::exists(stateFile()));
    EXPECT_TRUE(stub.received().isEmpty());
}

} // namespace
} // namespace lnh
