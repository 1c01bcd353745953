#include "store/StateFile.h"

#include "store/Logging.h"

#include "platform/PrivateFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <limits>
#include <tuple>
#include <fcntl.h>
#include <sys/mman.h>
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

// The atomic write's temporary file is "<name>.lnh-tmp-" and six characters that mkostemp draws.
// Nobody names a file of their own like that, so a file of this shape is one of ours.
constexpr QStringView temporaryMarker = u".lnh-tmp-";
constexpr int temporaryRandomLength = 6;

bool isTemporaryRandom(QStringView random)
{
    return random.size() == temporaryRandomLength && std::ranges::all_of(random, [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    });
}

// The digest of bytes that come in pieces: they are hashed in blocks of a fixed size counted from
// their start, each with the digest so far as its seed, so that the same bytes give the same
// digest in whatever pieces they come. (A seed that is not zero also lets Qt hash with the
// processor's AES instructions, several times faster than without.)
class BlockDigest {
public:
    static constexpr qsizetype block = 64 * 1024;

    void add(QByteArrayView piece)
    {
        const char* at = piece.data();
        qsizetype left = piece.size();
        if (!joined_.isEmpty()) {
            const qsizetype taken = std::min(left, block - joined_.size());
            joined_.append(at, taken);
            at += taken;
            left -= taken;
            if (joined_.size() < block)
                return;
            hash(joined_.constData(), block);
            joined_.truncate(0);
        }
        for (; left >= block; at += block, left -= block)
            hash(at, block);
        if (left > 0) {
            joined_.reserve(block);
            joined_.append(at, left);
        }
    }

    quint64 value()
    {
        if (!joined_.isEmpty())
            hash(joined_.constData(), joined_.size());
        joined_.truncate(0);
        return quint64(digest_);
    }

private:
    void hash(const char* bytes, qsizetype size) { digest_ = qHashBits(bytes, size_t(size), digest_); }

    size_t digest_ = 0x9e3779b97f4a7c15;
    QByteArray joined_; // a block that lies in more than one piece, put together
};

// The size and digest of what is left to read of `file`, read a block at a time, so that a large
// document is not held in memory whole to tell its version; nothing when it cannot be read.
std::optional<std::pair<qint64, quint64>> sizeAndDigest(QFile& file)
{
    BlockDigest digest;
    QByteArray buffer(16 * BlockDigest::block, Qt::Uninitialized);
    qint64 size = 0;
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        digest.add(QByteArrayView(buffer.constData(), got));
        size += got;
    }
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return std::pair{size, digest.value()};
}

