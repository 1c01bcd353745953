#include "whatsapp-runtime/WhatsAppClientSession.h"

#include "base/Cancellation.h"
#include "engines/ProcessTransport.h"
#include "platform/BootTimer.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "whatsapp-runtime/WhatsAppClientStandIn.h"
#include "whatsapp-runtime/WhatsAppLocalTransport.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
namespace {

QString eventLine(const QJsonObject& event)
{
    return QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

QString qrEvent(const QString& code)
{
    return eventLine({{QStringLiteral("event"), QStringLiteral("qr_code")},
                      {QStringLiteral("data"), QJsonObject{{QStringLiteral("code"), code}}}});
}

QString plainEvent(const char* name)
{
    return eventLine({{QStringLiteral("event"), QString::fromUtf8(name)}});
}

QString sha256(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The PNG inside a QR record's data address.
QImage qrImage(const WhatsAppLoginQR& qr)
{
    const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!qr.dataURL.startsWith(prefix))
        return {};
    return QImage::fromData(QByteArray::fromBase64(qr.dataURL.mid(prefix.size()).toLatin1()), "PNG");
}

// A session over a child that only waits, so that its lines come from the test alone.
class WhatsAppSessionEvents : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        session_ = WhatsAppWacliSession::begin(ProcessTransport::start(QStringLiteral("/bin/cat"), {}, folder_.path(), {}));
    }

    QTemporaryDir folder_;
    std::shared_ptr<WhatsAppWacliSession> session_;
};

TEST_F(WhatsAppSessionEvents, EventsSetTheConnectionTheCodeAndTheIssue)
{
    auto& session = *session_;
    session.receive(qrEvent(QStringLiteral("2@pairing-code")));
    ASSERT_TRUE(session.qr());
    EXPECT_EQ(session.qr()->sessionKey, sha256(QStringLiteral("2@pairing-code")));
    EXPECT_FALSE(session.connected());

    session.receive(plainEvent("connected"));
    EXPECT_TRUE(session.connected());
    EXPECT_FALSE(session.qr());
    EXPECT_FALSE(session.issue());

    const struct {
        const char* event;
        QString issue;
        bool dropsCode;
    } problems[] = {
        {"reconnecting", WhatsAppWacliSession::reconnectingText, false},
        {"disconnected", WhatsAppWacliSession::reconnectingText, false},
        {"stale", WhatsAppWacliSession::reconnectingText, false},
        {"error", WhatsAppWacliSession::errorText, false},
        {"storage_limit_reached", WhatsAppWacliSession::storageLimitText, false},
        {"logged_out", WhatsAppWacliSession::loggedOutText, true},
    };
    for (const auto& problem : problems) {
        SCOPED_TRACE(problem.event);
        session.receive(plainEvent("connected"));
        session.receive(qrEvent(QStringLiteral("code")));
        session.receive(plainEvent(problem.event));
        EXPECT_FALSE(session.connected());
        EXPECT_EQ(session.issue(), problem.issue);
        EXPECT_EQ(session.qr().has_value(), !problem.dropsCode);
    }
    EXPECT_EQ(WhatsAppWacliSession::reconnectingText, QStringLiteral("WhatsApp is reconnecting on this computer."));
    EXPECT_EQ(WhatsAppWacliSession::loggedOutText,
              QStringLiteral("WhatsApp signed this computer out. Show a new QR to link the number again."));
}

