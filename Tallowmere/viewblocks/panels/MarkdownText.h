#pragma once

// Rendered inline markdown in a widget: a text browser without frame, background or scroll bars of
// its own that grows to its text, so that the page around it scrolls instead. Text is selectable;
// a click on a link is reported through `anchorClicked`, never followed, so that each caller
// applies its own rule of which addresses open. Agents' answers show their blocks in it, results
// their bodies.

#include "viewblocks/panels/JobMarkdown.h"

#include <QHash>
#include <QTextBrowser>

#include <memory>
#include <optional>

class QTextCharFormat;
class QTextDocument;

namespace lnh {

namespace panels {

// The light text of rendered markdown on the window's dark surfaces.
QColor markdownTextColour();
// The fixed-pitch font at a design size, measured to be one.
QFont monospacedFont(qreal size);
// Extra room between the lines of every paragraph of the document.
void spaceLines(QTextDocument* document, qreal spacing);
// How a stretch of inline markup is drawn: bold, italic, struck out, fixed-pitch code, links in
// the accent.
QTextCharFormat spanFormat(const JobMarkdownSpan& span);

} // namespace panels

class MarkdownBrowser : public QTextBrowser {
    Q_OBJECT

public:
    explicit MarkdownBrowser(QWidget* parent = nullptr);

    void setTextColour(const QColor& colour);

    // The widest a size hint asks for: a longer text wraps at it.
    static constexpr int hintWidth = 480;

    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The width of the text on one line each paragraph.
    virtual int idealWidth() const = 0;
    // The page scrolls, not the text.
    void wheelEvent(QWheelEvent* event) override;
};

// Inline-marked text that wraps and grows to fit: strong, emphasis, code, strikethrough and links,
// in the accent.
class InlineMarkdownText : public MarkdownBrowser {
    Q_OBJECT

public:
    explicit InlineMarkdownText(QWidget* parent = nullptr);

    // Shows the spans with `lineGap` points between wrapped lines.
    void setSpans(const QList<JobMarkdownSpan>& spans, qreal lineGap = 5);

    // For a text that is always given the whole width of a column and asked its height for that
    // width: its size hint asks for the hint's width and one line, and measures nothing, so that
    // the text is laid out only at the width it is shown at.
    void setFillsWidth(bool fills);
    QSize sizeHint() const override;

    // Layouts ask for a few widths in turn, and a conversation of hundreds of answers is laid out
    // again on every change: each width, and the ideal one, is measured once per text. The width
    // the text is shown at is read from the text on screen, which is laid out at it anyway.
    int heightForWidth(int width) const override;

protected:
    // Exact below the hint's width, and that width for any wider text: a hint never asks for more.
    int idealWidth() const override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The document laid out at `width`: the one on screen at its own width, else the one that
    // `measure` gives.
    QTextDocument* laidOutAt(int width) const;
    void layOut(QTextDocument* laid, qreal width) const;
    int remember(int width, int height) const;
    QTextDocument* measure() const;
    void resetMeasure();

    // A copy of the document laid out at the other widths asked about while it is shown, so that
    // asking never disturbs the one on screen.
    mutable std::unique_ptr<QTextDocument> measure_;
    mutable QHash<int, int> heights_; // by width
    mutable std::optional<int> ideal_;
    bool fillsWidth_ = false;
};

} // namespace lnh
