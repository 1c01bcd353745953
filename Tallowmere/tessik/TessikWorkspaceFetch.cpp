#include "tessik/TessikWorkspaceFetch.h"

#include "base/Failure.h"
#include "tessik/TessikWorkspaceDecoder.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh::tessik {

namespace {

using FetchLimits = WorkspaceFetchLimits;
using FetchTexts = WorkspaceFetchTexts;

template <class T>
T decodedOrThrow(TessikWorkspaceDecoder::Result<T> result)
{
    if (!result)
        throw TessikFailure::invalid(result.error().message);
    return std::move(*result);
}

// The conversations collected so far, by identifier: a later one replaces an earlier one.
struct FetchedSessions {
    QHash<QString, qsizetype> index;
    QList<TessikWorkspaceSession> entries;

    void put(const TessikWorkspaceSession& session)
    {
        if (const auto found = index.constFind(session.id); found != index.cend()) {
            entries[*found] = session;
            return;
        }
        index.insert(session.id, entries.size());
        entries.append(session);
    }

    // Newest activity first; an undated conversation counts as older than any dated one.
    QList<TessikWorkspaceSession> sorted() const
    {
        QList<TessikWorkspaceSession> list = entries;
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            if (!b.updatedAt)
                return a.updatedAt.has_value();
            return a.updatedAt && *a.updatedAt > *b.updatedAt;
        });
        return list;
    }
};

// The conversations of one page: its "sessions", then its "pinned" when the key is there.
QList<TessikWorkspaceSession> pageConversations(const QJsonObject& reply)
{
    QList<TessikWorkspaceSession> sessions = decodedOrThrow(TessikWorkspaceDecoder::sessions(reply, u"sessions"));
    if (reply.contains("pinned"_L1))
        sessions.append(decodedOrThrow(TessikWorkspaceDecoder::sessions(reply, u"pinned")));
    return sessions;
}

// Throws unless every child descends, within this reply, from the conversation `teamID`.
void checkSubagentDescent(const QList<TessikWorkspaceSession>& children, const QString& teamID)
{
    QHash<QString, const TessikWorkspaceSession*> byID;
    for (const TessikWorkspaceSession& child : children)
        byID.insert(child.id, &child);
    for (const TessikWorkspaceSession& child : children) {
        QSet<QString> visited{child.id};
        std::optional<QString> current = child.parentID;
        while (current != teamID) {
            if (!current || visited.contains(*current) || !byID.contains(*current))
                throw TessikFailure::invalid(FetchTexts::foreignSubagent);
            visited.insert(*current);
            current = byID.value(*current)->parentID;
        }
    }
}

// The persona's default model as a runtime-config reply states it for `scope`, with the reason a
// model may be unavailable.
std::pair<QString, std::optional<QString>> personaEffectiveModel(const QJsonObject& reply, const QString& scope)
{
    const QJsonValue scopeID = reply.value("scopeId"_L1);
    const QJsonValue effective = reply.value("effective"_L1);
    if (!scopeID.isString() || scopeID.toString() != scope || !effective.isObject())
        throw TessikFailure::invalid(FetchTexts::noEffectiveModel);
    const std::optional<QString> model =
        TessikWorkspaceDecoder::text(effective.toObject(), u"modelId", TessikWorkspaceDecoder::modelCharacters);
    if (!model)
        throw TessikFailure::invalid(FetchTexts::noEffectiveModel);
    return {*model, TessikWorkspaceDecoder::text(reply, u"unavailableReason", TessikWorkspaceDecoder::longTextCharacters)};
}

QList<TessikQueryItem> pageQuery(const std::optional<QString>& cursor)
{
    QList<TessikQueryItem> query{{u"limit"_s, FetchLimits::pageSize}};
    if (cursor)
        query.append({u"before"_s, *cursor});
    return query;
}

QString childrenPath(const QString& conversationID)
{
    return u"/api/sessions/"_s + TessikAPI::segment(conversationID) + u"/children"_s;
}

struct PagingOutcome {
    QList<TessikWorkspaceSession> sessions;
    bool complete = false;
    bool cutShort = false;
};

// The sentence for a section that failed with `error`: the section name, ": " and what went wrong.
// Rethrows cancellation and an expired session, which end the whole fetch.
QString sectionIssue(const std::exception_ptr& error, const QString& section)
{
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        throw;
    } catch (const TessikFailure& failure) {
        if (failure.kind() == TessikFailure::Kind::signedOut)
            throw;
        if (failure.kind() == TessikFailure::Kind::http && (failure.status() == 403 || failure.status() == 404))
            return section + u": not available to this Tessik account or server version (HTTP "_s
                + QString::number(failure.status()) + u")."_s;
    } catch (...) {
        // Every other failure is worded below.
    }
    return section + u": "_s + failureText(error, TessikAPI::invalidResponse);
}

} // namespace

