#include "viewblocks/kit/ScaledImageRead.h"

#include <QImageReader>

#include <algorithm>

namespace lnh {

QImage readScaledImage(QImageReader& reader, int longest)
{
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > longest)
        reader.setScaledSize(size.scaled(longest, longest, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    // Formats that cannot tell their size before reading come at full size.
    return scaledDownImage(reader.read(), longest);
}

QImage scaledDownImage(QImage image, int longest)
{
    if (!image.isNull() && std::max(image.width(), image.height()) > longest)
        image = image.scaled(longest, longest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace lnh
