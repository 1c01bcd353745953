#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace lnh {

// Writes `bytes` to a new file `path` that is 0600 from its first moment, so a secret in it is
// never readable by anyone else, not even briefly. An existing file or a link at `path` is an
// error (EEXIST, ELOOP), never overwritten or followed. On failure no file is left behind; the
// error is the errno value.
std::expected<void, int> writeNewPrivateFile(const QString& path, const QByteArray& bytes);

} // namespace lnh
