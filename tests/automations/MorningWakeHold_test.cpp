// The hold after a matching wake, as the login manager sees it: one idle inhibitor, with the
// morning's own reason, from the wake until ten minutes after the planned time.

#include "automations/MorningWake.h"

#include "platform/BootTimer.h"
#include "platform/SystemPower.h"
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <csignal>

namespace lnh {
namespace {

using namespace std::chrono_literals;

const QString login1 = QStringLiteral("org.freedesktop.login1");

class MorningWakeHold : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (test::PrivateBus::daemonProgram().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not on PATH (Debian package dbus-daemon)";
        python = test::pythonWithDbusmock();
        if (python.isEmpty())
            GTEST_SKIP() << "no python3 here can import dbusmock (Debian package python3-dbusmock)";
        const QString failed = bus.start();
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        watcher = QDBusConnection::connectToBus(bus.address(), QStringLiteral("lnh-hold-watcher"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
        logind.setProcessEnvironment(environment);
        logind.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        logind.start(python, {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"), QStringLiteral("--template"), QStringLiteral("logind")});
        ASSERT_TRUE(test::waitUntil([&] {
            const QDBusReply<bool> owned = watcher.interface()->isServiceRegistered(login1);
            return (owned.isValid() && owned.value()) || logind.state() == QProcess::NotRunning;
        }, test::kGenerousWaitMs));
        ASSERT_NE(logind.state(), QProcess::NotRunning) << logind.readAllStandardError().toStdString();
        power = SystemPower::create(QDBusConnection::connectToBus(bus.address(), QStringLiteral("lnh-hold-app")));
    }

    void TearDown() override
    {
        power.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("lnh-hold-app"));
        QDBusConnection::disconnectFromBus(QStringLiteral("lnh-hold-watcher"));
        if (logind.state() != QProcess::NotRunning) {
            logind.terminate();
            logind.waitForFinished();
        }
    }

    // The reasons of the idle locks the login manager holds; nothing at all when it does not answer.
    std::optional<QStringList> idleLocks() const
    {
        const QDBusMessage reply = watcher.call(QDBusMessage::createMethodCall(login1, QStringLiteral("/org/freedesktop/login1"),
                                                                               QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")));
        QStringList reasons;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            list.beginStructure();
            list >> what >> who >> why >> mode >> uid >> pid;
            list.endStructure();
            if (what.split(u':').contains(QStringLiteral("idle")))
                reasons.append(why);
        }
        list.endArray();
        return reasons;
    }

    QString python;
    test::PrivateBus bus;
    QDBusConnection watcher {QString()};
    QProcess logind;
    std::unique_ptr<SystemPower> power;
    QTemporaryDir folder;
};

TEST_F(MorningWakeHold, OnTimeAndLateWakesHoldUntilTenMinutesAfterThePlan)
{
    const WakePlan seven {7, 0, WakeDays::everyDay};
    struct Case {
        const char* name;
        QTime wake;
        std::optional<std::chrono::milliseconds> hold;
    };
    for (const Case& c : {Case {"on time", QTime(7, 0), 10min}, Case {"4 min late", QTime(7, 4), 6min}, Case {"10 min late", QTime(7, 10), std::nullopt}}) {
        SCOPED_TRACE(c.name);
        ManualBootTimers timers;
        const QDateTime now(QDate(2026, 12, 16), c.wake, QTimeZone::utc());
        MorningWakeServices services;
        int reads = 0;
        services.read = [&]() -> QCoro::Task<std::expected<WakeSnapshot, WakeFailure>> {
            ++reads;
            co_return WakeSnapshot({seven.systemLine()});
        };
        services.change = [](WakeChangeRequest) -> QCoro::Task<std::expected<void, WakeFailure>> { co_return {}; };
        services.keepAwake = [this](bool wanted) {
            power->setKeepAwake(SystemPower::AwakeHold::morningAssignments, wanted);
        };
        services.now = [now] { return now; };
        services.zone = QTimeZone::utc();
        const QString file = folder.filePath(QStringLiteral("morning-wake.json"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(MorningWakeRecord {seven, std::nullopt, false}.encoded());
        out.close();
        MorningWakeController wake(file, services);

        wake.handleSystemWake(now);
        ASSERT_TRUE(test::waitUntil([&] { return reads == 1 && !wake.busy(); }));
        if (!c.hold) {
            EXPECT_FALSE(wake.holdingUntil());
            EXPECT_TRUE(timers.armed().isEmpty());
            // Nothing asked the login manager for a lock.
            EXPECT_EQ(idleLocks(), QStringList());
            continue;
        }
        EXPECT_EQ(timers.armed(), QList<std::chrono::milliseconds> {*c.hold});
        // The desktop shows why the computer stays awake.
        EXPECT_TRUE(test::waitUntil([&] {
            return idleLocks() == QStringList {QStringLiteral("Lanternhall is waiting for morning assignments")};
        })) << idleLocks().value_or(QStringList {}).join(u'|').toStdString();
        EXPECT_EQ(timers.fire(), 1);
        EXPECT_TRUE(test::waitUntil([&] { return idleLocks() == QStringList(); }));
    }
}

} // namespace
} // namespace lnh
