#include "viewblocks/preview/FilePreview.h"

#include "base/Async.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSheetFrame.h"
#include "viewblocks/kit/PathLabel.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SheetSizing.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/preview/PdfDocument.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QThreadPool>
#include <QDeadlineTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// Pages kept drawn, so that paging back and forth does not draw them again.
constexpr int keptPages = 6;

QVBoxLayout* column(QWidget* owner, int spacing, const QMargins& margins)
{
    auto* box = new QVBoxLayout(owner);
    box->setContentsMargins(margins);
    box->setSpacing(spacing);
    return box;
}

QFont monospaced(qreal size)
{
    QFont font = OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size);
    font.setStyleHint(QFont::Monospace);
    return font;
}

// Long enough for any page a person reads; a page past it is a file built to be slow.
std::atomic<qint64> renderLimitMs = 30'000;

// Set as the application ends: the work still under way on the preview's threads gives up, so
// that the end need not wait for it.
std::atomic_bool ending = false;

// The preview's threads. As they go at the end, what they still do is told to give up before
// the pool waits for it.
struct Workers {
    Workers() { pool.setMaxThreadCount(2); }
    ~Workers() { ending.store(true); }

    QThreadPool pool;
};

const QString pageTooComplex =
    u"This page is too complex for the in-app preview. Reveal the file in the file manager to inspect it."_s;

// Why there is no preview: the symbol, "Preview unavailable" and `explanation`, centred.
QWidget* unavailablePage(QWidget* parent, const QString& name, const QString& explanation)
{
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    QVBoxLayout* box = column(page, 14, QMargins(30, 30, 30, 30));
    box->addStretch(1);
    auto* symbol = new QLabel(page);
    symbol->setObjectName(u"unavailableSymbol"_s);
    symbol->setPixmap(OfficeIcons::pixmap(u"doc.viewfinder"_s, OfficeColors::muted(), 34, page->devicePixelRatioF()));
    box->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel* title = kit::textLabel(u"unavailableTitle"_s, u"Preview unavailable"_s,
                                   OfficeFonts::system(17, QFont::DemiBold), QColor(), page);
    box->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* text =
        kit::textLabel(u"unavailableText"_s, explanation, OfficeFonts::system(12), OfficeColors::muted(), page, true);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The sheet's width always has room for it; between stretches it keeps the height its lines
    // need.
    text->setFixedWidth(430);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(text);
    centred->addStretch(1);
    box->addLayout(centred);
    box->addStretch(1);
    return page;
}

} // namespace

// ---- A picture ---------------------------------------------------------------------------------

FilePreviewPicture::FilePreviewPicture(int inset, QWidget* parent) : QWidget(parent), inset_(inset)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FilePreviewPicture::setImage(const QImage& image)
{
    image_ = image;
    update();
}

QSize FilePreviewPicture::minimumSizeHint() const
{
    return {2 * inset_ + 1, 2 * inset_ + 1};
}