// A large buffer is backed by huge pages where the system gives them on request: filling it then
// takes a fault for each 2 MiB instead of each 4 KiB, and giving it back is as much quicker. (The
// file itself is read, never mapped: another program may shorten it while it is mapped.)
void adviseHugePages(QByteArray& buffer)
{
    constexpr quintptr huge = 2 * 1024 * 1024;
    if (quintptr(buffer.size()) < 4 * huge)
        return;
    const quintptr from = (quintptr(buffer.data()) + huge - 1) & ~(huge - 1);
    const quintptr to = (quintptr(buffer.data()) + quintptr(buffer.size())) & ~(huge - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Opens `path` (a file or a folder) and flushes it to disk; returns 0 or the errno.
int flushToDisk(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    const int error = StateFile::syncToDisk(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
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

QString StateFile::resolvedPath() const
{
    // No more links than the system itself follows; a loop of them is left for opening the file
    // to refuse.
    QString resolved = path_;
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo file(resolved);
        if (!file.isSymLink())
            break;
        resolved = file.symLinkTarget();
    }
    return resolved;
}

// Sixty-four bits tell the file's versions apart well enough; the digest guards against
// accidents, not against somebody who can write the file anyway.
quint64 StateFile::digest(std::span<const QByteArrayView> pieces)
{
    BlockDigest digest;
    for (const QByteArrayView piece : pieces)
        digest.add(piece);
    return digest.value();
}

quint64 StateFile::digest(const QByteArray& bytes)
{
    const QByteArrayView piece(bytes);
    return digest(std::span(&piece, 1));
}

std::shared_future<quint64> StateFile::madeDigest(quint64 digest)
{
    std::promise<quint64> made;
    made.set_value(digest);
    return made.get_future().share();
}

std::shared_future<quint64> StateFile::digestBeside(QByteArray bytes)
{
    try {
        // The bytes go with the digest's end, not with its result, which the file keeps until the
        // next write: a large document is not held in memory twice for as long.
        return std::async(std::launch::async, [bytes = std::move(bytes)]() mutable {
                   const QByteArray held = std::move(bytes);
                   return digest(held);
               }).share();
    } catch (const std::system_error&) {
        // No thread to be had: made here.
        return madeDigest(digest(bytes));
    }
}

std::expected<std::optional<QByteArray>, QString> StateFile::read(std::optional<qint64> limit)
{
    keptAside_ = Version{};
    if (!QFile::exists(path_)) {
        known_ = Version{};
        return std::nullopt;
    }
    // Opened without waiting, so that a pipe put in the file's place cannot hold the load up; it
    // is refused below, as anything else that is not an ordinary file.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::unexpected(qt_error_string(errno));
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::unexpected(qt_error_string(errno));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(QStringLiteral("“%1” is not an ordinary file.").arg(QDir::toNativeSeparators(path_)));
    const qint64 most = limit.value_or(std::numeric_limits<qint64>::max() - 1);
    const auto tooLarge = [&](qint64 size) {
        return std::unexpected(QStringLiteral("“%1” holds %2 bytes, more than the %3 it may hold.")
                                   .arg(QDir::toNativeSeparators(path_))
                                   .arg(size)
                                   .arg(most));
    };
    // Judged by its size first, so that a file far too large is never read into memory.
    if (info.st_size > most)
        return tooLarge(info.st_size);
    // A file that grows while it is read is read no further than one byte past the limit. The
    // bytes go straight into the buffer, which room for one byte more than the size lets tell the
    // end of the file from a file that grew: a large document is not copied a second time.
    QByteArray bytes;
    qint64 filled = 0;
    bytes.resize(qsizetype(info.st_size + 1));
    adviseHugePages(bytes);
    while (filled <= most) {
        if (filled == bytes.size())
            bytes.resize(qsizetype(std::min<qint64>(most + 1, filled + std::max<qint64>(filled, 64 * 1024))));
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(qt_error_string(errno));
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > most)
        return tooLarge(filled);
    bytes.truncate(qsizetype(filled));
    known_ = Version{.exists = true, .stamp = stampOf(info), .size = bytes.size(), .digest = digestBeside(bytes)};
    readMode_ = info.st_mode & 07777;
    return bytes;
}

std::expected<std::optional<QString>, QString> StateFile::setAsideOutsideVersion()
{
    // The version is what is kept, never the owner's link to it.
    const QByteArray name = QFile::encodeName(resolvedPath());
    struct stat info {};
    // Nothing there is nothing to keep, and a folder in the file's place makes the write fail.
    if (::stat(name.constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return std::nullopt;
    if (known_.exists && known_.stamp == stampOf(info))
        return std::nullopt;
    if (keptAside_.exists && keptAside_.stamp == stampOf(info))
        return std::nullopt; // kept already, by a write that then failed
    if (known_.exists && info.st_size == known_.size) {
        // Touched, linked, or written again with the same bytes: the same version after all.
        QFile current(path_);
        if (current.open(QIODevice::ReadOnly)) {
            struct stat now {};
            const bool described = ::fstat(current.handle(), &now) == 0;
            if (const auto read = sizeAndDigest(current);
                read && read->first == known_.size && read->second == known_.digestValue()) {
                known_.stamp = described ? std::optional(stampOf(now)) : std::nullopt;
                return std::nullopt;
            }
        }
    }

    const auto kept = keepOutsideVersion(name);
    if (!kept)
        return std::unexpected(QStringLiteral("“%1” was changed by another program and could not be kept (%2).")
                                   .arg(QDir::toNativeSeparators(path_), kept.error()));
    known_ = Version{};
    qCWarning(lcStore).noquote() << QStringLiteral("%1 was changed by another program; that version is kept as %2.")
                                            .arg(QDir::toNativeSeparators(path_), QDir::toNativeSeparators(*kept));
    return *kept;
}

bool StateFile::holdsKnownVersion() const
{
    struct stat now {};
    return known_.exists && known_.stamp && ::stat(QFile::encodeName(path_).constData(), &now) == 0
        && stampOf(now) == *known_.stamp && (now.st_mode & 07777) == 0600 && now.st_uid == ::geteuid();
}

std::expected<std::optional<QString>, QString> StateFile::write(const QByteArray& bytes)
{
    const QByteArrayView piece(bytes);
    return write(std::span(&piece, 1));
}

std::expected<std::optional<QString>, QString> StateFile::write(std::span<const QByteArrayView> pieces)
{
    qint64 size = 0;
    for (const QByteArrayView piece : pieces)
        size += piece.size();
    std::optional<quint64> digested;
    const auto digestOfPieces = [&] {
        if (!digested)
            digested = digest(pieces);
        return *digested;
    };
    if (size == known_.size && holdsKnownVersion() && digestOfPieces() == known_.digestValue())
        return std::nullopt;
    // A link put in the file's place by the owner is written through, not replaced.
    const QString target = resolvedPath();
    const QByteArray targetName = QFile::encodeName(target);
    struct stat present {};
    if (::lstat(targetName.constData(), &present) == 0 && S_ISDIR(present.st_mode))
        return std::unexpected(qt_error_string(EISDIR));
    // The document can hold a tool's printed error with its tokens: only this user may read it.
    const auto staged = platform::writeTemporaryFile(target + temporaryMarker, QString(), pieces, 0600, syncToDisk);
    if (!staged)
        return std::unexpected(qt_error_string(staged.error()));
    const QByteArray temporary = QFile::encodeName(*staged);
    struct stat written {};
    const bool described = ::stat(temporary.constData(), &written) == 0;

    // Another program may write the file between the check before this write and this moment.
    // Exchanging the two names in one step leaves its version under the temporary's name, where
    // it is looked at below, instead of replacing it unseen.
    const auto swapped = swapIntoPlace(temporary, targetName);
    if (!swapped) {
        ::unlink(temporary.constData());
        return std::unexpected(qt_error_string(swapped.error()));
    }
    const Version previous = known_;
    known_ = Version{.exists = true, .size = size, .digest = madeDigest(digestOfPieces())};
    // Putting the file in place changed its ctime; without a stamp of it the next write compares
    // the bytes instead.
    struct stat placed {};
    if (described && ::stat(QFile::encodeName(path_).constData(), &placed) == 0 && placed.st_dev == written.st_dev
        && placed.st_ino == written.st_ino)
        known_.stamp = stampOf(placed);
    if (!*swapped) {
        keptAside_ = Version{};
        return std::nullopt;
    }
    return keepDisplaced(temporary, targetName, previous);
}

std::expected<bool, int> StateFile::swapIntoPlace(const QByteArray& temporary, const QByteArray& target)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0)
            return true;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system that cannot exchange names: replace as before.
            if (::rename(temporary.constData(), target.constData()) != 0)
                return std::unexpected(errno);
            return false;
        }
        if (errno != ENOENT)
            return std::unexpected(errno);
        // Nothing to exchange with: take the name unless somebody took it just now.
        const int error = moveWithoutReplacing(temporary, target);
        if (error == 0)
            return false;
        if (error != EEXIST)
            return std::unexpected(error);
    }
    return std::unexpected(EBUSY);
}

std::expected<std::optional<QString>, QString> StateFile::keepDisplaced(const QByteArray& displaced, const QByteArray& target,
                                                                       const Version& previous)
{
    // The version that was in place is dropped only when it is what this process last read or
    // wrote, or what a copy keeps already; anything else, or anything that cannot be read to tell,
    // is kept.
    const Version alreadyKept = std::exchange(keptAside_, Version{});
    QFile old(QFile::decodeName(displaced));
    if (old.open(QIODevice::ReadOnly) && (holdsVersion(old, previous) || (old.seek(0) && holdsVersion(old, alreadyKept)))) {
        old.close();
        ::unlink(displaced.constData());
        return std::nullopt;
    }
    old.close();
    const auto moved = moveOutsideVersion(displaced);
    if (!moved) {
        // Its version must not be lost under a name the start-up cleanup removes: it goes back in
        // place, and this write fails as the check before it would have.
        const bool restored =
            ::renameat2(AT_FDCWD, displaced.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0;
        if (restored) {
            ::unlink(displaced.constData());
            known_ = previous;
        }
        qCWarning(lcStore).noquote() << QStringLiteral("%1 was changed by another program while it was saved, and that "
                                                       "version could not be moved aside (%2); %3.")
                                            .arg(QDir::toNativeSeparators(path_), moved.error(),
                                                 restored ? QStringLiteral("it is back in place")
                                                          : QStringLiteral("it is left as %1").arg(QFile::decodeName(displaced)));
        return std::unexpected(QStringLiteral("“%1” was changed by another program and could not be moved aside (%2).")
                                   .arg(QDir::toNativeSeparators(path_), moved.error()));
    }
    qCWarning(lcStore).noquote() << QStringLiteral("%1 was changed by another program while it was saved; that version is "
                                                   "kept as %2.")
                                        .arg(QDir::toNativeSeparators(path_), QDir::toNativeSeparators(*moved));
    return *moved;
}

std::expected<std::optional<QString>, QString> StateFile::keepOriginal(const QByteArray& original)
{
    const QFileInfo file(resolvedPath());
    const QString prefix = file.fileName() + QStringLiteral(".before-");
    const QDir folder = file.absoluteDir();
    const QByteArray folderName = QFile::encodeName(folder.absolutePath());
    for (const QFileInfo& copy : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!copy.fileName().startsWith(prefix) || copy.size() != original.size())
            continue;
        QFile kept(copy.absoluteFilePath());
        if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != original)
            continue;
        // The copy of an earlier start may still be in the cache only, if that start stopped
        // before its rewrite: it must be on disk before this one rewrites the file.
        int error = syncToDisk(kept.handle()) == 0 ? 0 : errno;
        if (error == 0)
            error = flushToDisk(folderName);
        if (error != 0)
            return std::unexpected(QStringLiteral("A copy of “%1” could not be kept (%2).")
                                       .arg(QDir::toNativeSeparators(path_), qt_error_string(error)));
        return std::nullopt;
    }
    const mode_t mode = readMode_.value_or(0600);
    const auto copied = claimName(QStringLiteral("before"), [&](const QString& copy) -> int {
        // Private from its first moment; the original's own mode once it is complete.
        if (const auto written = platform::writeNewPrivateFile(copy, original); !written)
            return written.error();
        const QByteArray name = QFile::encodeName(copy);
        int error = ::chmod(name.constData(), mode) == 0 ? 0 : errno;
        // The rewrite that follows relies on the copy: it and its name must be on disk first, or
        // a crash between the two could leave neither the original nor the copy.
        if (error == 0)
            error = flushToDisk(name);
        if (error == 0)
            error = flushToDisk(folderName);
        if (error != 0) {
            ::unlink(name.constData());
            // EEXIST asks claimName for the next name; a failed flush is not that.
            return error == EEXIST ? EIO : error;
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

QStringList StateFile::removeStaleTemporaries(const QDateTime& now)
{
    // Only names of the atomic write's own shape; anything else beside the file, however much it
    // looks like a leftover, may be the owner's and stays. A temporary file changed in the last
    // few minutes may belong to a write still under way, and stays too. Writes go beside the file
    // at the end of a link in the file's place, and went beside the file itself while no link was
    // there: both places are looked at.
    const qint64 youngest = now.toSecsSinceEpoch() - staleTemporaryAge;
    QStringList removed;
    QStringList looked;
    for (const QString& written : {path_, resolvedPath()}) {
        const QFileInfo file(written);
        if (looked.contains(file.absoluteFilePath()))
            continue;
        looked.append(file.absoluteFilePath());
        removed += removeStaleTemporariesBeside(file, youngest);
    }
    return removed;
}

QStringList StateFile::removeStaleTemporariesBeside(const QFileInfo& file, qint64 youngest)
{
    const QString prefix = file.fileName() + temporaryMarker;
    QStringList removed;
    for (const QFileInfo& entry : file.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString name = entry.fileName();
        if (!name.startsWith(prefix) || !isTemporaryRandom(QStringView(name).sliced(prefix.size())))
            continue;
        struct stat info {};
        const QByteArray path = QFile::encodeName(entry.absoluteFilePath());
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
            || info.st_mtim.tv_sec > youngest)
            continue;
        if (::unlink(path.constData()) == 0) {
            removed.append(entry.absoluteFilePath());
            qCInfo(lcStore).noquote() << QStringLiteral("Removed %1, left by a write that never finished.")
                                                 .arg(QDir::toNativeSeparators(entry.absoluteFilePath()));
        }
    }
    return removed;
}

bool StateFile::holdsVersion(QFile& file, const Version& version)
{
    struct stat info {};
    if (!version.exists || ::fstat(file.handle(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != version.size)
        return false;
    const auto read = sizeAndDigest(file);
    return read && read->first == version.size && read->second == version.digestValue();
}

std::expected<QString, QString> StateFile::keepOutsideVersion(const QByteArray& name)
{
    // Its bytes tell it apart from a version written after it, and are the copy where the file
    // system has no second names.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return std::unexpected(qt_error_string(errno));
    QFile current;
    if (!current.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::unexpected(current.errorString());
    }
    struct stat before {};
    if (::fstat(fd, &before) != 0)
        return std::unexpected(qt_error_string(errno));
    if (!S_ISREG(before.st_mode))
        return std::unexpected(qt_error_string(EINVAL));
    const QByteArray bytes = current.readAll();
    if (current.error() != QFileDevice::NoError)
        return std::unexpected(current.errorString());
    Version kept{.exists = true, .stamp = stampOf(before), .size = bytes.size(), .digest = madeDigest(digest(bytes))};
    const auto copied = claimName(QStringLiteral("external"), [&](const QString& copy) -> int {
        const QByteArray copyName = QFile::encodeName(copy);
        if (::link(name.constData(), copyName.constData()) == 0) {
            // A second name changes the file's ctime: the stamp is taken again.
            struct stat linked {};
            kept.stamp = ::fstat(fd, &linked) == 0 ? std::optional(stampOf(linked)) : std::nullopt;
            return 0;
        }
        if (errno == EEXIST)
            return EEXIST;
        // No second names here (or none for this file): a private copy of its bytes, with the
        // version's own mode once complete.
        if (const auto written = platform::writeNewPrivateFile(copy, bytes); !written)
            return written.error();
        if (::chmod(copyName.constData(), before.st_mode & 07777) != 0) {
            const int error = errno;
            ::unlink(copyName.constData());
            return error == EEXIST ? EIO : error;
        }
        return 0;
    });
    if (!copied)
        return copied;
    keptAside_ = kept;
    pruneOutsideCopies(*copied);
    return copied;
}

std::expected<QString, QString> StateFile::moveOutsideVersion(const QByteArray& from) const
{
    const auto moved = claimName(QStringLiteral("external"), [&](const QString& copy) {
        return moveWithoutReplacing(from, QFile::encodeName(copy));
    });
    if (moved)
        pruneOutsideCopies(*moved);
    return moved;
}

QList<StateFile::KeptCopy> StateFile::copiesOf(const QStringList& kinds) const
{
    // Only names of claimName's own shape, ordered by the time in the name and the number after
    // it: the copies' modification times are those of the versions they keep, not when they were
    // set aside. Links and files of other accounts are not ours, and do not count.
    const QFileInfo file(resolvedPath());
    static const QRegularExpression shape(QStringLiteral(R"(^(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ)(?:-([1-9]\d{0,8}))?$)"));
    struct Named {
        QString time;
        int number = 1;
        KeptCopy copy;
    };
    QList<Named> found;
    const QDir folder = file.absoluteDir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        for (const QString& kind : kinds) {
            const QString prefix = file.fileName() + u'.' + kind + u'-';
            if (!name.startsWith(prefix))
                continue;
            const QRegularExpressionMatch match = shape.match(QStringView(name).sliced(prefix.size()));
            if (!match.hasMatch())
                continue;
            const QString path = folder.filePath(name);
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)
                || info.st_uid != ::geteuid())
                continue;
            found.append(Named{match.captured(1), match.hasCaptured(2) ? match.captured(2).toInt() : 1,
                               KeptCopy{path, qint64(info.st_size)}});
        }
    }
    std::ranges::sort(found, [](const Named& a, const Named& b) { return std::tie(a.time, a.number) > std::tie(b.time, b.number); });
    QList<KeptCopy> copies;
    copies.reserve(found.size());
    for (const Named& named : found)
        copies.append(named.copy);
    return copies;
}

QList<StateFile::KeptCopy> StateFile::keptCopies() const
{
    return copiesOf({QStringLiteral("external"), QStringLiteral("before")});
}

void StateFile::pruneOutsideCopies(const QString& fresh) const
{
    const QList<KeptCopy> found = copiesOf({QStringLiteral("external")});
    if (found.size() <= outsideCopiesKept)
        return;
    const QFileInfo file(resolvedPath());
    // The copy just made stays even when a clock set back gave it an older name. So does the
    // newest copy that holds more than the file: when the office was lost or started afresh, it
    // may be all that is left of it, however many copies come after it.
    const QString freshPath = QFileInfo(fresh).absoluteFilePath();
    struct stat current {};
    const qint64 currentSize = ::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &current) == 0 ? current.st_size : 0;
    const auto larger = std::ranges::find_if(found, [&](const KeptCopy& copy) { return copy.size > currentSize; });
    const QString largerPath = larger == found.end() ? QString() : larger->path;
    qsizetype kept = 1;
    QStringList removed;
    for (const KeptCopy& copy : found) {
        if (QFileInfo(copy.path).absoluteFilePath() == freshPath || copy.path == largerPath)
            continue;
        if (kept < outsideCopiesKept) {
            ++kept;
            continue;
        }
        if (::unlink(QFile::encodeName(copy.path).constData()) == 0)
            removed.append(QFileInfo(copy.path).fileName());
    }
    if (!removed.isEmpty())
        qCInfo(lcStore).noquote() << QStringLiteral("Removed %1 of the copies that keep versions of %2 other programs "
                                                    "wrote; the newest %3 are kept. Removed: %4.")
                                         .arg(removed.size())
                                         .arg(QDir::toNativeSeparators(path_))
                                         .arg(outsideCopiesKept)
                                         .arg(removed.join(QStringLiteral(", ")));
}

std::expected<QString, QString> StateFile::claimName(const QString& kind, const std::function<int(const QString&)>& create) const
{
    const QString base = resolvedPath() + u'.' + kind + u'-'
        + Date::now().toDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss'Z'"));
    // A number past every copy of this second, never a gap that pruning left: a later copy never
    // gets a name that orders before an earlier one.
    const QFileInfo baseFile(base);
    const QString baseName = baseFile.fileName();
    int first = 1;
    for (const QString& name : baseFile.absoluteDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::System)) {
        bool numbered = false;
        const int number = name.startsWith(baseName + u'-') ? name.sliced(baseName.size() + 1).toInt(&numbered) : 0;
        if (name == baseName)
            first = std::max(first, 2);
        else if (numbered && number >= 2 && number < std::numeric_limits<int>::max())
            first = std::max(first, number + 1);
    }
    for (int attempt = first;; ++attempt) {
        const QString candidate = attempt == 1 ? base : base + u'-' + QString::number(attempt);
        const int error = create(candidate);
        if (error == 0)
            return candidate;
        if (error != EEXIST)
            return std::unexpected(qt_error_string(error));
    }
}

} // namespace lnh
