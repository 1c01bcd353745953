#include "viewblocks/preview/FilePreviewContent.h"

#include "viewblocks/kit/ScaledImageRead.h"
#include "viewblocks/preview/HeifImageRead.h"
#include "viewblocks/preview/PdfDocument.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr std::array textExtensions{u"txt",  u"md",  u"markdown", u"csv",  u"tsv", u"json", u"jsonl", u"yaml", u"yml",
                                    u"xml",  u"log", u"swift",    u"py",   u"js",  u"ts",   u"tsx",   u"jsx",  u"css",
                                    u"html", u"htm", u"sh",       u"sql",  u"toml", u"ini", u"cfg"};
constexpr std::array imageExtensions{u"png", u"jpg", u"jpeg", u"heic", u"heif", u"tif", u"tiff", u"gif", u"webp", u"bmp"};
// The image types that libheif reads rather than Qt.
constexpr std::array heifExtensions{u"heic", u"heif"};

template <std::size_t N>
bool among(const std::array<const char16_t*, N>& extensions, const QString& extension)
{
    return std::ranges::any_of(extensions, [&](const char16_t* known) { return extension == QStringView(known); });
}

FilePreviewContent unavailable(const QString& explanation)
{
    return {FilePreviewContent::Unavailable{explanation}};
}

QString unreadable()
{
    return u"The file is missing or cannot be read. Its reference is still saved with the result."_s;
}

QString unsupported()
{
    return u"In-app previews support text, images and PDF documents. Use Reveal in file manager for this file type."_s;
}

// The extension of a file name, lowered: what follows its last dot, none for a name whose only
// dot leads it.
QString extensionOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

// The file checked before, opened for reading. It is opened without waiting, so that a pipe put
// in its place meanwhile cannot hold the read up, and taken only while it is still that same
// regular file. None otherwise.
std::unique_ptr<QFile> openChecked(const QString& path, const struct stat& checked)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return nullptr;
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != checked.st_dev
        || opened.st_ino != checked.st_ino) {
        ::close(descriptor);
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return nullptr;
    }
    return file;
}

// At most `limit` bytes from the start of the file; none when reading fails.
std::optional<QByteArray> readStart(QFile& file, qint64 limit)
{
    QByteArray bytes(limit, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < bytes.size()) {
        const qint64 read = file.read(bytes.data() + filled, bytes.size() - filled);
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        filled += read;
    }
    bytes.truncate(filled);
    return bytes;
}

FilePreviewContent loadText(QFile& file)
{
    // One byte past the limit tells whether the file goes on.
    const std::optional<QByteArray> bytes = readStart(file, FilePreviewContent::textLimit + 1);
    if (!bytes)
        return unavailable(unreadable());
    const qint64 filled = bytes->size();
    const bool longer = filled > FilePreviewContent::textLimit;
    const QByteArrayView shown = QByteArrayView(*bytes).first(std::min(filled, FilePreviewContent::textLimit));
    // Text in two-byte encodings has zero bytes; only UTF-8 is read.
    if (shown.contains('\0'))
        return unavailable(u"This file does not contain supported plain text."_s);
    QString text = QString::fromUtf8(shown);
    if (longer)
        text += FilePreviewContent::limitMarker();
    return {FilePreviewContent::Text{text}};
}

// A picture, read scaled by Qt. Qt has no reader for HEIC and HEIF pictures: libheif reads those
// from the whole file, of the `size` it was checked to have, while a picture of another type under
// such a name is still Qt's.
FilePreviewContent loadImage(QFile& file, qint64 size, const QString& extension)
{
    QImageReader reader(&file);
    QImage image = readScaledImage(reader, FilePreviewContent::imagePixels);
    if (image.isNull() && among(heifExtensions, extension) && file.seek(0)) {
        if (const std::optional<QByteArray> contents = readStart(file, size))
            image = readHeifImage(*contents, FilePreviewContent::imagePixels);
    }
    if (image.isNull())
        return unavailable(unsupported());
    return {FilePreviewContent::Image{std::move(image)}};
}

} // namespace

QString FilePreviewContent::limitMarker()
{
    return u"\n\n\u2014 Preview limited to the first 512 KB. \u2014"_s;
}

FilePreviewContent FilePreviewContent::load(const QString& location, const std::function<bool()>& stop)
{
    // Web links, file links written as addresses and relative paths alike.
    if (!location.startsWith(u'/'))
        return unavailable(u"Only a local file can be previewed here."_s);
    // Everything after this looks at the file a link leads to, and takes its extension.
    const QString path = QFileInfo(location).canonicalFilePath();
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return unavailable(unreadable());
    if (!S_ISREG(status.st_mode))
        return unavailable(
            u"Folders and applications can be located in the file manager. They are not opened or run in this preview."_s);
    if (status.st_size > largestFile)
        return unavailable(u"This file is too large for the in-app preview. Reveal it in the file manager to inspect it."_s);

    const QString extension = extensionOf(path);
    if (among(textExtensions, extension)) {
        const std::unique_ptr<QFile> file = openChecked(path, status);
        return file ? loadText(*file) : unavailable(unreadable());
    }
    if (extension == u"pdf"_s) {
        const std::unique_ptr<QFile> file = openChecked(path, status);
        // The whole file, as large as it was checked to be.
        const std::optional<QByteArray> contents = file ? readStart(*file, status.st_size) : std::nullopt;
        std::shared_ptr<PdfDocument> document = contents ? PdfDocument::open(*contents, stop) : nullptr;
        if (!document && stop && stop())
            return {Loading{}};
        if (!document)
            return unavailable(u"This PDF could not be read, or it requires a password."_s);
        return {Pdf{std::move(document)}};
    }
    if (among(imageExtensions, extension)) {
        if (const std::unique_ptr<QFile> file = openChecked(path, status))
            return loadImage(*file, status.st_size, extension);
    }
    return unavailable(unsupported());
}

} // namespace lnh
