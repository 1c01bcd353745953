#pragma once

// A PDF document opened for the attachment preview. The preview opens it on a worker thread and
// renders its pages on worker threads too; the document itself serves one of them at a time.

#include <QImage>
#include <QSizeF>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QByteArray;

namespace Poppler {
class Document;
}

namespace lnh {

class PdfImageScan;

// What ends the drawing of a page before it is done: the preview that asked for it going away, or
// the time allowed running out. A page's content can take far longer to draw than anyone waits for
// it, so the drawing thread asks again and again while it works through the page.
struct PdfRenderStop {
    // Set from any thread to give up the drawing.
    std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
    // Whether the time allowed has run out; none for no limit. Called on the drawing thread, first
    // when the drawing starts.
    std::function<bool()> expired;

    bool due() const { return (cancelled && cancelled->load()) || (expired && expired()); }
};

class PdfDocument {
public:
    // A page drawn, or a null image: for a page that cannot be drawn, or with `stopped` when the
    // drawing was given up before it was done, or not begun for a page that draws a picture too
    // large to draw in the time allowed (see PdfImageScan).
    struct Page {
        QImage image;
        bool stopped = false;
    };

    // The box a page is fitted into, in points of its media box.
    static constexpr QSizeF pageBox{1400, 1600};

    // The document in `contents`, a copy of the file as it was read, so that a file changed
    // meanwhile cannot mix two versions. None when it is no PDF, or when it is locked by a password
    // (none is asked for). `stop` is asked again and again while the file is looked through for
    // pictures too large; once it says yes, the opening is given up and gives none as well.
    static std::shared_ptr<PdfDocument> open(const QByteArray& contents, const std::function<bool()>& stop = {});
    ~PdfDocument();

    int pageCount() const;
    // The page at `index`, as large as fits into the page box; a null image for an index past the
    // last page or a page that cannot be drawn, and a stopped one once `stop` is due (a cancelled
    // one also while another page of the document is still being drawn) or when the page draws a
    // picture too large. From any thread.
    Page renderPage(int index, const PdfRenderStop& stop = {}) const;

private:
    PdfDocument(std::unique_ptr<Poppler::Document> document, std::unique_ptr<const PdfImageScan> images);

    mutable std::timed_mutex lock_;
    std::unique_ptr<Poppler::Document> document_;
    std::unique_ptr<const PdfImageScan> images_;
    int pageCount_ = 0;
};

} // namespace lnh