TEST_F(WhatsAppSessionEvents, LinesThatAreNoEventChangeNothing)
{
    auto& session = *session_;
    session.receive(plainEvent("connected"));
    session.receive(qrEvent(QStringLiteral("kept")));
    const auto before = session.qr();
    ASSERT_TRUE(before);

    // An event line just within the limit is still read: padding makes it exactly that long.
    QJsonObject longest{{QStringLiteral("event"), QStringLiteral("error")}, {QStringLiteral("pad"), QString()}};
    const qsizetype bare = eventLine(longest).toUtf8().size();
    longest[QStringLiteral("pad")] = QString(WhatsAppWacliSession::maxEventBytes - bare, u'x');
    QJsonObject tooLong = longest;
    tooLong[QStringLiteral("pad")] = QString(WhatsAppWacliSession::maxEventBytes - bare + 1, u'x');

    const QString ignored[] = {
        QStringLiteral("not json"),
        QStringLiteral("[\"error\"]"),
        eventLine({{QStringLiteral("event"), 5}}),
        eventLine({{QStringLiteral("type"), QStringLiteral("error")}}),
        plainEvent("Error"),
        plainEvent("presence"),
        eventLine(tooLong),
        eventLine({{QStringLiteral("event"), QStringLiteral("qr_code")}, {QStringLiteral("data"), QStringLiteral("c")}}),
        eventLine({{QStringLiteral("event"), QStringLiteral("qr_code")},
                   {QStringLiteral("data"), QJsonObject{{QStringLiteral("code"), 7}}}}),
        // A code one byte over the limit is dropped unread and the code before it stays.
        qrEvent(QString(WhatsAppWacliSession::maxCodeBytes + 1, u'a')),
    };
    for (const QString& line : ignored) {
        SCOPED_TRACE(line.left(80).toStdString());
        session.receive(line);
        EXPECT_TRUE(session.connected());
        EXPECT_EQ(session.qr(), before);
        EXPECT_FALSE(session.issue());
    }
    session.receive(eventLine(longest));
    EXPECT_EQ(session.issue(), WhatsAppWacliSession::errorText);

    // A code within the limit is read, even one too long for a QR symbol: it cannot be drawn, and
    // the code before it no longer holds.
    session.receive(qrEvent(QString(WhatsAppWacliSession::maxCodeBytes, u'a')));
    EXPECT_FALSE(session.qr());
}

TEST(WhatsAppLoginQRImage, DrawsTheCodeSoThatAReaderGetsItBack)
{
    const QString code = QStringLiteral("2@Xq9Zk1mP0vB7nA==,f3Kx9w5T7Vd2sU8=,Hc0rLp4QeY6gJ1o=,N2bW8tFh5sM3kZ9=");
    const Date created = Date::now();
    const WhatsAppLoginQR qr = WhatsAppWacliSession::makeQR(code, created);
    EXPECT_EQ(qr.sessionKey, sha256(code));
    EXPECT_EQ(qr.created, created);
    // The same code gives the same key; another code another one.
    EXPECT_EQ(WhatsAppWacliSession::makeQR(code).sessionKey, qr.sessionKey);
    EXPECT_NE(WhatsAppWacliSession::makeQR(code + u'x').sessionKey, qr.sessionKey);

    const QImage image = qrImage(qr);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), image.height());
    // Whole modules of eight pixels, with a light quiet zone of four modules around the symbol.
    EXPECT_EQ(image.width() % WhatsAppWacliSession::qrModulePixels, 0);
    const int modules = image.width() / WhatsAppWacliSession::qrModulePixels;
    EXPECT_EQ((modules - 2 * WhatsAppWacliSession::qrQuietModules - 17) % 4, 0) << modules;
    EXPECT_EQ(qGray(image.pixel(0, 0)), 255);
    const int origin = WhatsAppWacliSession::qrQuietModules * WhatsAppWacliSession::qrModulePixels;
    EXPECT_EQ(qGray(image.pixel(origin, origin)), 0);
    EXPECT_EQ(qGray(image.pixel(origin + 7, origin + 7)), 0);
    EXPECT_EQ(qGray(image.pixel(origin - 1, origin)), 255);

    const QString reader = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (reader.isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed: the QR was not read back";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("qr.png"));
    ASSERT_TRUE(image.save(file, "PNG"));
    QProcess read;
    read.start(reader, {QStringLiteral("--quiet"), QStringLiteral("--raw"), file});
    ASSERT_TRUE(read.waitForFinished(test::kGenerousWaitMs));
    EXPECT_EQ(read.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(read.readAllStandardOutput()).trimmed(), code);
}

class WhatsAppClientSessions : public WhatsAppStandInInstallation {
protected:
    // Waits until the stand-in has started `count` times and answers the last start's arguments.
    QStringList startedWith(int count)
    {
        const auto starts = [&] {
            QList<QJsonObject> lines = records();
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [](const QJsonObject& line) { return !line.contains(QStringLiteral("args")); }),
                        lines.end());
            return lines;
        };
        EXPECT_TRUE(test::waitUntil([&] { return starts().size() >= count; }, test::kGenerousWaitMs));
        const auto lines = starts();
        return lines.isEmpty() ? QStringList() : lines.last().value(QStringLiteral("args")).toVariant().toStringList();
    }
    QString store() const { return setupFolder() + QStringLiteral("/linked-device"); }
};

