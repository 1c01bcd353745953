#pragma once

// The file side of installed skills: resolving paths that may not exist yet, and writing one
// verified file so that nobody else can read it and no reader sees it half written.

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

namespace lnh::extensions {

// The absolute path with every symbolic link resolved, also where its last components do not
// exist yet (they are appended as they are). Nothing when that cannot be told: a dangling link or a
// loop on the way.
std::optional<QString> resolvedPath(const QString& path);

// Writes `bytes` to `file` inside `root`: folders between them are made 0700, the file is 0600 from
// its first moment and replaces what was there in one step. The error is a sentence.
std::expected<void, QString> writeSkillFile(const QString& root, const QString& file, const QByteArray& bytes);

// Removes a skill folder with everything in it; a failure is ignored.
void removeSkillFolder(const QString& folder);

} // namespace lnh::extensions
