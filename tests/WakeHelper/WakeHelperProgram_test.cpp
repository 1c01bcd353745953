// The built helper program: who may start it, from where, and whom it serves.

#include "HelperSockets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <pwd.h>
#include <sys/stat.h>

namespace lnh {
namespace {

constexpr int kWaitMs = 60000; // an upper bound only
const QString helperProgram = QStringLiteral(LNH_WAKE_HELPER_EXECUTABLE);
const QByteArray refusal
    = "Wake helper refused to start because someone other than root could change its program, the power-schedule command or a folder above them.";

struct Finished {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

Finished runToEnd(const QString& program, const QStringList& arguments = {})
{
    QProcess process;
    process.setWorkingDirectory(QStringLiteral("/"));
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(kWaitMs));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

std::optional<passwd> account(const char* name)
{
    const passwd* entry = ::getpwnam(name);
    return entry ? std::optional(*entry) : std::nullopt;
}

// Runs a program as "nobody", with no groups of its own.
QStringList asNobody(const QString& program, const QStringList& arguments)
{
    return QStringList {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"), program}
        + arguments;
}

QString setpriv()
{
    return QStandardPaths::findExecutable(QStringLiteral("setpriv"));
}

// Whether root alone can write `path` and every folder above it, the helper's own rule.
bool onlyRootCanWrite(const QString& path)
{
    QString at = QFileInfo(path).canonicalFilePath();
    if (at.isEmpty())
        return false;
    for (;;) {
        struct stat info {};
        if (::stat(QFile::encodeName(at).constData(), &info) != 0 || info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return false;
        if (at == QStringLiteral("/"))
            return true;
        at = QFileInfo(at).path();
    }
}

// A folder in which a copy of the helper may start: beside the built program when only root can
// write there, else in the home folder or /run (a build tree under the world-writable /tmp would be
// refused whatever its own mode). The power-schedule command is copied beside the helper, where
// the helper looks for it. Empty when no such place is at hand.
std::unique_ptr<QTemporaryDir> placeForHelper()
{
    for (const QString& base : {QFileInfo(helperProgram).path(), QDir::homePath(), QStringLiteral("/run")}) {
        if (!onlyRootCanWrite(base))
            continue;
        auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/wake-helper-copy-XXXXXX"));
        if (!folder->isValid())
            continue;
        QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        const QString schedule = QStringLiteral(LNH_POWER_SCHEDULE_EXECUTABLE);
        const QString helperCopy = folder->filePath(QStringLiteral("LNHWakeHelper"));
        const QString scheduleCopy = folder->filePath(QFileInfo(schedule).fileName());
        // A copy keeps the built file's mode, which a build under umask 002 makes group-writable:
        // the helper would rightly refuse that, so the copies get the mode an install gives them.
        const QFile::Permissions installed = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        if (QFile::copy(helperProgram, helperCopy) && QFile::copy(schedule, scheduleCopy)
            && QFile::setPermissions(helperCopy, installed) && QFile::setPermissions(scheduleCopy, installed))
            return folder;
    }
    return nullptr;
}

TEST(WakeHelperProgram, AnOrdinaryUserIsRefusedSilently)
{
    const Finished finished = ::geteuid() == 0 ? runToEnd(setpriv(), asNobody(helperProgram, {})) : runToEnd(helperProgram);
    EXPECT_EQ(finished.exitCode, 77);
    EXPECT_EQ(finished.output, QByteArray());
    EXPECT_EQ(finished.errors, QByteArray());
}

TEST(WakeHelperProgram, RefusesToStartFromWhereOthersCouldReplaceIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gets as far as the check";
    const std::optional<passwd> nobody = account("nobody");
    ASSERT_TRUE(nobody.has_value());
    struct Case {
        const char* name;
        QFile::Permissions folder;
        QFile::Permissions file;
        bool fileOwnedByNobody;
        bool refused;
        // The power-schedule command beside it, which it runs as root too.
        QFile::Permissions schedule = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    };
    const QFile::Permissions rwxr_xr_x = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::ExeOther;
    const QList<Case> cases {
        {"a copy where only root can write", rwxr_xr_x, rwxr_xr_x, false, false},
        {"in a group-writable folder", rwxr_xr_x | QFile::WriteGroup, rwxr_xr_x, false, true},
        {"in a folder others can write", rwxr_xr_x | QFile::WriteOther, rwxr_xr_x, false, true},
        {"a group-writable file", rwxr_xr_x, rwxr_xr_x | QFile::WriteGroup, false, true},
        {"a file of another user", rwxr_xr_x, rwxr_xr_x, true, true},
        {"a power-schedule command others can write", rwxr_xr_x, rwxr_xr_x, false, true, rwxr_xr_x | QFile::WriteOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QTemporaryDir> folder = placeForHelper();
        if (!folder)
            GTEST_SKIP() << "neither the build tree, the home folder nor /run is writable by root alone";
        const QString copy = folder->filePath(QStringLiteral("LNHWakeHelper"));
        ASSERT_TRUE(QFile::setPermissions(copy, c.file));
        ASSERT_TRUE(QFile::setPermissions(folder->filePath(QStringLiteral("lnh-power-schedule")), c.schedule));
        if (c.fileOwnedByNobody) {
            ASSERT_EQ(::chown(QFile::encodeName(copy).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        ASSERT_TRUE(QFile::setPermissions(folder->path(), c.folder));

        const Finished finished = runToEnd(copy);
        if (c.refused) {
            EXPECT_EQ(finished.exitCode, 78);
            EXPECT_TRUE(finished.errors.contains(refusal)) << finished.errors.toStdString();
        } else {
            // Past the check, it only lacks the socket that systemd would have given it.
            EXPECT_EQ(finished.exitCode, 1);
            EXPECT_FALSE(finished.errors.contains(refusal)) << finished.errors.toStdString();
        }
    }
}

// The helper as systemd starts it: its listening socket as the first passed descriptor.
class StartedHelper {
public:
    StartedHelper(const QString& program, int listening)
    {
        const int passed = ::fcntl(listening, F_DUPFD_CLOEXEC, 10);
        m_process.setWorkingDirectory(QStringLiteral("/"));
        m_process.setChildProcessModifier([passed] { ::dup2(passed, 3); });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LISTEN_FDS"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        // The shell's own process id is the helper's once it has replaced itself.
        m_process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("LISTEN_PID=$$ exec \"$0\""), program});
        m_process.waitForStarted(kWaitMs);
        ::close(passed);
    }
    ~StartedHelper()
    {
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }

    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

// Connects, sends a ping and prints everything the helper sends back, in hexadecimal.
constexpr const char* kPingClient = R"(
import socket, sys
client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
client.connect(sys.argv[1])
received = b""
try:
    # A stranger may be closed out before the call is even written.
    client.sendall(bytes([1, 0, 0, 0, 0]))
except (BrokenPipeError, ConnectionResetError):
    pass
while True:
    try:
        chunk = client.recv(65536)
    except (BrokenPipeError, ConnectionResetError):
        break
    if not chunk:
        break
    received += chunk
print(received.hex())
)";

TEST(WakeHelperProgram, ServesOnlyTheOwnerOfItsSocket)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the helper runs only as root";
    ASSERT_FALSE(setpriv().isEmpty());
    // The system's interpreter: one under a private home folder is out of reach for "nobody".
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    ASSERT_FALSE(python.isEmpty());
    const std::optional<passwd> nobody = account("nobody");
    ASSERT_TRUE(nobody.has_value());
    const std::unique_ptr<QTemporaryDir> place = placeForHelper();
    if (!place)
        GTEST_SKIP() << "neither the build tree, the home folder nor /run is writable by root alone";
    const QString program = place->filePath(QStringLiteral("LNHWakeHelper"));

    struct Case {
        const char* name;
        bool socketOfNobody;
        bool clientIsNobody;
        bool served;
    };
    const QList<Case> cases {
        {"the owner, root", false, false, true},
        {"root, where nobody owns the socket", true, false, false},
        {"another user who may reach the socket", false, true, false},
        {"the owner, an ordinary user", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
        const QString path = folder.filePath(QStringLiteral("helper.socket"));
        const int listening = test::listenAt(path);
        ASSERT_GE(listening, 0);
        // The socket's file is the only thing that names its owner; here anyone may connect, so
        // that the helper's own check is what keeps strangers out.
        const QByteArray file = QFile::encodeName(path);
        ASSERT_EQ(::chmod(file.constData(), 0666), 0);
        if (c.socketOfNobody) {
            ASSERT_EQ(::chown(file.constData(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        StartedHelper helper(program, listening);
        ::close(listening);

        const QStringList client {QStringLiteral("-c"), QString::fromLatin1(kPingClient), path};
        const Finished finished = c.clientIsNobody ? runToEnd(setpriv(), asNobody(python, client)) : runToEnd(python, client);
        ASSERT_EQ(finished.exitCode, 0) << finished.errors.toStdString();
        const QByteArray received = QByteArray::fromHex(finished.output.trimmed());
        if (c.served) {
            const std::optional<WakeHelperReply> reply = test::replyIn(received);
            ASSERT_TRUE(reply.has_value()) << received.toStdString();
            EXPECT_EQ(reply->buildVersion, QStringLiteral("0.28.4"));
            // The schedule as the power-schedule command beside the helper lists it.
            EXPECT_TRUE(reply->validatedSnapshot().has_value()) << received.toStdString();
        } else {
            EXPECT_EQ(received, QByteArray());
        }
        // Asked of the helper's own process: its state() alone learns of an exit only from the event loop.
        EXPECT_FALSE(helper.process().waitForFinished(0)) << helper.process().readAllStandardError().toStdString();
    }
}

} // namespace
} // namespace lnh
