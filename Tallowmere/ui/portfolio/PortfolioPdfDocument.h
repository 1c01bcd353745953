#pragma once

// A PDF document opened for the attachment preview. The preview opens it on a worker thread and
// renders its pages on worker threads too; the document itself serves one of them at a time.

#include <QImage>
#include <QSizeF>

#include <memory>
#include <mutex>

class QByteArray;

namespace Poppler {
class Document;
}

namespace lnh {

class PortfolioPdfDocument {
public:
    // The box a page is fitted into, in points of its media box.
    static constexpr QSizeF pageBox{1400, 1600};

    // The document in `contents`, a copy of the file as it was read, so that a file changed
    // meanwhile cannot mix two versions. None when it is no PDF, or when it is locked by a password
    // (none is asked for).
    static std::shared_ptr<PortfolioPdfDocument> open(const QByteArray& contents);
    ~PortfolioPdfDocument();

    int pageCount() const;
    // The page at `index`, as large as fits into the page box; a null image for an index past the
    // last page or a page that cannot be drawn. From any thread.
    QImage renderPage(int index) const;

private:
    explicit PortfolioPdfDocument(std::unique_ptr<Poppler::Document> document);

    mutable std::mutex lock_;
    std::unique_ptr<Poppler::Document> document_;
    int pageCount_ = 0;
};

} // namespace lnh
