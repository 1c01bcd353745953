#include "viewblocks/panels/OfficeFeedback.h"

#include "runtime/RunServices.h"
#include "store/OfficeOperations.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/FakeSpeaker.h"
#include "support/NotificationServer.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"
#include "platform/BootTimer.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextToSpeech>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::FakeSpeaker;

struct Feedback {
    FakeSpeaker* speaker = new FakeSpeaker;
    // A bus that was never connected: every call fails at once, as when no session bus exists.
    OfficeFeedback feedback{std::unique_ptr<OfficeSpeaker>(speaker), QDBusConnection(u"no bus"_s)};
};

OfficePreferences withRate(std::optional<double> rate)
{
    OfficePreferences preferences;
    preferences.voiceRate = rate;
    return preferences;
}

TEST(OfficeFeedback, TheRateIsTheStoredRateWithinItsRangeRelativeToTheNormalOne)
{
    const double slowest = 100.0 / 175 - 1;
    const double fastest = 260.0 / 175 - 1;
    const struct {
        const char* name;
        std::optional<double> stored;
        double spoken;
    } cases[] = {
        {"unset is the normal rate", std::nullopt, 0},
        {"175 is the normal rate", 175, 0},
        {"below the range", 50, slowest},
        {"lowest", 100, slowest},
        {"above the range", 300, fastest},
        {"highest", 260, fastest},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), slowest},
        {"faster", 210, 0.2},
    };
    for (const auto& c : cases) {
        Feedback f;
        f.feedback.speak(u"Report"_s, withRate(c.stored));
        ASSERT_EQ(f.speaker->said.size(), 1) << c.name;
        EXPECT_NEAR(f.speaker->said.first().rate, c.spoken, 1e-12) << c.name;
    }
}

TEST(OfficeFeedback, EachAnnouncementCutsOffThePreviousOne)
{
    Feedback f;
    f.feedback.speak(u"First"_s, {});
    f.feedback.speak(u"Second"_s, {});
    EXPECT_EQ(f.speaker->events, (QStringList{u"stop"_s, u"say"_s, u"stop"_s, u"say"_s}));
    EXPECT_EQ(f.speaker->said.last().text, u"Second"_s);
    f.feedback.stopSpeaking();
    EXPECT_EQ(f.speaker->events.last(), u"stop"_s);
}

TEST(OfficeFeedback, ALongTextIsSpokenUpToItsSixThousandthCharacter)
{
    // Each character is two UTF-16 units (a letter and a combining accent), so a cut by units
    // would stop at half the length.
    const QString character = u"e\u0301"_s;
    Feedback f;
    f.feedback.speak(character.repeated(6000) + u"x"_s, {});
    EXPECT_EQ(f.speaker->said.first().text, character.repeated(6000));

    f.feedback.speak(character.repeated(10), {});
    EXPECT_EQ(f.speaker->said.last().text, character.repeated(10));
}

TEST(OfficeFeedback, TheChosenVoiceSpeaksWhenItIsInstalled)
{
    const QString kal = OfficeSpeaker::voiceID(u"flite"_s, u"en_US"_s, u"kal16"_s);
    const struct {
        const char* name;
        std::optional<QString> chosen;
        QString spoken;
    } cases[] = {
        {"installed", kal, kal},
        {"none chosen: the default voice", std::nullopt, QString()},
        {"not installed: the default voice", OfficeSpeaker::voiceID(u"flite"_s, u"en_US"_s, u"gone"_s), QString()},
    };
    for (const auto& c : cases) {
        Feedback f;
        f.speaker->installed = {{kal, u"kal16"_s, u"en-US"_s}};
        OfficePreferences preferences;
        preferences.voiceIdentifier = c.chosen;
        f.feedback.speak(u"Report"_s, preferences);
        EXPECT_EQ(f.speaker->said.first().voiceID, c.spoken) << c.name;
    }
}

// Qt's own speech with a sound server nobody runs: the engine speaks into no output, and says so
// once, after the text was handed over.
TEST(OfficeFeedback, TheSystemSpeakerTellsThatThereIsNoSoundOutput)
{
    if (!QTextToSpeech::availableEngines().contains(u"flite"_s))
        GTEST_SKIP() << "Qt's flite speech engine is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const test::ScopedEnvironment server("PULSE_SERVER", QFile::encodeName(u"unix:"_s + folder.filePath(u"none"_s)));
    OfficeFeedback feedback(OfficeSpeaker::system(), QDBusConnection(u"no bus"_s));
    QList<SpeechProblem> problems;
    feedback.speak(u"Report"_s, OfficePreferences(), [&](SpeechProblem problem) { problems.append(problem); });
    ASSERT_TRUE(test::waitUntil([&] { return !problems.isEmpty(); }, test::kGenerousWaitMs));
    test::spin(50); // a second report would come now
    EXPECT_EQ(problems, QList<SpeechProblem>{SpeechProblem::noSoundOutput});
}

