#include "platform/SystemPower.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUuid>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <vector>

namespace lnh {

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using test::LogCapture;
using test::spin;
using test::waitUntil;

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");

// Helper processes end with the test program, even when it crashes.
void endWithThisProgram(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// The interpreter on PATH may be one without the system's Python modules; the system's own one has them.
QString pythonWithDbusmock()
{
    QStringList candidates{QStandardPaths::findExecutable(QStringLiteral("python3")), QStringLiteral("/usr/bin/python3")};
    candidates.removeAll(QString());
    candidates.removeDuplicates();
    for (const QString& python : candidates) {
        QProcess probe;
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
        if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return python;
    }
    return {};
}

struct Inhibitor {
    QString what;
    QString who;
    QString why;
    QString mode;
};

// A private message bus standing in for the system bus. `watcher` is the test's own connection to
// it; the code under test gets `appBus`. Tests that need a login manager start the mocked one.
class SystemPowerBusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        skipReason.clear();
        const QString daemonProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemonProgram.isEmpty()) {
            skipReason = "dbus-daemon is not on PATH (Debian package dbus-daemon)";
            return;
        }
        python = pythonWithDbusmock();
        if (python.isEmpty()) {
            skipReason = "no python3 here can import dbusmock (Debian package python3-dbusmock)";
            return;
        }
        daemon = new QProcess;
        endWithThisProgram(*daemon);
        daemon->start(daemonProgram, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        while (!daemon->canReadLine() && daemon->waitForReadyRead(10000)) {
        }
        address = QString::fromUtf8(daemon->readLine()).trimmed();
        if (address.isEmpty())
            startError = daemon->errorString() + u' ' + QString::fromUtf8(daemon->readAllStandardError());
    }

    static void TearDownTestSuite()
    {
        if (daemon) {
            daemon->terminate();
            if (!daemon->waitForFinished(5000))
                daemon->kill();
            daemon->waitForFinished(5000);
            delete daemon;
            daemon = nullptr;
        }
        address.clear();
        startError.clear();
    }

    void SetUp() override
    {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        ASSERT_FALSE(address.isEmpty()) << "the private message bus did not start: " << startError.toStdString();
        watcherName = QStringLiteral("lnh-test-watcher-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        appName = QStringLiteral("lnh-test-app-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        watcher = QDBusConnection::connectToBus(address, watcherName);
        appBus = QDBusConnection::connectToBus(address, appName);
        ASSERT_TRUE(watcher.isConnected()) << watcher.lastError().message().toStdString();
        ASSERT_TRUE(appBus.isConnected()) << appBus.lastError().message().toStdString();
    }

    void TearDown() override
    {
        power.reset();
        stopLogind();
        watcher = QDBusConnection(QString());
        appBus = QDBusConnection(QString());
        if (!watcherName.isEmpty())
            QDBusConnection::disconnectFromBus(watcherName);
        if (!appName.isEmpty())
            QDBusConnection::disconnectFromBus(appName);
    }

    bool logindOnTheBus() const
    {
        const QDBusReply<bool> owned = watcher.interface()->isServiceRegistered(login1);
        return owned.isValid() && owned.value();
    }

    void startLogind()
    {
        logind = std::make_unique<QProcess>();
        endWithThisProgram(*logind);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
        logind->setProcessEnvironment(environment);
        logind->start(python, {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                               QStringLiteral("--template"), QStringLiteral("logind")});
        ASSERT_TRUE(waitUntil([&] { return logindOnTheBus() || logind->state() == QProcess::NotRunning; }, 20000));
        ASSERT_TRUE(logindOnTheBus()) << "the mocked login manager did not start: "
                                      << QString::fromUtf8(logind->readAllStandardError()).toStdString();
    }

    void stopLogind()
    {
        if (!logind)
            return;
        logind->terminate();
        if (!logind->waitForFinished(5000))
            logind->kill();
        logind->waitForFinished(5000);
        logind.reset();
        // The next mock must not find this one still holding the name.
        if (watcher.isConnected()) {
            EXPECT_TRUE(waitUntil([&] { return !logindOnTheBus(); }));
        }
    }

    QList<Inhibitor> inhibitors() const
    {
        const QDBusMessage reply = watcher.call(
            QDBusMessage::createMethodCall(login1, login1Path, login1Manager, QStringLiteral("ListInhibitors")));
        QList<Inhibitor> all;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            ADD_FAILURE() << "ListInhibitors failed: " << reply.errorMessage().toStdString();
            return all;
        }
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            Inhibitor inhibitor;
            uint uid = 0;
            uint pid = 0;
            list.beginStructure();
            list >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> uid >> pid;
            list.endStructure();
            all.append(inhibitor);
        }
        list.endArray();
        return all;
    }

    // The locks the login manager holds, as "what mode", sorted.
    std::vector<std::string> locks() const
    {
        std::vector<std::string> all;
        for (const Inhibitor& inhibitor : inhibitors())
            all.push_back(QString(inhibitor.what + u' ' + inhibitor.mode).toStdString());
        std::sort(all.begin(), all.end());
        return all;
    }

    // The held locks reach `expected` and stay there a moment (a late extra lock shows up too).
    ::testing::AssertionResult locksBecome(std::vector<std::string> expected) const
    {
        std::sort(expected.begin(), expected.end());
        const bool reached = waitUntil([&] { return locks() == expected; });
        if (reached) {
            spin(200);
            if (locks() == expected)
                return ::testing::AssertionSuccess();
        }
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << (reached ? "locks changed again to [" : "locks stayed [");
        for (const std::string& lock : locks())
            failure << ' ' << lock << ';';
        failure << " ] instead of [";
        for (const std::string& lock : expected)
            failure << ' ' << lock << ';';
        return failure << " ]";
    }

    void prepareForSleep(bool start)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(login1, login1Path, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                           QStringLiteral("EmitSignal"));
        call << login1Manager << QStringLiteral("PrepareForSleep") << QStringLiteral("b") << QVariantList{start};
        const QDBusMessage reply = watcher.call(call);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    static inline QProcess* daemon = nullptr;
    static inline QString address;
    static inline QString python;
    static inline QString startError;
    static inline std::string skipReason;

    QString watcherName;
    QString appName;
    QDBusConnection watcher{QString()};
    QDBusConnection appBus{QString()};
    std::unique_ptr<QProcess> logind;
    std::unique_ptr<SystemPower> power;
};

