#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <expected>
#include <optional>
#include <span>

#include <sys/types.h>
#include <unistd.h>

namespace lnh {

enum class ExistingFolder { keep, refuse };

namespace platform {

// Writes `bytes` to a new file `path` that is 0600 from its first moment, so a secret in it is
// never readable by anyone else, not even briefly, and flushes it to disk with `sync` if given.
// An existing file or a link at `path` is an error (EEXIST, ELOOP), never overwritten or
// followed. On failure no file is left behind; the error is the errno value.
std::expected<void, int> writeNewPrivateFile(const QString& path, const QByteArray& bytes,
                                             int (*sync)(int) = nullptr);

// The first half of replacing a file whole: writes `bytes` to a new file named `prefix`, six
// random letters or digits and `suffix`, flushes it to disk with `sync` and returns its name. With
// a `mode` the file has it (and nothing wider) from its first moment; without one it gets the
// usual mode of a new file, the umask applied. On failure no file is left; the error is the errno.
std::expected<QString, int> writeTemporaryFile(const QString& prefix, const QString& suffix, const QByteArray& bytes,
                                               std::optional<mode_t> mode, int (*sync)(int) = ::fsync);
// The same for the bytes of these pieces, one after the other.
std::expected<QString, int> writeTemporaryFile(const QString& prefix, const QString& suffix,
                                               std::span<const QByteArrayView> pieces, std::optional<mode_t> mode,
                                               int (*sync)(int) = ::fsync);

// The second half: puts `temporary` in `path`'s place in one step, so a reader sees the old file
// or the new one whole. A link at `path` is replaced, never followed. On failure `temporary` is
// removed; the error is the errno.
std::expected<void, int> replaceWith(const QString& temporary, const QString& path);

// Makes `path` a folder that only this user can enter (0700, whatever the umask); missing parents
// are made with the usual mode. An existing folder is made 0700 too, or with `refuse` is an error
// (EEXIST), for a folder that must be new. An existing folder without its owner's write permission
// keeps its modes and is an error (EACCES), however privileged this process is: see
// isReadOnlyFolder. Anything but a folder in its place is an error (ENOTDIR). The error is the
// errno value.
std::expected<void, int> makePrivateFolder(const QString& path, ExistingFolder existing = ExistingFolder::keep);

// Whether `path` is a folder whose owner's write permission is off, which makePrivateFolder leaves
// as it is.
bool isReadOnlyFolder(const QString& path);

} // namespace platform

} // namespace lnh
