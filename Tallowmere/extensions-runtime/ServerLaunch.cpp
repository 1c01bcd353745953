#include "extensions-runtime/ServerLaunch.h"

#include "engines/Executables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace lnh::extensions {

using namespace Qt::StringLiterals;

namespace {

bool isExecutableFile(const QString& path)
{
    return QFileInfo(path).isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

} // namespace

const QStringList& inheritedVariables()
{
    static const QStringList names{u"HOME"_s, u"LANG"_s, u"TMPDIR"_s};
    return names;
}

QMap<QString, QString> serverEnvironment(const QString& command, const QMap<QString, QString>& environment,
                                         const QMap<QString, QString>& secrets)
{
    const QMap<QString, QString> ours = Executables::environment(command.contains(u'/') ? command : QString(), {});
    QMap<QString, QString> child;
    for (const QString& name : inheritedVariables()) {
        if (const auto value = ours.constFind(name); value != ours.cend())
            child.insert(name, *value);
    }
    child.insert(u"PATH"_s, ours.value(u"PATH"_s));
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        child.insert(it.key(), it.value());
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        child.insert(it.key(), it.value());
    return child;
}

std::optional<QString> findProgram(const QString& command, const QString& path)
{
    if (command.isEmpty())
        return std::nullopt;
    if (command.contains(u'/')) {
        if (QDir::isAbsolutePath(command) && isExecutableFile(command))
            return command;
        return std::nullopt;
    }
    for (const QString& folder : path.split(u':', Qt::SkipEmptyParts)) {
        // A relative folder would name a different place depending on where the app happens to be.
        if (!QDir::isAbsolutePath(folder))
            continue;
        const QString candidate = folder + u'/' + command;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace lnh::extensions
