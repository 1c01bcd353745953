#include "viewblocks/panels/StreamedText.h"

#include "viewblocks/panels/MarkdownText.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QTextOption>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// How many widths a text keeps laid out.
constexpr std::size_t keptWidths = 3;

// Whether `after` is `before` with more text added at its end: the stretches of markup of
// `before` are those of `after`, but that the last may go on.
bool extends(const QList<QTextLayout::FormatRange>& before, const QList<QTextLayout::FormatRange>& after)
{
    if (before.size() > after.size())
        return false;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const QTextLayout::FormatRange& was = before[i];
        const QTextLayout::FormatRange& is = after[i];
        if (was.start != is.start || was.format != is.format)
            return false;
        if (i + 1 < before.size() ? is.length != was.length : is.length < was.length)
            return false;
    }
    return true;
}

// The stretches of markup over `from` to `to` of the text, counted from `from`.
QList<QTextLayout::FormatRange> formatsOver(const QList<QTextLayout::FormatRange>& formats, qsizetype from,
                                            qsizetype to)
{
    QList<QTextLayout::FormatRange> over;
    for (const QTextLayout::FormatRange& range : formats) {
        const qsizetype start = std::max<qsizetype>(range.start, from);
        const qsizetype end = std::min<qsizetype>(range.start + range.length, to);
        if (start < end)
            over.append({int(start - from), int(end - start), range.format});
    }
    return over;
}

// The direction of the line of text from `start` to `end` (between two line breaks), by its first
// letter with a direction, as a paragraph of a text document takes it.
bool rightToLeft(const QString& text, qsizetype start, qsizetype end)
{
    return QStringView(text).sliced(start, end - start).isRightToLeft();
}

// Where the line of text that goes on at `from` ends.
qsizetype lineEnd(const QString& text, qsizetype from)
{
    const qsizetype end = text.indexOf(u'\n', from);
    return end < 0 ? text.size() : end;
}

} // namespace

// The text laid out at one width, in pieces: each piece lays out the text from the start of one
// line, and the lines of a piece that a later piece laid out again are not its own any more.
class StreamedText::Layout {
public:
    explicit Layout(int width) : width_(width) {}

    int width() const { return width_; }
    qreal height() const { return bottom_; }
    qsizetype laidOutLast() const { return laidOutLast_; }

    // Above where the lines stay as they are when the text grows to `text`: the top of the last
    // line, or the top of all when the last line of text takes a direction only now.
    qreal keptAbove(const QString& text) const
    {
        if (pieces_.empty())
            return 0;
        const Piece& last = pieces_.back();
        const int count = last.layout->lineCount();
        if (count == 0 || last.rightToLeft != rightToLeft(text, last.lineStart, lineEnd(text, last.start)))
            return 0;
        return last.layout->lineAt(count - 1).y();
    }

    // Lays out what was added to the text since the last time: the text from the start of the
    // last line on, or all of it when nothing is laid out yet.
    void extend(const QString& text, const QList<QTextLayout::FormatRange>& formats, const QFont& font, qreal gap)
    {
        if (!pieces_.empty() && length_ == text.size())
            return;
        qsizetype from = 0;
        qsizetype lineStart = 0;
        qreal y = 0;
        if (!pieces_.empty()) {
            Piece& last = pieces_.back();
            const int count = last.layout->lineCount();
            const QTextLine line = last.layout->lineAt(count - 1);
            lineStart = last.lineStart;
            if (last.rightToLeft != rightToLeft(text, lineStart, lineEnd(text, last.start))) {
                // The line of text took a direction only now: all of its lines move.
                pieces_.clear();
                lineStart = 0;
            } else {
                y = line.y();
                if (count > 1) {
                    from = last.start + line.textStart();
                    last.kept = count - 1;
                } else {
                    from = last.start;
                    pieces_.pop_back();
                }
            }
        }
        laidOutLast_ = text.size() - from;
        // Each line of text (between two line breaks) is a paragraph of its own.
        for (;;) {
            const qsizetype end = lineEnd(text, from);
            Piece piece;
            piece.start = from;
            piece.lineStart = lineStart;
            piece.rightToLeft = rightToLeft(text, lineStart, end);
            piece.layout = std::make_unique<QTextLayout>(text.sliced(from, end - from), font);
            piece.layout->setFormats(formatsOver(formats, from, end));
            // As a text document lays out its paragraphs.
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            const Qt::LayoutDirection direction = piece.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
            option.setTextDirection(direction);
            option.setAlignment(QStyle::visualAlignment(direction, Qt::AlignLeft));
            piece.layout->setTextOption(option);
            piece.layout->beginLayout();
            for (QTextLine line = piece.layout->createLine(); line.isValid(); line = piece.layout->createLine()) {
                line.setLeadingIncluded(true);
                line.setLineWidth(width_);
                line.setPosition(QPointF(0, y));
                y += std::ceil(line.ascent() + line.descent() + line.leading()) + gap;
            }
            piece.layout->endLayout();
            piece.kept = piece.layout->lineCount();
            pieces_.push_back(std::move(piece));
            if (end == text.size())
                break;
            from = end + 1;
            lineStart = from;
        }
        bottom_ = y;
        length_ = text.size();
    }

