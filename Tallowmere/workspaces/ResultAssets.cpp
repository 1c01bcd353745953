#include "workspaces/ResultAssets.h"

#include "engines/FailureText.h"
#include "model/Job.h"
#include "model/OfficeState.h"
#include "platform/InsideFolder.h"
#include "platform/PrivateFile.h"
#include "store/OfficeStore.h"
#include "workspaces/BackupArchive.h"
#include "workspaces/Folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace lnh {

namespace {

const QString notInWorkspace = QStringLiteral("This attachment does not belong to an available workspace for this project.");
const QString notPermitted =
    QStringLiteral("This result attachment is not a regular, permitted file in its project workspace.");
const QString invalidPath = QStringLiteral("The result file path is invalid.");
const QString copyChanged =
    QStringLiteral("An existing result snapshot changed unexpectedly. The saved evidence has not been overwritten.");
const QString chooseFile = QStringLiteral("Choose a result file.");
const QString workspaceUnopened = QStringLiteral("The workspace cannot be opened for preserving this result.");
const QString folderMoved =
    QStringLiteral("A result folder moved or contains a symbolic link. Save the real file in the workspace and retry.");
const QString fileUnreadable =
    QStringLiteral("The result file is missing or cannot be read without following a symbolic link.");
const QString tooLarge = QStringLiteral("Result snapshots require regular files no larger than 50 MB.");
const QString grewTooLarge = QStringLiteral("The result file grew beyond the 50 MB snapshot limit.");
const QString changedWhileRead =
    QStringLiteral("The result file changed while it was being preserved. Finish writing it and retry.");

std::unexpected<ResultAssetFailure> refused(const QString& message)
{
    return std::unexpected(ResultAssetFailure{message, {}});
}

std::unexpected<ResultAssetFailure> fileSystem(const QString& what, const QString& path, int error)
{
    const std::error_code code(error, std::generic_category());
    return std::unexpected(ResultAssetFailure{engines::fileFailureText(what, path, code), code});
}

// Closes its descriptor on every way out.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int opened) : fd(opened) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (fd >= 0)
            ::close(fd);
        fd = std::exchange(other.fd, -1);
        return *this;
    }
};

