#include "lifecycle/LoginItem.h"

#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unistd.h>

namespace lnh {

namespace {

const QString entryName = QStringLiteral("lanternhall.desktop");

// The sentence of a failed change, with the system's reason after it.
QString failure(bool enabling, int error)
{
    return (enabling ? QStringLiteral("Could not turn on opening at sign-in. ")
                     : QStringLiteral("Could not turn off opening at sign-in. "))
        + QString::fromLocal8Bit(std::strerror(error)) + u'.';
}

// The program as one quoted argument of an Exec key: inside the quotes ", `, $ and \ take a
// backslash, then the value's own escapes double every backslash; "%" is written "%%".
QString quotedProgram(const QString& path)
{
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

} // namespace

LoginItem::LoginItem(QString autostartFolder, QString executable)
    : folder_(std::move(autostartFolder)), executable_(std::move(executable))
{
}

QString LoginItem::defaultFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/autostart"));
}

QString LoginItem::entryFile() const
{
    return folder_ + u'/' + entryName;
}

QString LoginItem::execLine() const
{
    return QStringLiteral("Exec=") + quotedProgram(executable_);
}

QByteArray LoginItem::entry() const
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Lanternhall\n"
                          "Comment=A local office of AI agents\n"
                          "%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execLine())
        .toUtf8();
}

LoginItemStatus LoginItem::status() const
{
    if (executable_.isEmpty())
        return LoginItemStatus::notFound;
    QFile file(entryFile());
    if (!file.open(QIODevice::ReadOnly))
        return LoginItemStatus::notRegistered;
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    bool ours = false;
    for (QByteArray line : lines) {
        line = line.trimmed();
        // The desktop honours these over the entry's presence.
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return LoginItemStatus::notRegistered;
        if (line == execLine().toUtf8())
            ours = true;
    }
    return ours ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

std::expected<void, QString> LoginItem::setEnabled(bool enabled)
{
    if (!enabled) {
        if (::unlink(QFile::encodeName(entryFile()).constData()) != 0 && errno != ENOENT)
            return std::unexpected(failure(false, errno));
        return {};
    }
    if (executable_.isEmpty())
        return std::unexpected(QStringLiteral("Only an installed Lanternhall can open when you sign in."));
    if (executable_.contains(u'\n') || executable_.contains(u'\r'))
        return std::unexpected(QStringLiteral("The app’s folder name cannot be used to open it when you sign in."));
    std::error_code made;
    std::filesystem::create_directories(QFile::encodeName(folder_).toStdString(), made);
    if (made)
        return std::unexpected(failure(true, made.value()));
    const auto temporary = platform::writeTemporaryFile(entryFile() + u'.', QStringLiteral(".tmp"), entry(), std::nullopt);
    if (!temporary)
        return std::unexpected(failure(true, temporary.error()));
    if (const auto replaced = platform::replaceWith(*temporary, entryFile()); !replaced)
        return std::unexpected(failure(true, replaced.error()));
    return {};
}

} // namespace lnh
