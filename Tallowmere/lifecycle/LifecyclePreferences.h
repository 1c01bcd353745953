#pragma once

// The settings of the app's lifecycle that live outside the office document, in `lifecycle.json`
// beside the state file: automatic company backups, the global capture hot key, the update feed
// and automatic updates, two bookkeeping times and the reports the owner has read.

#include "model/CaptureRecords.h"
#include "model/Json.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

namespace lnh {


struct LifecyclePreferences {
    static constexpr qint64 minBackupHours = 1;
    static constexpr qint64 maxBackupHours = 168;
    static constexpr qint64 minRetentionCount = 2;
    static constexpr qint64 maxRetentionCount = 60;

    // Made at the first start or before the first backup; backups carry it, so that a restore
    // knows whether they come from this installation.
    std::optional<QUuid> installationID;
    bool automaticBackups = true;
    qint64 backupHours = 24;
    bool includeResultFiles = false;
    // Automatic backups kept in Snapshots.
    qint64 retentionCount = 14;
    bool captureShortcut = true;
    std::optional<CaptureShortcutPreset> captureShortcutPreset;
    // The installation's own feed when it has one, else the empty text.
    QString updateFeed;
    // Only the value true turns either on.
    std::optional<bool> automaticUpdateChecks;
    std::optional<bool> automaticUpdateDownloads;
    std::optional<Date> lastUpdateCheckAt;
    // When the last backup into Snapshots completed.
    std::optional<Date> lastBackupAt;
    // The finished tasks whose report the owner put away over the office floor, so that it stays
    // away after a restart. Only reports that the floor may still offer are kept.
    std::optional<QList<QUuid>> readReports;

    bool operator==(const LifecyclePreferences&) const = default;

    // The defaults, with the feed the installation carries (none: the empty text).
    static LifecyclePreferences defaults(const QString& bundledFeed = QString());

    // The hours and the count kept within their bounds. A file read from disk keeps what it holds
    // until the next change; only changes are clamped.
    void clamp();

    // The file's content: compact JSON, optional fields left out when absent.
    QByteArray encoded() const;
    // None when the text is not a complete record: a missing required key, a wrong type, an
    // unknown hot-key preset, an identifier that is not a UUID or a date that is not a number.
    static std::optional<LifecyclePreferences> decode(QByteArrayView bytes);
};
LNH_RECORD(LifecyclePreferences, installationID, automaticBackups, backupHours, includeResultFiles, retentionCount,
           captureShortcut, captureShortcutPreset, updateFeed, automaticUpdateChecks, automaticUpdateDownloads,
           lastUpdateCheckAt, lastBackupAt, readReports)

} // namespace lnh