    // Calls `visit` with each line shown and where its piece starts in the text, top to bottom,
    // until it returns false.
    template <typename Visit> void forEachLine(Visit visit) const
    {
        for (const Piece& piece : pieces_)
            for (int i = 0; i < piece.kept; ++i)
                if (!visit(piece.layout->lineAt(i), piece.start))
                    return;
    }

private:
    struct Piece {
        std::unique_ptr<QTextLayout> layout;
        // Where the piece's text starts in the whole text, and the line of text it is part of.
        qsizetype start = 0;
        qsizetype lineStart = 0;
        // Its first lines that are shown; those after them were laid out again by the next piece.
        int kept = 0;
        bool rightToLeft = false;
    };

    int width_;
    std::vector<Piece> pieces_;
    qsizetype length_ = 0;
    qreal bottom_ = 0;
    qsizetype laidOutLast_ = 0;
};

StreamedText::StreamedText(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"streamedText"_s);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

StreamedText::~StreamedText() = default;

void StreamedText::setSpans(const QList<JobMarkdownSpan>& spans, qreal lineGap)
{
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const JobMarkdownSpan& span : spans) {
        if (!span.text.isEmpty())
            formats.append({int(text.size()), int(span.text.size()), panels::spanFormat(span)});
        text += span.text;
    }
    if (text == text_ && formats == formats_ && lineGap == lineGap_)
        return;
    const bool grows = lineGap == lineGap_ && text.startsWith(text_) && extends(formats_, formats);
    // A piece added at the end changes the lines from the last one on: only those are drawn again.
    int changedFrom = 0;
    if (grows) {
        const int shown = std::max(1, width());
        const auto laidOut =
            std::ranges::find_if(layouts_, [shown](const auto& layout) { return layout->width() == shown; });
        if (laidOut != layouts_.end())
            changedFrom = int(std::floor((*laidOut)->keptAbove(text)));
    } else {
        layouts_.clear();
    }
    text_ = text;
    formats_ = formats;
    lineGap_ = lineGap;
    updateGeometry();
    update(0, changedFrom, width(), height() - changedFrom);
}

StreamedText::Layout& StreamedText::at(int width) const
{
    width = std::max(1, width);
    auto known = std::ranges::find_if(layouts_, [width](const auto& layout) { return layout->width() == width; });
    if (known == layouts_.end()) {
        if (layouts_.size() >= keptWidths)
            layouts_.pop_back();
        layouts_.insert(layouts_.begin(), std::make_unique<Layout>(width));
    } else {
        std::rotate(layouts_.begin(), known, known + 1);
    }
    Layout& layout = *layouts_.front();
    layout.extend(text_, formats_, font(), lineGap_);
    return layout;
}

QList<StreamedText::Line> StreamedText::lines(int width) const
{
    QList<Line> lines;
    at(width).forEachLine([&lines](const QTextLine& line, qsizetype start) {
        lines.append({start + line.textStart(), line.textLength(), line.y()});
        return true;
    });
    return lines;
}

qsizetype StreamedText::laidOutLast(int width) const
{
    return at(width).laidOutLast();
}

int StreamedText::heightForWidth(int width) const
{
    return int(std::ceil(at(width).height()));
}

void StreamedText::setFillsWidth(bool fills)
{
    if (fills == fillsWidth_)
        return;
    fillsWidth_ = fills;
    updateGeometry();
}

QSize StreamedText::sizeHint() const
{
    if (fillsWidth_)
        return {MarkdownBrowser::hintWidth, minimumSizeHint().height()};
    // As wide as the text on one line each paragraph, up to the hint's width.
    const Layout& wide = at(MarkdownBrowser::hintWidth);
    const QString& text = text_;
    bool wraps = false;
    qreal natural = 0;
    wide.forEachLine([&](const QTextLine& line, qsizetype start) {
        const qsizetype end = start + line.textStart() + line.textLength();
        // A line that ends other than at a line break (or the text's end) wrapped.
        if (end > 0 && end < text.size() && text.at(end) != u'\n' && text.at(end - 1) != QChar::LineSeparator) {
            wraps = true;
            return false;
        }
        natural = std::max(natural, line.naturalTextWidth());
        return true;
    });
    const int width = wraps ? MarkdownBrowser::hintWidth
                            : std::clamp(int(std::ceil(natural)), 1, MarkdownBrowser::hintWidth);
    return {width, heightForWidth(width)};
}

QSize StreamedText::minimumSizeHint() const
{
    return {1, fontMetrics().height()};
}

void StreamedText::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setPen(panels::markdownTextColour());
    const QRect exposed = event->rect();
    at(width()).forEachLine([&](const QTextLine& line, qsizetype) {
        if (line.y() > exposed.bottom())
            return false;
        if (line.y() + line.height() >= exposed.top())
            line.draw(&painter, QPointF(0, 0));
        return true;
    });
}

void StreamedText::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        layouts_.clear();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace lnh
