#pragma once

// Reads one picture of a Tessik workspace with the owner's signed-in session: the personas with the
// default model of each, the conversations with their subagent conversations, and the project
// contexts. Requests go out one after another. A section that cannot be read leaves its list empty
// and its flag false and adds a sentence to the snapshot's notices, so an endpoint an older server
// lacks never hides the others; only cancellation and an expired session end the whole fetch.

#include "base/Cancellation.h"
#include "model/TessikRecords.h"
#include "model/TessikWorkspace.h"
#include "tessik/TessikAPI.h"

#include <QCoro/QCoroTask>
#include <QString>


namespace lnh::tessik {

struct WorkspaceFetchLimits {
    // Conversations asked for per page, as sent in "limit".
    static inline const QString pageSize = QStringLiteral("100");
    static constexpr int pages = 5;
    static constexpr qsizetype cursorBytes = 1000;
    // The most recently active top-level conversations whose subagents are read even when they
    // report none.
    static constexpr qsizetype recentRoots = 20;
    static constexpr qsizetype teams = 100;
    static constexpr qsizetype personaModels = 100;
};

// Fixed sentences of the fetch.
struct WorkspaceFetchTexts {
    static inline const QString badCursor =
        QStringLiteral("Tessik returned a repeated or invalid conversation cursor.");
    static inline const QString unsupportedCursor =
        QStringLiteral("Tessik did not return a supported conversation cursor.");
    static inline const QString foreignSubagent =
        QStringLiteral("Tessik returned a subagent from a different conversation.");
    static inline const QString noEffectiveModel =
        QStringLiteral("Tessik did not return this persona\u2019s effective model.");
    static inline const QString moreConversations = QStringLiteral(
        "Showing the 500 most recent conversations plus pinned conversations. Older and archived conversations "
        "remain in Tessik.");
    static inline const QString moreTeams =
        QStringLiteral("Subagent details are limited to 100 conversation teams in this refresh.");
    static inline const QString morePersonas =
        QStringLiteral("Default models are checked for the first 100 personas. Other models are not reported.");
};

// Reads the workspace `api` is signed in to; `connection` gives the snapshot's binding only.
// Throws Cancelled or TessikFailure::signedOut(); every other failure becomes a notice.
QCoro::Task<TessikWorkspaceSnapshot> fetchWorkspace(const TessikAPI& api, TessikConnection connection,
                                                    CancellationToken cancel = {});

} // namespace lnh::tessik
