#include "lifecycle/BackupFolder.h"

#include "model/Job.h"
#include "platform/PrivateFile.h"
#include "workspaces/BackupArchive.h"
#include "workspaces/Folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh::BackupArchive {

namespace {

namespace fs = std::filesystem;

const QString refused = QStringLiteral("Outside approved folders or above the backup file limit");
const QString grew = QStringLiteral("File grew beyond the backup limit");

LifecycleFailure invalid(const QString& text)
{
    return LifecycleFailure::invalid(text);
}

QString reason(int error)
{
    return fileReason(error);
}

LifecycleFailure fileFailure(const QString& path, int error)
{
    return invalid(QStringLiteral("“%1” could not be used (%2).").arg(QFileInfo(path).fileName(), reason(error)));
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

void removeTree(const QString& path)
{
    std::error_code ignored;
    fs::remove_all(nativePath(path).toStdString(), ignored);
}

// The manifest is read by people too: indented, keys sorted, "/" written "\/".
QByteArray prettyJson(const QByteArray& compact)
{
    QByteArray text = QJsonDocument::fromJson(compact).toJson(QJsonDocument::Indented);
    text.replace("/", "\\/");
    return text;
}

// Files of the work folder, which nobody reads before its final rename. Each is on disk before
// that rename: without it, a crash just after could leave a backup folder in its place whose
// files are empty or short.
std::expected<void, LifecycleFailure> writeFile(const QString& path, const QByteArray& bytes, int (*flush)(int))
{
    const auto temporary = platform::writeTemporaryFile(path + u'.', QStringLiteral(".tmp"), bytes, std::nullopt, flush);
    if (!temporary)
        return std::unexpected(fileFailure(path, temporary.error()));
    if (const auto replaced = platform::replaceWith(*temporary, path); !replaced)
        return std::unexpected(fileFailure(path, replaced.error()));
    return {};
}

std::expected<void, int> flushFolder(const QString& path, int (*flush)(int))
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::unexpected(errno);
    const int error = flush(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (error != 0)
        return std::unexpected(error);
    return {};
}

// Reads at most `limit` + 1 bytes, so a file that grew past the limit is seen without reading it
// all. A link is never followed.
std::expected<QByteArray, int> readBounded(const QString& path, qint64 limit)
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::unexpected(errno);
    QByteArray bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0)
        bytes.reserve(qsizetype(std::min<qint64>(info.st_size, limit) + 1));
    qint64 wanted = limit + 1;
    constexpr qint64 chunk = 1 << 20;
    while (wanted > 0) {
        const qsizetype before = bytes.size();
        bytes.resize(before + qsizetype(std::min(wanted, chunk)));
        const ssize_t got = ::read(fd, bytes.data() + before, size_t(bytes.size() - before));
        if (got < 0) {
            if (errno == EINTR) {
                bytes.resize(before);
                continue;
            }
            const int error = errno;
            ::close(fd);
            return std::unexpected(error);
        }
        bytes.resize(before + got);
        if (got == 0)
            break;
        wanted -= got;
    }
    ::close(fd);
    return bytes;
}

class Writer {
public:
    Writer(QString workFolder, const QList<QString>& roots, int (*flush)(int))
        : work_(std::move(workFolder)), roots_(roots), flush_(flush)
    {
    }

    // The reference of the copy of `path`, or none with a line in `omitted`.
    std::optional<QString> copy(const QString& path, const QString& displayName)
    {
        if (const auto found = copied_.constFind(path); found != copied_.constEnd())
            return referencePrefix + *found;
        auto relative = copyOnce(path);
        if (!relative) {
            manifest.omitted.append(displayName + QStringLiteral(": ") + relative.error());
            return std::nullopt;
        }
        copied_.insert(path, *relative);
        return referencePrefix + *relative;
    }

