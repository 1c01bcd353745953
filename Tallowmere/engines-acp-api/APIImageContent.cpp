#include "engines-acp-api/APIImageContent.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh::APIImageContent {

using namespace Qt::StringLiterals;

namespace {

const QString tooManyAttachments = u"Attach at most four images to an API task."_s;
const QString unsupportedAttachment = u"Use PNG, JPEG, WebP or GIF attachments up to 5 MB with an API agent."_s;
const QString unusableImage =
    u"An image is missing, unsupported or larger than 5 MB. Use a smaller PNG, JPEG, WebP or GIF before continuing."_s;
const QString tooManyResultImages = u"A tool returned more than four images. Request a smaller selection."_s;

const QList<QString> acceptedTypes{u"image/png"_s, u"image/jpeg"_s, u"image/webp"_s, u"image/gif"_s};

// The MIME type an attachment is sent as, by the extension of its path alone; empty outside the table.
QString mimeType(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == u"png")
        return u"image/png"_s;
    if (extension == u"jpg" || extension == u"jpeg")
        return u"image/jpeg"_s;
    if (extension == u"webp")
        return u"image/webp"_s;
    if (extension == u"gif")
        return u"image/gif"_s;
    return {};
}

[[noreturn]] void throwSystemError(int error, const char* action, const QString& path)
{
    throw std::system_error(error, std::generic_category(),
                            QStringLiteral("Could not %1 the attachment %2.")
                                .arg(QString::fromLatin1(action), path)
                                .toStdString());
}

qint64 fileSize(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        throwSystemError(errno, "examine", path);
    return status.st_size;
}

// The file's bytes, up to one more than the limit (the caller refuses more). Only a regular file
// is read: a named pipe or a device named like an image would block the run, or never end.
QByteArray contents(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throwSystemError(errno, "open", path);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        throwSystemError(error, "examine", path);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        throw RunFailure::blocked(unsupportedAttachment);
    }
    QByteArray bytes;
    char buffer[65536];
    while (bytes.size() <= APIImageContent::imageByteLimit) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int error = errno;
            ::close(fd);
            throwSystemError(error, "read", path);
        }
        if (count == 0)
            break;
        bytes.append(buffer, count);
    }
    ::close(fd);
    return bytes;
}

// The decoded bytes of standard base64 text with its padding; nothing for any other text (white space, line breaks,
// the URL-safe alphabet, a length that is not a multiple of four).
std::optional<QByteArray> decodedStrictly(const QString& text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Characters outside Latin-1 become '?', which is no base64 character either.
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(decoded.decoded);
}

const QJsonObject& placeholder()
{
    static const QJsonObject item{{u"type"_s, u"text"_s},
                                  {u"text"_s, u"Actual image evidence is attached separately to this tool result."_s}};
    return item;
}

} // namespace

QList<QJsonObject> attachments(const QList<JobAttachment>& attachments, bool anthropic)
{
    QList<JobAttachment> images;
    for (const JobAttachment& attachment : attachments)
        if (attachment.isImage())
            images.append(attachment);
    if (images.size() > imageLimit)
        throw RunFailure::blocked(tooManyAttachments);

    QList<QJsonObject> blocks;
    for (const JobAttachment& image : images) {
        const QString type = mimeType(image.path);
        if (type.isEmpty())
            throw RunFailure::blocked(unsupportedAttachment);
        if (fileSize(image.path) > imageByteLimit)
            throw RunFailure::blocked(unsupportedAttachment);
        const QByteArray bytes = contents(image.path);
        // It may have grown since it was measured.
        if (bytes.size() > imageByteLimit)
            throw RunFailure::blocked(unsupportedAttachment);
        const QString data = QString::fromLatin1(bytes.toBase64());
        blocks.append(native({{u"type"_s, u"image"_s}, {u"mimeType"_s, type}, {u"data"_s, data}}, anthropic));
    }
    return blocks;
}

QJsonObject native(const QJsonObject& item, bool anthropic)
{
    const QJsonValue data = item.value(u"data"_s);
    const QString type = item.value(u"mimeType"_s).toString();
    if (item.value(u"type"_s).toString() != u"image" || !acceptedTypes.contains(type) || !data.isString())
        throw RunFailure::blocked(unusableImage);
    const QString text = data.toString();
    // The length bounds the work before anything is decoded.
    if (text.size() > base64Limit)
        throw RunFailure::blocked(unusableImage);
    const std::optional<QByteArray> bytes = decodedStrictly(text);
    if (!bytes || bytes->isEmpty() || bytes->size() > imageByteLimit)
        throw RunFailure::blocked(unusableImage);

    if (anthropic)
        return {{u"type"_s, u"image"_s},
                {u"source"_s, QJsonObject{{u"type"_s, u"base64"_s}, {u"media_type"_s, type}, {u"data"_s, text}}}};
    return {{u"type"_s, u"image_url"_s},
            {u"image_url"_s, QJsonObject{{u"url"_s, QString(u"data:"_s + type + u";base64,"_s + text)}}}};
}

ToolResult result(const QJsonObject& toolResult)
{
    QJsonObject replaced = toolResult;
    QList<QJsonObject> images;
    const QJsonValue content = toolResult.value(u"content"_s);
    const QJsonArray items = content.toArray();
    const bool itemsAreObjects =
        content.isArray() && std::ranges::all_of(items, [](const QJsonValue& item) { return item.isObject(); });
    if (itemsAreObjects) {
        QJsonArray kept;
        for (const QJsonValue& value : items) {
            const QJsonObject item = value.toObject();
            if (item.value(u"type"_s).toString() != u"image") {
                kept.append(item);
                continue;
            }
            native(item, false);
            if (images.size() == imageLimit)
                throw RunFailure::blocked(tooManyResultImages);
            images.append(item);
            kept.append(placeholder());
        }
        replaced.insert(u"content"_s, kept);
    }
    return {QString::fromUtf8(QJsonDocument(replaced).toJson(QJsonDocument::Compact)), images};
}

} // namespace lnh::APIImageContent
