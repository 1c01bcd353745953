#pragma once

// The configuration of a private session bus for tests: it listens on `listen` (a D-Bus address
// such as unix:dir=FOLDER), activates no services and lets every client own and send anything,
// so that no desktop service of the machine joins a test.

#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace lnh::test {

inline QByteArray privateBusConfiguration(const QString& listen)
{
    return QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
        .arg(listen)
        .toUtf8();
}

// A Python that can run python3-dbusmock, the mocked desktop services; empty without one. The
// interpreter on PATH may lack the system's modules, so the system's own is asked first.
inline QString pythonWithDbusmock()
{
    const QStringList candidates{QStringLiteral("/usr/bin/python3"), QStandardPaths::findExecutable(QStringLiteral("python3"))};
    for (const QString& python : candidates) {
        if (!python.isEmpty() && QFile::exists(python)
            && QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import dbusmock")}) == 0)
            return python;
    }
    return {};
}

// A private session bus of the configuration above, in a folder of its own, started for one test
// and ended with it.
class PrivateBus {
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus() { stop(); }

    // Whether a bus can be started here at all (Debian package dbus-daemon).
    static QString daemonProgram() { return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")); }

    // Starts the bus; empty when it runs, else why it did not start.
    QString start()
    {
        if (!dir_.isValid())
            return QStringLiteral("no temporary folder for the bus");
        QFile config(dir_.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return config.errorString();
        config.write(privateBusConfiguration(QStringLiteral("unix:tmpdir=") + dir_.path()));
        config.close();
        daemon_.start(daemonProgram(), {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                        QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted() || !waitUntil([&] { return daemon_.canReadLine(); }, kGenerousWaitMs))
            return daemon_.errorString() + u' ' + QString::fromUtf8(daemon_.readAllStandardError());
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return {};
    }

    QString address() const { return address_; }

    void stop()
    {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.kill();
            daemon_.waitForFinished();
        }
    }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

} // namespace lnh::test
