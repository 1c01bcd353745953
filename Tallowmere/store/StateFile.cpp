#include "store/StateFile.h"

#include "store/Logging.h"

#include "platform/PrivateFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh {


namespace {

// Moves `from` to `to` unless something is there already (EEXIST); returns 0 or the errno.
int moveWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a second name never replaces anything either.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

bool isAsciiLetter(QChar c, bool* upper)
{
    *upper = c >= u'A' && c <= u'Z';
    return *upper || (c >= u'a' && c <= u'z');
}

} // namespace

StateFile::StateFile(QString path) : path_(std::move(path)) {}

bool StateFile::Stamp::operator==(const Stamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size
        && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
        && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

StateFile::Stamp StateFile::stampOf(const struct stat& info)
{
    return Stamp{info.st_dev, info.st_ino, qint64(info.st_size), info.st_mtim, info.st_ctim};
}

// Sixty-four bits tell the file's versions apart well enough; the digest guards against
// accidents, not against somebody who can write the file anyway.
quint64 StateFile::digest(const QByteArray& bytes)
{
    return quint64(qHashBits(bytes.constData(), size_t(bytes.size()), 0));
}

std::expected<std::optional<QByteArray>, QString> StateFile::read()
{
    QFile input(path_);
    if (!input.exists()) {
        known_ = Version{};
        return std::nullopt;
    }
    if (!input.open(QIODevice::ReadOnly))
        return std::unexpected(input.errorString());
    struct stat info {};
    const bool described = ::fstat(input.handle(), &info) == 0;
    QByteArray bytes = input.readAll();
    known_ = Version{.exists = true, .size = bytes.size(), .digest = digest(bytes)};
    if (described) {
        known_.stamp = stampOf(info);
        readMode_ = info.st_mode & 07777;
    }
    return bytes;
}

std::expected<std::optional<QString>, QString> StateFile::setAsideOutsideVersion()
{
    const QByteArray name = QFile::encodeName(path_);
    struct stat info {};
    // Nothing there is nothing to keep, and a folder in the file's place makes the write fail.
    if (::stat(name.constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return std::nullopt;
    if (known_.exists && known_.stamp == stampOf(info))
        return std::nullopt;
    if (known_.exists && info.st_size == known_.size) {
        // Touched, linked, or written again with the same bytes: the same version after all.
        QFile current(path_);
        if (current.open(QIODevice::ReadOnly)) {
            struct stat now {};
            const bool described = ::fstat(current.handle(), &now) == 0;
            const QByteArray bytes = current.readAll();
            if (current.error() == QFileDevice::NoError && bytes.size() == known_.size && digest(bytes) == known_.digest) {
                known_.stamp = described ? std::optional(stampOf(now)) : std::nullopt;
                return std::nullopt;
            }
        }
    }

    const auto moved = claimName(QStringLiteral("external"), [&](const QString& copy) {
        return moveWithoutReplacing(name, QFile::encodeName(copy));
    });
    if (!moved)
        return std::unexpected(QStringLiteral("“%1” was changed by another program and could not be moved aside (%2).")
                                   .arg(QDir::toNativeSeparators(path_), moved.error()));
    struct stat kept {};
    nextMode_ = (::lstat(QFile::encodeName(*moved).constData(), &kept) == 0 ? kept.st_mode : info.st_mode) & 07777;
    known_ = Version{};
    qCWarning(lcStore).noquote() << QStringLiteral("%1 was changed by another program; that version is kept as %2.")
                                            .arg(QDir::toNativeSeparators(path_), QDir::toNativeSeparators(*moved));
    return *moved;
}

std::expected<void, QString> StateFile::write(const QByteArray& bytes)
{
    QSaveFile output(path_);
    if (!output.open(QIODevice::WriteOnly))
        return std::unexpected(output.errorString());
    // The new file takes the mode of the version it stands in for, as replacing it would have.
    if (nextMode_ && !QFileInfo::exists(path_))
        ::fchmod(output.handle(), *nextMode_);
    if (output.write(bytes) != bytes.size() || !output.flush())
        return std::unexpected(output.errorString());
    struct stat written {};
    const bool described = ::fstat(output.handle(), &written) == 0;
    if (!output.commit())
        return std::unexpected(output.errorString());
    nextMode_.reset();
    known_ = Version{.exists = true, .size = bytes.size(), .digest = digest(bytes)};
    // Putting the file in place changed its ctime; without a stamp of it the next write compares
    // the bytes instead.
    struct stat placed {};
    if (described && ::stat(QFile::encodeName(path_).constData(), &placed) == 0 && placed.st_dev == written.st_dev
        && placed.st_ino == written.st_ino)
        known_.stamp = stampOf(placed);
    return {};
}

std::expected<std::optional<QString>, QString> StateFile::keepOriginal(const QByteArray& original)
{
    const QFileInfo file(path_);
    const QString prefix = file.fileName() + QStringLiteral(".before-");
    const QDir folder = file.absoluteDir();
    for (const QFileInfo& copy : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!copy.fileName().startsWith(prefix) || copy.size() != original.size())
            continue;
        QFile kept(copy.absoluteFilePath());
        if (kept.open(QIODevice::ReadOnly) && kept.readAll() == original)
            return std::nullopt;
    }
    const mode_t mode = readMode_.value_or(0600);
    const auto copied = claimName(QStringLiteral("before"), [&](const QString& copy) -> int {
        // Private from its first moment; the original's own mode once it is complete.
        if (const auto written = platform::writeNewPrivateFile(copy, original); !written)
            return written.error();
        if (::chmod(QFile::encodeName(copy).constData(), mode) != 0) {
            const int error = errno;
            ::unlink(QFile::encodeName(copy).constData());
            return error;
        }
        return 0;
    });
    if (!copied)
        return std::unexpected(QStringLiteral("A copy of “%1” could not be kept (%2).")
                                   .arg(QDir::toNativeSeparators(path_), copied.error()));
    qCInfo(lcStore).noquote() << QStringLiteral("%1 is kept as %2 before this version of the app rewrites it.")
                                         .arg(QDir::toNativeSeparators(path_), QDir::toNativeSeparators(*copied));
    return *copied;
}

QStringList StateFile::removeStaleTemporaries()
{
    // The atomic write names its temporary file "<name>.XXXXXX", six letters drawn at random from
    // both cases. A name in one case only ("office.json.backup") is far likelier the owner's own,
    // so it stays, and so does the rare temporary file whose letters happened to share a case.
    const QFileInfo file(path_);
    const QString prefix = file.fileName() + u'.';
    QStringList removed;
    for (const QFileInfo& entry : file.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString name = entry.fileName();
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            continue;
        bool letters = true;
        bool upper = false;
        bool lower = false;
        for (const QChar c : QStringView(name).sliced(prefix.size())) {
            bool isUpper = false;
            letters = letters && isAsciiLetter(c, &isUpper);
            upper = upper || isUpper;
            lower = lower || !isUpper;
        }
        struct stat info {};
        const QByteArray path = QFile::encodeName(entry.absoluteFilePath());
        if (!letters || !upper || !lower || ::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlink(path.constData()) == 0) {
            removed.append(entry.absoluteFilePath());
            qCInfo(lcStore).noquote() << QStringLiteral("Removed %1, left by a write that never finished.")
                                                 .arg(QDir::toNativeSeparators(entry.absoluteFilePath()));
        }
    }
    return removed;
}

std::expected<QString, QString> StateFile::claimName(const QString& kind, const std::function<int(const QString&)>& create) const
{
    const QString base = path_ + u'.' + kind + u'-'
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss'Z'"));
    for (int attempt = 1;; ++attempt) {
        const QString candidate = attempt == 1 ? base : base + u'-' + QString::number(attempt);
        const int error = create(candidate);
        if (error == 0)
            return candidate;
        if (error != EEXIST)
            return std::unexpected(qt_error_string(error));
    }
}

} // namespace lnh
