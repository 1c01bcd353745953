#include "viewblocks/preview/PdfDocument.h"

#include "viewblocks/preview/PdfImageScan.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <poppler-qt6.h>

#include <algorithm>
#include <chrono>

namespace lnh {

namespace {

Q_LOGGING_CATEGORY(lcPdf, "lanternhall.preview.pdf", QtWarningMsg)

// Poppler's complaints about a damaged or locked document, which the preview explains itself.
void logPopplerMessage(const QString& message, const QVariant&)
{
    qCDebug(lcPdf) << message;
}

// Poppler's question whether to give up the drawing, asked between the operators of a page's
// content; once due, the answer stays yes.
struct AbortCheck {
    const PdfRenderStop* stop = nullptr;
    bool stopped = false;
};

bool shouldAbort(const QVariant& payload)
{
    auto* check = reinterpret_cast<AbortCheck*>(payload.value<quintptr>());
    if (!check->stopped)
        check->stopped = check->stop->due();
    return check->stopped;
}

} // namespace

std::shared_ptr<PdfDocument> PdfDocument::open(const QByteArray& contents, const std::function<bool()>& stop)
{
    static const bool quiet = (Poppler::setDebugErrorFunction(logPopplerMessage, QVariant()), true);
    Q_UNUSED(quiet);
    if (stop && stop())
        return nullptr;
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(contents);
    if (!document || document->isLocked())
        return nullptr;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    auto images = std::make_unique<const PdfImageScan>(contents, document->numPages(), stop);
    if (images->stopped())
        return nullptr;
    return std::shared_ptr<PdfDocument>(new PdfDocument(std::move(document), std::move(images)));
}

PdfDocument::PdfDocument(std::unique_ptr<Poppler::Document> document, std::unique_ptr<const PdfImageScan> images)
    : document_(std::move(document)), images_(std::move(images)), pageCount_(std::max(0, document_->numPages()))
{
}

PdfDocument::~PdfDocument() = default;

int PdfDocument::pageCount() const
{
    return pageCount_;
}

PdfDocument::Page PdfDocument::renderPage(int index, const PdfRenderStop& stop) const
{
    if (index < 0 || index >= pageCount_)
        return {};
    // The document draws one page at a time. A page waiting for its turn can be given up as well;
    // its time starts when its drawing does.
    std::unique_lock guard(lock_, std::defer_lock);
    while (!guard.try_lock_for(std::chrono::milliseconds(100))) {
        if (stop.cancelled && stop.cancelled->load())
            return {QImage(), true};
    }
    AbortCheck check{&stop};
    if ((check.stopped = stop.due()))
        return {QImage(), true};
    // Drawing one picture is one operator, during which the stop is not asked: a page with a
    // picture too large would run far past its time. The look for one asks the stop as it goes.
    const bool oversized = images_->drawsOversizedImage(index, [&check] {
        if (!check.stopped)
            check.stopped = check.stop->due();
        return check.stopped;
    });
    if (check.stopped)
        return {QImage(), true};
    if (oversized) {
        qCDebug(lcPdf) << "Page" << index + 1 << "draws a picture too large to draw in time; it is not drawn.";
        return {QImage(), true};
    }
    const std::unique_ptr<Poppler::Page> page = document_->page(index);
    if (!page)
        return {};
    const QSizeF size = page->pageSizeF();
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    const qreal scale = std::min(pageBox.width() / size.width(), pageBox.height() / size.height());
    QImage image = page->renderToImage(72.0 * scale, 72.0 * scale, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr,
                                       nullptr, shouldAbort, QVariant::fromValue(reinterpret_cast<quintptr>(&check)));
    // What was drawn up to the stop is only part of the page.
    if (check.stopped)
        return {QImage(), true};
    return {std::move(image), false};
}

} // namespace lnh
