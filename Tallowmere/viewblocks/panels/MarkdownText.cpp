#include "viewblocks/panels/MarkdownText.h"

#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QWheelEvent>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// Whether a line of the laid out document ends where its text has no line break.
bool wraps(const QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (layout && layout->lineCount() > 1 + block.text().count(QChar::LineSeparator))
            return true;
    }
    return false;
}

// Measured rather than asked: font databases misreport some monospaced families.
bool fixedPitch(const QFont& font)
{
    const QFontMetricsF metrics(font);
    return metrics.horizontalAdvance(u'i') == metrics.horizontalAdvance(u'W');
}

} // namespace

QColor panels::markdownTextColour()
{
    return QColor(231, 229, 222);
}

QFont panels::monospacedFont(qreal size)
{
    QFont font = OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size);
    // Some platforms name no fixed-pitch font of their own.
    if (!fixedPitch(font))
        font.setFamilies({u"monospace"_s});
    font.setStyleHint(QFont::Monospace);
    return font;
}

void panels::spaceLines(QTextDocument* document, qreal spacing)
{
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
}

QTextCharFormat panels::spanFormat(const JobMarkdownSpan& span)
{
    QTextCharFormat format;
    if (span.strong)
        format.setFontWeight(QFont::Bold);
    if (span.emphasis)
        format.setFontItalic(true);
    if (span.strikethrough)
        format.setFontStrikeOut(true);
    if (span.code) {
        format.setFontFamilies(QStringList{panels::monospacedFont(13.5).family()});
        format.setFontFixedPitch(true);
    }
    if (!span.link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(span.link);
        format.setForeground(OfficeColors::mint());
    }
    return format;
}

// ---- Browser ------------------------------------------------------------------------------------

MarkdownBrowser::MarkdownBrowser(QWidget* parent) : QTextBrowser(parent)
{
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, panels::markdownTextColour());
    palette.setColor(QPalette::Highlight, OfficeColors::withAlpha(OfficeColors::mint(), 0.3));
    palette.setColor(QPalette::HighlightedText, panels::markdownTextColour());
    setPalette(palette);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MarkdownBrowser::setTextColour(const QColor& colour)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::HighlightedText, colour);
    setPalette(palette);
}

QSize MarkdownBrowser::sizeHint() const
{
    const int width = std::min(hintWidth, std::max(1, idealWidth()));
    return {width, heightForWidth(width)};
}

QSize MarkdownBrowser::minimumSizeHint() const
{
    return {1, fontMetrics().height()};
}

void MarkdownBrowser::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

// ---- Inline text --------------------------------------------------------------------------------

InlineMarkdownText::InlineMarkdownText(QWidget* parent) : MarkdownBrowser(parent)
{
    setObjectName(u"markdownText"_s);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void InlineMarkdownText::setSpans(const QList<JobMarkdownSpan>& spans, qreal lineGap)
{
    QTextDocument* document = this->document();
    document->clear();
    QTextCursor cursor(document);
    // The shown text is laid out once, when it is complete, rather than after each piece of it.
    cursor.beginEditBlock();
    for (const JobMarkdownSpan& span : spans)
        cursor.insertText(span.text, panels::spanFormat(span));
    panels::spaceLines(document, lineGap);
    cursor.endEditBlock();
    // A block's layout lets go of its shaped text once laid out, and its paint shapes the text
    // again: the text on screen keeps it, from its layout to each of its paints.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
    resetMeasure();
    updateGeometry();
}

void InlineMarkdownText::setFillsWidth(bool fills)
{
    if (fills == fillsWidth_)
        return;
    fillsWidth_ = fills;
    updateGeometry();
}

QSize InlineMarkdownText::sizeHint() const
{
    if (fillsWidth_)
        return {hintWidth, minimumSizeHint().height()};
    return MarkdownBrowser::sizeHint();
}

int InlineMarkdownText::heightForWidth(int width) const
{
    if (const auto known = heights_.constFind(width); known != heights_.cend())
        return *known;
    return remember(width, int(std::ceil(laidOutAt(width)->size().height())));
}

int InlineMarkdownText::idealWidth() const
{
    if (ideal_)
        return *ideal_;
    // A text that wraps at the hint's width is at least that wide, and a long text, the costly one
    // to lay out, always does: the layout at that width gives its hint's width and height at once.
    const QTextDocument* wide = laidOutAt(hintWidth);
    const int height = int(std::ceil(wide->size().height()));
    if (wraps(*wide)) {
        remember(hintWidth, height);
        ideal_ = hintWidth;
    } else {
        QTextDocument* unwrapped = measure();
        layOut(unwrapped, -1);
        ideal_ = int(std::ceil(unwrapped->idealWidth()));
    }
    return *ideal_;
}

int InlineMarkdownText::remember(int width, int height) const
{
    if (heights_.size() >= 8)
        heights_.clear();
    heights_.insert(width, height);
    return height;
}

QTextDocument* InlineMarkdownText::laidOutAt(int width) const
{
    // The text on screen is laid out at its width already.
    if (width >= 1 && document()->textWidth() == width)
        return document();
    QTextDocument* laid = measure();
    layOut(laid, width);
    return laid;
}

void InlineMarkdownText::layOut(QTextDocument* laid, qreal width) const
{
    // The text view follows its document's size, and lays the text out again at its own width
    // when the size changes: while the text is measured, it is not told.
    QAbstractTextDocumentLayout* layout = laid->documentLayout();
    const QSignalBlocker quiet(laid == document() ? layout : nullptr);
    laid->setTextWidth(width);
    laid->size();
}

void InlineMarkdownText::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        resetMeasure();
    MarkdownBrowser::changeEvent(event);
}

void InlineMarkdownText::resizeEvent(QResizeEvent* event)
{
    // A text measured before it was shown is laid out at the width it was measured for, which is
    // the width it is given: a new width lays it out again only when it differs from that one.
    const int width = event->size().width();
    if (event->oldSize().width() != width && document()->textWidth() == width) {
        QResizeEvent sameWidth(event->size(), QSize(width, event->oldSize().height()));
        MarkdownBrowser::resizeEvent(&sameWidth);
        return;
    }
    MarkdownBrowser::resizeEvent(event);
}

void InlineMarkdownText::showEvent(QShowEvent* event)
{
    // Measured while hidden at a width it was not then given.
    if (const int width = viewport()->width(); document()->textWidth() != width)
        document()->setTextWidth(width);
    MarkdownBrowser::showEvent(event);
}

QTextDocument* InlineMarkdownText::measure() const
{
    // Hidden, the text itself is measured: nothing shows it until it is laid out at the width it
    // is shown at, which is nearly always the last width asked about. Shown, a copy is, so that
    // asking never disturbs the text on screen.
    if (!isVisible())
        return document();
    if (!measure_)
        measure_.reset(document()->clone());
    return measure_.get();
}

void InlineMarkdownText::resetMeasure()
{
    measure_.reset();
    heights_.clear();
    ideal_.reset();
}

} // namespace lnh
