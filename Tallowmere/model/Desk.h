#pragma once

#include "model/Access.h"
#include "model/RunRecords.h"

namespace lnh {

LNH_ENUM(DeskKind, coordinator, temporary)
LNH_ENUM(Department, engineering, design, quality, operations, research)
// The name of a department as the owner and the agents read it, such as "Design & Brand".
QString departmentTitle(Department department);

// One agent seat of an office.
struct Desk {
    QUuid id = newID();
    QUuid officeID;
    QString name;
    QString provider; // account profile id
    QString model;
    QString role;
    Access access = Access::review;
    std::optional<QString> sessionID;
    std::optional<DeskKind> kind; // absent for a regular agent
    std::optional<bool> paused;
    std::optional<bool> archived;
    std::optional<QString> goal;
    std::optional<Department> department;
    std::optional<bool> needsSessionRecap;
    std::optional<QList<QUuid>> officeTargets;
    std::optional<qint64> managedToolsVersion;
    std::optional<qint64> codexContextVersion;
    std::optional<QString> reasoningEffort;
    std::optional<QString> modelReason;
    std::optional<Date> lastActiveAt;
    std::optional<RunControlPolicy> runControls;

    bool operator==(const Desk&) const = default;

    bool isCoordinator() const { return kind == DeskKind::coordinator; }
    // May hand work on to others: the director, or an office liaison.
    bool canRoute() const;
    bool isOfficeLiaison() const;
    Department homeDepartment() const;

    // The department that a name or role text suggests, if any.
    static std::optional<Department> inferredDepartment(const QString& text);
};
LNH_RECORD(Desk, id, officeID, name, provider, model, role, access, sessionID, kind, paused, archived, goal, department,
           needsSessionRecap, officeTargets, managedToolsVersion, codexContextVersion, reasoningEffort, modelReason,
           lastActiveAt, runControls)

} // namespace lnh