void FilePreviewPicture::paintEvent(QPaintEvent*)
{
    const QRectF room = QRectF(rect()).adjusted(inset_, inset_, -inset_, -inset_);
    if (image_.isNull() || room.isEmpty())
        return;
    QRectF target(QPointF(), QSizeF(image_.size()).scaled(room.size(), Qt::KeepAspectRatio));
    target.moveCenter(room.center());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

// ---- The PDF view -------------------------------------------------------------------------------

PdfPreview::PdfPreview(std::shared_ptr<PdfDocument> document, QWidget* parent)
    : QWidget(parent), document_(std::move(document))
{
    setObjectName(u"pdfPreview"_s);
    QVBoxLayout* box = column(this, 12, QMargins(16, 16, 16, 16));
    pageArea_ = new QStackedWidget(this);
    picture_ = new FilePreviewPicture(0, pageArea_);
    picture_->setObjectName(u"pdfPage"_s);
    pageArea_->addWidget(picture_);
    unavailable_ = unavailablePage(pageArea_, u"pageUnavailable"_s, pageTooComplex);
    pageArea_->addWidget(unavailable_);
    box->addWidget(pageArea_, 1);

    auto* pagerRow = new QHBoxLayout;
    pagerRow->setSpacing(18);
    pagerRow->addStretch(1);
    previous_ = new OfficeQuietButton(QString(), true, this);
    previous_->setObjectName(u"previousPage"_s);
    previous_->setSymbol(u"chevron.left"_s);
    previous_->setAccessibleName(u"Previous page"_s);
    previous_->setToolTip(u"Previous page"_s);
    pagerRow->addWidget(previous_, 0, Qt::AlignVCenter);
    pager_ = kit::textLabel(u"pageNumber"_s, OfficeFonts::system(11), OfficeColors::muted(), this);
    pagerRow->addWidget(pager_, 0, Qt::AlignVCenter);
    next_ = new OfficeQuietButton(QString(), true, this);
    next_->setObjectName(u"nextPage"_s);
    next_->setSymbol(u"chevron.right"_s);
    next_->setAccessibleName(u"Next page"_s);
    next_->setToolTip(u"Next page"_s);
    pagerRow->addWidget(next_, 0, Qt::AlignVCenter);
    pagerRow->addStretch(1);
    box->addLayout(pagerRow);

    connect(previous_, &QAbstractButton::clicked, this, [this] { setPage(page_ - 1); });
    connect(next_, &QAbstractButton::clicked, this, [this] { setPage(page_ + 1); });
    showPage();
}

PdfPreview::~PdfPreview()
{
    cancelled_->store(true);
}

std::chrono::milliseconds PdfPreview::renderLimit()
{
    return std::chrono::milliseconds(renderLimitMs.load());
}

void PdfPreview::setRenderLimit(std::chrono::milliseconds limit)
{
    renderLimitMs.store(limit.count());
}

void PdfPreview::setPage(int page)
{
    const int count = document_ ? document_->pageCount() : 0;
    page = std::clamp(page, 0, std::max(0, count - 1));
    if (page == page_)
        return;
    page_ = page;
    showPage();
}

QImage PdfPreview::pageImage() const
{
    return picture_->image();
}

bool PdfPreview::pageUnavailable() const
{
    return pageArea_->currentWidget() == unavailable_;
}

void PdfPreview::showDrawn(const PdfDocument::Page& page)
{
    picture_->setImage(page.image);
    pageArea_->setCurrentWidget(page.stopped ? unavailable_ : static_cast<QWidget*>(picture_));
}

void PdfPreview::showPage()
{
    const int count = document_ ? document_->pageCount() : 0;
    pager_->setText(u"Page %1 of %2"_s.arg(page_ + 1).arg(count));
    kit::setEnabledOr(previous_, page_ > 0 ? QString() : u"This is the first page."_s);
    kit::setEnabledOr(next_, page_ + 1 < count ? QString() : u"This is the last page."_s);

    const auto kept = std::ranges::find(drawn_, page_, &std::pair<int, PdfDocument::Page>::first);
    if (kept != drawn_.end()) {
        const std::pair<int, PdfDocument::Page> page = *kept;
        drawn_.erase(kept);
        drawn_.append(page);
        showDrawn(page.second);
        Q_EMIT pageShown();
        return;
    }
    showDrawn({});
    if (!document_ || page_ >= count) {
        Q_EMIT pageShown();
        return;
    }
    QPointer<PdfPreview> self(this);
    PdfRenderStop stop;
    stop.cancelled = cancelled_;
    // The time starts when the drawing does, on the drawing thread; at the application's end it
    // is up.
    stop.expired = [limit = renderLimit(), deadline = std::optional<QDeadlineTimer>()]() mutable {
        if (ending.load())
            return true;
        if (!deadline)
            deadline.emplace(limit);
        return deadline->hasExpired();
    };
    FilePreview::workers().start([self, document = document_, index = page_, stop = std::move(stop)] {
        PdfDocument::Page page = document->renderPage(index, stop);
        postToMainThread([self, index, page = std::move(page)] {
            if (!self)
                return;
            self->drawn_.append({index, page});
            while (self->drawn_.size() > keptPages)
                self->drawn_.removeFirst();
            // The owner may have paged on meanwhile; the page stays drawn for when they come back.
            if (self->page_ != index)
                return;
            self->showDrawn(page);
            Q_EMIT self->pageShown();
        });
    });
}

// ---- The sheet ----------------------------------------------------------------------------------

FilePreview::FilePreview(OfficeStore& store, const ResultAttachment& attachment, std::function<void()> close,
                         QWidget* parent)
    : OpenerDismissedDialog(std::move(close), parent, Qt::Sheet), store_(&store), attachment_(attachment)
{
    setObjectName(u"attachmentPreview"_s);
    // Dark wherever it opens, also without the office window behind it.
    setPalette(office::darkPalette(palette()));
    OfficeSheetFrame::dress(*this, attachment_.label(), 760);
    build();
    resize(760, SheetSizing::height(660));
    load();
}

FilePreview::~FilePreview()
{
    if (loadCancelled_)
        loadCancelled_->store(true);
}

FilePreview* FilePreview::present(OfficeStore& store, const ResultAttachment& attachment, QWidget* parent)
{
    auto* sheet = new FilePreview(store, attachment, {}, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

QThreadPool& FilePreview::workers()
{
    static Workers workers;
    return workers.pool;
}

bool FilePreview::offersReveal(const QString& location)
{
    const QUrl url(location);
    const QString scheme = url.scheme().toLower();
    return !(url.isValid() && (scheme == u"http"_s || scheme == u"https"_s));
}

void FilePreview::build()
{
    QVBoxLayout* outer = column(this, 0, {});

    // The header: what the file is called and where it is, and the close button.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(22, 22, 22, 22);
    header->setSpacing(16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    name_ = new SpacedLabel(OfficeFonts::system(19, QFont::DemiBold), QColor(255, 255, 255, qRound(0.92 * 255)), 0, this);
    name_->setObjectName(u"previewName"_s);
    name_->setMaximumLines(2);
    name_->setText(attachment_.label());
    titles->addWidget(name_);
    location_ = new PathLabel(this);
    location_->setObjectName(u"previewLocation"_s);
    location_->setPath(attachment_.location);
    location_->setFont(OfficeFonts::system(10.5));
    OfficeColors::setTextColour(location_, OfficeColors::muted());
    titles->addWidget(location_);
    header->addLayout(titles, 1);
    auto* close = new OfficeSymbolButton(u"xmark"_s, 13, QSize(28, 28), this);
    close->setObjectName(u"closePreview"_s);
    close->setHelp(u"Close preview"_s);
    close->setColour(Qt::white);
    connect(close, &QAbstractButton::clicked, this, &FilePreview::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    outer->addLayout(header);
    outer->addWidget(new Divider(this));

    // The preview area: one page per kind of content.
    area_ = new QStackedWidget(this);
    area_->setObjectName(u"previewArea"_s);
    OfficeColors::fillBackground(area_, OfficeColors::desk());
    auto* loading = new QWidget(area_);
    loading->setObjectName(u"previewLoading"_s);
    auto* loadingBox = column(loading, 0, {});
    auto* spinner = new QProgressBar(loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    loadingBox->addWidget(spinner, 0, Qt::AlignCenter);
    area_->addWidget(loading);
    outer->addWidget(area_, 1);
    outer->addWidget(new Divider(this));

    // The footer: the note, "Reveal in file manager" and "Done".
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 18, 18, 18);
    footer->setSpacing(16);
    QLabel* note =
        kit::textLabel(u"previewNote"_s, u"Preview of the current file. The result keeps a reference to its location."_s,
                       OfficeFonts::system(10.5), OfficeColors::muted(), this, true);
    footer->addWidget(note, 1, Qt::AlignVCenter);
    reveal_ = new OfficeQuietButton(u"Reveal in file manager"_s, false, this);
    reveal_->setObjectName(u"revealFile"_s);
    reveal_->setAutoDefault(false);
    connect(reveal_, &QAbstractButton::clicked, this, &FilePreview::reveal);
    footer->addWidget(reveal_, 0, Qt::AlignVCenter);
    auto* done = new OfficePrimaryButton(u"Done"_s, this);
    done->setObjectName(u"done"_s);
    done->setAutoDefault(false);
    connect(done, &QAbstractButton::clicked, this, &FilePreview::reject);
    footer->addWidget(done, 0, Qt::AlignVCenter);
    outer->addLayout(footer);
    reveal_->setVisible(offersReveal(attachment_.location));
}

void FilePreview::setAttachment(const ResultAttachment& attachment)
{
    const bool moved = attachment.location != attachment_.location;
    attachment_ = attachment;
    setWindowTitle(attachment_.label());
    name_->setText(attachment_.label());
    location_->setPath(attachment_.location);
    reveal_->setVisible(offersReveal(attachment_.location));
    if (moved)
        load();
}

void FilePreview::load()
{
    const quint64 load = ++loads_;
    // Whatever a load overtaken still reads, nobody waits for.
    if (loadCancelled_)
        loadCancelled_->store(true);
    loadCancelled_ = std::make_shared<std::atomic_bool>(false);
    QPointer<FilePreview> self(this);
    workers().start([self, load, location = attachment_.location, cancelled = loadCancelled_] {
        FilePreviewContent content =
            FilePreviewContent::load(location, [&cancelled] { return cancelled->load() || ending.load(); });
        postToMainThread([self, load, content = std::move(content)]() mutable {
            if (self && self->loads_ == load)
                self->display(std::move(content));
        });
    });
}

void FilePreview::display(FilePreviewContent content)
{
    content_ = std::move(content);
    QWidget* page = nullptr;
    if (const auto* text = std::get_if<FilePreviewContent::Text>(&content_.value)) {
        auto* editor = new QPlainTextEdit(area_);
        editor->setObjectName(u"previewText"_s);
        editor->setReadOnly(true);
        editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        editor->setLineWrapMode(QPlainTextEdit::NoWrap);
        editor->setFrameShape(QFrame::NoFrame);
        editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        editor->setFont(monospaced(12));
        editor->document()->setDocumentMargin(22);
        QPalette colours = editor->palette();
        colours.setColor(QPalette::Base, OfficeColors::desk());
        editor->setPalette(colours);
        editor->setPlainText(text->text);
        page = editor;
    } else if (const auto* image = std::get_if<FilePreviewContent::Image>(&content_.value)) {
        auto* picture = new FilePreviewPicture(18, area_);
        picture->setObjectName(u"previewImage"_s);
        picture->setImage(image->image);
        page = picture;
    } else if (const auto* pdf = std::get_if<FilePreviewContent::Pdf>(&content_.value)) {
        page = new PdfPreview(pdf->document, area_);
    } else if (const auto* unavailable = std::get_if<FilePreviewContent::Unavailable>(&content_.value)) {
        page = unavailablePage(area_, u"previewUnavailable"_s, unavailable->explanation);
    }
    if (!page)
        return;
    // The page shown before goes; the loading page stays first for good.
    while (area_->count() > 1) {
        QWidget* old = area_->widget(1);
        area_->removeWidget(old);
        old->deleteLater();
    }
    area_->addWidget(page);
    area_->setCurrentWidget(page);
    Q_EMIT contentShown();
}

void FilePreview::reveal()
{
    if (store_ && store_->hooks.revealFolder)
        store_->hooks.revealFolder(attachment_.location);
}

} // namespace lnh
