#pragma once

#include "model/Access.h"
#include "model/MacRecords.h"
#include "model/OfficeFurnishing.h"
#include "model/RemoteRecords.h"
#include "model/RunRecords.h"
#include "model/WorkRecords.h"

namespace lnh {

// One office of the company, local (agents run here) or remote (`driver` "openclaw" or "tessik").
struct Office {
    static inline const QString localDriver = QStringLiteral("local");

    QUuid id = newID();
    QString name;
    QString driver;
    std::optional<QString> folder;
    bool paused = false;
    std::optional<bool> hiringEnabled; // absent means enabled
    std::optional<QString> memory;
    std::optional<qint64> coordinationLimit;
    std::optional<qint64> workerLimit;
    std::optional<Access> workerAccess;
    std::optional<QString> purpose;
    std::optional<OpenClawConnection> openClaw;
    std::optional<TessikConnection> tessik;
    std::optional<QList<TessikTask>> tessikTasks;
    std::optional<QList<RemoteMessage>> remoteMessages;
    std::optional<OfficeStyle> officeStyle;
    std::optional<OfficeFurnishing> furnishing;
    std::optional<MacAccessPolicy> macAccess;
    std::optional<MacPermissionPolicy> macPermissions;
    std::optional<qint64> runTimeLimitMinutes;
    std::optional<QList<QString>> projectLibraryFolders;
    std::optional<QList<ProviderProjectSourceAccess>> providerProjectAccess;
    std::optional<RunControlPolicy> runControls;

    bool operator==(const Office&) const = default;

    bool isLocal() const { return driver == localDriver; }
    // The project folder the owner chose, or none. A blank stored path counts as none: taken as a
    // path it would mean the app's own working directory.
    std::optional<QString> projectFolder() const;
    // Round limit of the director's delegation: 3 when unset, else clamped to 1...8.
    qint64 maxRounds() const;
    // Jobs that may run at once: 3 when unset, else clamped to 1...6.
    qint64 effectiveWorkerLimit() const;
};
LNH_RECORD(Office, id, name, driver, folder, paused, hiringEnabled, memory, coordinationLimit, workerLimit,
           workerAccess, purpose, openClaw, tessik, tessikTasks, remoteMessages, officeStyle, furnishing, macAccess,
           macPermissions, runTimeLimitMinutes, projectLibraryFolders, providerProjectAccess, runControls)

} // namespace lnh
