#include "viewblocks/panels/JobMarkdownView.h"

#include "viewblocks/panels/MarkdownText.h"
#include "viewblocks/panels/StreamedText.h"

#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WidthFilling.h"

#include "model/Date.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/BrowserLinks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Kind = JobMarkdownBlock::Kind;

// Code as written, never wrapped; a long line scrolls sideways.
class CodeText : public MarkdownBrowser {
public:
    explicit CodeText(QWidget* parent) : MarkdownBrowser(parent)
    {
        setObjectName(u"codeText"_s);
        setLineWrapMode(QTextEdit::NoWrap);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFont(panels::monospacedFont(12));
    }

    void setCode(const QString& code)
    {
        setPlainText(code);
        panels::spaceLines(document(), 4);
        updateGeometry();
    }

    int heightForWidth(int width) const override
    {
        const int text = int(std::ceil(document()->size().height()));
        return text + (idealWidth() > width ? horizontalScrollBar()->sizeHint().height() : 0);
    }

protected:
    int idealWidth() const override { return int(std::ceil(document()->idealWidth())); }

    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        if (std::abs(delta.x()) > std::abs(delta.y()))
            QTextBrowser::wheelEvent(event);
        else
            event->ignore();
    }
};

// A rounded surface: code sits on the darkest one, a file row on a faint accent with a border.
class Surface : public QWidget {
public:
    Surface(qreal radius, const QColor& fill, const QColor& border, QWidget* parent)
        : QWidget(parent), radius_(radius), fill_(fill), border_(border)
    {
    }

    void setColours(const QColor& fill, const QColor& border)
    {
        fill_ = fill;
        border_ = border;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        painter.fillPath(path, fill_);
        if (border_.isValid()) {
            painter.setPen(QPen(border_, 1));
            painter.drawPath(path);
        }
    }

private:
    qreal radius_;
    QColor fill_;
    QColor border_;
};

// The accent bar beside a quote, as tall as the quote.
class QuoteBar : public QWidget {
public:
    explicit QuoteBar(QWidget* parent) : QWidget(parent)
    {
        setFixedWidth(3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 2, 2);
        painter.fillPath(path, OfficeColors::withAlpha(OfficeColors::mint(), 0.5));
    }
};

// One line of a path, cut in the middle when narrow: both ends of a path say the most.
class MiddleElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override { return {1, fontMetrics().height()}; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()), fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, width()));
    }
};

// The row of one block; it shows another block of the same kind in place.
class BlockRow : public QWidget {
public:
    explicit BlockRow(JobMarkdownView* view) : QWidget(view), view_(view) {}
    virtual void setBlock(const JobMarkdownBlock& block) = 0;
    // Whether the next block shown is still being written; only a paragraph draws it otherwise.
    virtual void setStreamed(bool) {}

    QSize sizeHint() const override { return view_->fillsWidth() ? widthFillingHint(*this) : QWidget::sizeHint(); }

protected:
    JobMarkdownView* view_;
};

InlineMarkdownText* inlineText(BlockRow* row, JobMarkdownView* view)
{
    auto* text = new InlineMarkdownText(row);
    text->setFillsWidth(view->fillsWidth());
    QObject::connect(text, &QTextBrowser::anchorClicked, view, &JobMarkdownView::openLink);
    return text;
}

void showSpans(InlineMarkdownText* text, const QString& markdown)
{
    text->setSpans(JobMarkdown::inlineSpans(markdown));
}

class ParagraphRow : public BlockRow {
public:
    ParagraphRow(Kind kind, JobMarkdownView* view) : BlockRow(view)
    {
        setObjectName(kind == Kind::heading ? u"markdownHeading"_s : u"markdownParagraph"_s);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, kind == Kind::heading ? 4 : 0, 0, 0);
        text_ = inlineText(this, view);
        column->addWidget(text_);
    }

    void setStreamed(bool streamed) override { streamed_ = streamed; }

    void setBlock(const JobMarkdownBlock& block) override
    {
        if (block.kind == Kind::heading)
            text_->setFont(OfficeFonts::system(block.level <= 2 ? 17 : 14, QFont::DemiBold));
        if (streamed_) {
            if (!stream_) {
                stream_ = new StreamedText(this);
                stream_->setFillsWidth(view_->fillsWidth());
                layout()->addWidget(stream_);
            }
            stream_->setSpans(JobMarkdown::inlineSpans(block.text));
            text_->hide();
            stream_->show();
            return;
        }
        if (stream_) {
            layout()->removeWidget(stream_);
            stream_->hide();
            stream_->deleteLater();
            stream_ = nullptr;
        }
        showSpans(text_, block.text);
        text_->show();
    }

