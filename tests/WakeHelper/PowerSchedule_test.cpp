#include "WakeEngine.h"
#include "WakeWire.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
namespace {

constexpr int kWaitMs = 30000; // an upper bound only

struct Finished {
    int exitCode = -1;
    QString output;
};

// The power-schedule command on a temporary unit folder, with a systemctl that only records how
// it was called.
class PowerSchedule : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        writeExecutable(path(QStringLiteral("systemctl")), "echo \"$*\" >> '" + path(QStringLiteral("systemctl.log")).toUtf8() + "'\nexit ${FAKE_SYSTEMCTL_STATUS:-0}");
    }

    QString path(const QString& name) const { return folder_.filePath(name); }
    QString units() const { return path(QStringLiteral("units")); }
    QString timer() const { return units() + QStringLiteral("/lanternhall-wake.timer"); }

    static void writeExecutable(const QString& file, const QByteArray& body)
    {
        QFile script(file);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body + '\n');
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LNH_POWER_SCHEDULE_UNIT_DIR"), units());
        environment.insert(QStringLiteral("LNH_POWER_SCHEDULE_SYSTEMCTL"), path(QStringLiteral("systemctl")));
        return environment;
    }

    Finished run(const QStringList& arguments, const QProcessEnvironment& environment) const
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(LNH_POWER_SCHEDULE_EXECUTABLE), arguments);
        EXPECT_TRUE(process.waitForFinished(kWaitMs));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAll())};
    }
    Finished run(const QStringList& arguments) const { return run(arguments, environment()); }

    WakeSnapshot schedule() const
    {
        const Finished listing = run({QStringLiteral("-g"), QStringLiteral("sched")});
        EXPECT_EQ(listing.exitCode, 0) << qPrintable(listing.output);
        EXPECT_TRUE(listing.output.startsWith(QStringLiteral("Repeating power events:\n"))) << qPrintable(listing.output);
        const auto snapshot = WakeSnapshot::fromPmsetOutput(listing.output);
        EXPECT_TRUE(snapshot.has_value()) << qPrintable(listing.output);
        return snapshot.value_or(WakeSnapshot({QStringLiteral("unreadable")}));
    }

    QStringList calendarLines() const
    {
        QFile file(timer());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList found;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
            if (line.startsWith(QStringLiteral("OnCalendar=")))
                found.append(line.mid(11));
        return found;
    }

    QStringList systemctlCalls() const
    {
        QFile file(path(QStringLiteral("systemctl.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir folder_;
};

// The next `count` elapses of a calendar spec as systemd reads it ("Sat 07:05:00"), or nothing
// where systemd-analyze is not installed.
std::optional<QStringList> elapses(const QString& spec, int count)
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        return std::nullopt;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.start(analyze, {QStringLiteral("calendar"), QStringLiteral("--iterations=%1").arg(count), spec});
    EXPECT_TRUE(process.waitForFinished(kWaitMs));
    EXPECT_EQ(process.exitCode(), 0) << qPrintable(spec) << process.readAllStandardError().constData();
    static const QRegularExpression elapse(QStringLiteral("(?:Next elapse|Iter\\. #\\d+): (\\w{3}) \\S+ (\\d\\d:\\d\\d:\\d\\d)"));
    QStringList found;
    for (auto match = elapse.globalMatch(QString::fromUtf8(process.readAllStandardOutput())); match.hasNext();) {
        const auto next = match.next();
        found.append(next.captured(1) + u' ' + next.captured(2));
    }
    return found;
}

// Every plan becomes one waking timer whose calendar fires on the plan's days at its time, and the
// listing shows the plan's own line.
TEST_F(PowerSchedule, SetsEachPlanAsOneWakingTimer)
{
    const QStringList allDays {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                               QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat")};
    for (const WakeDays days : WakeDays::allCases()) {
        for (const auto& [hour, minute] : {std::pair {0, 0}, {7, 5}, {12, 0}, {13, 30}, {23, 59}}) {
            const WakePlan plan {hour, minute, days};
            const QString label = plan.summary();
            const Finished set = run(plan.arguments());
            ASSERT_EQ(set.exitCode, 0) << qPrintable(label) << qPrintable(set.output);

            EXPECT_EQ(schedule(), WakeSnapshot({plan.systemLine()})) << qPrintable(label);
            const QStringList calendars = calendarLines();
            ASSERT_EQ(calendars.size(), 1) << qPrintable(label);
            QFile file(timer());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll().contains("\nWakeSystem=true\n")) << qPrintable(label);

            const auto fired = elapses(calendars.front(), 14);
            if (!fired)
                continue;
            ASSERT_EQ(fired->size(), 14) << qPrintable(calendars.front());
            QSet<QString> firedDays;
            for (const QString& elapse : *fired) {
                EXPECT_TRUE(elapse.endsWith(plan.time() + QStringLiteral(":00"))) << qPrintable(elapse);
                firedDays.insert(elapse.left(3));
            }
            QSet<QString> planDays;
            for (int weekday = 1; weekday <= 7; ++weekday)
                if (days.includes(weekday))
                    planDays.insert(allDays[weekday - 1]);
            EXPECT_EQ(firedDays, planDays) << qPrintable(calendars.front());
        }
    }
    if (!elapses(QStringLiteral("*-*-* 00:00:00"), 1))
        GTEST_SKIP() << "systemd-analyze is not installed: the calendars were not checked";
}

TEST_F(PowerSchedule, SettingEnablesTheTimerAndCancellingRemovesIt)
{
    EXPECT_EQ(schedule(), WakeSnapshot());
    ASSERT_EQ(run({QStringLiteral("repeat"), QStringLiteral("cancel")}).exitCode, 0);
    EXPECT_EQ(schedule(), WakeSnapshot());

    const WakePlan plan {6, 45, WakeDays::weekdays};
    ASSERT_EQ(run(plan.arguments()).exitCode, 0);
    EXPECT_EQ(systemctlCalls(), QStringList({QStringLiteral("daemon-reload"), QStringLiteral("daemon-reload"),
                                             QStringLiteral("enable lanternhall-wake.timer"),
                                             QStringLiteral("restart lanternhall-wake.timer")}));
    EXPECT_TRUE(QFile::exists(units() + QStringLiteral("/lanternhall-wake.service")));

    ASSERT_EQ(run({QStringLiteral("repeat"), QStringLiteral("cancel")}).exitCode, 0);
    EXPECT_EQ(schedule(), WakeSnapshot());
    EXPECT_EQ(QDir(units()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(systemctlCalls().mid(4), QStringList({QStringLiteral("disable --now lanternhall-wake.timer"), QStringLiteral("daemon-reload")}));
}

TEST_F(PowerSchedule, RefusesEveryOtherArgumentList)
{
    const QList<QStringList> refused {
        {},
        {QStringLiteral("-g")},
        {QStringLiteral("-g"), QStringLiteral("sched"), QStringLiteral("extra")},
        {QStringLiteral("-g"), QStringLiteral("log")},
        {QStringLiteral("repeat"), QStringLiteral("cancel"), QStringLiteral("now")},
        {QStringLiteral("repeat"), QStringLiteral("poweron"), QStringLiteral("MTWRF"), QStringLiteral("07:05:00")},
        {QStringLiteral("repeat"), QStringLiteral("wake"), QStringLiteral("MTWR"), QStringLiteral("07:05:00")},
        {QStringLiteral("repeat"), QStringLiteral("wake"), QStringLiteral("MTWRF"), QStringLiteral("7:05:00")},
        {QStringLiteral("repeat"), QStringLiteral("wake"), QStringLiteral("MTWRF"), QStringLiteral("24:00:00")},
        {QStringLiteral("repeat"), QStringLiteral("wake"), QStringLiteral("MTWRF"), QStringLiteral("07:60:00")},
        {QStringLiteral("repeat"), QStringLiteral("wake"), QStringLiteral("MTWRF"), QStringLiteral("07:05:30")},
        {QStringLiteral("repeat"), QStringLiteral("wake"), QStringLiteral("MTWRF"), QStringLiteral("07:05")},
        {QStringLiteral("repeat"), QStringLiteral("wake"), QStringLiteral("MTWRF"), QStringLiteral("07:05:00"), QStringLiteral("x")},
    };
    for (const QStringList& arguments : refused) {
        EXPECT_NE(run(arguments).exitCode, 0) << qPrintable(arguments.join(u' '));
        EXPECT_FALSE(QFile::exists(timer())) << qPrintable(arguments.join(u' '));
    }
    EXPECT_TRUE(systemctlCalls().isEmpty());
}

// A timer changed by hand is listed as it stands, never as a plan.
TEST_F(PowerSchedule, ListsATimerChangedByHandAsAForeignEvent)
{
    const WakePlan plan {7, 5, WakeDays::everyDay};
    ASSERT_EQ(run(plan.arguments()).exitCode, 0);
    for (const QByteArray& calendar : {QByteArray("*-*-* 07:05:30"), QByteArray("Mon *-*-* 07:05:00"), QByteArray("daily")}) {
        QFile file(timer());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        text.replace(QByteArray(QByteArray("OnCalendar=") + calendarLines().front().toUtf8()), QByteArray("OnCalendar=" + calendar));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        const WakeSnapshot listed = schedule();
        EXPECT_EQ(listed.repeatingLines.size(), 1) << calendar.constData();
        for (const WakeDays days : WakeDays::allCases())
            EXPECT_FALSE(listed.matches(WakePlan {7, 5, days})) << calendar.constData();
    }
}

TEST_F(PowerSchedule, AFailingSystemctlFailsTheChange)
{
    QProcessEnvironment failing = environment();
    failing.insert(QStringLiteral("FAKE_SYSTEMCTL_STATUS"), QStringLiteral("1"));
    EXPECT_NE(run(WakePlan {7, 5, WakeDays::weekends}.arguments(), failing).exitCode, 0);
    ASSERT_EQ(run(WakePlan {7, 5, WakeDays::weekends}.arguments()).exitCode, 0);
    EXPECT_NE(run({QStringLiteral("repeat"), QStringLiteral("cancel")}, failing).exitCode, 0);
}

// The engine drives the command through the runner from an empty schedule to a plan, to another
// plan and back; the wrapper only points the command at the temporary folder, since the runner
// passes no environment on.
TEST_F(PowerSchedule, TheEngineChangesTheScheduleThroughTheCommand)
{
    const QString wrapper = path(QStringLiteral("wrapper"));
    writeExecutable(wrapper, "LNH_POWER_SCHEDULE_UNIT_DIR='" + units().toUtf8() + "' LNH_POWER_SCHEDULE_SYSTEMCTL='"
                                 + path(QStringLiteral("systemctl")).toUtf8() + "' exec '" LNH_POWER_SCHEDULE_EXECUTABLE "' \"$@\"");
    const WakeSystemCommand command(wrapper);
    WakeScheduleEngine engine([&command](const QStringList& arguments) { return command.run(arguments); });

    const WakePlan morning {7, 5, WakeDays::weekdays};
    const WakePlan evening {21, 0, WakeDays::weekends};
    EXPECT_EQ(engine.apply(WakeChangeRequest {std::nullopt, morning}.encoded()), WakeSnapshot({morning.systemLine()}));
    EXPECT_EQ(engine.apply(WakeChangeRequest {std::nullopt, evening}.encoded()), std::unexpected(WakeFailure(WakeFailure::Kind::conflict)));
    EXPECT_EQ(engine.apply(WakeChangeRequest {morning, evening}.encoded()), WakeSnapshot({evening.systemLine()}));
    EXPECT_EQ(engine.read(), WakeSnapshot({evening.systemLine()}));
    EXPECT_EQ(engine.apply(WakeChangeRequest {evening, std::nullopt}.encoded()), WakeSnapshot());
}

} // namespace
} // namespace lnh
