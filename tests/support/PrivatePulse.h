#pragma once

// A PulseAudio daemon of the test's own, with its own runtime folder, a null sink and a
// microphone fed from a pipe, and no other module. This process talks to it through PULSE_SERVER;
// a child is given server() in its environment.
//
// The microphone hears exactly the samples written into its pipe, at the pace they are written.
// A sink's monitor would hear the sink on the sound server's real-time clock instead, and on a
// busy machine a player or the server falls behind it and what is heard loses pieces.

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
    // The format of the microphone's samples: 16 kHz mono, 16-bit.
    static constexpr int sampleRate = 16000;

    PrivatePulse()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
            return;
        socket_ = dir_.filePath(QStringLiteral("native"));
        pipe_ = dir_.filePath(QStringLiteral("microphone"));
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
                       QStringLiteral("--load=module-pipe-source source_name=%1 file=%2 format=s16le rate=%3 channels=1")
                           .arg(microphone(), pipe_)
                           .arg(sampleRate)});
        if (!daemon_.waitForStarted())
            return;
        ready_ = waitUntil(
                     [this] {
                         return (QFileInfo::exists(socket_) && QFileInfo::exists(pipe_))
                             || daemon_.state() != QProcess::Running;
                     },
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
    // Feeds the sound of `file` to the microphone and returns at once; `player` ends once all of
    // it has been taken in. Whoever records should have started: the microphone passes on what it
    // is fed only to those listening then.
    void play(QProcess& player, const QString& file)
    {
        player.start(QStringLiteral("sox"), {file, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                                             QString::number(sampleRate), QStringLiteral("-c"), QStringLiteral("1"),
                                             QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                                             QStringLiteral("signed-integer"), QStringLiteral("-L"), pipe_});
    }

private:
    QTemporaryDir dir_;
    QString socket_;
    QString pipe_;
    QProcess daemon_;
    bool ready_ = false;
};

} // namespace lnh::test
