#include "runtime/Attachments.h"

#include "base/Async.h"
#include "engines/FailureText.h"
#include "runtime/Logging.h"
#include "model/Date.h"
#include "model/JsonStream.h"
#include "model/Text.h"
#include "platform/InsideFolder.h"
#include "store/OfficeStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace lnh::runtime {

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t maxAttachmentBytes = 32 * 1024 * 1024;
constexpr qsizetype maxNameCharacters = 180;
// The longest file name the file systems of this computer take, in bytes.
constexpr qsizetype maxFileNameBytes = 255;

const QString chooseOneToTwelve = QStringLiteral("Choose between one and twelve files.");
const QString regularFilesOnly =
    QStringLiteral("Attach regular files up to 32 MB each. Choose individual files instead of folders.");

// File names are bytes here; Qt reads and writes them as UTF-8.
fs::path filePath(const QString& text)
{
    return fs::path(QFile::encodeName(text).toStdString());
}

QString fileText(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Copies `from` into the new file `to`, made with the system's default permissions like any file
// of the owner's (not the source's mode). At most `limit` bytes are copied: a file that grew past
// it since it was measured sets `tooLarge`.
std::error_code copyFile(const fs::path& from, const fs::path& to, std::uintmax_t limit, bool& tooLarge)
{
    const auto failure = [] { return std::error_code(errno, std::generic_category()); };
    Descriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        return failure();
    Descriptor out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
    if (out.fd < 0)
        return failure();
    std::array<char, 1 << 16> buffer;
    std::uintmax_t copied = 0;
    for (;;) {
        const ssize_t read = ::read(in.fd, buffer.data(), buffer.size());
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return failure();
        if (read == 0)
            break;
        copied += std::uintmax_t(read);
        if (copied > limit) {
            tooLarge = true;
            return {};
        }
        for (ssize_t written = 0; written < read;) {
            const ssize_t step = ::write(out.fd, buffer.data() + written, size_t(read - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step < 0)
                return failure();
            written += step;
        }
    }
    if (::close(std::exchange(out.fd, -1)) != 0)
        return failure();
    return {};
}

RunFailure systemFailure(const QString& what, const QString& path, const std::error_code& error)
{
    qCWarning(lcRuntime, "%s %s: %s", qUtf8Printable(what), qUtf8Printable(QDir::toNativeSeparators(path)),
              error.message().c_str());
    return RunFailure::execution(engines::fileFailureText(what, path, error));
}

// Copies one chosen file into `folder` as its `index`-th attachment.
Expected<JobAttachment> importOne(const QString& folder, qsizetype index, const QUrl& url)
{
    if (!url.isLocalFile())
        return std::unexpected(RunFailure::blocked(regularFilesOnly));
    const QString chosen = url.toLocalFile();
    std::error_code error;
    // Links are followed, so a link attaches the file it points at, under that file's name.
    const fs::path resolved = fs::canonical(filePath(chosen), error);
    if (error)
        return std::unexpected(systemFailure(QStringLiteral("Could not read"), chosen, error));
    const fs::file_status status = fs::status(resolved, error);
    if (error)
        return std::unexpected(systemFailure(QStringLiteral("Could not read"), chosen, error));
    if (!fs::is_regular_file(status))
        return std::unexpected(RunFailure::blocked(regularFilesOnly));
    const std::uintmax_t size = fs::file_size(resolved, error);
    if (error)
        return std::unexpected(systemFailure(QStringLiteral("Could not read"), chosen, error));
    if (size > maxAttachmentBytes)
        return std::unexpected(RunFailure::blocked(regularFilesOnly));

    const QString resolvedText = fileText(resolved);
    JobAttachment attachment;
    attachment.name = text::prefixCharacters(fileText(resolved.filename()), maxNameCharacters);
    // The index keeps files of the same name apart; a long name is cut between characters to what
    // a file name may hold.
    const QString copyName =
        text::prefixUtf8Bytes(QString(QString::number(index) + QLatin1Char('-') + attachment.name), maxFileNameBytes);
    attachment.path = folder + QLatin1Char('/') + copyName;
    bool tooLarge = false;
    error = copyFile(resolved, filePath(attachment.path), maxAttachmentBytes, tooLarge);
    if (error)
        return std::unexpected(systemFailure(QStringLiteral("Could not copy"), chosen, error));
    if (tooLarge)
        return std::unexpected(RunFailure::blocked(regularFilesOnly));
    const bool image = JobAttachment::importsAsImage(QFileInfo(resolvedText).suffix().toLower());
    attachment.kind = image ? QStringLiteral("image") : QStringLiteral("file");
    return attachment;
}

} // namespace

QString attachmentsRoot(const OfficeStore& store)
{
    return QDir(store.folder()).filePath(QStringLiteral("Attachments"));
}

Expected<QList<JobAttachment>> importJobAttachments(const QString& attachmentsRoot, const QList<QUrl>& urls)
{
    if (urls.isEmpty() || urls.size() > JobAttachment::perTaskLimit)
        return std::unexpected(RunFailure::blocked(chooseOneToTwelve));

    // The folder and the copies get the system's usual permissions: they are the owner's files,
    // not the app's private ones.
    const QString folder = QDir::cleanPath(QDir(attachmentsRoot).absoluteFilePath(json::uuidText(newID())));
    std::error_code error;
    fs::create_directories(filePath(folder), error);
    if (error)
        return std::unexpected(systemFailure(QStringLiteral("Could not create the folder"), folder, error));

    QList<JobAttachment> attachments;
    attachments.reserve(urls.size());
    for (qsizetype index = 0; index < urls.size(); ++index) {
        Expected<JobAttachment> attachment = importOne(folder, index, urls[index]);
        if (!attachment) {
            // No partial import stays behind; a folder that cannot be removed changes nothing.
            std::error_code ignored;
            fs::remove_all(filePath(folder), ignored);
            return std::unexpected(attachment.error());
        }
        attachments.append(std::move(*attachment));
    }
    return attachments;
}

QCoro::Task<Expected<QList<JobAttachment>>> importJobAttachments(const OfficeStore& store, QList<QUrl> urls)
{
    const QString root = attachmentsRoot(store);
    const Completion<Expected<QList<JobAttachment>>> imported;
    QThreadPool::globalInstance()->start(
        [imported, root, urls = std::move(urls)] {
            try {
                imported.complete(importJobAttachments(root, urls));
            } catch (...) {
                imported.fail(std::current_exception());
            }
        });
    co_return co_await imported;
}

Expected<void> validateJobAttachments(const OfficeStore& store, const QList<JobAttachment>& attachments)
{
    if (attachments.size() > JobAttachment::perTaskLimit)
        return std::unexpected(RunFailure::blocked(QStringLiteral("A message supports up to twelve attachments.")));
    if (attachments.isEmpty())
        return {};

    const QString folder = attachmentsRoot(store);
    // A missing folder holds no attachment; its plain path still keeps every file outside it.
    QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());

    for (const JobAttachment& attachment : attachments) {
        // Links are followed first, so a link in the folder cannot hand out a file from elsewhere.
        const QString resolved = QFileInfo(attachment.path).canonicalFilePath();
        if (!platform::liesInside(resolved, root, platform::FolderItself::excluded) || !QFileInfo(resolved).isFile())
            return std::unexpected(
                RunFailure::blocked(QStringLiteral("An attachment is no longer available. Attach it again before sending.")));
    }
    return {};
}

} // namespace lnh::runtime
