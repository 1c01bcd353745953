#include "engines-acp-api/APIProjectFiles.h"

#include "model/JsonMembers.h"
#include "platform/InsideFolder.h"
#include "platform/PrivateFile.h"
#include "platform/RuntimeHostPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <expected>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh {

using namespace Qt::StringLiterals;

const QList<QString> APIProjectFiles::metadataDirectoryNames{
    u".git"_s, u".codex"_s, u".claude"_s, u".gemini"_s, u".grok"_s, u".ssh"_s, u".aws"_s};

namespace {

const QString missingPath = u"A file path is required."_s;
const QString emptyPath = u"Provide a project file path."_s;
const QString outsideRoots = u"This path is outside the approved task folders."_s;
const QString metadataPath = u"Provider, credential and Git metadata directories are not file-tool targets."_s;
const QString unknownTool = u"Unknown file tool."_s;
const QString fileTooLarge = u"This text file exceeds the 512 KB limit."_s;
const QString badContent = u"Provide UTF-8 content up to 512 KB."_s;
const QString changedFile = u"The file changed or expectedContent is missing. Read it again before editing."_s;
const QString notUTF8 = u"The file is not valid UTF-8 text."_s;

using Outcome = std::expected<QJsonObject, QString>;

QString systemError(int error = errno)
{
    return qt_error_string(error);
}

QJsonObject failure(const QString& text)
{
    return {{u"error"_s, text}};
}


// Absolute, "." and ".." folded, symbolic links resolved in the part that exists.
QString resolved(const QString& path)
{
    return RuntimeHostPaths::resolvedStatePath(path);
}

QJsonObject schema(const QList<QString>& properties, const QList<QString>& required)
{
    QJsonObject described;
    for (const QString& property : properties)
        described.insert(property, QJsonObject{{u"type"_s, u"string"_s}});
    return {{u"type"_s, u"object"_s},
            {u"properties"_s, described},
            {u"required"_s, QJsonArray::fromStringList(required)},
            {u"additionalProperties"_s, false}};
}

Outcome readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(file.errorString());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::unexpected(notUTF8);
    return QJsonObject{{u"content"_s, text}};
}

Outcome list(const QString& folder)
{
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        return std::unexpected(systemError());
    // Byte order of UTF-8 names is code-point order.
    QList<QByteArray> names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.')
            names.append(QByteArray(entry->d_name));
        errno = 0;
    }
    const int readError = errno;
    if (readError != 0) {
        ::closedir(directory);
        return std::unexpected(systemError(readError));
    }
    std::ranges::sort(names);

    QJsonArray entries;
    for (const QByteArray& name : names.first(std::min(names.size(), APIProjectFiles::listedEntryLimit))) {
        struct stat status {};
        if (::fstatat(::dirfd(directory), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            ::closedir(directory);
            return std::unexpected(systemError(error));
        }
        entries.append(QJsonObject{{u"name"_s, QFile::decodeName(name)},
                                   {u"directory"_s, S_ISDIR(status.st_mode)},
                                   {u"link"_s, S_ISLNK(status.st_mode)}});
    }
    ::closedir(directory);
    return QJsonObject{{u"entries"_s, entries}, {u"truncated"_s, names.size() > APIProjectFiles::listedEntryLimit}};
}

Outcome read(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::unexpected(systemError());
    if (status.st_size > APIProjectFiles::fileByteLimit)
        return std::unexpected(fileTooLarge);
    return readText(path);
}

// Replaces `path` with `bytes` through a temporary file beside it, so that a reader sees the old
// or the new file whole. A replaced file keeps its permission bits; a new one gets the usual
// mode of a new file (the process's umask applies).
std::expected<void, QString> writeAtomically(const QString& path, const QByteArray& bytes)
{
    const QFileInfo target(path);
    struct stat existing {};
    const bool replacing = ::stat(QFile::encodeName(path).constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    const auto staged = platform::writeTemporaryFile(target.path() + u"/."_s + target.fileName() + u'.', u".tmp"_s, bytes,
                                                     replacing ? std::optional<mode_t>(existing.st_mode & 07777) : std::nullopt);
    if (!staged)
        return std::unexpected(systemError(staged.error()));
    // rename replaces the name itself: a link left at the target (one that points nowhere) is
    // replaced, never followed.
    if (const auto placed = platform::replaceWith(*staged, path); !placed)
        return std::unexpected(systemError(placed.error()));
    return {};
}

Outcome write(const QString& path, const QJsonObject& input)
{
    const std::optional<QString> content = string(input, u"content"_s);
    const QByteArray bytes = content ? content->toUtf8() : QByteArray();
    if (!content || bytes.size() > APIProjectFiles::fileByteLimit)
        return std::unexpected(badContent);

    if (QFileInfo::exists(path)) {
        const std::optional<QString> expected = string(input, u"expectedContent"_s);
        if (!expected)
            return std::unexpected(changedFile);
        const Outcome current = readText(path);
        if (!current)
            return current;
        // Canonically equivalent texts are the same text, whatever their bytes.
        const QString text = current->value(u"content"_s).toString();
        if (text.normalized(QString::NormalizationForm_C) != expected->normalized(QString::NormalizationForm_C))
            return std::unexpected(changedFile);
    }
    if (const auto written = writeAtomically(path, bytes); !written)
        return std::unexpected(written.error());
    return QJsonObject{{u"bytes"_s, qint64(bytes.size())}, {u"saved"_s, true}};
}

} // namespace

