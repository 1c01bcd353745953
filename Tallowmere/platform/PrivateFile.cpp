#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh::platform {

std::expected<void, int> writeNewPrivateFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected(errno);
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(name.constData());
        return std::unexpected(error);
    };
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        written += n;
    }
    // The umask may have taken nothing from 0600, but an inherited ACL default could add to it.
    if (::fchmod(fd, 0600) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(name.constData());
        return std::unexpected(error);
    }
    return {};
}

std::expected<void, int> makePrivateFolder(const QString& path, ExistingFolder existing)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return std::unexpected(errno != 0 ? errno : EACCES);
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0) {
        const int error = errno;
        if (error != EEXIST || existing == ExistingFolder::refuse)
            return std::unexpected(error);
    }
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return std::unexpected(errno);
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(ENOTDIR);
    // The umask can only have narrowed the mode, and an older folder may be wider: make it exact.
    if (::chmod(name.constData(), 0700) != 0)
        return std::unexpected(errno);
    return {};
}

} // namespace lnh::platform