TEST_F(WhatsAppClientSessions, ALoginSessionReadsTheClientsEventsAndIsReusedWhileItRuns)
{
    const QJsonObject stdoutQR{{QStringLiteral("event"), QStringLiteral("qr_code")},
                               {QStringLiteral("data"), QJsonObject{{QStringLiteral("code"), QStringLiteral("out")}}}};
    scenario(QJsonArray{
        QJsonObject{{QStringLiteral("when"), QJsonArray{QStringLiteral("auth"), QStringLiteral("--follow")}},
                    // Events on standard output count for nothing; those on standard error do.
                    {QStringLiteral("stdout"), QString(eventLine(stdoutQR) + u'\n')},
                    {QStringLiteral("events"),
                     QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("qr_code")},
                                            {QStringLiteral("data"),
                                             QJsonObject{{QStringLiteral("code"), QStringLiteral("2@first")}}}}}},
                    {QStringLiteral("hang"), true}},
        QJsonObject{{QStringLiteral("when"), QJsonArray{QStringLiteral("sync")}}, {QStringLiteral("hang"), true}},
    });
    WhatsAppRelayConnection connection;
    connection.draft = draft_;
    EXPECT_FALSE(test::finish(transport_->refreshedQR(connection)).value->has_value());

    const auto session = transport_->start(draft_, true);
    EXPECT_EQ(startedWith(1),
              (QStringList{QStringLiteral("--store"), store(), QStringLiteral("--events"), QStringLiteral("auth"),
                           QStringLiteral("--follow"), QStringLiteral("--qr-format"), QStringLiteral("text"),
                           QStringLiteral("--history-days"), QStringLiteral("1"),
                           QStringLiteral("--history-max-per-chat"), QStringLiteral("25")}));
    ASSERT_TRUE(test::waitUntil([&] { return session->qr().has_value(); }, test::kGenerousWaitMs));
    EXPECT_EQ(session->qr()->sessionKey, sha256(QStringLiteral("2@first")));
    const auto refreshed = test::finish(transport_->refreshedQR(connection));
    ASSERT_TRUE(refreshed.value && refreshed.value->has_value());
    EXPECT_EQ(refreshed.value->value().sessionKey, sha256(QStringLiteral("2@first")));

    // Asked for the sync mode while the login client runs, the transport keeps the one client.
    EXPECT_EQ(transport_->start(draft_, false), session);
    test::spin(50);
    EXPECT_EQ(records().size(), 2); // the start and its "hanging" mark

    // A suspend stops the client and forgets the session; the next start is a sync client.
    const qint64 pid = hangingClient();
    const qint64 generation = transport_->generation(draft_.relayID);
    transport_->suspend(std::nullopt);
    EXPECT_EQ(transport_->generation(draft_.relayID), generation + 1);
    EXPECT_FALSE(session->running());
    EXPECT_FALSE(session->qr());
    EXPECT_FALSE(transport_->session(draft_.relayID));
    EXPECT_TRUE(test::waitUntil([&] { return gone(pid); }, test::kGenerousWaitMs));
    EXPECT_FALSE(test::finish(transport_->refreshedQR(connection)).value->has_value());

    const auto sync = transport_->start(draft_, false);
    EXPECT_NE(sync, session);
    EXPECT_EQ(startedWith(2),
              (QStringList{QStringLiteral("--store"), store(), QStringLiteral("--events"), QStringLiteral("sync"),
                           QStringLiteral("--follow"), QStringLiteral("--max-reconnect"), QStringLiteral("0"),
                           QStringLiteral("--presence-mode"), QStringLiteral("quiet"),
                           QStringLiteral("--max-messages"), QStringLiteral("10000"),
                           QStringLiteral("--max-db-size"), QStringLiteral("200MB")}));
    // The session's client gets the same five variables as every client run.
    QJsonObject env;
    for (const QJsonObject& line : records())
        if (line.contains(QStringLiteral("env")))
            env = line.value(QStringLiteral("env")).toObject();
    QJsonObject expected;
    for (const auto& [name, value] : WhatsAppLocalTransport::environment(setupFolder()).asKeyValueRange())
        expected.insert(name, value);
    EXPECT_EQ(env, expected);
}

