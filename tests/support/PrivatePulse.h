#pragma once

// A PulseAudio daemon of the test's own, with its own runtime folder, a null sink and a
// microphone that hears it, and no other module. This process talks to it through PULSE_SERVER;
// a child is given server() in its environment.

#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace lnh::test {

class PrivatePulse {
public:
    // The source that stands in for a microphone.
    static QString microphone() { return QStringLiteral("lnh_test_microphone"); }

    PrivatePulse()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty())
            return;
        socket_ = dir_.filePath(QStringLiteral("native"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), dir_.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("PULSE_STATE_PATH"), dir_.filePath(QStringLiteral("state")));
        environment.remove(QStringLiteral("PULSE_SERVER"));
        daemon_.setProcessEnvironment(environment);
        daemon_.setStandardOutputFile(QProcess::nullDevice());
        daemon_.setStandardErrorFile(QProcess::nullDevice());
        daemon_.start(program,
                      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                       QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket_,
                       QStringLiteral("--load=module-null-sink sink_name=lnh_test_sink"),
                       // The sink's monitor as an ordinary source: the sound system's device list
                       // leaves monitors out, as no microphone.
                       QStringLiteral("--load=module-remap-source master=lnh_test_sink.monitor source_name=") + microphone()});
        if (!daemon_.waitForStarted())
            return;
        ready_ = waitUntil([this] { return QFileInfo::exists(socket_) || daemon_.state() != QProcess::Running; },
                           kGenerousWaitMs)
                 && daemon_.state() == QProcess::Running;
        if (ready_)
            qputenv("PULSE_SERVER", server().toUtf8());
    }
    ~PrivatePulse()
    {
        qunsetenv("PULSE_SERVER");
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(kGenerousWaitMs))
                daemon_.kill();
        }
    }
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    bool ready() const { return ready_; }
    // The value of PULSE_SERVER that reaches this daemon.
    QString server() const { return QStringLiteral("unix:") + socket_; }
    // Plays `file` into the null sink and returns at once.
    void play(QProcess& player, const QString& file)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), server());
        player.setProcessEnvironment(environment);
        player.start(QStringLiteral("paplay"), {QStringLiteral("--device=lnh_test_sink"), file});
    }

private:
    QTemporaryDir dir_;
    QString socket_;
    QProcess daemon_;
    bool ready_ = false;
};

} // namespace lnh::test
