#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace lnh {

enum class ExistingFolder { keep, refuse };

namespace platform {

// Writes `bytes` to a new file `path` that is 0600 from its first moment, so a secret in it is
// never readable by anyone else, not even briefly. An existing file or a link at `path` is an
// error (EEXIST, ELOOP), never overwritten or followed. On failure no file is left behind; the
// error is the errno value.
std::expected<void, int> writeNewPrivateFile(const QString& path, const QByteArray& bytes);

// Makes `path` a folder that only this user can enter (0700, whatever the umask); missing parents
// are made with the usual mode. An existing folder is made 0700 too, or with `refuse` is an error
// (EEXIST), for a folder that must be new. Anything but a folder in its place is an error
// (ENOTDIR). The error is the errno value.
std::expected<void, int> makePrivateFolder(const QString& path, ExistingFolder existing = ExistingFolder::keep);

} // namespace platform

} // namespace lnh
