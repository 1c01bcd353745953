#include "platform/MotionPreference.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/PrivateBus.h"
#include "support/Tasks.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;
const QString interfaceGroup = u"org.gnome.desktop.interface"_s;
const QString animationsKey = u"enable-animations"_s;

// The settings portal as far as the preference asks it: `Read` answers the animations key with
// what the test gave it, or that the portal has no such setting.
class FakeSettingsPortal : public QDBusVirtualObject {
public:
    // The value `Read` returns inside its variant; none: the setting is unknown.
    std::optional<QVariant> animations;
    bool answered = false;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != settingsInterface || message.member() != u"Read"_s)
            return false;
        const QList<QVariant> arguments = message.arguments();
        const bool asked = arguments.size() == 2 && arguments[0].toString() == interfaceGroup
                           && arguments[1].toString() == animationsKey;
        if (asked && animations)
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(*animations))));
        else
            connection.send(message.createErrorReply(u"org.freedesktop.portal.Error.NotFound"_s,
                                                     u"Requested setting not found"_s));
        answered = true;
        return true;
    }
};

// `value` wrapped once more, as older portals answer `Read`.
QVariant wrapped(const QVariant& value)
{
    return QVariant::fromValue(QDBusVariant(value));
}

// A private session bus with two connections: the portal's and the application's.
class MotionPreferenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (test::PrivateBus::daemonProgram().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed; no private bus can be started";
        const QString problem = bus_.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        const QString address = bus_.address();
        const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces);
        portalName_ = u"motion-portal-"_s + suffix;
        appName_ = u"motion-app-"_s + suffix;
        portalBus = QDBusConnection::connectToBus(address, portalName_);
        appBus = QDBusConnection::connectToBus(address, appName_);
        ASSERT_TRUE(portalBus.isConnected()) << portalBus.lastError().message().toStdString();
        ASSERT_TRUE(appBus.isConnected()) << appBus.lastError().message().toStdString();
    }

    void TearDown() override
    {
        preference.reset();
        portalBus = QDBusConnection(QString());
        appBus = QDBusConnection(QString());
        if (!portalName_.isEmpty())
            QDBusConnection::disconnectFromBus(portalName_);
        if (!appName_.isEmpty())
            QDBusConnection::disconnectFromBus(appName_);
        bus_.stop();
    }

    void startPortal()
    {
        ASSERT_TRUE(portalBus.registerVirtualObject(portalPath, &portal));
        ASSERT_TRUE(portalBus.registerService(portalService));
    }

    void startPreference()
    {
        preference = std::make_unique<MotionPreference>(appBus);
        changes = std::make_unique<QSignalSpy>(preference.get(), &MotionPreference::reduceMotionChanged);
    }

    void settingChanged(const QString& group, const QString& key, const QVariant& value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, u"SettingChanged"_s);
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(portalBus.send(signal));
    }

    // Sends, while the preference is `reduced`, the signals that must change nothing, each with
    // a value that would turn it over; then the real setting as it is, and turned over, and waits
    // for the turn. Signals of one sender arrive in order, so anything the first ones changed has
    // shown by then.
    void sendIgnoredThenTurn(bool reduced)
    {
        // The animations value that turns the preference over.
        const bool turning = reduced;
        const QString turningText = turning ? u"true"_s : u"false"_s;
        settingChanged(interfaceGroup, u"enable-hot-corners"_s, turning);
        settingChanged(u"org.example.other"_s, animationsKey, turning);
        settingChanged(interfaceGroup, animationsKey, turningText);
        settingChanged(interfaceGroup, animationsKey, turning ? 1 : 0);
        settingChanged(interfaceGroup, animationsKey, wrapped(turningText));
        settingChanged(interfaceGroup, animationsKey, !turning);
        settingChanged(interfaceGroup, animationsKey, turning);
        ASSERT_TRUE(test::waitUntil([&] { return preference->reduceMotion() != reduced; }, test::kGenerousWaitMs));
    }

    // A portal that starts after the preference, as one started on demand does, is followed from
    // its first change on, once the application's connection has seen it arrive.
    bool followsAPortalThatStartsLater()
    {
        QDBusServiceWatcher arrival(portalService, appBus, QDBusServiceWatcher::WatchForRegistration);
        QSignalSpy arrived(&arrival, &QDBusServiceWatcher::serviceRegistered);
        if (!portalBus.registerVirtualObject(portalPath, &portal) || !portalBus.registerService(portalService))
            return false;
        if (!test::waitUntil([&] { return !arrived.isEmpty(); }, test::kGenerousWaitMs))
            return false;
        settingChanged(interfaceGroup, animationsKey, false);
        return test::waitUntil([&] { return preference->reduceMotion(); }, test::kGenerousWaitMs);
    }

    QList<bool> emitted() const
    {
        QList<bool> values;
        for (const QList<QVariant>& arguments : *changes)
            values << arguments.at(0).toBool();
        return values;
    }

    FakeSettingsPortal portal;
    QDBusConnection portalBus{QString()};
    QDBusConnection appBus{QString()};
    std::unique_ptr<MotionPreference> preference;
    std::unique_ptr<QSignalSpy> changes;

