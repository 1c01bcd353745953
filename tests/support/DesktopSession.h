#pragma once

// A desktop of its own for a test that drives real applications: an X server (Xvfb), a private
// session bus with the accessibility bus on it and accessibility switched on, and an application
// folder holding a desktop entry, the probe, which starts zenity's entry dialog and keeps what it
// prints. Nothing of the developer's own desktop takes part.

#include "support/EventLoop.h"
#include "support/PrivateBus.h"
#include "support/Tasks.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

#include <sys/stat.h>

namespace lnh::test {

class DesktopSession {
public:
    // The desktop entry id of the probe.
    static QString probeID() { return QStringLiteral("org.lanternhall.probe"); }
    static QString accessibilityLauncher() { return QStringLiteral("/usr/libexec/at-spi-bus-launcher"); }
    static QString zenity() { return QStandardPaths::findExecutable(QStringLiteral("zenity")); }

    // Why the desktop cannot be set up on this machine, naming the Debian package; nothing when it can.
    static std::optional<QString> unavailable()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return QStringLiteral("Xvfb is not installed (Debian package xvfb)");
        if (PrivateBus::daemonProgram().isEmpty())
            return QStringLiteral("dbus-daemon is not installed (Debian package dbus-daemon)");
        if (!QFileInfo(accessibilityLauncher()).isExecutable())
            return QStringLiteral("the accessibility bus is not installed (Debian package at-spi2-core)");
        return std::nullopt;
    }

    DesktopSession() = default;
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;
    ~DesktopSession() { stop(); }

    // Starts the server, the buses and writes the probe's entry; empty when all runs, else why not.
    QString start()
    {
        if (!folder_.isValid())
            return QStringLiteral("no temporary folder for the desktop");
        QDir(folder_.path()).mkpath(QStringLiteral("runtime"));
        QDir(folder_.path()).mkpath(QStringLiteral("data/applications"));
        ::chmod(QFile::encodeName(filePath(QStringLiteral("runtime"))).constData(), 0700);

        // The server picks a free display number itself and says which. It never resets: by
        // default a server starts over when its last client leaves, and a client that connects
        // meanwhile (the window manager, slow to start on a busy machine, after a first xprop)
        // is turned away.
        xserver_.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                        QStringLiteral("-noreset")});
        if (!xserver_.waitForStarted())
            return QStringLiteral("Xvfb did not start: ") + xserver_.errorString();
        if (!waitUntil([&] { return xserver_.canReadLine(); }, kGenerousWaitMs))
            return QStringLiteral("Xvfb named no display: ") + QString::fromUtf8(xserver_.readAllStandardError());
        display_ = u':' + QString::fromUtf8(xserver_.readLine()).trimmed();

        if (const QString problem = bus_.start(); !problem.isEmpty())
            return problem;

        environment_ = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "GTK_MODULES"})
            environment_.remove(QString::fromLatin1(name));
        environment_.insert(QStringLiteral("DISPLAY"), display_);
        environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), filePath(QStringLiteral("runtime")));
        environment_.insert(QStringLiteral("XDG_DATA_HOME"), filePath(QStringLiteral("data")));
        // The accessibility switch is kept in memory, never in the developer's settings.
        environment_.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));

        accessibilityBus_.setProcessEnvironment(environment_);
        accessibilityBus_.start(accessibilityLauncher(), {QStringLiteral("--launch-immediately")});
        if (!accessibilityBus_.waitForStarted())
            return QStringLiteral("the accessibility bus did not start: ") + accessibilityBus_.errorString();
        QDBusConnection session = QDBusConnection::connectToBus(bus_.address(), connectionName());
        if (!session.isConnected())
            return QStringLiteral("the private session bus does not answer");
        if (!waitUntil([&] { return session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); },
                       kGenerousWaitMs))
            return QStringLiteral("the accessibility bus did not join the session bus");
        QDBusMessage enable = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                                             QStringLiteral("Set"));
        enable.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                             QVariant::fromValue(QDBusVariant(true))});
        session.call(enable);

        answerFile_ = filePath(QStringLiteral("answer.txt"));
        QFile script(filePath(QStringLiteral("probe.sh")));
        if (!script.open(QIODevice::WriteOnly))
            return script.errorString();
        script.write("#!/bin/sh\nexec zenity --entry --title='Probe entry' --text='Your name?' > \"$(dirname \"$0\")/answer.txt\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!writeEntry(probeID(), "[Desktop Entry]\nType=Application\nName=Probe\nExec=" + QFile::encodeName(script.fileName())
                                       + " %U\nStartupWMClass=Zenity\n"))
            return QStringLiteral("the probe's desktop entry could not be written");
        return {};
    }

    void stop()
    {
        QDBusConnection::disconnectFromBus(connectionName());
        for (QProcess* process : {&accessibilityBus_, &xserver_}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(kGenerousWaitMs)) {
                    process->kill();
                    process->waitForFinished();
                }
            }
        }
        bus_.stop();
    }

    // Writes the desktop entry `id` into the session's application folder.
    bool writeEntry(const QString& id, const QByteArray& text) const
    {
        QFile entry(filePath(QStringLiteral("data/applications/") + id + QStringLiteral(".desktop")));
        return entry.open(QIODevice::WriteOnly) && entry.write(text) == text.size();
    }

    // What a program needs to find this desktop and nothing else: its display, its session bus, its
    // runtime and data folders.
    const QProcessEnvironment& environment() const { return environment_; }
    QString display() const { return display_; }
    QString busAddress() const { return bus_.address(); }
    // A path inside the session's own folder.
    QString filePath(const QString& name) const { return folder_.filePath(name); }
    // Where the probe keeps what zenity printed.
    const QString& answerFile() const { return answerFile_; }

private:
    QString connectionName() const { return QStringLiteral("desktop-session-") + QString::number(quintptr(this)); }

    QTemporaryDir folder_;
    QProcess xserver_;
    PrivateBus bus_;
    QProcess accessibilityBus_;
    QProcessEnvironment environment_;
    QString display_;
    QString answerFile_;
};

} // namespace lnh::test
