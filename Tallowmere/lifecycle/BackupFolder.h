#pragma once

// A company backup as a folder ending in ".lnhbackup": `state.json` (the office document, with
// every copied file referred to as "lnh-backup://assets/<UUID>/<name>"), `manifest.json` (the
// SHA-256 of the document and of every copy) and `assets/`, one UUID folder per copied file.
// Writing copies only files from approved folders within the size and count limits and lists
// the rest; reading checks every digest, path and limit before it writes anything.

#include "lifecycle/LifecycleFailure.h"
#include "model/OfficeState.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

#include <unistd.h>

namespace lnh {

struct BackupAsset {
    // "assets/", a UUID, "/" and the file name.
    QString relativePath;
    QString sha256;
    qint64 bytes = 0;
    bool operator==(const BackupAsset&) const = default;
};
LNH_RECORD(BackupAsset, relativePath, sha256, bytes)

struct BackupManifest {
    qint64 version = 1;
    Date createdAt;
    std::optional<QUuid> installationID;
    QString stateSHA256;
    QList<BackupAsset> assets;
    // "<name>: <reason>" for every reference that could not be copied.
    QList<QString> omitted;
    bool operator==(const BackupManifest&) const = default;
};
LNH_RECORD(BackupManifest, version, createdAt, installationID, stateSHA256, assets, omitted)

namespace BackupArchive {

inline constexpr qint64 maxFileBytes = 52'428'800;
inline constexpr qint64 maxTotalBytes = 536'870'912;
inline constexpr qsizetype maxAssets = 512;
inline constexpr qint64 maxStateBytes = 67'108'863;
inline constexpr qint64 maxManifestBytes = 1'048'575;
inline const QString referencePrefix = QStringLiteral("lnh-backup://");

// 64 lower-case hexadecimal digits.
QString digest(QByteArrayView bytes);

// Writes the backup folder `target` (which must not exist) in one rename from a work folder
// beside it; a failure leaves neither behind. Every file written and the work folder are flushed
// to disk with `flush` before the rename, and a failed flush fails the backup. Task attachments
// are always copied, result files only with `includeAssets`; a file is copied only from below one
// of `roots`.
std::expected<BackupManifest, LifecycleFailure> create(OfficeState state, const QString& target, bool includeAssets,
                                                       const QList<QString>& roots,
                                                       std::optional<QUuid> installationID,
                                                       int (*flush)(int) = ::fsync);

// Verifies the backup in `folder` whole, then writes its copies into the new folder
// `assetsDestination` and returns the document with its references pointing there.
std::expected<OfficeState, LifecycleFailure> load(const QString& folder, const QString& assetsDestination);

// The manifest of a backup folder, read without any of load's checks; none when unreadable.
std::optional<BackupManifest> readManifest(const QString& folder);

} // namespace BackupArchive

} // namespace lnh
