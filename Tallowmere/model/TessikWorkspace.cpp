#include "model/TessikWorkspace.h"

#include <QHash>
#include <QSet>

namespace lnh {

bool TessikWorkspaceSnapshot::isCurrent(const TessikWorkspaceBinding& account, bool connected,
                                        const std::optional<QString>& workspaceIssue, Date now) const
{
    return binding == account && connected && !workspaceIssue && now.secondsSince(fetchedAt) < freshSeconds;
}

QList<TessikWorkspaceSession> TessikWorkspaceSnapshot::sessionsFor(const TessikWorkspaceProject& project) const
{
    // Where two conversations share an identifier, the first one is the parent a child reaches.
    QHash<QString, qsizetype> index;
    index.reserve(sessions.size());
    for (qsizetype i = 0; i < sessions.size(); ++i)
    {
        if (!index.contains(sessions[i].id))
            index.insert(sessions[i].id, i);
    }

    QList<TessikWorkspaceSession> found;
    QSet<QString> visited;
    for (const TessikWorkspaceSession& session : sessions) {
        visited.clear();
        const TessikWorkspaceSession* current = &session;
        while (true) {
            if (visited.contains(current->id))
                break; // a cycle of parents
            visited.insert(current->id);
            if (current->scopeID == project.scopeID) {
                found.append(session);
                break;
            }
            if (!current->parentID)
                break;
            const auto parent = index.constFind(*current->parentID);
            if (parent == index.cend())
                break;
            current = &sessions[*parent];
        }
    }
    return found;
}

} // namespace lnh
