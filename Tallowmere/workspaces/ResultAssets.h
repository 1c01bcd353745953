#pragma once

// The result asset store: files that result versions name inside task workspaces, copied into
// "ResultAssets" beside the state file so that they outlive the workspaces. Each content has a
// folder named by its SHA-256 digest (0700) and each copy keeps its file's name there (0400). A
// copy is written once and never changed; a later save of the same bytes under the same name
// checks it and reuses it. Everything here is synchronous: a version and the copies it names
// belong to one state of the document.

#include "base/Failure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <system_error>

namespace lnh {

class OfficeStore;

// Why a result file could not be preserved: one sentence for the owner, and the platform's error
// when a step of the file system failed rather than the file being refused.
struct ResultAssetFailure : Failure {
    QString message;
    std::error_code error;

    ResultAssetFailure(QString text, std::error_code code) : message(std::move(text)), error(code) {}
    QString localizedDescription() const override { return message; }
    bool operator==(const ResultAssetFailure& other) const { return message == other.message && error == other.error; }
};

template <class T>
using ResultAssetResult = std::expected<T, ResultAssetFailure>;

namespace ResultAssetSnapshot {

// The largest file that is preserved, and the size of the pieces it is read in.
inline constexpr qint64 maxBytes = 52'428'800;
inline constexpr qint64 chunkBytes = 65'536;

// Copies `source`, a regular, permitted file strictly inside `workspaceRoot` reached without any
// symbolic link, to `destinationRoot`/<digest>/<its name> and returns that path. Refuses files of
// .git, credential-like files and anything above 50 MB; an existing copy of another content or
// kind at the target is never overwritten.
ResultAssetResult<QString> capture(const QString& source, const QString& workspaceRoot,
                                   const QString& destinationRoot);

// The bytes of the file at `relative` below the folder `under`, opened part by part without
// following a symbolic link; refused when it is no regular file, is larger than 50 MB or changes
// while it is read.
ResultAssetResult<QByteArray> readWithoutSymlinks(const QString& relative, const QString& under);

} // namespace ResultAssetSnapshot

namespace workspaces {

// The folder of the task worktrees and the result asset store beside the store's state file;
// either may not exist yet.
QString projectWorkspacesRoot(const OfficeStore& store);
QString resultAssetStorageRoot(const OfficeStore& store);

// The attachment locations of a result version of `projectID` as the version stores them: each
// file inside the task workspaces replaced by its copy in the result asset store; web addresses,
// relative texts and files elsewhere unchanged. Same length and order. A file must lie in a
// workspace of the project that has not been removed. The first failure ends the step; copies
// made before it stay and are reused by the next attempt.
ResultAssetResult<QStringList> snapshotWorkspaceAttachments(const OfficeStore& store, const QStringList& locations,
                                                            const QUuid& projectID);

} // namespace workspaces

} // namespace lnh
