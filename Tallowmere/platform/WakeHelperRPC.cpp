#include "platform/WakeHelperRPC.h"

#include "base/Async.h"
#include "platform/BootTimer.h"
#include "platform/ExecutablePath.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

#include <pwd.h>
#include <unistd.h>

namespace lnh {

namespace WakeHelperRPC {

namespace {

using Result = std::expected<WakeHelperReply, WakeFailure>;

Result failed(WakeFailure failure)
{
    return std::unexpected(std::move(failure));
}

} // namespace

QString socketPath()
{
    const passwd* user = ::getpwuid(::getuid());
    const QString name = user != nullptr ? QString::fromLocal8Bit(user->pw_name) : QString::number(::getuid());
    return QStringLiteral("/run/lanternhall/wake-helper-") + name + QStringLiteral(".socket");
}

QCoro::Task<Result> call(std::optional<QByteArray> request, QString socketFile)
{
    const Completion<Result> done;
    QLocalSocket socket;
    WakeReplyReader reader;
    bool connected = false;

    // Reads what has arrived; true once the reply, or its refusal, has settled the call.
    const auto takeReply = [&] {
        switch (reader.readFrom(socket)) {
        case WakeReplyReader::State::incomplete:
            return false;
        case WakeReplyReader::State::refused:
            done.complete(failed(WakeFailure(WakeFailure::Kind::invalidRequest)));
            return true;
        case WakeReplyReader::State::complete:
            if (const std::optional<WakeHelperReply> reply = WakeHelperReply::decode(reader.reply()))
                done.complete(*reply);
            else
                done.complete(failed(WakeFailure(WakeFailure::Kind::unreadable)));
            return true;
        }
        return false;
    };
    // The end of the connection before the whole reply.
    const auto ended = [&] {
        if (connected && takeReply())
            return;
        done.complete(failed(connected ? WakeFailure::command(QStringLiteral("Wake control was interrupted. Check its status and try again."))
                                       : WakeFailure::command(QStringLiteral("Wake control is unavailable. Check its approval in system settings."))));
    };

    QObject::connect(&socket, &QLocalSocket::connected, [&] {
        connected = true;
        if (const auto trusted = WakeHelperIdentity::verifyHelper(int(socket.socketDescriptor())); !trusted) {
            done.complete(failed(trusted.error()));
            return;
        }
        socket.write(request ? wakewire::callFrame(WakeHelperMethod::apply, *request) : wakewire::callFrame(WakeHelperMethod::ping));
    });
    QObject::connect(&socket, &QLocalSocket::readyRead, takeReply);
    QObject::connect(&socket, &QLocalSocket::disconnected, ended);
    QObject::connect(&socket, &QLocalSocket::errorOccurred, ended);

    BootTimer timer([&] { done.complete(failed(WakeFailure(WakeFailure::Kind::timeout))); });
    timer.start(replyTimeout);
    socket.connectToServer(socketFile);

    Result result = co_await done;
    timer.stop();
    // Nothing the socket says while it closes reaches the call that has finished.
    socket.disconnect();
    socket.abort();
    co_return result;
}

} // namespace WakeHelperRPC

namespace platform {

QString powerScheduleProgram(const QString& runningExecutable)
{
    if (runningExecutable.isEmpty())
        return {};
    const QString folder = QFileInfo(runningExecutable).path();
    for (const QString& candidate : {QString(folder + QStringLiteral("/../libexec/lanternhall/lnh-power-schedule")),
                                     QString(folder + QStringLiteral("/lnh-power-schedule"))}) {
        const QFileInfo file(QDir::cleanPath(candidate));
        if (file.isFile() && file.isExecutable())
            return file.filePath();
    }
    return {};
}

QString powerScheduleProgram()
{
    return powerScheduleProgram(runningExecutablePath());
}

} // namespace platform

} // namespace lnh
