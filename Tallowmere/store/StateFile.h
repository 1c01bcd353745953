#pragma once

#include "model/Date.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <ctime>
#include <expected>
#include <functional>
#include <future>
#include <optional>
#include <span>

#include <sys/types.h>
#include <unistd.h>

struct stat;
class QFile;
class QFileInfo;

namespace lnh {

// The state file on disk as the store sees it: read whole at load, replaced atomically on every
// write, and compared before each write with what this process last read or wrote, so that a
// version somebody else put there is kept aside instead of being overwritten unseen.
//
// Copies that keep the owner's versions lie beside the file as "<name>.<kind>-<UTC date and
// time>", e.g. "office.json.external-2025-03-01T09-30-00Z", with the mode of the version they
// keep; of the "external" ones only the newest few stay. Errors are the system's descriptions.
//
// A symbolic link that the owner put in the file's place (into a synced folder, say) stays a link:
// the file written is the one at its end, and the temporaries and copies lie beside that file,
// named after it. Versions are kept by second names and renames, which work only within one file
// system, and the link's folder may be on another; and a version kept aside must never be the link.
class StateFile {
public:
    explicit StateFile(QString path);

    const QString& path() const { return path_; }

    // The whole file, or nothing when there is none. Only an ordinary file is read; one of more
    // than `limit` bytes is refused from its size, before any of it is read.
    std::expected<std::optional<QByteArray>, QString> read(std::optional<qint64> limit = std::nullopt);

    // Before a write: when the file is not what this process last read or wrote (another program
    // changed, replaced or created it), keeps it as "<name>.external-<time>" and returns the copy's
    // path. The version stays under the file's own name until the write puts the new one there, so
    // that at no moment is there no file by that name: the copy is a second name of the same file
    // (a copy of its bytes where the file system has no second names). Of those copies, the newest
    // outsideCopiesKept stay (see below).
    std::expected<std::optional<QString>, QString> setAsideOutsideVersion();

    // Replaces the file atomically and remembers what it now holds. The file is 0600 from the
    // first byte of its temporary on, whatever mode the version it replaces had. When the version
    // it replaced is not what this process last read or wrote (another program wrote it after
    // setAsideOutsideVersion looked), that version is kept as "<name>.external-<time>" and its path
    // returned. When the file holds these bytes already (holdsKnownVersion), nothing is written: a
    // large document is not rewritten unchanged.
    std::expected<std::optional<QString>, QString> write(const QByteArray& bytes);
    // The same for the bytes of these pieces, one after the other, without joining them first.
    std::expected<std::optional<QString>, QString> write(std::span<const QByteArrayView> pieces);
    // The file is still the version this process last read or wrote, untouched since, and private
    // to this user.
    bool holdsKnownVersion() const;

    // Keeps `original`, the bytes that read() returned, as "<name>.before-<time>" with the mode the
    // file had then, unless a copy beside the file holds exactly these bytes already; call it
    // before the first write. The copy and its name are on disk when it returns. Returns the path
    // of a new copy.
    std::expected<std::optional<QString>, QString> keepOriginal(const QByteArray& original);

    // A copy beside the file that keeps one of its versions ("external" or "before").
    struct KeptCopy {
        QString path;
        qint64 size = 0;
    };
    // Those copies, newest first.
    QList<KeptCopy> keptCopies() const;

    // Removes what atomic writes of the file left behind when their process was killed midway,
    // unless changed less than staleTemporaryAge seconds before `now`, and returns the paths
    // removed: beside the file, and beside the file at the end of a link in its place. Only safe
    // while no other process writes the file.
    QStringList removeStaleTemporaries(const QDateTime& now = Date::now().toDateTime());
    static constexpr qint64 staleTemporaryAge = 10 * 60;

    // How many "<name>.external-<time>" copies stay beside the file. A program that keeps writing
    // the file while the app runs would otherwise fill the disk with them; each new copy removes
    // the oldest ones beyond this number, and the log names them.
    static constexpr int outsideCopiesKept = 5;

    // Flushes a file to disk (fsync); returns 0 or -1 with errno set. Tests put a failing one in.
    static inline int (*syncToDisk)(int fd) = ::fsync;

private:
    // Where a version of the file lives and when it was last changed. The change time (ctime) is
    // set by the system alone, so a program that puts the modification time back is seen too.
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const Stamp& other) const;
    };
    // One version of the file: the same stamp means the same version; another stamp means
    // another version unless the bytes are the same.
    struct Version {
        bool exists = false;
        std::optional<Stamp> stamp;
        qint64 size = 0;
        // Of the version read, made on another thread while its reader decodes the bytes.
        std::shared_future<quint64> digest;
        quint64 digestValue() const { return digest.valid() ? digest.get() : 0; }
    };

    static Stamp stampOf(const struct stat& info);
    // The file that is read and written: path() itself, or the file at the end of the links in
    // its place (which need not exist yet). Copies and temporaries lie beside it.
    QString resolvedPath() const;
    // Removes the stale temporaries of writes of `file` beside it: changed at `youngest` (seconds
    // since the epoch) or before.
    static QStringList removeStaleTemporariesBeside(const QFileInfo& file, qint64 youngest);
    // Puts `temporary` in `target`'s place; true when a file was there, which is now under the
    // temporary's name.
    static std::expected<bool, int> swapIntoPlace(const QByteArray& temporary, const QByteArray& target);
    // Keeps the file that a write displaced unless it is `previous`, the version known before.
    std::expected<std::optional<QString>, QString> keepDisplaced(const QByteArray& displaced, const QByteArray& target,
                                                                 const Version& previous);
    // Of the bytes, however they are split into pieces.
    static quint64 digest(std::span<const QByteArrayView> pieces);
    static quint64 digest(const QByteArray& bytes);
    static std::shared_future<quint64> madeDigest(quint64 digest);
    // The digest of `bytes`, made on a thread of its own, which holds them until it is done.
    static std::shared_future<quint64> digestBeside(QByteArray bytes);
    // A new name "<path>.<kind>-<time>", with "-2", "-3", ... after it when a copy of the same
    // second is there, numbered past the highest one so that names keep the order in which the
    // copies were made; `create` makes the entry under that name and returns 0, or the errno of a
    // failure (EEXIST tries the next).
    std::expected<QString, QString> claimName(const QString& kind, const std::function<int(const QString&)>& create) const;
    // Moves the file that is not what this process knows to a new "external" copy, keeping only
    // the newest copies after it; returns the copy's path.
    std::expected<QString, QString> moveOutsideVersion(const QByteArray& from) const;
    // Keeps the version at `name`, which is not what this process knows, as a new "external" copy
    // while it stays in place, and remembers it as kept; returns the copy's path.
    std::expected<QString, QString> keepOutsideVersion(const QByteArray& name);
    // The copies of the given kinds beside the file, newest first.
    QList<KeptCopy> copiesOf(const QStringList& kinds) const;
    // Removes "external" copies older than the newest outsideCopiesKept; `fresh`, the copy just
    // made, always stays, and so does the newest copy larger than the file beside it, which may be
    // all that is left of the owner's office when the file was lost or started over.
    void pruneOutsideCopies(const QString& fresh) const;
    // Whether `file`, open for reading, holds `version`'s bytes.
    static bool holdsVersion(QFile& file, const Version& version);

    QString path_;
    Version known_;                    // what this process last read or wrote
    Version keptAside_;                // the version in the file's place that an "external" copy keeps
    std::optional<mode_t> readMode_;   // the mode of the file that read() found
};

} // namespace lnh
