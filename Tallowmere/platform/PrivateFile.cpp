#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace lnh::platform {

namespace {

// Writes the pieces one after the other, as many of them per call as the system takes.
std::expected<void, int> writePieces(int fd, std::span<const QByteArrayView> pieces)
{
    std::vector<iovec> batch;
    std::size_t next = 0;   // the first piece not yet written whole
    qsizetype written = 0;  // of it
    while (next < pieces.size()) {
        batch.clear();
        for (std::size_t i = next; i < pieces.size() && batch.size() < std::size_t(IOV_MAX); ++i) {
            const qsizetype from = i == next ? written : 0;
            if (pieces[i].size() > from)
                batch.push_back(iovec{const_cast<char*>(pieces[i].data() + from), std::size_t(pieces[i].size() - from)});
        }
        if (batch.empty())
            break;
        const ssize_t n = ::writev(fd, batch.data(), int(batch.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(errno);
        for (qsizetype done = n; next < pieces.size(); ++next, written = 0) {
            const qsizetype left = pieces[next].size() - written;
            if (done < left) {
                written += done;
                break;
            }
            done -= left;
        }
    }
    return {};
}

// Fills the new file `name` that `fd` has open, and closes it. On failure the file is removed.
std::expected<void, int> fill(int fd, const QByteArray& name, std::span<const QByteArrayView> pieces,
                              std::optional<mode_t> mode, int (*sync)(int))
{
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(name.constData());
        return std::unexpected(error);
    };
    // The umask can only have narrowed the mode, but an inherited ACL default could add to it;
    // exact before the first byte.
    if (mode && ::fchmod(fd, *mode) != 0)
        return fail(errno);
    if (const auto written = writePieces(fd, pieces); !written)
        return fail(written.error());
    if (sync && sync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(name.constData());
        return std::unexpected(error);
    }
    return {};
}

constexpr int randomLength = 6;

QString randomLetters()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString letters(randomLength, Qt::Uninitialized);
    for (QChar& letter : letters)
        letter = QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    return letters;
}

} // namespace

std::expected<void, int> writeNewPrivateFile(const QString& path, const QByteArray& bytes, int (*sync)(int))
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected(errno);
    const QByteArrayView piece(bytes);
    return fill(fd, name, std::span(&piece, 1), 0600, sync);
}

std::expected<QString, int> writeTemporaryFile(const QString& prefix, const QString& suffix, const QByteArray& bytes,
                                               std::optional<mode_t> mode, int (*sync)(int))
{
    const QByteArrayView piece(bytes);
    return writeTemporaryFile(prefix, suffix, std::span(&piece, 1), mode, sync);
}

std::expected<QString, int> writeTemporaryFile(const QString& prefix, const QString& suffix,
                                               std::span<const QByteArrayView> pieces, std::optional<mode_t> mode,
                                               int (*sync)(int))
{
    for (int attempt = 0;; ++attempt) {
        const QString path = prefix + randomLetters() + suffix;
        const QByteArray name = QFile::encodeName(path);
        // Created with the final mode: a reader who opened it while it was wider would keep that.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode.value_or(0666));
        if (fd < 0) {
            if (errno == EEXIST && attempt < 100)
                continue;
            return std::unexpected(errno);
        }
        if (const auto filled = fill(fd, name, pieces, mode, sync); !filled)
            return std::unexpected(filled.error());
        return path;
    }
}

std::expected<void, int> replaceWith(const QString& temporary, const QString& path)
{
    const QByteArray from = QFile::encodeName(temporary);
    if (::rename(from.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(from.constData());
        return std::unexpected(error);
    }
    return {};
}

std::expected<void, int> makePrivateFolder(const QString& path, ExistingFolder existing)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return std::unexpected(errno != 0 ? errno : EACCES);
    const QByteArray name = QFile::encodeName(path);
    bool created = true;
    if (::mkdir(name.constData(), 0700) != 0) {
        const int error = errno;
        if (error != EEXIST || existing == ExistingFolder::refuse)
            return std::unexpected(error);
        created = false;
    }
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return std::unexpected(errno);
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(ENOTDIR);
    // A folder the owner made read-only is the owner's decision that nothing goes in it, even
    // where this process could write regardless (as a privileged user can): its modes stay.
    if (!created && (info.st_mode & S_IWUSR) == 0)
        return std::unexpected(EACCES);
    // The umask can only have narrowed the mode, and an older folder may be wider: make it exact.
    if (::chmod(name.constData(), 0700) != 0)
        return std::unexpected(errno);
    return {};
}

bool isReadOnlyFolder(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && (info.st_mode & S_IWUSR) == 0;
}

} // namespace lnh::platform