    BackupManifest manifest;

private:
    std::expected<QString, QString> copyOnce(const QString& path)
    {
        struct stat info {};
        if (::lstat(nativePath(path).constData(), &info) != 0)
            return std::unexpected(reason(errno));
        if (!BackupArchive::permittedAsset(path, roots_) || !S_ISREG(info.st_mode) || info.st_size > maxFileBytes
            || total_ + info.st_size > maxTotalBytes || manifest.assets.size() >= maxAssets)
            return std::unexpected(refused);
        const auto bytes = readBounded(path, maxFileBytes);
        if (!bytes)
            return std::unexpected(reason(bytes.error()));
        if (bytes->size() > maxFileBytes || total_ + bytes->size() > maxTotalBytes)
            return std::unexpected(grew);
        // A backslash would make the copy's path one that reading refuses.
        QString name = QFileInfo(path).fileName();
        name.replace(u'\\', u'_');
        const QString folder = QStringLiteral("assets/") + newID().toString(QUuid::WithoutBraces).toUpper();
        const QString relative = folder + u'/' + name;
        if (const auto made = platform::makePrivateFolder(work_ + u'/' + folder); !made)
            return std::unexpected(reason(made.error()));
        // The work folder is private and nobody reads it before the final rename, so each copy is
        // written once, 0600 from its first moment, and is on disk before that rename.
        if (const auto written = platform::writeNewPrivateFile(work_ + u'/' + relative, *bytes, flush_); !written)
            return std::unexpected(reason(written.error()));
        manifest.assets.append({relative, digest(*bytes), bytes->size()});
        total_ += bytes->size();
        return relative;
    }

    QString work_;
    const QList<QString>& roots_;
    int (*flush_)(int);
    QHash<QString, QString> copied_;
    qint64 total_ = 0;
};

} // namespace

