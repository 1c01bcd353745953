// The morning wake on its real road: the power-schedule command on a temporary unit folder (with a
// systemctl that only records its calls) read by the controller itself, and changes through the
// client to the helper's server on a temporary socket.

#include "automations/MorningWake.h"
#include "automations/WakeHelperClient.h"

#include "WakeEngine.h"
#include "WakeHelperServer.h"

#include "support/Files.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lnh {
namespace {

using Kind = WakeFailure::Kind;

int listenAt(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0)
        return -1;
    return fd;
}

class MorningWakeLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application trusts only a helper that root runs.
        if (::geteuid() != 0)
            GTEST_SKIP() << "the helper's end of the socket must be root's, which needs root";
        ASSERT_TRUE(folder.isValid());
        QDir().mkpath(path("units"));
        test::writeFile(path("systemctl"), "#!/bin/sh\necho \"$*\" >> '" + path("systemctl.log").toUtf8() + "'\n", 0700);
        // The helper runs the command with a fixed environment; the wrapper points it here.
        test::writeFile(path("wrapper"),
                  "#!/bin/sh\nLNH_POWER_SCHEDULE_UNIT_DIR='" + path("units").toUtf8() + "' LNH_POWER_SCHEDULE_SYSTEMCTL='" + path("systemctl").toUtf8()
                      + "' exec '" LNH_POWER_SCHEDULE_EXECUTABLE "' \"$@\"\n",
                  0700);
        test::writeFile(path("LNHWakeHelper"), "helper");
        test::writeFile(path("lanternhall-wake-helper@.socket"), "[Socket]\n");
        test::writeFile(path("lanternhall-wake-helper@.service"), "[Service]\n");

        WakeHelperServer::Setup setup;
        setup.listeningSocket = listenAt(path("helper.socket"));
        ASSERT_GE(setup.listeningSocket, 0);
        setup.owner = ::getuid();
        setup.run = [command = WakeSystemCommand(path("wrapper"))](const QStringList& arguments) { return command.run(arguments); };
        setup.after = [](std::chrono::milliseconds, std::function<void()>) { };
        server = std::make_unique<WakeHelperServer>(std::move(setup));

        WakeHelperInstallation installation;
        installation.helperProgram = path("LNHWakeHelper");
        installation.unitFolder = folder.path();
        installation.socketUnit = path("lanternhall-wake-helper@.socket");
        installation.serviceUnit = path("lanternhall-wake-helper@.service");
        installation.socket = path("helper.socket");
        installation.user = QStringLiteral("root");
        installation.settingsFile = path("settings.ini");
        client = std::make_unique<WakeHelperClient>(installation);
    }

    std::unique_ptr<MorningWakeController> controller()
    {
        MorningWakeServices services;
        services.read = [program = path("wrapper")] { return MorningWakeServices::readSchedule(program); };
        services.change = [this](WakeChangeRequest request) { return client->apply(std::move(request)); };
        services.now = [] { return QDateTime::currentDateTimeUtc(); };
        return std::make_unique<MorningWakeController>(path("office/morning-wake.json"), services);
    }

    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    QString timer() const { return path("units/lanternhall-wake.timer"); }

    QTemporaryDir folder;
    std::unique_ptr<WakeHelperServer> server;
    std::unique_ptr<WakeHelperClient> client;
};

TEST_F(MorningWakeLive, SchedulesKeepsRefusesAForeignTimerAndTurnsOff)
{
    const WakePlan seven {7, 0, WakeDays::weekdays};
    auto wake = controller();

    test::finish(wake->apply(seven));
    EXPECT_EQ(wake->issue(), std::nullopt);
    EXPECT_EQ(wake->notice(), QStringLiteral("Wake schedule verified with the system. Keep Lanternhall open in the background."));
    EXPECT_EQ(wake->record(), (MorningWakeRecord {seven, std::nullopt, false}));
    EXPECT_EQ(wake->status(), QStringLiteral("Scheduled with the system"));
    EXPECT_TRUE(QFile::exists(timer()));
    EXPECT_TRUE(client->ready());

    test::finish(wake->apply(seven));
    EXPECT_EQ(wake->notice(), QStringLiteral("This wake schedule is already active."));

    // Someone changed the timer by hand: neither a change nor a removal touches it.
    QFile::rename(timer(), timer() + QStringLiteral(".kept"));
    test::writeFile(timer(), "[Timer]\nOnCalendar=Mon *-*-* 05:00:00\nWakeSystem=true\n");
    for (const std::optional<WakePlan>& plan : {std::optional<WakePlan>(WakePlan {8, 15, WakeDays::everyDay}), std::optional<WakePlan>()}) {
        test::finish(wake->apply(plan));
        EXPECT_EQ(wake->issue(), WakeFailure(Kind::conflict).errorDescription());
        EXPECT_EQ(wake->status(), QStringLiteral("Another system schedule is present"));
        EXPECT_TRUE(QFile::exists(timer()));
    }
    QFile::remove(timer());
    QFile::rename(timer() + QStringLiteral(".kept"), timer());

    test::finish(wake->apply(std::nullopt));
    EXPECT_EQ(wake->issue(), std::nullopt);
    EXPECT_EQ(wake->notice(), QStringLiteral("Morning wake removed. Other one-time power events were kept."));
    EXPECT_EQ(wake->record(), MorningWakeRecord {});
    EXPECT_FALSE(QFile::exists(timer()));
    EXPECT_EQ(wake->status(), QStringLiteral("No morning wake scheduled"));
}

} // namespace
} // namespace lnh
