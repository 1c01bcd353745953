#pragma once

// The read-only picture of one Tessik workspace: its personas (the Tessik agents), its
// conversations with the subagent conversations they spawned, and its project contexts, with the
// sentences about what could not be read. It is kept inside the office's saved Tessik connection in
// the office document and is never sent back to the server.

#include "model/Json.h"

namespace lnh {

// The server and account a snapshot was read with, copied from the connection at fetch time.
struct TessikWorkspaceBinding {
    QString endpoint;
    QString credentialID;
    QString principal;
    QString organization;
    std::optional<QString> workspaceID;

    // The binding of a saved connection (any record with these fields); its display name plays no
    // part.
    template <class Connection>
    static TessikWorkspaceBinding of(const Connection& connection)
    {
        return {connection.endpoint, connection.credentialID, connection.principal, connection.organization,
                connection.workspaceID};
    }

    bool operator==(const TessikWorkspaceBinding&) const = default;
};
LNH_RECORD(TessikWorkspaceBinding, endpoint, credentialID, principal, organization, workspaceID)

struct TessikWorkspacePersona {
    QString id;
    QString name;
    QString description;
    // The persona's effective default model, when it was read; else why it is unknown.
    std::optional<QString> model;
    std::optional<QString> modelIssue;
    bool operator==(const TessikWorkspacePersona&) const = default;
};
LNH_RECORD(TessikWorkspacePersona, id, name, description, model, modelIssue)

// One conversation; a subagent conversation names its parent.
struct TessikWorkspaceSession {
    QString id;
    QString title;
    // A project's conversations run in the project's scope.
    QString scopeID;
    std::optional<QString> parentID;
    std::optional<QString> personaID;
    std::optional<QString> model;
    std::optional<QString> objective;
    std::optional<QString> purpose;
    bool working = false;
    bool awaitingInput = false;
    bool failed = false;
    // Running plus waiting subagents, 0 to 2,000.
    qint64 subagents = 0;
    // Last activity, else the creation time.
    std::optional<Date> updatedAt;
    bool operator==(const TessikWorkspaceSession&) const = default;
};
LNH_RECORD(TessikWorkspaceSession, id, title, scopeID, parentID, personaID, model, objective, purpose, working,
           awaitingInput, failed, subagents, updatedAt)

struct TessikWorkspaceProject {
    QString id;
    QString scopeID;
    QString name;
    // As the server counts them; not the number of conversations in the snapshot.
    qint64 sessionCount = 0;
    std::optional<Date> updatedAt;
    bool operator==(const TessikWorkspaceProject&) const = default;
};
LNH_RECORD(TessikWorkspaceProject, id, scopeID, name, sessionCount, updatedAt)

struct TessikWorkspaceSnapshot {
    // How long a snapshot counts as the current state after its fetch finished.
    static constexpr double freshSeconds = 90;

    TessikWorkspaceBinding binding;
    Date fetchedAt;
    // In the server's order.
    QList<TessikWorkspacePersona> personas;
    // Newest activity first; undated conversations after every dated one.
    QList<TessikWorkspaceSession> sessions;
    // In the server's order.
    QList<TessikWorkspaceProject> projects;
    // Sentences for the owner about sections that failed or were cut short, in the order they arose.
    QList<QString> notices;
    // Whether each section was read in this fetch: an unreadable section has an empty list too, so
    // only these tell it apart from an empty one.
    bool personasAvailable = false;
    bool sessionsAvailable = false;
    bool projectsAvailable = false;
    // The server said no older conversations remain, so `sessions` holds all it lists.
    bool sessionsComplete = false;

    // Whether the snapshot shows the account's present state: read with that very account, the
    // connection connected without a workspace problem (an empty problem text counts), and fetched
    // less than `freshSeconds` before `now` (a fetch time after `now` counts as fresh).
    bool isCurrent(const TessikWorkspaceBinding& account, bool connected, const std::optional<QString>& workspaceIssue,
                   Date now) const;
    template <class Connection>
    bool isCurrent(const Connection& connection, Date now) const
    {
        return isCurrent(TessikWorkspaceBinding::of(connection), connection.connected, connection.workspaceIssue, now);
    }

    // The conversations of a project, in the snapshot's order: those running in its scope, or
    // descending through their parents within the snapshot from one that does. A subagent
    // conversation with a scope of its own still belongs to its ancestors' project; a parent
    // missing from the snapshot or a cycle of parents ends the chain.
    QList<TessikWorkspaceSession> sessionsFor(const TessikWorkspaceProject& project) const;

    bool operator==(const TessikWorkspaceSnapshot&) const = default;
};
LNH_RECORD(TessikWorkspaceSnapshot, binding, fetchedAt, personas, sessions, projects, notices, personasAvailable,
           sessionsAvailable, projectsAvailable, sessionsComplete)

} // namespace lnh