TEST_F(WhatsAppClientSessions, AnEndedClientEndsTheSessionButKeepsItsIssue)
{
    // The client is signed out and ends.
    play(QJsonObject{{QStringLiteral("events"),
                      QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("connected")}},
                                 QJsonObject{{QStringLiteral("event"), QStringLiteral("logged_out")}}}}});
    const auto session = transport_->start(draft_, true);
    ASSERT_TRUE(test::waitUntil([&] { return !session->running(); }, test::kGenerousWaitMs));
    EXPECT_FALSE(session->connected());
    EXPECT_FALSE(session->qr());
    EXPECT_EQ(session->issue(), WhatsAppWacliSession::loggedOutText);
    // The ended session stays the setup's until a new start replaces it.
    EXPECT_EQ(transport_->session(draft_.relayID), session);
    const auto next = transport_->start(draft_, false);
    EXPECT_NE(next, session);
    EXPECT_EQ(transport_->session(draft_.relayID), next);
}

TEST_F(WhatsAppClientSessions, SuspendRaisesTheGenerationOfTheSetupItNames)
{
    // Nothing runs: suspending everything changes nothing, naming a setup still raises its count.
    transport_->suspend(std::nullopt);
    EXPECT_EQ(transport_->generation(draft_.relayID), 0);
    transport_->suspend(QStringLiteral("lnh-elsewhere"));
    EXPECT_EQ(transport_->generation(QStringLiteral("lnh-elsewhere")), 1);
    EXPECT_EQ(transport_->generation(draft_.relayID), 0);
    transport_->suspend(QStringLiteral("lnh-elsewhere"));
    EXPECT_EQ(transport_->generation(QStringLiteral("lnh-elsewhere")), 2);
}

TEST_F(WhatsAppClientSessions, ASupervisorThatCannotStartKeepsNoSession)
{
    ASSERT_TRUE(QFile::remove(paths().sessionExecutable));
    EXPECT_THROW(transport_->start(draft_, true), ProcessStartFailure);
    EXPECT_FALSE(transport_->session(draft_.relayID));
}

// Fires the waits of the code poll one at a time, each once it is armed, until the task has ended
// or `most` waits have passed; answers how many were fired.
template <class T>
int firePolls(ManualBootTimers& timers, const std::shared_ptr<test::TaskResult<T>>& result, int most)
{
    int fired = 0;
    while (!result->done && fired < most) {
        if (!test::waitUntil([&] { return result->done || !timers.armed().isEmpty(); }, test::kGenerousWaitMs))
            break;
        if (result->done)
            break;
        fired += timers.fire(WhatsAppLocalTransport::codePollInterval);
    }
    return fired;
}

TEST_F(WhatsAppClientSessions, PairingWaitsForTheFirstCodeUntilTheClientStopsOrTimeRunsOut)
{
    const QJsonObject qr{{QStringLiteral("event"), QStringLiteral("qr_code")},
                         {QStringLiteral("data"), QJsonObject{{QStringLiteral("code"), QStringLiteral("2@pair")}}}};
    const QJsonObject loggedOut{{QStringLiteral("event"), QStringLiteral("logged_out")}};
    const struct {
        const char* label;
        QJsonObject entry;
        std::optional<QString> failure; // none: the code comes back
    } cases[] = {
        {"a code", {{QStringLiteral("events"), QJsonArray{qr}}, {QStringLiteral("hang"), true}}, std::nullopt},
        {"ended without a word", {{QStringLiteral("exit"), 0}},
         QStringLiteral("WhatsApp pairing stopped. Show a new QR to try again.")},
        {"signed out, then ended", {{QStringLiteral("events"), QJsonArray{loggedOut}}, {QStringLiteral("exit"), 1}},
         WhatsAppWacliSession::loggedOutText},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        play(entry.entry);
        transport_->suspend(draft_.relayID);
        ManualBootTimers timers;
        const auto session = transport_->start(draft_, true);
        const auto result = test::begin(WhatsAppLocalTransport::firstCode(session));
        // The client answers in real time while the wait's clock is the test's: the clock moves
        // only once the client has shown its code or ended, or a busy machine runs out the polls
        // before the client has said anything.
        ASSERT_TRUE(test::waitUntil([&] { return result->done || session->qr() || !session->running(); },
                                    test::kGenerousWaitMs));
        firePolls(timers, result, WhatsAppLocalTransport::codePolls);
        ASSERT_TRUE(result->done);
        EXPECT_EQ(setupText(result->error), entry.failure);
        if (!entry.failure) {
            ASSERT_TRUE(result->value);
            EXPECT_EQ(result->value->sessionKey, sha256(QStringLiteral("2@pair")));
        }
    }
}

