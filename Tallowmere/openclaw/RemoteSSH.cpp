#include "openclaw/RemoteSSH.h"

#include "engines/ChildWatch.h"
#include "engines/ProcessTransport.h"

#include <QDir>
#include <QProcessEnvironment>

#include <system_error>

namespace lnh::openclaw {

namespace {

QMap<QString, QString> sshEnvironment()
{
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys())
        environment.insert(name, system.value(name));
    return environment;
}

} // namespace

QStringList sshArguments(const QString& profile, int keepAliveSeconds)
{
    return {QStringLiteral("-T"),
            QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
            QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes"),
            QStringLiteral("-o"), QStringLiteral("ConnectTimeout=8"),
            QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=%1").arg(keepAliveSeconds),
            QStringLiteral("-o"), QStringLiteral("ServerAliveCountMax=2"),
            profile,
            QStringLiteral("python3 -")};
}

QCoro::Task<RemoteRun> runRemoteProgram(QString ssh, QString profile, QString program, RemoteRunLimits limits,
                                        CancellationToken cancellation)
{
    const std::shared_ptr<ProcessTransport> transport = ProcessTransport::start(
        ssh, sshArguments(profile, limits.keepAliveSeconds), QDir::homePath(), sshEnvironment(), QStringLiteral("SSH"));
    // Stops the client when the watchdog runs out, when the caller cancels, and on every way out
    // of this run.
    const ChildWatch watch(transport, limits.watchdog, cancellation, BootTimer::Clock::boot);

    if (const auto sent = transport->sendText(program); !sent)
        throw std::system_error(sent.error());
    transport->closeInput();

    RemoteRun run;
    while (true) {
        std::optional<LineTransport::Event> event;
        try {
            event = co_await transport->next();
        } catch (const RunFailure&) {
            // The transport gives up on a line far longer than any answer may be.
            throw RunFailure::execution(limits.tooLarge);
        }
        cancellation.throwIfCancelled();
        if (!event)
            break;
        switch (event->kind) {
        case LineTransport::Event::Kind::line:
            run.output += event->text.toUtf8();
            if (run.output.size() > limits.maxOutputBytes)
                throw RunFailure::execution(limits.tooLarge);
            break;
        case LineTransport::Event::Kind::diagnostic:
            break;
        case LineTransport::Event::Kind::exit:
            run.exitStatus = event->status;
            co_return run;
        }
    }
    co_return run;
}

} // namespace lnh::openclaw