class LogindSystemPowerTest : public SystemPowerBusTest {
protected:
    void SetUp() override
    {
        SystemPowerBusTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        startLogind();
    }
};

const std::string delay = "sleep delay";
const std::string idle = "idle block";

} // namespace

TEST_F(LogindSystemPowerTest, HoldsOneSleepDelayLockWhileAwake)
{
    power = SystemPower::create(appBus);
    QSignalSpy sleeps(power.get(), &SystemPower::willSleep);
    QSignalSpy wakes(power.get(), &SystemPower::didWake);

    ASSERT_TRUE(locksBecome({delay}));
    const QList<Inhibitor> held = inhibitors();
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held[0].who, QStringLiteral("Lanternhall"));
    EXPECT_FALSE(held[0].why.isEmpty());
    EXPECT_EQ(sleeps.count(), 0);
    EXPECT_EQ(wakes.count(), 0);
}

TEST_F(LogindSystemPowerTest, CreateFindsTheLoginManagerAtTheSystemBusAddress)
{
    const QByteArray previous = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
    power = SystemPower::create();
    EXPECT_TRUE(locksBecome({delay})) << "(the system bus connection of this program may have been opened before)";
    power.reset();
    EXPECT_TRUE(locksBecome({}));
    if (previous.isNull())
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", previous);
}

TEST_F(LogindSystemPowerTest, SleepWaitsForTheAppAndTheLockReturnsOnWake)
{
    power = SystemPower::create(appBus);
    ASSERT_TRUE(locksBecome({delay}));
    QSignalSpy sleeps(power.get(), &SystemPower::willSleep);
    QSignalSpy wakes(power.get(), &SystemPower::didWake);

    // The second round finds everything as the first left it.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        prepareForSleep(true);
        ASSERT_TRUE(waitUntil([&] { return sleeps.count() == round; }));
        EXPECT_EQ(wakes.count(), round - 1);
        EXPECT_TRUE(locksBecome({delay})) << "the machine must wait until the app is ready";

        power->sleepPrepared();
        EXPECT_TRUE(locksBecome({}));

        prepareForSleep(false);
        ASSERT_TRUE(waitUntil([&] { return wakes.count() == round; }));
        EXPECT_TRUE(locksBecome({delay}));
    }
    EXPECT_EQ(sleeps.count(), 2);
}

TEST_F(LogindSystemPowerTest, OnlyASleepUnderWayReleasesTheDelayLock)
{
    power = SystemPower::create(appBus);
    ASSERT_TRUE(locksBecome({delay}));
    QSignalSpy sleeps(power.get(), &SystemPower::willSleep);
    QSignalSpy wakes(power.get(), &SystemPower::didWake);

    power->sleepPrepared();
    EXPECT_TRUE(locksBecome({delay})) << "awake, there is nothing to let go of";

    // The app was too slow: the login manager stopped waiting, slept and woke. The lock still held
    // serves the next sleep, and the app's late answer must not drop it.
    prepareForSleep(true);
    prepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return wakes.count() == 1; }));
    power->sleepPrepared();
    EXPECT_TRUE(locksBecome({delay}));

    prepareForSleep(true);
    ASSERT_TRUE(waitUntil([&] { return sleeps.count() == 2; }));
    power->sleepPrepared();
    EXPECT_TRUE(locksBecome({})) << "the one lock held is the one released";
}

