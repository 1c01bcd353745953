#include "platform/ComputerName.h"

#include <QFile>
#include <QSysInfo>

namespace lnh::platform {

QString localizedComputerName()
{
    QFile info(QStringLiteral("/etc/machine-info"));
    if (info.open(QIODevice::ReadOnly)) {
        while (!info.atEnd()) {
            const QString line = QString::fromUtf8(info.readLine()).trimmed();
            if (!line.startsWith(QLatin1StringView("PRETTY_HOSTNAME=")))
                continue;
            QString value = line.mid(16);
            if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) && value.endsWith(value[0]))
                value = value.mid(1, value.size() - 2);
            if (!value.trimmed().isEmpty())
                return value;
        }
    }
    const QString host = QSysInfo::machineHostName().trimmed();
    return host == QLatin1StringView("localhost") ? QString() : host;
}

} // namespace lnh::platform
