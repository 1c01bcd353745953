#include "HostTestSupport.h"

#include "app/LanternhallEntry.h"
#include "app/RuntimeHostSession.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh::test {
namespace {

int runEntryWith(QList<QByteArray> arguments, const EntryHooks& hooks)
{
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return app::runEntry(int(arguments.size()), argv.data(), hooks);
}

// Hooks that record whether the entry reached the application or the alert.
struct RecordingHooks {
    EntryHooks hooks()
    {
        return {.runApplication =
                    [this](int&, char**) {
                        ++applicationRuns;
                        return 0;
                    },
                .showAlert = [this](const QString& message,
                                    const QString& informative) { alerts.append(message + u'|' + informative); }};
    }
    int applicationRuns = 0;
    QStringList alerts;
};

TEST(LanternhallEntry, ChoosesTheRoleFromWholeArguments)
{
    using entry::Role;
    struct Case {
        QList<QByteArray> arguments;
        bool installed;
        Role role;
    };
    const Case cases[] = {
        {{"Lanternhall"}, false, Role::host},
        {{"Lanternhall"}, true, Role::launcher},
        {{"Lanternhall", "--office-host"}, true, Role::host},
        {{"Lanternhall", "--runtime-status"}, false, Role::statusQuery},
        {{"Lanternhall", "--runtime-status", "--office-host"}, true, Role::statusQuery},
        {{"Lanternhall", "--office-host", "--runtime-status"}, false, Role::statusQuery},
        {{"--runtime-status"}, true, Role::statusQuery}, // the program's own path counts too
        {{"Lanternhall", "--Runtime-Status"}, true, Role::launcher},
        {{"Lanternhall", "--runtime-status=yes"}, false, Role::host},
        {{"Lanternhall", "--OFFICE-HOST"}, true, Role::launcher},
        {{"Lanternhall", "--office-host "}, true, Role::launcher},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entry::chooseRole(c.arguments, c.installed), c.role) << c.arguments.join(' ').constData();
}

TEST(LanternhallEntry, RecognisesOnlyTheInstalledLayout)
{
    QTemporaryDir dir;
    const QString prefix = dir.path() + QStringLiteral("/usr");
    const auto touch = [](const QString& path) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    touch(prefix + QStringLiteral("/bin/Lanternhall"));
    touch(prefix + QStringLiteral("/bin/lanternhall"));
    touch(prefix + QStringLiteral("/BIN/Lanternhall"));
    touch(prefix + QStringLiteral("/build/Lanternhall"));
    touch(prefix + QStringLiteral("/share/applications/lanternhall.desktop"));
    const QString other = dir.path() + QStringLiteral("/opt");
    touch(other + QStringLiteral("/bin/Lanternhall"));
    touch(other + QStringLiteral("/share/applications/Lanternhall.desktop"));
    const QString folder = dir.path() + QStringLiteral("/srv");
    touch(folder + QStringLiteral("/bin/Lanternhall"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/share/applications/lanternhall.desktop")));

    struct Case {
        QString executable;
        bool installed;
    };
    const Case cases[] = {
        {prefix + QStringLiteral("/bin/Lanternhall"), true},
        {prefix + QStringLiteral("/bin/lanternhall"), false},
        {prefix + QStringLiteral("/BIN/Lanternhall"), false},
        {prefix + QStringLiteral("/build/Lanternhall"), false}, // a build tree beside a share folder
        {other + QStringLiteral("/bin/Lanternhall"), false},    // desktop file named in other case
        {folder + QStringLiteral("/bin/Lanternhall"), false},   // a folder where the desktop file belongs
        {QString(), false},
        {QCoreApplication::applicationFilePath(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entry::isInstalledApplication(c.executable), c.installed) << c.executable.toStdString();
}

TEST(LanternhallEntry, StatusQueryWithoutAHostFails)
{
    RuntimeEnvironment environment;
    RecordingHooks recorded;
    CapturedOutput output;
    const int status = runEntryWith({"Lanternhall", "--runtime-status"}, recorded.hooks());
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output.out(), "");
    EXPECT_EQ(output.err(), "The office runtime did not respond. Existing work was not restarted.\n");
    EXPECT_EQ(recorded.applicationRuns, 0);
    EXPECT_TRUE(recorded.alerts.isEmpty());
}

TEST(LanternhallEntry, StatusQueryPrintsTheSnapshotAsOneLine)
{
    RuntimeEnvironment environment;
    auto session = RuntimeHostSession::create(environment.paths());
    ASSERT_TRUE(session);
    for (const QList<QByteArray>& arguments :
         {QList<QByteArray>{"Lanternhall", "--runtime-status"},
          QList<QByteArray>{"Lanternhall", "--runtime-status", "--office-host"}}) {
        RecordingHooks recorded;
        CapturedOutput output;
        EXPECT_EQ(runEntryWith(arguments, recorded.hooks()), 0);
        const QByteArray printed = output.out();
        EXPECT_EQ(output.err(), "");
        EXPECT_EQ(printed, (*session)->status().toJson() + '\n');
        EXPECT_EQ(printed.count('\n'), 1);
        const auto parsed = RuntimeHostSnapshot::fromJson(printed.chopped(1));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->phase, RuntimeHostPhase::starting);
        EXPECT_EQ(parsed->activeJobs, 0);
        EXPECT_EQ(parsed->pendingDecisions, 0);
        EXPECT_EQ(recorded.applicationRuns, 0);
    }
}

TEST(LanternhallEntry, HostRunsTheApplicationWithItsSession)
{
    RuntimeEnvironment environment;
    int argumentCount = 0;
    std::optional<RuntimeHostSnapshot> servedMeanwhile;
    EntryHooks hooks;
    hooks.runApplication = [&](int& argc, char**) {
        argumentCount = argc;
        EXPECT_NE(RuntimeHostSession::current(), nullptr);
        if (RuntimeHostSession::current()) {
            EXPECT_EQ(RuntimeHostSession::current()->paths(), environment.paths());
        }
        const auto status = RuntimeHostControl::request(QStringLiteral("status"), environment.paths());
        if (status)
            servedMeanwhile = *status;
        return 3;
    };
    EXPECT_EQ(runEntryWith({"Lanternhall", "--office-host"}, hooks), 3);
    EXPECT_EQ(argumentCount, 2);
    ASSERT_TRUE(servedMeanwhile);
    EXPECT_EQ(servedMeanwhile->processID, ::getpid());
    // Once the application has ended the host is gone and the lease is free.
    EXPECT_EQ(RuntimeHostSession::current(), nullptr);
    EXPECT_TRUE(RuntimeHostLease::take(environment.paths()));
}

// A session's soft limit on open files (often 1,024) would leave the office without descriptors
// long before the system does; whatever the role, the entry takes all that the system allows.
TEST(LanternhallEntry, RaisesTheOpenFileLimitToWhatTheSystemAllows)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &before); });
    rlimit lowered = before;
    lowered.rlim_cur = before.rlim_max - 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    RuntimeEnvironment environment;
    RecordingHooks recorded;
    CapturedOutput output;
    EXPECT_EQ(runEntryWith({"Lanternhall", "--runtime-status"}, recorded.hooks()), 1);
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
}

