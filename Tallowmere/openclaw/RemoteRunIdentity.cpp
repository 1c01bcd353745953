#include "openclaw/RemoteRunIdentity.h"

#include "model/OpenClawAddress.h"
#include "model/Text.h"

namespace lnh::openclaw {

namespace {

constexpr qsizetype maxRunIDBytes = 200;
constexpr qsizetype maxAgentCharacters = 100;

bool isRunIDByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The agent id of a connection: trimmed, 1 to 100 characters, each a letter, a mark, a digit, a
// hyphen or an underscore; its letter case as entered.
Expected<QString> validAgent(const QString& text)
{
    const QString agent = text::trimmed(text);
    const QList<uint> scalars = agent.toUcs4();
    bool acceptable = !scalars.isEmpty() && !text::exceedsCharacters(agent, maxAgentCharacters);
    for (const uint scalar : scalars) {
        if (!acceptable)
            break;
        switch (QChar::category(char32_t(scalar))) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            break;
        default:
            acceptable = scalar == U'-' || scalar == U'_';
        }
    }
    if (!acceptable)
        return std::unexpected(
            RunFailure::blocked(QStringLiteral("The agent ID may only contain letters, numbers, hyphens and underscores.")));
    return agent;
}

} // namespace

bool isValidRunID(const QString& runID)
{
    const QByteArray bytes = runID.toUtf8();
    return !bytes.isEmpty() && bytes.size() <= maxRunIDBytes && std::ranges::all_of(bytes, isRunIDByte);
}

Expected<QString> sessionKey(const OpenClawConnection& connection)
{
    const Expected<QString> agent = validAgent(connection.agent);
    if (!agent)
        return std::unexpected(agent.error());
    return QStringLiteral("agent:") + agent->toLower() + QStringLiteral(":openai-user:lanternhall-")
        + connection.conversationID.toString(QUuid::WithoutBraces).toLower();
}

Expected<RemoteRunCorrelation> correlation(const OpenClawConnection& connection, const QString& runID,
                                           Date startedAt)
{
    if (!isValidRunID(runID))
        return std::unexpected(RunFailure::execution(QStringLiteral(
            "The gateway returned an invalid run identity. Recovery is unavailable; the task has not been sent again.")));
    const Expected<QUrl> gateway = baseURL(connection.gateway);
    if (!gateway)
        return std::unexpected(gateway.error());
    const Expected<QString> agent = validAgent(connection.agent);
    if (!agent)
        return std::unexpected(agent.error());
    const Expected<QString> key = sessionKey(connection);
    if (!key)
        return std::unexpected(key.error());
    RemoteRunCorrelation made;
    made.gateway = gateway->toString(QUrl::FullyEncoded);
    made.agent = agent->toLower();
    made.conversationID = connection.conversationID;
    if (connection.sshProfile)
        made.sshProfile = text::trimmed(*connection.sshProfile);
    made.sessionKey = *key;
    made.runID = runID;
    made.startedAt = startedAt;
    return made;
}

bool matches(const RemoteRunCorrelation& recorded, const OpenClawConnection& connection)
{
    if (!isValidRunID(recorded.runID))
        return false;
    const Expected<RemoteRunCorrelation> current = correlation(connection, recorded.runID, recorded.startedAt);
    return current && *current == recorded;
}

} // namespace lnh::openclaw