private:
    InlineMarkdownText* text_;
    // The paragraph while it is written; the ordinary text waits hidden, and shows the paragraph
    // once it is complete.
    StreamedText* stream_ = nullptr;
    bool streamed_ = false;
};

class ListItemRow : public BlockRow {
public:
    explicit ListItemRow(JobMarkdownView* view) : BlockRow(view)
    {
        setObjectName(u"markdownListItem"_s);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        marker_ = kit::textLabel(u"listMarker"_s, font(), OfficeColors::muted(), this);
        marker_->setMinimumWidth(12);
        marker_->setAlignment(Qt::AlignRight | Qt::AlignTop);
        row->addWidget(marker_, 0, Qt::AlignTop);
        text_ = inlineText(this, view);
        row->addWidget(text_, 1);
    }

    void setBlock(const JobMarkdownBlock& block) override
    {
        marker_->setText(block.marker);
        showSpans(text_, block.text);
    }

private:
    QLabel* marker_;
    InlineMarkdownText* text_;
};

class QuoteRow : public BlockRow {
public:
    explicit QuoteRow(JobMarkdownView* view) : BlockRow(view)
    {
        setObjectName(u"markdownQuote"_s);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new QuoteBar(this));
        auto* padded = new QVBoxLayout;
        padded->setContentsMargins(0, 4, 0, 4);
        text_ = inlineText(this, view);
        text_->setTextColour(OfficeColors::muted());
        padded->addWidget(text_);
        row->addLayout(padded, 1);
    }

    void setBlock(const JobMarkdownBlock& block) override { showSpans(text_, block.text); }

private:
    InlineMarkdownText* text_;
};

class CodeRow : public BlockRow {
public:
    explicit CodeRow(JobMarkdownView* view) : BlockRow(view)
    {
        setObjectName(u"markdownCode"_s);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* surface = new Surface(9, OfficeColors::desk(), QColor(), this);
        outer->addWidget(surface);
        auto* column = new QVBoxLayout(surface);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(9);
        language_ = kit::textLabel(u"codeLanguage"_s, OfficeFonts::system(10.5, QFont::Medium), OfficeColors::muted(),
                               surface);
        column->addWidget(language_);
        code_ = new CodeText(surface);
        column->addWidget(code_);
    }

    void setBlock(const JobMarkdownBlock& block) override
    {
        language_->setVisible(!block.language.isEmpty());
        language_->setText(block.language);
        code_->setCode(block.text);
    }

private:
    QLabel* language_;
    CodeText* code_;
};

class FileRow : public BlockRow {
public:
    FileRow(JobMarkdownView* view, std::function<void(const QString&, const QString&)> preview)
        : BlockRow(view), preview_(std::move(preview))
    {
        setObjectName(u"markdownFile"_s);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* surface = new Surface(11, OfficeColors::withAlpha(OfficeColors::mint(), 0.045),
                                    OfficeColors::withAlpha(OfficeColors::mint(), 0.13), this);
        outer->addWidget(surface);
        auto* row = new QHBoxLayout(surface);
        row->setContentsMargins(13, 13, 13, 13);
        row->setSpacing(14);

        auto* symbol = new QLabel(surface);
        symbol->setObjectName(u"fileSymbol"_s);
        symbol->setFixedSize(36, 42);
        symbol->setAlignment(Qt::AlignCenter);
        symbol->setPixmap(OfficeIcons::pixmap(u"doc.text"_s, OfficeColors::mint(), 22, devicePixelRatioF()));
        row->addWidget(symbol, 0, Qt::AlignVCenter);

        auto* column = new QVBoxLayout;
        column->setSpacing(5);
        title_ = kit::textLabel(u"fileTitle"_s, OfficeFonts::system(12.5, QFont::DemiBold), panels::markdownTextColour(), surface);
        title_->setWordWrap(true);
        title_->setMinimumWidth(1);
        // At most two lines.
        title_->setMaximumHeight(2 * title_->fontMetrics().lineSpacing());
        column->addWidget(title_);
        path_ = new MiddleElidedLabel(surface);
        path_->setObjectName(u"filePath"_s);
        path_->setTextFormat(Qt::PlainText);
        path_->setFont(OfficeFonts::system(10.5));
        OfficeColors::setTextColour(path_, OfficeColors::muted());
        column->addWidget(path_);
        row->addLayout(column, 1);

        auto* button = new OfficeQuietButton(JobMarkdownView::tr("Preview"), false, surface);
        button->setObjectName(u"preview"_s);
        button->setSymbol(u"eye"_s);
        QObject::connect(button, &QAbstractButton::clicked, this, [this] { preview_(title_->text(), path_->text()); });
        row->addWidget(button, 0, Qt::AlignVCenter);
    }

