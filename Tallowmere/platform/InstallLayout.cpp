#include "platform/InstallLayout.h"

#include "platform/ExecutablePath.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace lnh::platform {

InstallLayout InstallLayout::of(const QString& executable)
{
    if (executable.isEmpty())
        return {};
    const QFileInfo program(executable);
    const QDir folder = program.absoluteDir();
    if (folder.dirName() == QLatin1String("bin")) {
        const QString prefix = QDir::cleanPath(folder.absolutePath() + QStringLiteral("/.."));
        if (QFileInfo(prefix + QStringLiteral("/share/lanternhall/release.json")).isFile())
            return {Kind::installed, prefix};
    }
    // Every folder of a build has its own cmake_install.cmake; only the top one, where the
    // application is made, has the cache beside it, and that is the folder `cmake --install` takes.
    if (QFileInfo(folder.filePath(QStringLiteral("CMakeCache.txt"))).isFile()
        && QFileInfo(folder.filePath(QStringLiteral("cmake_install.cmake"))).isFile())
        return {Kind::build, QDir::cleanPath(folder.absolutePath())};
    return {};
}

InstallLayout InstallLayout::running()
{
    return of(runningExecutablePath());
}

QString advisedPrefix(InstallOwner owner)
{
    return owner == InstallOwner::root ? QStringLiteral("/opt/lanternhall") : QStringLiteral("~/.local/opt/lanternhall");
}

QString installCommand(const QString& build, InstallOwner owner)
{
    return (owner == InstallOwner::root ? QStringLiteral("sudo ") : QString()) + QStringLiteral("cmake --install ")
        + shellQuoted(build) + QStringLiteral(" --prefix ") + advisedPrefix(owner);
}

QString advisedProgram(InstallOwner owner)
{
    return advisedPrefix(owner) + QStringLiteral("/bin/Lanternhall");
}

QString shellQuoted(const QString& word)
{
    const auto plain = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || QStringView(u"@%+=:,./_-").contains(c);
    };
    if (!word.isEmpty() && std::all_of(word.begin(), word.end(), plain))
        return word;
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\"'\"'"));
    return u'\'' + quoted + u'\'';
}

QString installFirstSentence(const QString& need, const InstallLayout& layout, InstallOwner owner)
{
    switch (layout.kind) {
    case InstallLayout::Kind::build:
        return need + QStringLiteral(", and this copy runs from its build folder. Install it with the command below, then "
                                     "start ")
            + advisedProgram(owner) + u'.';
    case InstallLayout::Kind::installed:
        return need + QStringLiteral(", and this install is missing parts of it. Install Lanternhall again from the "
                                     "build it came from.");
    case InstallLayout::Kind::unknown:
        break;
    }
    return need + QStringLiteral(", and this copy was not installed. Install Lanternhall from the build it came from, "
                                 "then start the installed copy.");
}

QString installFirst(const QString& need, const InstallLayout& layout, InstallOwner owner)
{
    const QString sentence = installFirstSentence(need, layout, owner);
    if (layout.kind != InstallLayout::Kind::build)
        return sentence;
    return sentence + u'\n' + installCommand(layout.folder, owner);
}

} // namespace lnh::platform
