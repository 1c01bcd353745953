#pragma once

// Reading a picture for a preview: upright, and no larger than the preview shows it. Where the
// format can, it is scaled while it is read, so that a large photograph is never held at full size.

#include <QImage>

class QImageReader;

namespace lnh {

// The first picture `reader` gives, at most `longest` pixels on its longer side (a smaller one
// stays as it is), turned as its orientation says; a null image when it cannot be read.
QImage readScaledImage(QImageReader& reader, int longest);

// `image`, scaled down smoothly to at most `longest` pixels on its longer side; a smaller one stays
// as it is. For pictures that come only at full size.
QImage scaledDownImage(QImage image, int longest);

} // namespace lnh
