#pragma once

// Where the processes that deal with one state file find each other: a private directory per
// state file under the user's runtime directory. Computing the names touches nothing on disk.

#include <QString>

#include <expected>

namespace lnh {

enum class RuntimeHostError { alreadyRunning, invalidLocation, unavailable, protocolFailure };

namespace platform {

// The sentence shown for the error.
QString localizedDescription(RuntimeHostError error);

} // namespace platform

// The private runtime directory of one state file. Computing it touches nothing on disk.
class RuntimeHostPaths {
public:
    // "lnh-office-<uid>-<24 hex digits>" under `temporaryRoot`; the digits are the first 12 bytes
    // of the SHA-256 of the state file's resolved path, so that one file reached through a link
    // and through its real path gives one directory.
    RuntimeHostPaths(const QString& stateFile, const QString& temporaryRoot);

    // `$XDG_RUNTIME_DIR` when it holds an absolute path, else /tmp.
    static QString defaultTemporaryRoot();
    // Made absolute against the current folder, "." and ".." removed, then symbolic links resolved
    // as far as the path exists (the state file itself may not exist yet).
    static QString resolvedStatePath(const QString& stateFile);

    const QString& directory() const { return directory_; }
    QString lockFile() const;
    QString socketFile() const;

    // Makes sure the directory exists, is a real directory (not a link), belongs to this user
    // and is private (no group or other permission bits). A wider directory is refused, not
    // repaired: somebody else may have made it to watch or replace our socket.
    std::expected<void, RuntimeHostError> prepare() const;

    bool operator==(const RuntimeHostPaths&) const = default;

private:
    QString directory_;
};

} // namespace lnh
