#include "ReleaseCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <sodium.h>

#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh::release {

using namespace Qt::StringLiterals;

namespace {

namespace fs = std::filesystem;

constexpr qint64 manifestLimit = 64 * 1024 * 1024;

// At most `limit` bytes of a plain file. A release may hold a link to anything, so the file is
// opened without waiting (a named pipe would block forever) and a device that never ends is
// refused rather than read.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    QFile file;
    struct stat status {};
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::nullopt;
    }
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit)
        return std::nullopt;
    const QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

bool verifySignature(const QByteArray& message, const QByteArray& signature, const QByteArray& key)
{
    if (::sodium_init() < 0 || signature.size() != crypto_sign_BYTES || key.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return ::crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                         reinterpret_cast<const unsigned char*>(message.constData()),
                                         quint64(message.size()),
                                         reinterpret_cast<const unsigned char*>(key.constData()))
        == 0;
}

std::optional<QString> stringMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A listed path stays inside the folder: relative, no empty, "." or ".." part.
bool plainRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return false;
    for (const QString& part : path.split(u'/')) {
        if (part.isEmpty() || part == u"."_s || part == u".."_s)
            return false;
    }
    return true;
}

std::optional<QString> fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

std::optional<QByteArray> readKey(const QString& folder)
{
    const std::optional<QByteArray> text = readSmallFile(folder + u'/' + keyPath, 4096);
    if (!text)
        return std::nullopt;
    const auto key = QByteArray::fromBase64Encoding(text->trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return std::nullopt;
    return key.decoded;
}

std::optional<ReleaseManifest> decodeManifest(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ReleaseManifest manifest;
    const auto identifier = stringMember(object, "identifier");
    const auto version = stringMember(object, "version");
    const auto build = stringMember(object, "build");
    if (!identifier || !version || !build || !object.value(u"files"_s).isArray())
        return std::nullopt;
    manifest.identifier = *identifier;
    manifest.version = *version;
    manifest.build = *build;
    for (const QJsonValue& entry : object.value(u"files"_s).toArray()) {
        if (!entry.isObject())
            return std::nullopt;
        const QJsonObject file = entry.toObject();
        const auto path = stringMember(file, "path");
        const auto sha256 = stringMember(file, "sha256");
        const QJsonValue mode = file.value(u"mode"_s);
        if (!path || !sha256 || !mode.isDouble() || mode.toDouble() != double(qint64(mode.toDouble())))
            return std::nullopt;
        manifest.files.append(ReleaseFile{*path, qint64(mode.toDouble()), sha256->toLower()});
    }
    return manifest;
}

std::optional<ReleaseManifest> signedManifest(const QString& folder, const QByteArray& key)
{
    const std::optional<QByteArray> bytes = readSmallFile(folder + u'/' + manifestPath, manifestLimit);
    const std::optional<QByteArray> signature = readSmallFile(folder + u'/' + signaturePath, 4096);
    if (!bytes || !signature || !verifySignature(*bytes, *signature, key))
        return std::nullopt;
    return decodeManifest(*bytes);
}

std::optional<QString> requirementText(const ReleaseIdentity& identity)
{
    static const QRegularExpression identifierPattern(u"^[A-Za-z0-9.-]+$"_s);
    if (!identifierPattern.match(identity.identifier).hasMatch() || identity.key.size() != crypto_sign_PUBLICKEYBYTES)
        return std::nullopt;
    return u"identifier \""_s + identity.identifier + u"\" and key \""_s + QString::fromLatin1(identity.key.toBase64())
        + u'"';
}

std::optional<ReleaseIdentity> parseRequirement(const QString& text)
{
    static const QRegularExpression pattern(u"^identifier \"([A-Za-z0-9.-]+)\" and key \"([A-Za-z0-9+/=]+)\"$"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto key = QByteArray::fromBase64Encoding(match.captured(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return std::nullopt;
    return ReleaseIdentity{match.captured(1), key.decoded};
}

bool safeMode(qint64 mode)
{
    return (mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID | S_ISVTX)) == 0;
}

std::expected<ReleaseManifest, QString> checkRelease(const QString& folder, const ReleaseIdentity& identity,
                                                     UnsafeModes unsafe)
{
    const bool refuseUnsafe = unsafe == UnsafeModes::refuse;
    const std::optional<ReleaseManifest> manifest = signedManifest(folder, identity.key);
    if (!manifest)
        return std::unexpected(u"The release manifest is missing, unreadable or not signed with the trusted key."_s);
    if (manifest->identifier != identity.identifier)
        return std::unexpected(u"The release belongs to another app."_s);
    if (readKey(folder) != identity.key)
        return std::unexpected(u"The release carries another update key."_s);

    QHash<QString, ReleaseFile> listed;
    for (const ReleaseFile& file : manifest->files) {
        if (!plainRelativePath(file.path) || file.path == manifestPath || file.path == signaturePath
            || listed.contains(file.path))
            return std::unexpected(u"The release manifest lists an unusable path: "_s + file.path);
        if (refuseUnsafe && S_ISREG(file.mode) && !safeMode(file.mode))
            return std::unexpected(u"The release manifest lists a file that other accounts could change or that "
                                   u"carries a setuid, setgid or sticky bit: "_s
                                   + file.path);
        listed.insert(file.path, file);
    }

    const fs::path root(QFile::encodeName(folder).toStdString());
    struct stat rootStatus {};
    if (::lstat(root.c_str(), &rootStatus) != 0 || !S_ISDIR(rootStatus.st_mode))
        return std::unexpected(u"The release folder is missing."_s);
    if (refuseUnsafe && !safeMode(rootStatus.st_mode))
        return std::unexpected(u"The release folder can be changed by other accounts or carries a setuid, setgid or "
                               u"sticky bit."_s);
    const QString rootText = QDir::cleanPath(folder);
    QSet<QString> seen;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(root, fs::directory_options::none, error), end; !error && entry != end;
         entry.increment(error)) {
        const QString absolute = QFile::decodeName(QByteArray::fromStdString(entry->path().string()));
        const QString relative = absolute.mid(rootText.size() + 1);
        struct stat status {};
        if (::lstat(entry->path().c_str(), &status) != 0)
            return std::unexpected(u"A file of the release cannot be read: "_s + relative);
        if (S_ISDIR(status.st_mode)) {
            if (refuseUnsafe && !safeMode(status.st_mode))
                return std::unexpected(u"A folder of the release can be changed by other accounts or carries a "
                                       u"setuid, setgid or sticky bit: "_s
                                       + relative);
            continue;
        }
        if (relative == manifestPath || relative == signaturePath)
            continue;
        const auto item = listed.constFind(relative);
        if (item == listed.cend())
            return std::unexpected(u"The release holds a file it does not list: "_s + relative);
        seen.insert(relative);
        if (qint64(status.st_mode) != item->mode)
            return std::unexpected(u"A file of the release has another kind or mode: "_s + relative);
        std::optional<QString> digest;
        if (S_ISLNK(status.st_mode)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(entry->path(), linkError);
            if (linkError)
                return std::unexpected(u"A link of the release cannot be read: "_s + relative);
            const QString targetText = QFile::decodeName(QByteArray::fromStdString(target.string()));
            // Resolved by its text alone: a link may only name something inside the folder.
            const QString resolved =
                QDir::cleanPath(QFileInfo(absolute).path() + u'/' + targetText);
            if (targetText.startsWith(u'/') || !resolved.startsWith(rootText + u'/'))
                return std::unexpected(u"A link of the release leads outside it: "_s + relative);
            digest = QString::fromLatin1(QCryptographicHash::hash(QFile::encodeName(targetText),
                                                                  QCryptographicHash::Sha256)
                                             .toHex());
        } else if (S_ISREG(status.st_mode)) {
            digest = fileDigest(absolute);
        } else {
            return std::unexpected(u"The release holds something that is neither a file nor a link: "_s + relative);
        }
        if (!digest || *digest != item->sha256)
            return std::unexpected(u"A file of the release differs from its listed digest: "_s + relative);
    }
    if (error)
        return std::unexpected(u"The release folder cannot be read."_s);
    for (const ReleaseFile& file : manifest->files) {
        if (!seen.contains(file.path))
            return std::unexpected(u"A file that the release lists is missing: "_s + file.path);
    }
    return *manifest;
}

} // namespace lnh::release
