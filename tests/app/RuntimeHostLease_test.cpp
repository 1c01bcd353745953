// The runtime host's lease: the private folder and lock that let one host run per state file.

#include "HostTestSupport.h"

#include "app/LanternhallEntry.h"
#include "app/RuntimeHostSession.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace lnh::test {
namespace {

QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

// Something placed in the runtime directory before a host starts.
struct Tampering {
    const char* name;
    void (*arrange)(const RuntimeHostPaths&, const QString& elsewhere) = nullptr;
};

class RuntimeHostLeaseTampering : public ::testing::TestWithParam<Tampering> {};

TEST_P(RuntimeHostLeaseTampering, RefusesTheLocation)
{
    RuntimeEnvironment environment;
    const RuntimeHostPaths paths = environment.paths();
    const QString elsewhere = environment.dir.path() + QStringLiteral("/elsewhere");
    ASSERT_EQ(::mkdir(bytes(elsewhere).constData(), 0700), 0);
    GetParam().arrange(paths, elsewhere);
    if (IsSkipped() || HasFatalFailure())
        return;

    const auto lease = RuntimeHostLease::take(paths);
    ASSERT_FALSE(lease);
    EXPECT_EQ(lease.error(), RuntimeHostError::invalidLocation);
    // Nothing was made or changed through a link.
    EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));

    const auto session = RuntimeHostSession::create(paths);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), RuntimeHostError::invalidLocation);
}

void makeDirectory(const RuntimeHostPaths& paths, mode_t mode)
{
    ASSERT_EQ(::mkdir(bytes(paths.directory()).constData(), 0700), 0);
    ASSERT_EQ(::chmod(bytes(paths.directory()).constData(), mode), 0);
}

void makeLockFile(const RuntimeHostPaths& paths, mode_t mode)
{
    makeDirectory(paths, 0700);
    QFile lock(paths.lockFile());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    ASSERT_EQ(::chmod(bytes(paths.lockFile()).constData(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Places, RuntimeHostLeaseTampering,
    ::testing::Values(
        Tampering{"DirectoryOpenToOthers", [](const RuntimeHostPaths& p, const QString&) { makeDirectory(p, 0755); }},
        Tampering{"DirectoryOpenToGroup", [](const RuntimeHostPaths& p, const QString&) { makeDirectory(p, 0710); }},
        Tampering{"DirectoryOfAnotherUser",
                  [](const RuntimeHostPaths& p, const QString&) {
                      makeDirectory(p, 0700);
                      if (::getuid() != 0)
                          GTEST_SKIP() << "only root can give a folder to another user";
                      ASSERT_EQ(::chown(bytes(p.directory()).constData(), 4242, 4242), 0);
                  }},
        Tampering{"DirectoryIsALink",
                  [](const RuntimeHostPaths& p, const QString& elsewhere) {
                      ASSERT_TRUE(QFile::link(elsewhere, p.directory()));
                  }},
        Tampering{"DirectoryIsAFile",
                  [](const RuntimeHostPaths& p, const QString&) {
                      QFile file(p.directory());
                      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                  }},
        Tampering{"LockFileIsALink",
                  [](const RuntimeHostPaths& p, const QString& elsewhere) {
                      makeDirectory(p, 0700);
                      ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/owner.lock"), p.lockFile()));
                  }},
        Tampering{"LockFileReadableByOthers", [](const RuntimeHostPaths& p, const QString&) { makeLockFile(p, 0644); }},
        Tampering{"LockFileIsAFolder",
                  [](const RuntimeHostPaths& p, const QString&) {
                      makeDirectory(p, 0700);
                      ASSERT_EQ(::mkdir(bytes(p.lockFile()).constData(), 0700), 0);
                  }},
        Tampering{"LockFileOfAnotherUser",
                  [](const RuntimeHostPaths& p, const QString&) {
                      makeLockFile(p, 0600);
                      if (::getuid() != 0)
                          GTEST_SKIP() << "only root can give a file to another user";
                      ASSERT_EQ(::chown(bytes(p.lockFile()).constData(), 4242, 4242), 0);
                  }}),
    [](const ::testing::TestParamInfo<Tampering>& info) { return std::string(info.param.name); });

TEST(RuntimeHostLease, MakesAPrivateDirectoryAndLockAndHoldsThemExclusively)
{
    RuntimeEnvironment environment;
    const RuntimeHostPaths paths = environment.paths();
    const mode_t savedMask = ::umask(0);
    auto first = RuntimeHostLease::take(paths);
    ::umask(savedMask);
    ASSERT_TRUE(first);

    struct stat info{};
    ASSERT_EQ(::lstat(bytes(paths.directory()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(bytes(paths.lockFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A second holder, even in the same process, is turned away until the first lets go.
    auto second = RuntimeHostLease::take(paths);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), RuntimeHostError::alreadyRunning);
    { auto released = std::move(*first); }
    EXPECT_TRUE(RuntimeHostLease::take(paths));
    EXPECT_TRUE(QFile::exists(paths.lockFile()));
}

TEST(RuntimeHostLease, TwoHostsStartedAtOnceLeaveOneRunning)
{
    RuntimeEnvironment environment;
    const QStringList arguments{QString::fromLatin1(entry::officeHostSwitch)};
    auto first = startHelper("host", arguments);
    auto second = startHelper("host", arguments);

    QProcess* winner = nullptr;
    QProcess* loser = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QProcess* p : {first.get(), second.get()}) {
                if (!helperReports(*p).filter(QRegularExpression(QStringLiteral("^host "))).isEmpty())
                    winner = p;
            }
            loser = winner == first.get() ? second.get() : first.get();
            return winner && loser->state() == QProcess::NotRunning;
        },
        kGenerousWaitMs)); // two whole programs start, which takes long on a busy machine
    // The one that found the lease taken asked the other to show itself and ended quietly.
    EXPECT_EQ(loser->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(loser->exitCode(), 0);
    EXPECT_TRUE(helperReports(*loser).filter(QRegularExpression(QStringLiteral("^host "))).isEmpty());
    EXPECT_EQ(winner->state(), QProcess::Running);

    const auto status = RuntimeHostControl::request(QStringLiteral("status"), environment.paths());
    ASSERT_TRUE(status) << status.error().localizedDescription().toStdString();
    EXPECT_EQ(status->processID, winner->processId());

    // A host that dies keeps nobody out: its lock goes with it and its socket is cleared.
    ::kill(pid_t(winner->processId()), SIGKILL);
    ASSERT_TRUE(winner->waitForFinished(kGenerousWaitMs));
    ASSERT_TRUE(QFile::exists(environment.paths().socketFile()));
    auto next = RuntimeHostSession::create(environment.paths());
    ASSERT_TRUE(next);
    const auto nextStatus = RuntimeHostControl::request(QStringLiteral("status"), environment.paths());
    ASSERT_TRUE(nextStatus);
    EXPECT_EQ(nextStatus->processID, ::getpid());
}

} // namespace
} // namespace lnh::test