    void setBlock(const JobMarkdownBlock& block) override
    {
        title_->setText(block.text);
        path_->setText(block.path);
        // The path is the agent's text: never read as markup.
        path_->setToolTip(u"<p style='white-space:pre'>"_s + block.path.toHtmlEscaped() + u"</p>"_s);
    }

private:
    std::function<void(const QString&, const QString&)> preview_;
    QLabel* title_;
    QLabel* path_;
};

class DividerRow : public BlockRow {
public:
    explicit DividerRow(JobMarkdownView* view) : BlockRow(view)
    {
        setObjectName(u"markdownDivider"_s);
        setFixedHeight(5);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setBlock(const JobMarkdownBlock&) override {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 2, width(), 1), OfficeColors::line());
    }
};

} // namespace

JobMarkdownView::JobMarkdownView(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"jobMarkdown"_s);
    setFont(OfficeFonts::system(13.5));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(14);
    openWeb_ = [this](const QUrl& url) { openInBrowser(url, this); };
}

void JobMarkdownView::setText(const QString& text, bool streaming)
{
    if (text == text_ && streaming == streaming_)
        return;
    text_ = text;
    streaming_ = streaming;
    const QList<JobMarkdownBlock> blocks = JobMarkdown::blocks(text);
    // Text is added at the end: only the last block grows, and only a paragraph grows long.
    const qsizetype streamed = streaming && !blocks.isEmpty() && blocks.last().kind == Kind::paragraph
                                   ? blocks.size() - 1
                                   : -1;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (i < rows_.size()) {
            if (blocks[i] == blocks_[i] && (i == streamed) == (i == streamed_))
                continue;
            if (blocks[i].kind == blocks_[i].kind) {
                updateRow(rows_[i], blocks[i], i == streamed);
                continue;
            }
            QWidget* old = rows_[i];
            column_->removeWidget(old);
            // Later: the row may be the sender of the click that led here.
            old->hide();
            old->deleteLater();
            rows_[i] = makeRow(blocks[i], i == streamed);
            column_->insertWidget(int(i), rows_[i]);
        } else {
            rows_.append(makeRow(blocks[i], i == streamed));
            column_->addWidget(rows_.last());
        }
    }
    while (rows_.size() > blocks.size()) {
        QWidget* old = rows_.takeLast();
        column_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    blocks_ = blocks;
    streamed_ = streamed;
    // On screen, the layout requests of the rows carry a change up to the layouts that hold this
    // view. Off screen nothing handles them, and a row that measures this view before it is first
    // shown would go on with what the view asked for before its text.
    if (!isVisible())
        updateGeometry();
}

QSize JobMarkdownView::sizeHint() const
{
    return fillsWidth_ ? widthFillingHint(*this) : QWidget::sizeHint();
}

void JobMarkdownView::setFillsWidth(bool fills)
{
    fillsWidth_ = fills;
    updateGeometry();
    for (auto* text : findChildren<InlineMarkdownText*>())
        text->setFillsWidth(fills);
    for (auto* text : findChildren<StreamedText*>())
        text->setFillsWidth(fills);
}

QWidget* JobMarkdownView::makeRow(const JobMarkdownBlock& block, bool streamed)
{
    BlockRow* row = nullptr;
    switch (block.kind) {
    case Kind::paragraph:
    case Kind::heading:
        row = new ParagraphRow(block.kind, this);
        break;
    case Kind::listItem:
        row = new ListItemRow(this);
        break;
    case Kind::quote:
        row = new QuoteRow(this);
        break;
    case Kind::code:
        row = new CodeRow(this);
        break;
    case Kind::localFile:
        row = new FileRow(this, [this](const QString& title, const QString& path) { preview(title, path); });
        break;
    case Kind::divider:
        row = new DividerRow(this);
        break;
    }
    updateRow(row, block, streamed);
    return row;
}

void JobMarkdownView::updateRow(QWidget* row, const JobMarkdownBlock& block, bool streamed)
{
    auto* shown = static_cast<BlockRow*>(row);
    shown->setStreamed(streamed);
    shown->setBlock(block);
}

void JobMarkdownView::setPreview(std::function<void(const ResultAttachment&)> preview)
{
    preview_ = std::move(preview);
}

void JobMarkdownView::setWebOpener(std::function<void(const QUrl&)> open)
{
    openWeb_ = std::move(open);
}

void JobMarkdownView::preview(const QString& title, const QString& path)
{
    if (preview_)
        preview_(ResultAttachment{newID(), title, path});
}

void JobMarkdownView::openLink(const QUrl& url)
{
    if (const std::optional<QString> path = JobMarkdown::localPath(url)) {
        preview(QString(), *path);
        return;
    }
    if (JobMarkdown::isWebLink(url) && openWeb_)
        openWeb_(url);
    // Any other address is an agent's, not the owner's: it is not followed.
}

} // namespace lnh
