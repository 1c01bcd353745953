#pragma once

// Reading a HEIC or HEIF picture for the preview with libheif, as Qt has no reader for them:
// upright, and no larger than the preview shows it.

#include <QImage>

class QByteArray;

namespace lnh {

// The primary picture of the HEIF file in `contents` (the one a viewer shows of several), turned
// and mirrored as the file says, at most `longest` pixels on its longer side. libheif decodes only
// at full size, so a picture whose declared full size needs more memory than Qt's readers allow
// one picture is not decoded at all. A null image when it is refused or cannot be read.
QImage readHeifImage(const QByteArray& contents, int longest);

} // namespace lnh
