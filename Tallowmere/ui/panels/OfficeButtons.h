#pragma once

// The office's own push buttons: the filled accent button for a view's main action and the quiet
// grey button for secondary actions. Both draw their whole look themselves, so no platform button
// decoration shows.

#include <QColor>
#include <QPushButton>

namespace lnh {

// The surface both styles share: rounded body, border, shadow, and the hover and pressed looks.
class OfficeButtonSurface : public QPushButton {
    Q_OBJECT

public:
    bool primary() const { return primary_; }
    bool compact() const { return compact_; }
    bool hovered() const { return hovered_; }

    // A symbol before the text, or alone when the text is empty; empty for none.
    void setSymbol(const QString& name);
    QString symbol() const { return symbol_; }
    // The colour of the text and the symbol while enabled; an invalid colour is the style's own.
    void setForeground(const QColor& colour);
    QColor foreground() const { return foreground_; }
    // Lets the label wrap onto at most `lines` lines, cut with an ellipsis beyond, so that a layout
    // may stretch or narrow the button; with 1, the default, the label is one line and the button
    // keeps its natural width.
    void setLabelLines(int lines);
    int labelLines() const { return labelLines_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return labelLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    OfficeButtonSurface(const QString& text, bool primary, bool compact, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QFont labelFont() const;
    QRectF surfaceRect() const;
    // The label's lines within a text width.
    QStringList labelLinesFor(qreal width) const;

    bool primary_;
    bool compact_;
    bool hovered_ = false;
    QString symbol_;
    QColor foreground_;
    int labelLines_ = 1;
};

// The main action of a card or sheet: an accent gradient with dark text. It has no compact form.
class OfficePrimaryButton : public OfficeButtonSurface {
    Q_OBJECT

public:
    explicit OfficePrimaryButton(const QString& text, QWidget* parent = nullptr);
};

// A secondary action: a grey body with light text; `compact` for dense rows.
class OfficeQuietButton : public OfficeButtonSurface {
    Q_OBJECT

public:
    explicit OfficeQuietButton(const QString& text, bool compact = false, QWidget* parent = nullptr);
};

// A borderless button that shows one symbol in a fixed square, for toggles beside a row's content.
// Its help is also its accessible name.
class OfficeSymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    OfficeSymbolButton(const QString& symbol, const QColor& colour, int side, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    void setHelp(const QString& help);

    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor colour_;
    int side_;
};

} // namespace lnh
