#include "extensions/SkillFiles.h"

#include "extensions/ExtensionCatalog.h"
#include "platform/InsideFolder.h"
#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

namespace fs = std::filesystem;

const QString invalidSkillPath = u"Invalid skill file path."_s;
const QString escapesSkillFolder = u"Skill file escapes its installed folder."_s;
const QString unreadableSkillFile = u"Choose a text file smaller than 256 KB."_s;
constexpr qint64 readableSkillFileSize = 256'000;

fs::path nativePath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString qtPath(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

} // namespace

namespace extensions {

std::optional<QString> resolvedPath(const QString& path)
{
    fs::path existing = nativePath(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    std::vector<fs::path> missing;
    for (;;) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(existing, error);
        if (!error && status.type() != fs::file_type::not_found)
            break;
        if (existing == existing.parent_path())
            return std::nullopt;
        missing.push_back(existing.filename());
        existing = existing.parent_path();
    }
    // What exists is resolved whole; a link among it that leads nowhere (or in a circle) fails
    // here, so nothing is ever written through it.
    std::error_code error;
    fs::path resolved = fs::canonical(existing, error);
    if (error)
        return std::nullopt;
    for (auto part = missing.rbegin(); part != missing.rend(); ++part)
        resolved /= *part;
    return qtPath(resolved);
}

std::expected<void, QString> writeSkillFile(const QString& root, const QString& file, const QByteArray& bytes)
{
    const auto failed = [](int error) {
        return std::unexpected(u"Could not write the skill file ("_s + qt_error_string(error) + u")."_s);
    };
    // Each missing folder between the root and the file is made private, one level at a time.
    const QString parent = QFileInfo(file).path();
    QStringList levels;
    for (QString level = parent; platform::liesInside(level, root, platform::FolderItself::excluded);
         level = QFileInfo(level).path())
        levels.prepend(level);
    for (const QString& level : std::as_const(levels)) {
        if (const auto made = platform::makePrivateFolder(level); !made)
            return failed(made.error());
    }
    const auto written = platform::writeTemporaryFile(parent + u"/.skill-file-"_s, QString(), bytes, mode_t(0600));
    if (!written)
        return failed(written.error());
    if (const auto replaced = platform::replaceWith(*written, file); !replaced)
        return failed(replaced.error());
    return {};
}

void removeSkillFolder(const QString& folder)
{
    std::error_code ignored;
    fs::remove_all(nativePath(folder), ignored);
}

QString serverFolder(const QString& root, const QString& id)
{
    return root + u"/Servers/"_s + id;
}

void removeServerFolder(const QString& root, const QString& id)
{
    if (id.isEmpty() || id == u"."_s || id == u".."_s || id.contains(u'/') || id.contains(QChar(0)))
        return;
    const std::optional<QString> extensions = resolvedPath(root);
    const std::optional<QString> servers = resolvedPath(root + u"/Servers"_s);
    if (!extensions || !servers || *servers != *extensions + u"/Servers"_s)
        return;
    const fs::path place = nativePath(*servers + u'/' + id);
    std::error_code ignored;
    const fs::file_status status = fs::symlink_status(place, ignored);
    if (status.type() == fs::file_type::directory)
        fs::remove_all(place, ignored); // links inside are removed, not followed
    else if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::none)
        fs::remove(place, ignored);
}

UnrecordedSkillFolder::~UnrecordedSkillFolder()
{
    if (folder_)
        removeSkillFolder(*folder_);
}

ExtensionExpected<QString> readSkill(const ManagedExtension& extension, const QString& relative, const QString& root)
{
    if (!extension.directory)
        return std::unexpected(ExtensionFailure::unavailable(u"The skill folder is missing."_s));
    const std::optional<QString> directory = resolvedPath(*extension.directory);
    const std::optional<QString> skills = resolvedPath(root + u"/Skills"_s);
    if (!directory || !skills || !platform::liesInside(*directory, *skills, platform::FolderItself::excluded))
        return std::unexpected(ExtensionFailure::invalid(u"This skill is outside managed storage."_s));
    const ExtensionExpected<QString> file = ExtensionCatalog::containedFile(relative, *directory);
    if (!file)
        return std::unexpected(file.error());

    // Not through a link that appeared since the path was resolved, and without waiting on a pipe.
    const int descriptor = ::open(QFile::encodeName(*file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return std::unexpected(
            ExtensionFailure::invalid(errno == ELOOP ? escapesSkillFolder : unreadableSkillFile));
    }
    QByteArray bytes;
    {
        struct stat info {};
        const bool regular = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)
                             && info.st_size <= readableSkillFileSize;
        if (regular) {
            // Read one byte past the limit, so a file that grew since it was measured is noticed.
            bytes.resize(readableSkillFileSize + 1);
            qsizetype total = 0;
            for (;;) {
                const ssize_t count = ::read(descriptor, bytes.data() + total, size_t(bytes.size() - total));
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0)
                    break;
                total += count;
                if (total == bytes.size())
                    break;
            }
            bytes.truncate(total);
        }
        ::close(descriptor);
        if (!regular || bytes.size() > readableSkillFileSize)
            return std::unexpected(ExtensionFailure::invalid(unreadableSkillFile));
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::unexpected(ExtensionFailure::invalid(u"This file cannot be read as UTF-8 text."_s));
    return text;
}

} // namespace extensions

ExtensionExpected<QString> ExtensionCatalog::containedFile(const QString& relative, const QString& root)
{
    if (relative.isEmpty() || relative.startsWith(u'/') || relative.contains(u'\\') || relative.contains(QChar(0)))
        return std::unexpected(ExtensionFailure::invalid(invalidSkillPath));
    for (const QStringView piece : QStringView(relative).split(u'/')) {
        if (piece.isEmpty() || piece == u"."_s || piece == u".."_s)
            return std::unexpected(ExtensionFailure::invalid(invalidSkillPath));
    }
    const std::optional<QString> resolvedRoot = extensions::resolvedPath(root);
    const std::optional<QString> resolvedFile = extensions::resolvedPath(root + u'/' + relative);
    if (!resolvedRoot || !resolvedFile
        || !platform::liesInside(*resolvedFile, *resolvedRoot, platform::FolderItself::excluded))
        return std::unexpected(ExtensionFailure::invalid(escapesSkillFolder));
    return *resolvedFile;
}

} // namespace lnh
