#include "lifecycle/LifecycleFiles.h"

#include "model/Date.h"
#include "platform/PrivateFile.h"

#include <QDateTime>
#include <QFileInfo>

namespace lnh {

QString lifecycle::timeStamp()
{
    QString stamp = Date::now().toDateTime().toUTC().toString(Qt::ISODate);
    stamp.replace(u':', u'-');
    return stamp;
}

std::expected<void, int> lifecycle::makeFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        return {};
    return platform::makePrivateFolder(path);
}

} // namespace lnh
