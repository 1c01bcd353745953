#pragma once

// A Tessik office signed in to one account, with a workspace read for that account, and the
// records its floor is built from, for the tests and screens of the office's floor.

#include "model/Office.h"

#include <QString>

#include <optional>

namespace lnh::test::tessikfloor {

inline TessikConnection connection()
{
    TessikConnection connection;
    connection.endpoint = QStringLiteral("https://tessik.example.test");
    connection.credentialID = QStringLiteral("credential-1");
    connection.principal = QStringLiteral("robin@example.test");
    connection.displayName = QStringLiteral("Robin");
    connection.organization = QStringLiteral("quillon");
    connection.workspaceID = QStringLiteral("ws-main");
    connection.connected = true;
    return connection;
}

inline Office office(const QString& name = QStringLiteral("Quillon"))
{
    Office office;
    office.name = name;
    office.driver = QStringLiteral("tessik");
    office.tessik = connection();
    office.tessikTasks = QList<TessikTask>{};
    return office;
}

// A task of the office's present account.
inline TessikTask task(const Office& office, const QString& status, Date created, const QString& prompt = {})
{
    TessikTask task;
    task.status = status;
    task.created = created;
    task.prompt = prompt.isEmpty() ? QStringLiteral("Task in ") + status : prompt;
    task.endpoint = office.tessik->endpoint;
    task.credentialID = office.tessik->credentialID;
    task.principal = office.tessik->principal;
    task.organization = office.tessik->organization;
    return task;
}

inline TessikWorkspacePersona persona(const QString& id, const QString& name, const QString& description = {},
                                      std::optional<QString> model = QStringLiteral("tessik-large"))
{
    return TessikWorkspacePersona{id, name, description, std::move(model), std::nullopt};
}

struct Flags {
    bool working = false;
    bool awaitingInput = false;
    bool failed = false;
};

// A conversation of a persona; with a parent, one of its subagents.
inline TessikWorkspaceSession session(const QString& id, const QString& title, std::optional<QString> personaID,
                                      std::optional<QString> parentID = std::nullopt, Flags flags = {})
{
    TessikWorkspaceSession session;
    session.id = id;
    session.title = title;
    session.scopeID = QStringLiteral("scope-main");
    session.personaID = std::move(personaID);
    session.parentID = std::move(parentID);
    session.model = QStringLiteral("tessik-large");
    session.working = flags.working;
    session.awaitingInput = flags.awaitingInput;
    session.failed = flags.failed;
    return session;
}

// An empty workspace read for the office's account at `fetchedAt`, every section read.
inline TessikWorkspaceSnapshot workspace(const Office& office, Date fetchedAt)
{
    TessikWorkspaceSnapshot snapshot;
    snapshot.binding = TessikWorkspaceBinding::of(*office.tessik);
    snapshot.fetchedAt = fetchedAt;
    snapshot.personasAvailable = true;
    snapshot.sessionsAvailable = true;
    snapshot.projectsAvailable = true;
    snapshot.sessionsComplete = true;
    return snapshot;
}

} // namespace lnh::test::tessikfloor
