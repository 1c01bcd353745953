#pragma once

// What the attachment preview shows of one location: the start of a plain-text file, a picture
// scaled down, a PDF document, or why there is no preview. Loading only reads: nothing is
// launched, run or changed, and the kind of file is told by its extension alone.

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <variant>

namespace lnh {

class PdfDocument;

struct FilePreviewContent {
    // Files above this size are not opened at all.
    static constexpr qint64 largestFile = 20'971'520;
    // The text shown of a file at most; one byte more is read to tell whether it goes on.
    static constexpr qint64 textLimit = 524'288;
    // The longer side of a picture at most, in pixels.
    static constexpr int imagePixels = 1600;

    // The decoded text, followed by the limit's note when the file goes on.
    struct Text {
        QString text;
    };
    struct Image {
        QImage image;
    };
    struct Pdf {
        std::shared_ptr<PdfDocument> document;
    };
    // The explanation shown instead of a preview.
    struct Unavailable {
        QString explanation;
    };
    struct Loading {};

    std::variant<Text, Image, Pdf, Unavailable, Loading> value = Loading{};

    // What to show of an attachment's location. It reads the file, so it runs away from the
    // window's thread. `stop` is asked again and again while a PDF is looked through; once it says
    // yes, the load is given up and gives `Loading`, which it gives at no other time.
    static FilePreviewContent load(const QString& location, const std::function<bool()>& stop = {});

    // The note after a text cut at the limit.
    static QString limitMarker();
};

} // namespace lnh
