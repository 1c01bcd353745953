#include "platform/InsideFolder.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <optional>

#include <sys/stat.h>

namespace lnh::platform {

namespace {

using namespace Qt::StringLiterals;

// `path` cleaned, with the ".." that climb above "/" dropped (above "/" there is only "/" again);
// none when it is not absolute or holds a NUL, which ends a name for the kernel but not for us.
std::optional<QString> cleaned(const QString& path)
{
    if (!path.startsWith(u'/') || path.contains(QChar(0)))
        return std::nullopt;
    QString clean = QDir::cleanPath(path);
    while (clean == u"/.."_s || clean.startsWith(u"/../"_s))
        clean.remove(0, 3);
    return clean.isEmpty() ? u"/"_s : clean;
}

// The real path of an absolute path: the longest part that exists resolved by the kernel, which
// follows each link before it reads the ".." after it, and the rest put back and cleaned. None
// when a link on the way cannot be resolved. (QFileInfo::canonicalFilePath is no help here: it
// gives a link in a circle back as if it were a real path.)
std::optional<QString> resolved(const QString& path)
{
    if (!cleaned(path))
        return std::nullopt;
    QString existing = path;
    QString rest;
    for (;;) {
        const QByteArray native = QFile::encodeName(existing);
        if (char* real = ::realpath(native.constData(), nullptr)) {
            const QString found = QFile::decodeName(real);
            std::free(real);
            return cleaned(found + u'/' + rest);
        }
        struct stat info {};
        if (existing == u"/"_s || (::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode)))
            return std::nullopt;
        const qsizetype slash = existing.lastIndexOf(u'/');
        rest.prepend(existing.sliced(slash + 1) + u'/');
        existing = slash == 0 ? u"/"_s : existing.first(slash);
    }
}

bool holds(const std::optional<QString>& folder, const std::optional<QString>& path, FolderItself itself)
{
    if (!folder || !path)
        return false;
    if (*path == *folder)
        return itself == FolderItself::included;
    if (*folder == u"/"_s)
        return true;
    return path->size() > folder->size() && path->at(folder->size()) == u'/' && path->startsWith(*folder);
}

std::optional<QString> folded(const QString& path)
{
    const std::optional<QString> clean = cleaned(path);
    if (!clean)
        return std::nullopt;
    return clean->normalized(QString::NormalizationForm_C).toLower();
}

} // namespace

bool liesInside(const QString& path, const QString& folder, FolderItself itself)
{
    return holds(cleaned(folder), cleaned(path), itself);
}

bool liesInsideResolved(const QString& path, const QString& folder, FolderItself itself)
{
    return holds(resolved(folder), resolved(path), itself);
}

bool liesInsideIgnoringCase(const QString& path, const QString& folder, FolderItself itself)
{
    return holds(folded(folder), folded(path), itself);
}

QString foldedPath(const QString& path)
{
    return folded(path).value_or(QString());
}

} // namespace lnh::platform
