#include "openclaw/RemoteOfficeReader.h"

#include "model/OfficeDrivers.h"
#include "model/Text.h"
#include "openclaw/RemoteSSH.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>

namespace lnh {

namespace {

constexpr qsizetype maxProfileCharacters = 100;

bool isASCIIAlphanumeric(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

QString tooLarge()
{
    return QStringLiteral("The team snapshot is too large.");
}

RunFailure invalidSnapshot()
{
    return RunFailure::execution(QStringLiteral("The gateway returned an invalid team snapshot."));
}

bool withinLimits(const RemoteOfficeAgent& agent)
{
    // Counted in characters, as the remote program cuts them, not in UTF-16 code units.
    return !agent.id.isEmpty() && !text::exceedsCharacters(agent.id, 100) && !text::exceedsCharacters(agent.name, 160)
        && !text::exceedsCharacters(agent.role, 600) && !text::exceedsCharacters(agent.model, 200)
        && agent.activeSessions >= 0 && agent.observedSessions >= agent.activeSessions && agent.unknownSessions >= 0;
}

struct Payload {
    QList<RemoteOfficeAgent> agents;
    bool complete = false;
};

} // namespace

LNH_RECORD(Payload, agents, complete)

Desk RemoteOfficeAgent::desk(const Office& office) const
{
    const QByteArray seed = office.id.toString(QUuid::WithoutBraces).toUpper().toUtf8() + ':' + id.toUtf8();
    const QByteArray digest = QCryptographicHash::hash(seed, QCryptographicHash::Sha256);
    const bool lead = office.openClaw && office.openClaw->agent == id;

    Desk desk;
    desk.id = QUuid::fromRfc4122(digest.left(16));
    desk.officeID = office.id;
    desk.name = lead && office.openClaw->leadName && !office.openClaw->leadName->isEmpty() ? *office.openClaw->leadName
                                                                                          : name;
    desk.provider = officeDriver::openClaw; // the agents of an OpenClaw office are OpenClaw's
    desk.model = model;
    desk.role = role;
    desk.access = Access::review;
    if (lead)
        desk.kind = DeskKind::coordinator;
    return desk;
}

RemoteOfficeSnapshot RemoteOfficeSnapshot::decode(QByteArrayView output, Date now)
{
    std::expected<Payload, json::DecodeError> payload = decodeJson<Payload>(output);
    if (!payload)
        throw payload.error();
    if (payload->agents.size() > maxAgents)
        throw invalidSnapshot();
    QSet<QString> ids;
    for (const RemoteOfficeAgent& agent : payload->agents) {
        if (!withinLimits(agent) || ids.contains(agent.id))
            throw invalidSnapshot();
        ids.insert(agent.id);
    }
    return {std::move(payload->agents), payload->complete, now};
}

namespace openclaw {

Expected<QString> RemoteOfficeReader::validateProfile(const QString& profile)
{
    const QString name = text::trimmed(profile);
    const bool acceptable = !name.isEmpty() && name.size() <= maxProfileCharacters && isASCIIAlphanumeric(name.front())
        && std::ranges::all_of(name, [](QChar c) { return isASCIIAlphanumeric(c) || c == u'-' || c == u'.' || c == u'_'; });
    if (!acceptable)
        return std::unexpected(RunFailure::blocked(
            QStringLiteral("Enter an existing SSH profile name, using letters, numbers, dots, hyphens or underscores.")));
    return name;
}

QStringList RemoteOfficeReader::sshArguments(const QString& profile)
{
    return openclaw::sshArguments(profile, 10);
}

QString RemoteOfficeReader::program()
{
    QFile file(QStringLiteral(":/openclaw/remote_team.py"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The remote team program is missing from the application's resources.");
    QString text = QString::fromUtf8(file.readAll());
    if (!text.endsWith(u'\n'))
        text += u'\n';
    return text;
}

QCoro::Task<RemoteOfficeSnapshot> RemoteOfficeReader::fetch(QString profile, CancellationToken cancellation) const
{
    const Expected<QString> host = validateProfile(profile);
    if (!host)
        throw host.error();

    const RemoteRun run = co_await runRemoteProgram(ssh_, *host, program(), {10, watchdog, maxOutputBytes, tooLarge()},
                                                    cancellation);
    if (!run.exitStatus)
        throw RunFailure::execution(QStringLiteral("The team connection ended before a snapshot arrived."));
    if (*run.exitStatus != 0)
        throw RunFailure::execution(QStringLiteral(
            "Could not read the team. Check the SSH profile, computer connection and remote OpenClaw CLI."));
    co_return RemoteOfficeSnapshot::decode(run.output, Date::now());
}

} // namespace openclaw

} // namespace lnh
