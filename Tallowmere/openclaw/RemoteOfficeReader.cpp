#include "openclaw/RemoteOfficeReader.h"

#include "engines/ChildWatch.h"
#include "engines/ProcessTransport.h"
#include "model/Text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSet>

#include <system_error>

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

QMap<QString, QString> ownEnvironment()
{
    QMap<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys())
        environment.insert(name, system.value(name));
    return environment;
}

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
    desk.provider = QStringLiteral("openclaw");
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
    // Host keys are never accepted on the way: an unknown host fails like any other connection.
    return {QStringLiteral("-T"),
            QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
            QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes"),
            QStringLiteral("-o"), QStringLiteral("ConnectTimeout=8"),
            QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=10"),
            QStringLiteral("-o"), QStringLiteral("ServerAliveCountMax=2"),
            profile,
            QStringLiteral("python3 -")};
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

    const std::shared_ptr<ProcessTransport> transport = ProcessTransport::start(
        ssh_, sshArguments(*host), QDir::homePath(), ownEnvironment(), QStringLiteral("SSH"));
    // Stops the client when the watchdog runs out, when the caller cancels, and on every way out
    // of this read.
    const ChildWatch watch(transport, watchdog, cancellation, BootTimer::Clock::boot);

    if (const auto sent = transport->sendText(program()); !sent)
        throw std::system_error(sent.error());
    transport->closeInput();

    QByteArray collected;
    while (true) {
        std::optional<LineTransport::Event> event;
        try {
            event = co_await transport->next();
        } catch (const RunFailure&) {
            // The transport gives up on a line far longer than any snapshot may be.
            throw RunFailure::execution(tooLarge());
        }
        if (!event)
            break;
        cancellation.throwIfCancelled();
        switch (event->kind) {
        case LineTransport::Event::Kind::line:
            collected += event->text.toUtf8();
            if (collected.size() > maxOutputBytes)
                throw RunFailure::execution(tooLarge());
            break;
        case LineTransport::Event::Kind::diagnostic:
            break;
        case LineTransport::Event::Kind::exit:
            if (event->status != 0)
                throw RunFailure::execution(QStringLiteral(
                    "Could not read the team. Check the SSH profile, computer connection and remote OpenClaw CLI."));
            co_return RemoteOfficeSnapshot::decode(collected, Date::now());
        }
    }
    throw RunFailure::execution(QStringLiteral("The team connection ended before a snapshot arrived."));
}

} // namespace openclaw

} // namespace lnh