private:
    test::PrivateBus bus_;
    QString portalName_;
    QString appName_;
};

TEST_F(MotionPreferenceTest, WithoutAPortalMotionStaysOnUntilOneSpeaks)
{
    test::LogCapture log;
    startPreference();
    // The bus answers the question for the missing portal in order: once it has answered a later
    // one, the first answer is in too.
    ASSERT_FALSE(appBus.interface()->isServiceRegistered(portalService).value());
    QCoreApplication::processEvents();
    EXPECT_FALSE(preference->reduceMotion());
    EXPECT_TRUE(changes->isEmpty());

    ASSERT_TRUE(followsAPortalThatStartsLater());
    EXPECT_EQ(emitted(), QList<bool>{true});
    EXPECT_TRUE(log.of(QtWarningMsg).isEmpty()) << log.of(QtWarningMsg).join(u'\n').toStdString();
    EXPECT_TRUE(log.of(QtCriticalMsg).isEmpty());
}

// The preference is often the first thing of the application to use the bus. Earlier tests of
// this program have used it already, so a fresh run of the program shows that case.
TEST_F(MotionPreferenceTest, AProcessThatHasNotUsedTheBusYetFollowsTheSettingToo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            startPreference();
            const bool followed = followsAPortalThatStartsLater();
            TearDown();
            std::_Exit(followed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MotionPreferenceTest, TheFirstAnswerThenEveryChangeOfTheSettingIsFollowed)
{
    const struct {
        const char* answer;
        std::optional<QVariant> animations;
        bool reduce;
    } cases[] = {
        {"false in an extra variant", wrapped(false), true},
        {"false as it is", QVariant(false), true},
        {"true in an extra variant", wrapped(true), false},
        {"a text", wrapped(u"false"_s), false},
        {"a number", QVariant(0), false},
        {"no such setting", std::nullopt, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.answer);
        portal.animations = row.animations;
        portal.answered = false;
        startPortal();
        startPreference();
        ASSERT_TRUE(test::waitUntil([&] { return portal.answered; }, test::kGenerousWaitMs));
        if (row.reduce) {
            ASSERT_TRUE(test::waitUntil([&] { return preference->reduceMotion(); }, test::kGenerousWaitMs));
        }

        // The answer went out before any signal, so it is in by the time they are.
        sendIgnoredThenTurn(row.reduce);
        const QList<bool> expected = row.reduce ? QList<bool>{true, false} : QList<bool>{true};
        EXPECT_EQ(emitted(), expected) << "the answer once, then only the real change";

        preference.reset();
        portalBus.unregisterService(portalService);
        portalBus.unregisterObject(portalPath);
    }
}

} // namespace
} // namespace lnh
