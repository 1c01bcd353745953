#pragma once

// Whether a PDF page draws a picture too large to draw in the preview's time, told from the file's
// own bytes before the page is drawn. The drawing asks about its time only between the operators
// of a page's content, and drawing one picture is a single operator: one of a few thousand million
// pixels held a page for minutes. The renderer offers no list of a page's pictures, so the scan
// reads the file's objects (also those packed into compressed object streams), follows the page
// tree to the page, and reads the content the page draws: the pictures it places (inline ones
// too), the forms, patterns, glyphs, soft masks and annotation appearances that place more, each
// within bounds of the bytes it decompresses and the streams it reads. Its work grows with the
// bytes it reads, never faster, whatever they hold: it takes a trailer only where its dictionary
// follows, reads each object once, and examines each byte a few times at most. A file made to
// hold it longer than that is given up, and so is a scan whose stop says so.

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>

namespace lnh {

class PdfImageScan {
public:
    // The most pixels (width × height) a picture may have to be drawn: a page scanned at 600 dpi
    // in A2 (about 9,900 × 14,000, 139 million) or a poster at 300 dpi in A0 still draws, in
    // about a second, while one many times larger is refused before its drawing begins.
    static constexpr double largestImage = 150'000'000;

    // Asked again and again while the scan works, on the thread it works on: whether to give up.
    // Once it says yes, the scan ends.
    using Stop = std::function<bool()>;

    // The scan of the PDF in `contents`, whose pages the renderer counts as `pageCount`. It keeps
    // the bytes (shared, not copied) and where each object is; the compressed object streams are
    // decompressed here, within a bound.
    PdfImageScan(const QByteArray& contents, int pageCount, const Stop& stop = {});
    ~PdfImageScan();
    PdfImageScan(const PdfImageScan&) = delete;
    PdfImageScan& operator=(const PdfImageScan&) = delete;

    // Whether `stop` ended the reading of the file before it was done. Every page then counts as
    // drawing a picture too large, as it does when the file was made to hold the scan too long.
    bool stopped() const;

    // Whether the page at `index` draws a picture larger than `largestImage`. No when it draws
    // none, and when its page cannot be found in the file's bytes the way the renderer counts the
    // pages; its drawing's own time limit still applies then. Where a content stream cannot be
    // read within the bounds, every picture its resources list counts as drawn. Yes when `stop`
    // ends the scan of the page before it is done, and when the page was made to hold it too long.
    bool drawsOversizedImage(int index, const Stop& stop = {}) const;

    // The work the scan has done so far, of the file and of the pages asked about: a step for each
    // byte examined and each key compared.
    qint64 steps() const;

private:
    struct Objects;
    std::unique_ptr<const Objects> objects_;
    mutable std::atomic<qint64> steps_;
};

} // namespace lnh
