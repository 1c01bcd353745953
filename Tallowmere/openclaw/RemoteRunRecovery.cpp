#include "openclaw/RemoteRunRecovery.h"

#include "model/Json.h"
#include "model/Text.h"
#include "openclaw/RemoteOfficeReader.h"
#include "openclaw/RemoteRunIdentity.h"
#include "openclaw/RemoteSSH.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace lnh {

namespace {

// The remote program's one line.
struct RecoveryReply {
    QString runID;
    QString sessionKey;
    QString state;
    std::optional<QString> text;
};

} // namespace

LNH_RECORD(RecoveryReply, runID, sessionKey, state, text)

} // namespace lnh

namespace lnh::openclaw {

namespace {

const QString recoveryCouldNotCheck = QStringLiteral(
    "The recorded run could not be checked. Verify the SSH connection and OpenClaw gateway, then check again; no task "
    "was resent.");

QString recoveryProgram()
{
    QFile file(QStringLiteral(":/openclaw/remote_recovery.py"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The remote recovery program is missing from the application's resources.");
    return QString::fromUtf8(file.readAll());
}

RunFailure recoveryMismatch()
{
    return RunFailure::execution(QStringLiteral(
        "The recovery response did not match the recorded run or exceeded its limit. No task was resent."));
}

} // namespace

QString RemoteRunRecovery::script(const RemoteRunCorrelation& recorded)
{
    const QByteArray request = QJsonDocument(QJsonObject{{QStringLiteral("runID"), recorded.runID},
                                                         {QStringLiteral("sessionKey"), recorded.sessionKey},
                                                         {QStringLiteral("agent"), recorded.agent}})
                                   .toJson(QJsonDocument::Compact);
    QString program = QStringLiteral("import json\nrequest=json.loads(bytes.fromhex('")
        + QString::fromLatin1(request.toHex()) + QStringLiteral("'))\n") + recoveryProgram();
    while (program.endsWith(u'\n'))
        program.chop(1);
    return program;
}

RemoteRecoveryResult RemoteRunRecovery::decode(QByteArrayView bytes, const RemoteRunCorrelation& recorded)
{
    if (bytes.size() > maxOutputBytes)
        throw RunFailure::execution(QStringLiteral("The recovery response exceeded its limit."));
    const std::expected<RecoveryReply, json::DecodeError> reply = decodeJson<RecoveryReply>(bytes);
    if (!reply)
        throw RunFailure::execution(
            QStringLiteral("The gateway returned an invalid recovery response. No task was resent."));
    if (reply->runID != recorded.runID || reply->sessionKey != recorded.sessionKey
        || (reply->text && text::exceedsCharacters(*reply->text, maxTextCharacters)))
        throw recoveryMismatch();

    const QString& state = reply->state;
    if (state == u"completed") {
        if (!reply->text || reply->text->trimmed().isEmpty())
            throw RunFailure::execution(QStringLiteral("The gateway did not return a complete text result."));
        return RemoteRecoveryResult::completed(*reply->text);
    }
    if (state == u"silent")
        return RemoteRecoveryResult::completed(
            QStringLiteral("The remote run completed without a visible text response."));
    if (state == u"incomplete")
        return RemoteRecoveryResult::incomplete(
            reply->text.value_or(QString()),
            QStringLiteral("The remote run finished, but only a bounded or partial result could be recovered. Review "
                           "it in OpenClaw; no task was resent."));
    if (state == u"pending")
        return RemoteRecoveryResult::pending(QStringLiteral(
            "No terminal result is available yet. The remote run may still be active; no task was resent."));
    if (state == u"failed")
        return RemoteRecoveryResult::failed(
            QStringLiteral("OpenClaw reports that the recorded run ended unsuccessfully. Changes already made may "
                           "still be present; no task was resent."));
    if (state == u"unavailable")
        return RemoteRecoveryResult::unavailable(
            QStringLiteral("OpenClaw could not recover this recorded run. It may be unavailable, expired, or "
                           "unsupported by this gateway version; no task was resent."));
    throw RunFailure::execution(QStringLiteral("The gateway returned an unknown recovery state. No task was resent."));
}

QCoro::Task<RemoteRecoveryResult> RemoteRunRecovery::recover(RemoteRunCorrelation recorded,
                                                             OpenClawConnection connection,
                                                             CancellationToken cancellation) const
{
    if (!matches(recorded, connection))
        co_return RemoteRecoveryResult::unavailable(
            QStringLiteral("The connection no longer matches the recorded run. Restore the original connection to "
                           "check its result; no task was resent."));
    // Tested before trimming: a profile of spaces goes on to the name rule and its own error.
    if (!connection.sshProfile || connection.sshProfile->isEmpty())
        co_return RemoteRecoveryResult::unavailable(
            QStringLiteral("Result recovery requires the office's existing SSH profile. No task was resent."));
    const Expected<QString> host = RemoteOfficeReader::validateProfile(*connection.sshProfile);
    if (!host)
        throw host.error();

    const RemoteRun run = co_await runRemoteProgram(
        ssh_, *host, script(recorded) + u'\n',
        {5, watchdog, maxOutputBytes, QStringLiteral("The recovery response exceeded its limit. No task was resent.")},
        cancellation);
    if (!run.exitStatus)
        co_return RemoteRecoveryResult::unavailable(
            QStringLiteral("The result lookup ended before a reply arrived. No task was resent."));
    if (*run.exitStatus != 0)
        co_return RemoteRecoveryResult::unavailable(recoveryCouldNotCheck);
    co_return decode(run.output, recorded);
}

} // namespace lnh::openclaw