TEST(LanternhallEntry, ASecondHostBringsTheFirstForward)
{
    RuntimeEnvironment environment;
    auto first = RuntimeHostSession::create(environment.paths());
    ASSERT_TRUE(first);
    int shown = 0;
    (*first)->installShowHook([&] { ++shown; });

    RecordingHooks recorded;
    CapturedOutput output;
    EXPECT_EQ(runEntryWith({"Lanternhall", "--office-host"}, recorded.hooks()), 0);
    EXPECT_EQ(output.err(), "");
    EXPECT_EQ(recorded.applicationRuns, 0);
    EXPECT_TRUE(waitUntil([&] { return shown == 1; }));
}

TEST(LanternhallEntry, HostOnAnUnsafeDirectorySaysSoAndEnds)
{
    RuntimeEnvironment environment;
    ASSERT_EQ(::mkdir(QFile::encodeName(environment.paths().directory()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(environment.paths().directory()).constData(), 0755), 0);
    RecordingHooks recorded;
    CapturedOutput output;
    EXPECT_EQ(runEntryWith({"Lanternhall"}, recorded.hooks()), 1);
    EXPECT_EQ(output.out(), "");
    EXPECT_EQ(output.err(), "The private office runtime directory could not be secured.\n");
    EXPECT_EQ(recorded.applicationRuns, 0);
}

const QString alertSuffix = QStringLiteral(" No task was automatically sent again.");

TEST(LanternhallLauncher, AsksARunningHostToShowItselfEvenWhileItStarts)
{
    RuntimeEnvironment environment;
    auto host = RuntimeHostSession::create(environment.paths());
    ASSERT_TRUE(host);
    int shown = 0;
    (*host)->installShowHook([&] { ++shown; });
    RecordingHooks recorded;
    // A start would fail on this executable and end in the alert, and so would waiting for this
    // host to be ready, which stays starting: no alert means the first reply was taken.
    EXPECT_EQ(entry::runLauncher(environment.paths(), QStringLiteral("/nonexistent/bin/Lanternhall"),
                                 recorded.hooks().showAlert),
              0);
    EXPECT_TRUE(recorded.alerts.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return shown == 1; }));
}

