#include "viewblocks/icons/OfficeIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

// Resources of a static library are only linked in when something asks for them.
static void loadIconResources()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(loaded);
}

namespace lnh::OfficeIcons {

namespace {

QString fileOf(const QString& name)
{
    loadIconResources();
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}

} // namespace

bool has(const QString& name)
{
    return !name.isEmpty() && QFileInfo::exists(fileOf(name));
}

QStringList names()
{
    loadIconResources();
    QStringList found;
    for (const QString& file : QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
        found << file.chopped(4);
    return found;
}

QPixmap pixmap(const QString& name, const QColor& colour, qreal points, qreal devicePixelRatio)
{
    // Views ask for the same few symbols on every refresh and paint. Qt's pixmap cache keeps them
    // within its size limit, and the same pixmap each time lets a label see that nothing changed.
    const QString key = QStringLiteral("lnh-symbol:%1:%2:%3:%4")
                            .arg(name)
                            .arg(quint64(colour.rgba64()))
                            .arg(points, 0, 'g', 17)
                            .arg(devicePixelRatio, 0, 'g', 17);
    QPixmap shape;
    if (QPixmapCache::find(key, &shape))
        return shape;
    if (!has(name) || points <= 0)
        return {};
    QSvgRenderer renderer(fileOf(name));
    if (!renderer.isValid())
        return {};
    const int side = int(std::ceil(points * devicePixelRatio));
    shape = QPixmap(side, side);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
        // The file gives the shape; the caller gives the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(shape.rect(), colour);
    }
    shape.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, shape);
    return shape;
}

} // namespace lnh::OfficeIcons
