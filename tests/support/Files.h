#pragma once

// Files a test puts in place, and the permission bits it reads back.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

namespace lnh::test {

// A file writeFile put in place: its path where a path is wanted, and whether it was written
// where a check is wanted (`ASSERT_TRUE(writeFile(...))`).
struct WrittenFile {
    QString path;
    bool written = false;

    explicit operator bool() const { return written; }
    operator QString() const { return path; }
};

// Writes `bytes` to `path`, replacing what is there and making the missing folders on the way,
// and gives the file `mode` when one is named (else the umask applies). A file that cannot be
// written fails the current test, naming it.
inline WrittenFile writeFile(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode = std::nullopt)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    file.close();
    if (written && mode)
        written = ::chmod(QFile::encodeName(path).constData(), *mode) == 0;
    if (!written)
        ADD_FAILURE() << "could not write " << path.toStdString();
    return {path, written};
}

// The permission bits of what is at `path`, without following a symbolic link; 0 when nothing is
// there.
inline mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace lnh::test