TEST(LanternhallLauncher, StartsAHostAndWaitsUntilItIsReady)
{
    RuntimeEnvironment environment;
    const ScopedEnvironment helper("LNH_APP_TEST_HELPER", QByteArray("host"));
    const ScopedEnvironment readyAfter("LNH_APP_TEST_READY_AFTER_MS", QByteArray("700"));
    const ScopedEnvironment lifetime("LNH_APP_TEST_HELPER_LIFETIME_MS", QByteArray("20000"));
    RecordingHooks recorded;
    EXPECT_EQ(entry::runLauncher(environment.paths(), QCoreApplication::applicationFilePath(), recorded.hooks().showAlert),
              0);
    EXPECT_TRUE(recorded.alerts.isEmpty()) << recorded.alerts.join(u'\n').toStdString();

    const auto status = RuntimeHostControl::request(QStringLiteral("status"), environment.paths());
    ASSERT_TRUE(status) << status.error().localizedDescription().toStdString();
    EXPECT_EQ(status->phase, RuntimeHostPhase::ready) << "the launcher waited through the host's \"starting\"";
    EXPECT_NE(status->processID, ::getpid());
    ::kill(pid_t(status->processID), SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return !RuntimeHostControl::request(QStringLiteral("status"), environment.paths()); }));
}

TEST(LanternhallLauncher, AlertsWhenTheHostCannotBeStarted)
{
    RuntimeEnvironment environment;
    RecordingHooks recorded;
    EXPECT_EQ(entry::runLauncher(environment.paths(), QStringLiteral("/nonexistent/bin/Lanternhall"),
                                 recorded.hooks().showAlert),
              1);
    ASSERT_EQ(recorded.alerts.size(), 1);
    const QString alert = recorded.alerts.first();
    EXPECT_TRUE(alert.startsWith(QStringLiteral("Office runtime unavailable|"))) << alert.toStdString();
    EXPECT_TRUE(alert.endsWith(alertSuffix)) << alert.toStdString();
    // The start error's own description comes first.
    EXPECT_GT(alert.size(), QStringLiteral("Office runtime unavailable|").size() + alertSuffix.size());
}

TEST(LanternhallLauncher, AlertsWhenTheStartedProgramNeverAnswers)
{
    RuntimeEnvironment environment;
    RecordingHooks recorded;
    QList<std::chrono::milliseconds> pauses;
    EXPECT_EQ(entry::runLauncher(environment.paths(), QStandardPaths::findExecutable(QStringLiteral("true")),
                                 recorded.hooks().showAlert,
                                 [&](std::chrono::milliseconds pause) { pauses.append(pause); }),
              1);
    // 100 attempts, each followed by 0.1 s: ten seconds in all before the owner hears of it.
    EXPECT_EQ(pauses, QList<std::chrono::milliseconds>(100, std::chrono::milliseconds(100)));
    EXPECT_EQ(recorded.alerts, QStringList{QStringLiteral("Office runtime unavailable|The office runtime did not "
                                                          "respond. Existing work was not restarted.")
                                           + alertSuffix});
}

} // namespace
} // namespace lnh::test
