#include "platform/ExecutablePath.h"

#include <QFile>
#include <QFileInfo>

namespace lnh::platform {

QString runningExecutablePath()
{
    // The kernel's link names the file that was executed, already resolved; a file replaced or
    // removed since shows as "(deleted)" and no longer exists under that name.
    const QString target = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (target.isEmpty())
        return {};
    return QFileInfo(target).canonicalFilePath();
}

} // namespace lnh::platform