QList<QJsonObject> APIProjectFiles::definitions(bool editing)
{
    QList<QJsonObject> tools{
        {{u"name"_s, u"lnh_file_list"_s},
         {u"description"_s,
          u"List up to 200 direct entries in an approved project folder. Does not follow directory links."_s},
         {u"inputSchema"_s, schema({u"path"_s}, {u"path"_s})}},
        {{u"name"_s, u"lnh_file_read"_s},
         {u"description"_s,
          u"Read a UTF-8 project text file up to 512 KB from the approved workspace or project roots."_s},
         {u"inputSchema"_s, schema({u"path"_s}, {u"path"_s})}},
    };
    if (editing) {
        tools.append({{u"name"_s, u"lnh_file_write"_s},
                      {u"description"_s,
                       u"Write a UTF-8 file (up to 512 KB) within the current task's approved writable roots. Existing "
                       u"files require expectedContent matching current content to avoid overwriting concurrent "
                       u"changes. Does not delete files or create directories."_s},
                      {u"inputSchema"_s,
                       schema({u"path"_s, u"content"_s, u"expectedContent"_s}, {u"path"_s, u"content"_s})}});
    }
    return tools;
}

QList<QString> APIProjectFiles::roots(bool writing) const
{
    QList<QString> found;
    if (writing) {
        if (task_.macAccess.executionAccess(task_.desk) != Access::edit)
            return found;
        found << task_.folder << task_.macAccess.additionalFolders() << task_.providerProjectWriteFolders;
    } else {
        found << task_.folder << task_.macAccess.additionalFolders() << task_.providerProjectReadFolders
              << task_.providerProjectWriteFolders;
        for (const JobAttachment& attachment : task_.attachments)
            found << attachment.path;
    }
    for (QString& root : found)
        root = resolved(root);
    return found;
}

Expected<QString> APIProjectFiles::validated(const QString& path, bool writing) const
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::unexpected(RunFailure::blocked(emptyPath));
    // A relative path may climb out of the run's folder; it is judged by where it lands.
    const QString target = resolved(path.startsWith(u'/') ? path : task_.folder + u'/' + path);

    const QList<QString> approved = roots(writing);
    const bool admitted = std::ranges::any_of(approved, [&](const QString& root) {
        return platform::liesInside(target, root, platform::FolderItself::included);
    });
    if (!admitted)
        return std::unexpected(RunFailure::blocked(outsideRoots));
    // Every component counts, those of the root too.
    for (const QString& component : target.split(u'/', Qt::SkipEmptyParts)) {
        if (metadataDirectoryNames.contains(component.toLower()))
            return std::unexpected(RunFailure::blocked(metadataPath));
    }
    return target;
}

QJsonObject APIProjectFiles::call(const QString& name, const QJsonObject& input) const
{
    const std::optional<QString> path = string(input, u"path"_s);
    if (!path)
        return failure(missingPath);
    const Expected<QString> target = validated(*path, name == u"lnh_file_write"_s);
    if (!target)
        return failure(target.error().message());

    Outcome outcome;
    if (name == u"lnh_file_list"_s)
        outcome = list(*target);
    else if (name == u"lnh_file_read"_s)
        outcome = read(*target);
    else if (name == u"lnh_file_write"_s)
        outcome = write(*target, input);
    else
        return failure(unknownTool);
    if (!outcome)
        return failure(outcome.error());
    QJsonObject result = *outcome;
    result.insert(u"path"_s, *target);
    return result;
}

} // namespace lnh
