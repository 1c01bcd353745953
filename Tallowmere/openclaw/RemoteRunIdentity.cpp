#include "openclaw/RemoteRunIdentity.h"

#include "openclaw/OpenClawClient.h"
#include "model/Text.h"

namespace lnh::openclaw {

namespace {

constexpr qsizetype maxRunIDBytes = 200;

bool isRunIDByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

bool isValidRunID(const QString& runID)
{
    const QByteArray bytes = runID.toUtf8();
    return !bytes.isEmpty() && bytes.size() <= maxRunIDBytes && std::ranges::all_of(bytes, isRunIDByte);
}

Expected<QString> sessionKey(const OpenClawConnection& connection)
{
    const Expected<QString> agent = OpenClawClient::validateAgent(connection.agent);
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
    const Expected<QUrl> gateway = OpenClawClient::baseURL(connection.gateway);
    if (!gateway)
        return std::unexpected(gateway.error());
    const Expected<QString> agent = OpenClawClient::validateAgent(connection.agent);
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