QCoro::Task<TessikWorkspaceSnapshot> fetchWorkspace(const TessikAPI& api, TessikConnection connection,
                                                    CancellationToken cancel)
{
    // Taken before the first wait, so the caller's client may go away meanwhile.
    const TessikAPI client = api;
    const std::optional<QJsonObject> noBody;
    const QList<TessikQueryItem> noQuery;

    TessikWorkspaceSnapshot snapshot;
    snapshot.binding = TessikWorkspaceBinding::of(connection);
    snapshot.fetchedAt = Date::now();

    // Personas.
    try {
        const QString path = QStringLiteral("/api/personas");
        const QJsonObject reply = co_await client.request(path, noBody, noQuery, cancel);
        snapshot.personas = decodedOrThrow(TessikWorkspaceDecoder::personas(reply));
        snapshot.personasAvailable = true;
    } catch (...) {
        snapshot.notices.append(sectionIssue(std::current_exception(), QStringLiteral("Agents")));
    }

    // Project contexts.
    try {
        const QString path = QStringLiteral("/api/contexts");
        const QJsonObject reply = co_await client.request(path, noBody, noQuery, cancel);
        snapshot.projects = decodedOrThrow(TessikWorkspaceDecoder::projects(reply));
        snapshot.projectsAvailable = true;
    } catch (...) {
        snapshot.notices.append(sectionIssue(std::current_exception(), QStringLiteral("Projects")));
    }

    // Conversation pages. Nothing of them is kept unless the paging ends well.
    std::optional<PagingOutcome> paged;
    try {
        PagingOutcome outcome;
        FetchedSessions pages;
        QSet<QString> cursors;
        std::optional<QString> cursor;
        for (int page = 1;; ++page) {
            cancel.throwIfCancelled();
            const QList<TessikQueryItem> query = pageQuery(cursor);
            const QString path = QStringLiteral("/api/sessions");
            const QJsonObject reply = co_await client.request(path, noBody, query, cancel);
            for (const TessikWorkspaceSession& session : pageConversations(reply))
                pages.put(session);
            const QJsonValue next = reply.value(QStringLiteral("nextCursor"));
            if (next.isNull()) {
                outcome.complete = true;
                break;
            }
            if (!next.isString() || next.toString().isEmpty())
                throw TessikFailure::invalid(FetchTexts::unsupportedCursor);
            const QString text = next.toString();
            if (text.toUtf8().size() > FetchLimits::cursorBytes || cursors.contains(text))
                throw TessikFailure::invalid(FetchTexts::badCursor);
            cursors.insert(text);
            if (page == FetchLimits::pages) {
                outcome.cutShort = true;
                break;
            }
            cursor = text;
        }
        outcome.sessions = pages.sorted();
        paged = std::move(outcome);
    } catch (...) {
        snapshot.notices.append(sectionIssue(std::current_exception(), QStringLiteral("Tasks")));
    }

    if (paged) {
        snapshot.sessionsComplete = paged->complete;
        if (paged->cutShort)
            snapshot.notices.append(FetchTexts::moreConversations);
        snapshot.sessions = paged->sessions;
        snapshot.sessionsAvailable = true;

        FetchedSessions all;
        for (const TessikWorkspaceSession& session : std::as_const(snapshot.sessions))
            all.put(session);

        // The teams: top-level conversations with subagents at work, and the most recent ones.
        QList<TessikWorkspaceSession> teams;
        qsizetype roots = 0;
        for (const TessikWorkspaceSession& session : std::as_const(snapshot.sessions)) {
            if (session.parentID)
                continue;
            if (session.subagents > 0 || roots < FetchLimits::recentRoots)
                teams.append(session);
            ++roots;
        }

        for (qsizetype i = 0; i < std::min(teams.size(), FetchLimits::teams); ++i) {
            const TessikWorkspaceSession& team = teams.at(i);
            cancel.throwIfCancelled();
            try {
                const QString path = childrenPath(team.id);
                const QJsonObject reply = co_await client.request(path, noBody, noQuery, cancel);
                const QList<TessikWorkspaceSession> children =
                    decodedOrThrow(TessikWorkspaceDecoder::sessions(reply, u"sessions"));
                checkSubagentDescent(children, team.id);
                for (const TessikWorkspaceSession& child : children)
                    all.put(child);
            } catch (...) {
                snapshot.notices.append(sectionIssue(std::current_exception(), QStringLiteral("Subagents for ") + team.title));
            }
        }
        if (teams.size() > FetchLimits::teams)
            snapshot.notices.append(FetchTexts::moreTeams);
        snapshot.sessions = all.sorted();
    }

    // Default models of the personas.
    for (qsizetype i = 0; i < std::min(snapshot.personas.size(), FetchLimits::personaModels); ++i) {
        cancel.throwIfCancelled();
        const QString scope = QStringLiteral("persona:") + snapshot.personas.at(i).id;
        try {
            const QString path = QStringLiteral("/api/runtime-config");
            const QList<TessikQueryItem> query{TessikQueryItem(QStringLiteral("scopeId"), scope)};
            const QJsonObject reply = co_await client.request(path, noBody, query, cancel);
            const std::pair<QString, std::optional<QString>> effective = personaEffectiveModel(reply, scope);
            snapshot.personas[i].model = effective.first;
            snapshot.personas[i].modelIssue = effective.second;
        } catch (...) {
            snapshot.personas[i].modelIssue = sectionIssue(std::current_exception(), QStringLiteral("Model"));
        }
    }
    if (snapshot.personas.size() > FetchLimits::personaModels)
        snapshot.notices.append(FetchTexts::morePersonas);

    cancel.throwIfCancelled();
    snapshot.fetchedAt = Date::now();
    co_return snapshot;
}

} // namespace lnh::tessik
