#include "ui/portfolio/PortfolioPdfDocument.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <poppler-qt6.h>

#include <algorithm>

namespace lnh {

namespace {

Q_LOGGING_CATEGORY(lcPdf, "lanternhall.preview.pdf", QtWarningMsg)

// Poppler's complaints about a damaged or locked document, which the preview explains itself.
void logPopplerMessage(const QString& message, const QVariant&)
{
    qCDebug(lcPdf) << message;
}

} // namespace

std::shared_ptr<PortfolioPdfDocument> PortfolioPdfDocument::open(const QByteArray& contents)
{
    static const bool quiet = (Poppler::setDebugErrorFunction(logPopplerMessage, QVariant()), true);
    Q_UNUSED(quiet);
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(contents);
    if (!document || document->isLocked())
        return nullptr;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    return std::shared_ptr<PortfolioPdfDocument>(new PortfolioPdfDocument(std::move(document)));
}

PortfolioPdfDocument::PortfolioPdfDocument(std::unique_ptr<Poppler::Document> document)
    : document_(std::move(document)), pageCount_(std::max(0, document_->numPages()))
{
}

PortfolioPdfDocument::~PortfolioPdfDocument() = default;

int PortfolioPdfDocument::pageCount() const
{
    return pageCount_;
}

QImage PortfolioPdfDocument::renderPage(int index) const
{
    if (index < 0 || index >= pageCount_)
        return {};
    const std::lock_guard guard(lock_);
    const std::unique_ptr<Poppler::Page> page = document_->page(index);
    if (!page)
        return {};
    const QSizeF size = page->pageSizeF();
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    const qreal scale = std::min(pageBox.width() / size.width(), pageBox.height() / size.height());
    return page->renderToImage(72.0 * scale, 72.0 * scale);
}

} // namespace lnh
