#pragma once

// What the office reads of its stored projects and task workspaces: both are kept in the document
// as JSON objects that the projects subsystem owns, and these are the fields everything else uses.

#include "model/OfficeState.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace lnh {

// The fields of a stored project that the office reads.
struct ProjectFacts {
    QUuid id;
    QUuid officeID;
    QString name;
    std::optional<QString> folder;
    std::optional<QUuid> remoteOfficeID;
    bool archived = false;

    // Nothing when the stored object has no valid id or office id.
    static std::optional<ProjectFacts> from(const QJsonObject& project);
};

// The fields of a task workspace that the office reads.
struct WorkspaceFacts {
    QUuid jobID;
    QUuid projectID;
    QString path;
    QString branch;
    QString state; // "active", "integrated" or "removed"

    static std::optional<WorkspaceFacts> from(const QJsonObject& workspace);
};

// The stored project with this id; nothing when there is none or it cannot be read.
std::optional<ProjectFacts> projectFacts(const OfficeState& state, const QUuid& projectID);

} // namespace lnh