TEST_F(WhatsAppClientSessions, AnIssueAloneDoesNotEndTheWaitForACodeButTheThreeHundredthWaitDoes)
{
    play(QJsonObject{{QStringLiteral("events"), QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("error")}}}},
                     {QStringLiteral("hang"), true}});
    const auto session = transport_->start(draft_, true);
    ASSERT_TRUE(test::waitUntil([&] { return session->issue().has_value(); }, test::kGenerousWaitMs));
    ManualBootTimers timers;
    const auto result = test::begin(WhatsAppLocalTransport::firstCode(session));
    EXPECT_EQ(firePolls(timers, result, WhatsAppLocalTransport::codePolls - 1), WhatsAppLocalTransport::codePolls - 1);
    EXPECT_FALSE(result->done);
    EXPECT_EQ(firePolls(timers, result, 1), 1);
    ASSERT_TRUE(test::waitFor(result));
    EXPECT_EQ(setupText(result->error),
              QStringLiteral("WhatsApp has not returned a QR. Check this computer's internet connection and try again."));
    // The login client is left running for a later look at its code.
    EXPECT_TRUE(session->running());

    // A cancelled wait ends at its next look.
    CancellationToken cancel;
    const auto cancelled = test::begin(WhatsAppLocalTransport::firstCode(session, cancel));
    cancel.cancel();
    firePolls(timers, cancelled, 1);
    ASSERT_TRUE(test::waitFor(cancelled));
    EXPECT_TRUE(cancelled->thrown<Cancelled>());
}

TEST_F(WhatsAppClientSessions, ClearingForPairingStopsTheClientsAndThenRemovesTheLinkedDevice)
{
    play(QJsonObject{{QStringLiteral("hang"), true}});
    const QString storeFile = store() + QStringLiteral("/session.db");
    const auto makeStore = [&] {
        ASSERT_TRUE(QDir().mkpath(store()));
        test::writeFile(storeFile, "keys");
    };
    makeStore();

    ManualBootTimers timers;
    const auto session = transport_->start(draft_, false);
    const qint64 pid = hangingClient();
    const auto cleared = test::begin(transport_->clearForPairing(draft_));
    EXPECT_FALSE(session->running());
    EXPECT_FALSE(transport_->session(draft_.relayID));
    EXPECT_EQ(transport_->generation(draft_.relayID), 1);
    // The store stays until the stopped client had its time to end.
    EXPECT_TRUE(timers.armed().contains(std::chrono::milliseconds(400)));
    EXPECT_TRUE(QFile::exists(storeFile));
    EXPECT_EQ(timers.fire(std::chrono::milliseconds(400)), 1);
    ASSERT_TRUE(test::waitFor(cleared));
    EXPECT_TRUE(cleared->value);
    EXPECT_FALSE(QFileInfo::exists(store()));
    EXPECT_TRUE(test::waitUntil([&] { return gone(pid); }, test::kGenerousWaitMs));

    // A suspend during the wait ends it, and the store stays.
    makeStore();
    const auto interrupted = test::begin(transport_->clearForPairing(draft_));
    transport_->suspend(draft_.relayID);
    timers.fire(std::chrono::milliseconds(400));
    ASSERT_TRUE(test::waitFor(interrupted));
    EXPECT_TRUE(interrupted->thrown<Cancelled>());
    EXPECT_TRUE(QFile::exists(storeFile));

    // A store that is a link goes as a link; what it points at stays.
    ASSERT_TRUE(QDir(store()).removeRecursively());
    const QString outside = root_.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    test::writeFile(outside + QStringLiteral("/keep"), "mine");
    ASSERT_TRUE(QFile::link(outside, store()));
    const auto unlinked = test::begin(transport_->clearForPairing(draft_));
    timers.fire(std::chrono::milliseconds(400));
    ASSERT_TRUE(test::waitFor(unlinked));
    EXPECT_TRUE(unlinked->value);
    EXPECT_FALSE(QFileInfo(store()).isSymLink());
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep")));
}

} // namespace
} // namespace lnh