TEST_F(LogindSystemPowerTest, KeepAwakeHoldsOneIdleLockWhileWanted)
{
    power = SystemPower::create(appBus);
    ASSERT_TRUE(locksBecome({delay}));

    power->setKeepAwake(true);
    ASSERT_TRUE(locksBecome({delay, idle}));
    for (const Inhibitor& inhibitor : inhibitors()) {
        if (inhibitor.what != QStringLiteral("idle"))
            continue;
        EXPECT_EQ(inhibitor.who, QStringLiteral("Lanternhall"));
        EXPECT_EQ(inhibitor.why, QStringLiteral("Lanternhall is running agent tasks"));
    }

    power->setKeepAwake(true);
    EXPECT_TRUE(locksBecome({delay, idle}));
    power->setKeepAwake(false);
    EXPECT_TRUE(locksBecome({delay}));
    power->setKeepAwake(false);
    EXPECT_TRUE(locksBecome({delay}));
    power->setKeepAwake(true);
    EXPECT_TRUE(locksBecome({delay, idle}));
}

TEST_F(LogindSystemPowerTest, KeepAwakeFollowsTheLastWishWhenWishesOutrunTheLoginManager)
{
    power = SystemPower::create(appBus);
    ASSERT_TRUE(locksBecome({delay}));

    const std::vector<std::vector<bool>> sequences = {
        {true, false},
        {true, false, true},
        {true, true, false},
        {true, false, false, true, true},
    };
    for (const std::vector<bool>& wishes : sequences) {
        SCOPED_TRACE(::testing::PrintToString(wishes));
        power->setKeepAwake(false);
        ASSERT_TRUE(locksBecome({delay}));
        // No event is handled between the calls, so the first request is still unanswered.
        for (const bool wanted : wishes)
            power->setKeepAwake(wanted);
        EXPECT_TRUE(locksBecome(wishes.back() ? std::vector{delay, idle} : std::vector{delay}));
    }
}

TEST_F(LogindSystemPowerTest, SleepLeavesTheKeepAwakeLockAlone)
{
    power = SystemPower::create(appBus);
    QSignalSpy sleeps(power.get(), &SystemPower::willSleep);
    QSignalSpy wakes(power.get(), &SystemPower::didWake);
    power->setKeepAwake(true);
    ASSERT_TRUE(locksBecome({delay, idle}));

    prepareForSleep(true);
    ASSERT_TRUE(waitUntil([&] { return sleeps.count() == 1; }));
    power->sleepPrepared();
    EXPECT_TRUE(locksBecome({idle}));
    prepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return wakes.count() == 1; }));
    EXPECT_TRUE(locksBecome({delay, idle}));
}

TEST_F(LogindSystemPowerTest, ClosingReleasesEveryLockEvenOneStillOnItsWay)
{
    power = SystemPower::create(appBus);
    power->setKeepAwake(true);
    ASSERT_TRUE(locksBecome({delay, idle}));
    power.reset();
    EXPECT_TRUE(locksBecome({}));

    // Both requests are unanswered when the layer goes.
    power = SystemPower::create(appBus);
    power->setKeepAwake(true);
    power.reset();
    EXPECT_TRUE(locksBecome({}));
}

TEST_F(LogindSystemPowerTest, AFailedRequestDoesNotStopLaterOnes)
{
    power = SystemPower::create(appBus);
    ASSERT_TRUE(locksBecome({delay}));
    QSignalSpy sleeps(power.get(), &SystemPower::willSleep);

    stopLogind();
    {
        LogCapture log;
        power->setKeepAwake(true);
        EXPECT_TRUE(waitUntil([&] { return !log.strings(QtWarningMsg).empty(); }));
        EXPECT_THAT(log.strings(QtWarningMsg), ElementsAre(HasSubstr("idle sleep")));
    }

    // A restarted login manager: asking again works, and its notices arrive.
    startLogind();
    power->setKeepAwake(true);
    EXPECT_TRUE(locksBecome({idle}));
    prepareForSleep(true);
    EXPECT_TRUE(waitUntil([&] { return sleeps.count() == 1; }));
}


// Every request of an inert layer changes nothing and reports nothing beyond its one info line.
void expectInert(SystemPower& power, LogCapture& log, const char* reason)
{
    QSignalSpy sleeps(&power, &SystemPower::willSleep);
    QSignalSpy wakes(&power, &SystemPower::didWake);
    power.setKeepAwake(true);
    power.sleepPrepared();
    power.setKeepAwake(false);
    spin(50);
    EXPECT_THAT(log.strings(QtInfoMsg), ElementsAre(HasSubstr(reason)));
    EXPECT_THAT(log.strings(QtWarningMsg), IsEmpty());
    EXPECT_EQ(sleeps.count(), 0);
    EXPECT_EQ(wakes.count(), 0);
}

TEST_F(SystemPowerBusTest, WithoutALoginManagerTheLayerDoesNothingAndSaysSoOnce)
{
    LogCapture log;
    power = SystemPower::create(appBus);
    ASSERT_TRUE(power);
    expectInert(*power, log, "no login manager");
}

TEST(InertSystemPower, WithoutASystemBusTheLayerDoesNothingAndSaysSoOnce)
{
    const QString name = QStringLiteral("lnh-test-no-bus");
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/lanternhall-test-bus"), name);
        ASSERT_FALSE(bus.isConnected());

        LogCapture log;
        const std::unique_ptr<SystemPower> power = SystemPower::create(bus);
        ASSERT_TRUE(power);
        expectInert(*power, log, "no system bus");
    }
    QDBusConnection::disconnectFromBus(name);
}

} // namespace lnh
