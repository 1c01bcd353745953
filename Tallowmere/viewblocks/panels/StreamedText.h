#pragma once

// The paragraph an agent is writing, while it is written. An answer grows by pieces added at its
// end, and can grow to thousands of words in one paragraph: laying the whole paragraph out again
// for each piece would cost more the longer the answer. Lines are broken greedily, so a piece
// added at the end never changes a line before the last one: the lines laid out are kept, and only
// the text from the start of the last line on is laid out again. Any other change lays the text
// out afresh.
//
// It draws exactly as the ordinary inline text (InlineMarkdownText) draws the same text at the same
// width: the same font, wrapping, line spacing and height. It only draws: once the answer is
// complete, the ordinary text, selectable and with links to click, takes its place.

#include "viewblocks/panels/JobMarkdown.h"

#include <QList>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <vector>

namespace lnh {

class StreamedText : public QWidget {
    Q_OBJECT

public:
    explicit StreamedText(QWidget* parent = nullptr);
    ~StreamedText() override;

    // Shows the spans with `lineGap` points between wrapped lines, as InlineMarkdownText::setSpans.
    void setSpans(const QList<JobMarkdownSpan>& spans, qreal lineGap = 5);
    const QString& text() const { return text_; }

    // One line of the text at a width: where it starts in the text, how long it is and how far
    // from the top it is drawn.
    struct Line {
        qsizetype start = 0;
        qsizetype length = 0;
        qreal y = 0;
        bool operator==(const Line&) const = default;
    };
    QList<Line> lines(int width) const;
    // How many characters the text at `width` was laid out again for, the last time it changed.
    qsizetype laidOutLast(int width) const;

    // As InlineMarkdownText::setFillsWidth: the size hint measures nothing.
    void setFillsWidth(bool fills);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Layout;
    // The text laid out at `width`, brought up to the text shown. A few widths are kept: the one
    // shown and the one the size hint asks about are asked for on every change.
    Layout& at(int width) const;

    QString text_;
    QList<QTextLayout::FormatRange> formats_;
    qreal lineGap_ = 5;
    bool fillsWidth_ = false;
    mutable std::vector<std::unique_ptr<Layout>> layouts_; // the latest asked for first
};

} // namespace lnh