QString digest(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

std::expected<BackupManifest, LifecycleFailure> create(OfficeState state, const QString& target, bool includeAssets,
                                                       const QList<QString>& roots, std::optional<QUuid> installationID,
                                                       int (*flush)(int))
{
    struct stat existing {};
    if (::lstat(nativePath(target).constData(), &existing) == 0)
        return std::unexpected(invalid(QStringLiteral("The backup destination already exists.")));
    const QString parent = QFileInfo(target).absolutePath();
    const QString work = parent + QStringLiteral("/.backup-") + newID().toString(QUuid::WithoutBraces).toUpper();
    if (const auto made = platform::makePrivateFolder(work, ExistingFolder::refuse); !made)
        return std::unexpected(fileFailure(work, made.error()));
    const auto result = [&]() -> std::expected<BackupManifest, LifecycleFailure> {
        Writer writer(work, roots, flush);
        for (Job& job : state.jobs) {
            if (!job.attachments)
                continue;
            for (JobAttachment& attachment : *job.attachments) {
                if (const auto reference = writer.copy(attachment.path, attachment.name))
                    attachment.path = *reference;
            }
        }
        if (includeAssets && state.results) {
            for (ProjectResult& result : *state.results) {
                for (ResultVersion& version : result.versions) {
                    for (ResultAttachment& attachment : version.attachments) {
                        const QString scheme = QUrl(attachment.location).scheme().toLower();
                        if (scheme == u"http" || scheme == u"https" || !attachment.location.startsWith(u'/'))
                            continue;
                        const QString name = attachment.title.isEmpty() ? QFileInfo(attachment.location).fileName()
                                                                        : attachment.title;
                        if (const auto reference = writer.copy(attachment.location, name))
                            attachment.location = *reference;
                    }
                }
            }
        }
        // The document as the state file holds it: indenting and sorting a large office's document
        // again would cost more than copying its files.
        const QByteArray stateBytes = encodeDocument(state);
        if (auto written = writeFile(work + QStringLiteral("/state.json"), stateBytes, flush); !written)
            return std::unexpected(written.error());
        BackupManifest manifest = std::move(writer.manifest);
        manifest.version = 1;
        manifest.createdAt = Date::now();
        manifest.installationID = installationID;
        manifest.stateSHA256 = digest(stateBytes);
        if (auto written = writeFile(work + QStringLiteral("/manifest.json"), prettyJson(encodeJson(manifest)), flush); !written)
            return std::unexpected(written.error());
        // The folder's own entries too, so that the renamed folder holds its files.
        if (const auto flushed = flushFolder(work, flush); !flushed)
            return std::unexpected(fileFailure(target, flushed.error()));
        if (::rename(nativePath(work).constData(), nativePath(target).constData()) != 0)
            return std::unexpected(fileFailure(target, errno));
        return manifest;
    }();
    removeTree(work);
    return result;
}

std::optional<BackupManifest> readManifest(const QString& folder)
{
    const auto bytes = readBounded(folder + QStringLiteral("/manifest.json"), maxManifestBytes);
    if (!bytes || bytes->size() > maxManifestBytes)
        return std::nullopt;
    auto manifest = decodeJson<BackupManifest>(*bytes);
    if (!manifest)
        return std::nullopt;
    return std::move(*manifest);
}

std::expected<OfficeState, LifecycleFailure> load(const QString& folder, const QString& assetsDestination)
{
    const QString manifestFile = folder + QStringLiteral("/manifest.json");
    const QString stateFile = folder + QStringLiteral("/state.json");
    struct stat info[3] {};
    const QString checked[3] = {folder, manifestFile, stateFile};
    for (int index = 0; index < 3; ++index) {
        if (::lstat(nativePath(checked[index]).constData(), &info[index]) != 0)
            return std::unexpected(fileFailure(checked[index], errno));
    }
    if (std::any_of(std::begin(info), std::end(info), [](const struct stat& entry) { return S_ISLNK(entry.st_mode); }))
        return std::unexpected(invalid(QStringLiteral("Backups may not contain symbolic links.")));
    const QString tooLarge = QStringLiteral("This backup is too large to read safely.");
    if (info[2].st_size > maxStateBytes || info[1].st_size > maxManifestBytes)
        return std::unexpected(invalid(tooLarge));

    const auto manifestBytes = readBounded(manifestFile, maxManifestBytes);
    if (!manifestBytes)
        return std::unexpected(fileFailure(manifestFile, manifestBytes.error()));
    if (manifestBytes->size() > maxManifestBytes)
        return std::unexpected(invalid(tooLarge));
    const auto manifest = decodeJson<BackupManifest>(*manifestBytes);
    if (!manifest)
        return std::unexpected(invalid(QStringLiteral("The backup manifest could not be read (") + manifest.error().text()
                                       + QStringLiteral(").")));
    if (manifest->version != 1 || manifest->assets.size() > maxAssets)
        return std::unexpected(invalid(QStringLiteral("Unsupported backup format.")));

    const auto stateBytes = readBounded(stateFile, maxStateBytes);
    if (!stateBytes)
        return std::unexpected(fileFailure(stateFile, stateBytes.error()));
    if (stateBytes->size() > maxStateBytes)
        return std::unexpected(invalid(tooLarge));
    if (digest(*stateBytes) != manifest->stateSHA256)
        return std::unexpected(invalid(QStringLiteral("The backup state failed its integrity check.")));
    auto decoded = decodeDocument<OfficeState>(*stateBytes);
    if (!decoded)
        return std::unexpected(invalid(QStringLiteral("The backup could not be read (") + decoded.error().text()
                                       + QStringLiteral(").")));
    OfficeState state = std::move(*decoded);
    if ((state.version != 1 && state.version != 2) || state.offices.isEmpty())
        return std::unexpected(invalid(QStringLiteral("Unsupported company data.")));

    const QString base = workspaces::canonicalPath(folder) + u'/';
    const QString moved = QStringLiteral("A backup asset has moved or is unsafe.");
    QSet<QString> listed;
    QList<QByteArray> contents;
    qint64 total = 0;
    for (const BackupAsset& asset : manifest->assets) {
        if (!safeRelativePath(asset.relativePath) || !asset.relativePath.startsWith(QStringLiteral("assets/"))
            || listed.contains(asset.relativePath) || asset.bytes < 0 || asset.bytes > maxFileBytes
            || total + asset.bytes > maxTotalBytes)
            return std::unexpected(invalid(QStringLiteral("Invalid backup asset path or size.")));
        listed.insert(asset.relativePath);
        // No link on the way: the copy resolves to exactly its place inside the backup folder.
        const QString joined = folder + u'/' + asset.relativePath;
        if (workspaces::canonicalPath(joined) != base + asset.relativePath)
            return std::unexpected(invalid(moved));
        struct stat assetInfo {};
        if (::lstat(nativePath(joined).constData(), &assetInfo) != 0)
            return std::unexpected(fileFailure(joined, errno));
        if (!S_ISREG(assetInfo.st_mode) || assetInfo.st_size != asset.bytes)
            return std::unexpected(invalid(moved));
        const auto bytes = readBounded(joined, maxFileBytes);
        if (!bytes)
            return std::unexpected(fileFailure(joined, bytes.error()));
        if (bytes->size() != asset.bytes || digest(*bytes) != asset.sha256)
            return std::unexpected(invalid(QStringLiteral("A backup file failed its integrity check.")));
        contents.append(*bytes);
        total += asset.bytes;
    }

    const auto listedReference = [&](const QString& reference) {
        return !reference.startsWith(referencePrefix) || listed.contains(reference.mid(referencePrefix.size()));
    };
    if (state.results) {
        for (const ProjectResult& result : *state.results) {
            for (const ResultVersion& version : result.versions) {
                for (const ResultAttachment& attachment : version.attachments) {
                    if (!listedReference(attachment.location))
                        return std::unexpected(invalid(QStringLiteral("A referenced backup file is missing.")));
                }
            }
        }
    }
    for (const Job& job : state.jobs) {
        for (const JobAttachment& attachment : job.attachments.value_or(QList<JobAttachment>{})) {
            if (!listedReference(attachment.path))
                return std::unexpected(invalid(QStringLiteral("An input attachment is missing from the backup.")));
        }
    }

    struct stat destination {};
    if (::lstat(nativePath(assetsDestination).constData(), &destination) == 0)
        return std::unexpected(invalid(QStringLiteral("The restore destination already exists.")));
    if (const auto made = platform::makePrivateFolder(assetsDestination, ExistingFolder::refuse); !made)
        return std::unexpected(fileFailure(assetsDestination, made.error()));
    for (qsizetype index = 0; index < manifest->assets.size(); ++index) {
        const QString path = assetsDestination + u'/' + manifest->assets[index].relativePath;
        const auto made = platform::makePrivateFolder(QFileInfo(path).path());
        const auto written = made ? platform::writeNewPrivateFile(path, contents[index]) : std::unexpected(made.error());
        if (!written) {
            removeTree(assetsDestination);
            return std::unexpected(fileFailure(path, written.error()));
        }
    }

    const QString prefix = QDir::cleanPath(QFileInfo(assetsDestination).absoluteFilePath()) + u'/';
    const auto restored = [&](QString& reference) {
        if (reference.startsWith(referencePrefix))
            reference = prefix + reference.mid(referencePrefix.size());
    };
    if (state.results) {
        for (ProjectResult& result : *state.results) {
            for (ResultVersion& version : result.versions) {
                for (ResultAttachment& attachment : version.attachments)
                    restored(attachment.location);
            }
        }
    }
    for (Job& job : state.jobs) {
        if (job.attachments) {
            for (JobAttachment& attachment : *job.attachments)
                restored(attachment.path);
        }
    }
    return state;
}

} // namespace lnh::BackupArchive