TEST(OfficeFeedback, VoicesAreListedByNameWithTheirLanguage)
{
    Feedback f;
    EXPECT_TRUE(f.feedback.voices().isEmpty());

    f.speaker->installed = {
        {u"a"_s, u"slt"_s, u"en-US"_s},
        {u"b"_s, u"Zoe"_s, u"en-GB"_s},
        {u"c"_s, u"awb"_s, u"en-GB"_s},
        {u"d"_s, u"Zoe"_s, u"en-GB"_s}, // the same name: stays after "b"
        {u"e"_s, u"\U0001F600"_s, u"en"_s}, // above the surrogate range in code points
        {u"f"_s, u"\uFF21"_s, u"en"_s},
    };
    const QList<OfficeFeedback::Voice> expected = {
        {u"b"_s, u"Zoe · en-GB"_s}, {u"d"_s, u"Zoe · en-GB"_s}, {u"c"_s, u"awb · en-GB"_s},
        {u"a"_s, u"slt · en-US"_s}, {u"f"_s, u"\uFF21 · en"_s},  {u"e"_s, u"\U0001F600 · en"_s},
    };
    EXPECT_EQ(f.feedback.voices(), expected);
}

TEST(OfficeFeedback, OutsideTheInstalledApplicationNothingIsPosted)
{
    Feedback f;
    EXPECT_EQ(f.feedback.notificationStatus(), u"Not checked"_s);
    QStringList shown;
    f.feedback.setTrayMessage([&](const QString& title, const QString&) { shown << title; });

    f.feedback.notify(u"Skipped"_s, u"Body"_s);
    // Once installed, the next one arrives (as a tray message: this bus has no server); the first
    // one, had it been sent, would have come before it.
    f.feedback.setInstalledApplication(true);
    f.feedback.notify(u"Posted"_s, u"Body"_s);
    ASSERT_TRUE(test::waitUntil([&] { return !shown.isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_EQ(shown, QStringList{u"Posted"_s});

    f.feedback.setInstalledApplication(false);
    test::finish(f.feedback.refreshNotifications());
    EXPECT_EQ(f.feedback.notificationStatus(), u"Available in the installed app"_s);
}

TEST(OfficeFeedback, WithoutANotificationServerTheTrayShowsThePlainBody)
{
    Feedback f;
    f.feedback.setInstalledApplication(true);
    QList<QStringList> shown;
    f.feedback.setTrayMessage([&](const QString& title, const QString& body) { shown.append({title, body}); });

    const QString body = u"<b>Tom & Jerry</b> "_s + QString(200, u'x');
    f.feedback.notify(u"Done"_s, body);
    ASSERT_TRUE(test::waitUntil([&] { return !shown.isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_EQ(shown.first(), (QStringList{u"Done"_s, body.left(180)}));

    test::finish(f.feedback.refreshNotifications());
    EXPECT_EQ(f.feedback.notificationStatus(), u"Unknown"_s);
}

TEST(OfficeFeedback, MarkupCharactersAreEscaped)
{
    EXPECT_EQ(OfficeFeedback::markupEscaped(u"a <b>&amp;</b> \"c\" 'd'"_s),
              u"a &lt;b&gt;&amp;amp;&lt;/b&gt; \"c\" 'd'"_s);
}

// ---- The store -----------------------------------------------------------------------------

class OfficeFeedbackStore : public test::StoreTest {};

TEST_F(OfficeFeedbackStore, TheStoreNotifiesSpeaksAndStopsThroughIt)
{
    Feedback f;
    f.feedback.install(*store);
    RunServices& services = runtime::runServices(*store);
    ASSERT_TRUE(services.notify);
    ASSERT_TRUE(services.speak);

    // The spoken rate follows the owner's stored preferences, and the defaults without any.
    store->editState([](OfficeState& state) { state.preferences.reset(); });
    services.speak(u"Report"_s);
    EXPECT_EQ(f.speaker->said.last().rate, 0);
    OfficePreferences preferences;
    preferences.speakReports = true;
    preferences.voiceRate = 260;
    store::setPreferences(*store, preferences);
    services.speak(u"Report"_s);
    EXPECT_NEAR(f.speaker->said.last().rate, 260.0 / 175 - 1, 1e-12);

    f.speaker->events.clear();
    preferences.speakReports = false;
    store::setPreferences(*store, preferences);
    EXPECT_EQ(f.speaker->events, QStringList{u"stop"_s});

    QStringList shown;
    f.feedback.setInstalledApplication(true);
    f.feedback.setTrayMessage([&](const QString& title, const QString&) { shown << title; });
    services.notify(u"Approval required"_s, u"Run it?"_s);
    ASSERT_TRUE(test::waitUntil([&] { return !shown.isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_EQ(shown, QStringList{u"Approval required"_s});
}

// ---- A notification server -----------------------------------------------------------------------

using NotificationServer = test::WithNotificationServer<>;

TEST_F(NotificationServer, TheTitleAndTheBodyCutAndEscaped)
{
    startServer();
    FakeSpeaker* speaker = new FakeSpeaker;
    OfficeFeedback feedback(std::unique_ptr<OfficeSpeaker>(speaker), connection_);
    QStringList tray;
    feedback.setTrayMessage([&](const QString& title, const QString&) { tray << title; });

    feedback.notify(u"Not installed"_s, u"Nothing"_s);
    feedback.setInstalledApplication(true);
    const QString title = u"Dana finished <the> report & more "_s + QString(200, u't');
    // 200 characters, the markup ones among the first 180 and the last 20 beyond the cut.
    const QString body = u"<b>Tom & Jerry</b> "_s + QString(161, u'x') + QString(20, u'y');
    ASSERT_EQ(body.size(), 200);
    feedback.notify(title, body);

    const QList<QStringList> calls = awaitNotifications(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first(), (QStringList{u"Lanternhall"_s, QString(), title,
                                          u"&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; "_s + QString(161, u'x')}));
    EXPECT_TRUE(tray.isEmpty());

    test::finish(feedback.refreshNotifications());
    EXPECT_EQ(feedback.notificationStatus(), u"Allowed by the desktop"_s);
}

TEST_F(NotificationServer, AServerWithoutMarkupGetsThePlainBody)
{
    startServer(u"body"_s);
    OfficeFeedback feedback(std::make_unique<FakeSpeaker>(), connection_);
    feedback.setInstalledApplication(true);
    feedback.notify(u"Question"_s, u"Use <this> & that?"_s);
    const QList<QStringList> calls = awaitNotifications(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().last(), u"Use <this> & that?"_s);
}

TEST_F(NotificationServer, WhenTheServerLeavesTheTrayTakesOver)
{
    startServer();
    OfficeFeedback feedback(std::make_unique<FakeSpeaker>(), connection_);
    feedback.setInstalledApplication(true);
    QStringList tray;
    feedback.setTrayMessage([&](const QString& title, const QString&) { tray << title; });
    test::finish(feedback.refreshNotifications());
    EXPECT_EQ(feedback.notificationStatus(), u"Allowed by the desktop"_s);

    stopServer();
    ASSERT_TRUE(test::waitUntil(
        [&] { return !connection_.interface()->isServiceRegistered(u"org.freedesktop.Notifications"_s).value(); },
        test::kGenerousWaitMs));
    feedback.notify(u"Done"_s, u"Report"_s);
    ASSERT_TRUE(test::waitUntil([&] { return !tray.isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_EQ(tray, QStringList{u"Done"_s});
    test::finish(feedback.refreshNotifications());
    EXPECT_EQ(feedback.notificationStatus(), u"Unknown"_s);
}

// ---- A notification server that never answers ------------------------------------------------

// Owns the server's name on a private bus and takes every call without ever answering it.
class SilentServer final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++calls;
        return true;
    }
    int calls = 0;
};

TEST(OfficeFeedbackSilentServer, NothingWaitsLongerThanTheLimitForAServerThatNeverAnswers)
{
    if (test::PrivateBus::daemonProgram().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed; no private bus can be started";
    test::PrivateBus bus;
    const QString problem = bus.start();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    struct Disconnect {
        ~Disconnect()
        {
            QDBusConnection::disconnectFromBus(u"silent-server"_s);
            QDBusConnection::disconnectFromBus(u"silent-client"_s);
        }
    } disconnect;
    QDBusConnection server = QDBusConnection::connectToBus(bus.address(), u"silent-server"_s);
    SilentServer silent;
    ASSERT_TRUE(server.registerVirtualObject(u"/org/freedesktop/Notifications"_s, &silent));
    ASSERT_TRUE(server.registerService(u"org.freedesktop.Notifications"_s));
    const QDBusConnection client = QDBusConnection::connectToBus(bus.address(), u"silent-client"_s);
    ASSERT_TRUE(client.isConnected());

    // The limit is reached when the test says so, not after seconds of waiting.
    ManualBootTimers timers;
    OfficeFeedback feedback(std::make_unique<FakeSpeaker>(), client);
    feedback.setInstalledApplication(true);
    QStringList tray;
    feedback.setTrayMessage([&](const QString& title, const QString&) { tray << title; });

    const auto refreshing = test::begin(feedback.refreshNotifications());
    feedback.notify(u"Done"_s, u"Report"_s);
    ASSERT_TRUE(test::waitUntil([&] { return silent.calls == 2; }, test::kGenerousWaitMs));
    EXPECT_FALSE(refreshing->done);
    EXPECT_TRUE(tray.isEmpty());
    EXPECT_EQ(timers.armed(), (QList{OfficeFeedback::serverAnswerLimit, OfficeFeedback::serverAnswerLimit}));

    EXPECT_EQ(timers.fire(OfficeFeedback::serverAnswerLimit), 2);
    ASSERT_TRUE(test::waitUntil([&] { return refreshing->done && !tray.isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_EQ(feedback.notificationStatus(), u"Unknown"_s);
    EXPECT_EQ(tray, QStringList{u"Done"_s});
    EXPECT_TRUE(timers.armed().isEmpty());
    server.unregisterObject(u"/org/freedesktop/Notifications"_s);
}

} // namespace
} // namespace lnh