int openAt(int folder, const QString& name, int flags)
{
    int fd;
    do
        fd = ::openat(folder, QFile::encodeName(name).constData(), flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads the open file to its end, at most `limit + 1` bytes; the error is the errno value.
std::expected<QByteArray, int> readAll(int fd, qint64 limit)
{
    QByteArray bytes;
    QByteArray chunk(ResultAssetSnapshot::chunkBytes, Qt::Uninitialized);
    for (;;) {
        const ssize_t read = ::read(fd, chunk.data(), size_t(chunk.size()));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return std::unexpected(errno);
        if (read == 0)
            return bytes;
        bytes.append(chunk.constData(), read);
        if (bytes.size() > limit)
            return bytes;
    }
}

QString digestText(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The path as written, absolute and without "." and ".." parts or doubled separators.
QString standardised(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

bool isWebAddress(const QString& location)
{
    const QString scheme = QUrl(location).scheme().toLower();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

// Whether the copy already at `target` holds exactly `bytes`: a regular file, no link, of their
// length and digest.
ResultAssetResult<bool> holdsSameBytes(const QString& target, const QByteArray& bytes, const QString& digest)
{
    struct stat status{};
    if (::lstat(QFile::encodeName(target).constData(), &status) != 0)
        return fileSystem(QStringLiteral("Could not read"), target, errno);
    if (!S_ISREG(status.st_mode) || status.st_size != bytes.size())
        return false;
    const Descriptor file(openAt(AT_FDCWD, target, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    if (file.fd < 0)
        return fileSystem(QStringLiteral("Could not read"), target, errno);
    const std::expected<QByteArray, int> stored = readAll(file.fd, ResultAssetSnapshot::maxBytes);
    if (!stored)
        return fileSystem(QStringLiteral("Could not read"), target, stored.error());
    return digestText(*stored) == digest;
}

} // namespace

namespace ResultAssetSnapshot {

ResultAssetResult<QByteArray> readWithoutSymlinks(const QString& relative, const QString& under)
{
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return refused(chooseFile);
    constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
    Descriptor folder(openAt(AT_FDCWD, under, folderFlags));
    if (folder.fd < 0)
        return refused(workspaceUnopened);
    for (qsizetype index = 0; index + 1 < parts.size(); ++index) {
        Descriptor next(openAt(folder.fd, parts.at(index), folderFlags));
        if (next.fd < 0)
            return refused(folderMoved);
        folder = std::move(next);
    }
    // Not blocking: a pipe put in the file's place must not hold the save until a writer comes.
    const Descriptor file(openAt(folder.fd, parts.last(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    if (file.fd < 0)
        return refused(fileUnreadable);

    struct stat before{};
    if (::fstat(file.fd, &before) != 0 || !S_ISREG(before.st_mode) || before.st_size > maxBytes)
        return refused(tooLarge);
    const std::expected<QByteArray, int> bytes = readAll(file.fd, maxBytes);
    if (!bytes)
        return fileSystem(QStringLiteral("Could not read"), QDir(under).filePath(relative), bytes.error());
    if (bytes->size() > maxBytes)
        return refused(grewTooLarge);
    struct stat after{};
    if (::fstat(file.fd, &after) != 0 || after.st_size != before.st_size
        || after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec
        || bytes->size() != before.st_size)
        return refused(changedWhileRead);
    return *bytes;
}

ResultAssetResult<QString> capture(const QString& source, const QString& workspaceRoot, const QString& destinationRoot)
{
    const QString root = workspaces::canonicalPath(workspaceRoot);
    const QString file = standardised(source);
    const bool permitted = platform::liesInside(file, root, platform::FolderItself::excluded)
        && workspaces::canonicalPath(source) == file && BackupArchive::permittedAsset(file, {root})
        && !file.split(u'/').contains(QStringLiteral(".git"));
    if (!permitted)
        return refused(notPermitted);
    const QString relative = root == QStringLiteral("/") ? file.mid(1) : file.mid(root.size() + 1);
    if (!BackupArchive::safeRelativePath(relative))
        return refused(invalidPath);

    const ResultAssetResult<QByteArray> bytes = readWithoutSymlinks(relative, root);
    if (!bytes)
        return std::unexpected(bytes.error());
    const QString digest = digestText(*bytes);
    const QString folder = QDir(destinationRoot).filePath(digest);
    const QString target = QDir(folder).filePath(QFileInfo(file).fileName());

    // The store and each digest folder are private; an existing store keeps its mode.
    if (!QFileInfo(destinationRoot).isDir()) {
        if (const auto made = platform::makePrivateFolder(destinationRoot); !made)
            return fileSystem(QStringLiteral("Could not create the folder"), destinationRoot, made.error());
    }
    if (const auto made = platform::makePrivateFolder(folder); !made)
        return fileSystem(QStringLiteral("Could not create the folder"), folder, made.error());

    struct stat existing{};
    if (::lstat(QFile::encodeName(target).constData(), &existing) == 0) {
        const ResultAssetResult<bool> same = holdsSameBytes(target, *bytes, digest);
        if (!same)
            return std::unexpected(same.error());
        if (!*same)
            return refused(copyChanged);
        return target;
    }

    const std::expected<QString, int> written =
        platform::writeTemporaryFile(QDir(folder).filePath(QStringLiteral(".copy-")), QString(), *bytes, 0600);
    if (!written)
        return fileSystem(QStringLiteral("Could not save"), target, written.error());
    if (const auto replaced = platform::replaceWith(*written, target); !replaced)
        return fileSystem(QStringLiteral("Could not save"), target, replaced.error());
    if (::chmod(QFile::encodeName(target).constData(), 0400) != 0)
        return fileSystem(QStringLiteral("Could not protect"), target, errno);
    return target;
}

} // namespace ResultAssetSnapshot

namespace workspaces {

QString projectWorkspacesRoot(const OfficeStore& store)
{
    return QDir(store.folder()).filePath(QStringLiteral("ProjectWorkspaces"));
}

QString resultAssetStorageRoot(const OfficeStore& store)
{
    return QDir(store.folder()).filePath(QStringLiteral("ResultAssets"));
}

ResultAssetResult<QStringList> snapshotWorkspaceAttachments(const OfficeStore& store, const QStringList& locations,
                                                            const QUuid& projectID)
{
    const QString workspacesRoot = canonicalPath(projectWorkspacesRoot(store));
    QStringList snapshots;
    snapshots.reserve(locations.size());
    for (const QString& location : locations) {
        // A web address, a text that is no absolute path, and a file outside the task workspaces
        // are referenced where they are.
        if (isWebAddress(location) || !location.startsWith(u'/')) {
            snapshots.append(location);
            continue;
        }
        const QString written = standardised(location);
        if (!platform::liesInside(written, workspacesRoot, platform::FolderItself::included)
            && !platform::liesInside(canonicalPath(location), workspacesRoot, platform::FolderItself::included)) {
            snapshots.append(location);
            continue;
        }

        std::optional<TaskWorkspace> owner;
        for (const Job& job : store.state().jobs) {
            const std::optional<TaskWorkspace>& workspace = job.workspace;
            if (workspace && workspace->projectID == projectID && workspace->state != TaskWorkspaceState::removed
                && workspace->path == workspacesRoot + u'/' + workspace->jobID.toString(QUuid::WithoutBraces).toLower()
                && platform::liesInside(written, workspace->path, platform::FolderItself::included)) {
                owner = workspace;
                break;
            }
        }
        if (!owner)
            return refused(notInWorkspace);
        ResultAssetResult<QString> copy =
            ResultAssetSnapshot::capture(written, owner->path, resultAssetStorageRoot(store));
        if (!copy)
            return std::unexpected(copy.error());
        snapshots.append(*copy);
    }
    return snapshots;
}

} // namespace workspaces

} // namespace lnh
