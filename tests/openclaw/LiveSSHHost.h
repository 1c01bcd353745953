#pragma once

// A real SSH server for the tests of the remote programs: sshd on a loopback port, run by the test
// as its own user with a host key made here, and the system SSH client behind a wrapper that adds
// only `-F` with the test's configuration (port, key, known hosts). The host has the stand-in
// OpenClaw tool on its search path; it records its calls in `calls` and answers from
// `scenario.json` in the fixture's folder. The profile "lnh-gateway" knows the host's key,
// "lnh-stranger" does not.

#include "support/Fixtures.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace lnh::openclaw::test_ssh {

inline const QString sshd = QStringLiteral("/usr/sbin/sshd");
inline const QString sshClient = QStringLiteral("/usr/bin/ssh");

inline bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

class LiveSSHHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(sshd) || !QFile::exists(sshClient))
            GTEST_SKIP() << "openssh-server (/usr/sbin/sshd) and the SSH client are needed for this test";
        if (geteuid() == 0 && !QFileInfo(QStringLiteral("/run/sshd")).isDir())
            GTEST_SKIP() << "sshd run as root needs its privilege separation folder /run/sshd, which its service makes";
        const QString home = folder.path();
        // The server's side gets a home of its own: in this user's real one the remote program would
        // prefer an installed OpenClaw tool to the stand-in, and the login shell would read the
        // user's start files, which may put another python3 ahead of the host's search path and
        // take seconds on every call.
        ASSERT_TRUE(QDir(home).mkdir(QStringLiteral("home")));
        ASSERT_TRUE(run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", home + "/host_key"}));
        ASSERT_TRUE(run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", home + "/client_key"}));
        ASSERT_TRUE(QDir(home).mkdir(QStringLiteral("bin")));
        ASSERT_TRUE(QFile::copy(test::fixturePath(QStringLiteral("openclaw-ssh/fake-openclaw")), home + "/bin/openclaw"));

        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
        probe.close();

        const QByteArray user = qgetenv("USER").isEmpty() ? QByteArray(getlogin() ? getlogin() : "root") : qgetenv("USER");
        const QByteArray h = home.toUtf8();
        ASSERT_TRUE(writeFile(home + "/authorized_keys", readFile(home + "/client_key.pub")));
        ASSERT_TRUE(writeFile(home + "/sshd_config",
                              "Port " + QByteArray::number(port) + "\nListenAddress 127.0.0.1\nHostKey " + h
                                  + "/host_key\nPidFile " + h + "/sshd.pid\nAuthorizedKeysFile " + h
                                  + "/authorized_keys\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                                    "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                                    "SetEnv HOME="
                                  + h + "/home PATH=" + h + "/bin:/usr/bin:/bin FAKE_OPENCLAW_LOG=" + h
                                  + "/calls FAKE_OPENCLAW_SCENARIO=" + h + "/scenario.json\n"));
        const auto host = [&](const char* alias, const QByteArray& knownHosts) -> QByteArray {
            return "Host " + QByteArray(alias) + "\n  HostName 127.0.0.1\n  Port " + QByteArray::number(port) + "\n  User "
                + user + "\n  IdentityFile " + h + "/client_key\n  IdentitiesOnly yes\n  UserKnownHostsFile " + knownHosts
                + "\n  GlobalKnownHostsFile /dev/null\n";
        };
        ASSERT_TRUE(writeFile(home + "/known_hosts", "[127.0.0.1]:" + QByteArray::number(port) + " "
                                                         + readFile(home + "/host_key.pub")));
        ASSERT_TRUE(writeFile(home + "/no_known_hosts", {}));
        ASSERT_TRUE(writeFile(home + "/ssh_config",
                              host("lnh-gateway", h + "/known_hosts") + host("lnh-stranger", h + "/no_known_hosts")));
        ASSERT_TRUE(writeFile(home + "/ssh", "#!/bin/sh\nexec /usr/bin/ssh -F " + h + "/ssh_config \"$@\"\n",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(sshd, {"-D", "-e", "-f", home + "/sshd_config"});
        ASSERT_TRUE(server.waitForStarted(-1));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                if (server.state() != QProcess::Running)
                    return true;
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(1000);
            },
            test::kGenerousWaitMs));
        ASSERT_EQ(server.state(), QProcess::Running) << server.readAll().toStdString();
    }

    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            server.waitForFinished(-1);
        }
    }

    QTemporaryDir folder;
    QProcess server;
    quint16 port = 0;
};

} // namespace lnh::openclaw::test_ssh
