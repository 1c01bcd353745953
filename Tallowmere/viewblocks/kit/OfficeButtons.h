#pragma once

// The office's own push buttons: the filled accent button for a view's main action, the quiet
// grey button for secondary actions and the selectable rows of rails, sidebars and lists. Each
// draws its whole look itself, so no platform button decoration shows.

#include <QAbstractButton>
#include <QColor>
#include <QPushButton>

class QPainter;
class QVariantAnimation;

namespace lnh {

// The surface both styles share: rounded body, border, shadow, and the hover and pressed looks.
// Hover eases in and out over 0.13 s and press over 0.08 s, both at once when the desktop asks
// for less motion.
class OfficeButtonSurface : public QPushButton {
    Q_OBJECT

public:
    bool primary() const { return primary_; }
    bool compact() const { return compact_; }
    bool hovered() const { return hovered_; }
    // How far the look has moved from rest towards hovered and towards pressed, from 0 to 1; the
    // painted fill, gradient, border, shadow and opacity lie that far between the two looks.
    qreal hoverProgress() const { return hoverProgress_; }
    qreal pressProgress() const { return pressProgress_; }
    // The animations that move them, for previews and tests that set their time by hand.
    QVariantAnimation* hoverAnimation() const { return hoverAnimation_; }
    QVariantAnimation* pressAnimation() const { return pressAnimation_; }
    // Room around the label, inside the surface's own spacing.
    void setLabelPadding(qreal horizontal, qreal vertical);

    // A symbol before the text, or alone when the text is empty; empty for none.
    void setSymbol(const QString& name);
    QString symbol() const { return symbol_; }
    // A colour of the caller's for text and symbol while the button is enabled; an invalid colour
    // gives the style's own back.
    void setForeground(const QColor& colour);
    // The colour text and symbol are drawn in now.
    QColor foreground() const;
    // Lets the label wrap onto at most `lines` lines, cut with an ellipsis beyond, so that a layout
    // may stretch or narrow the button; with 1, the default, the label is one line and the button
    // keeps its natural width.
    void setLabelLines(int lines);
    int labelLines() const { return labelLines_; }
    // Where a label without a symbol sits across the button: centred (the default) or at the
    // leading edge, for choices whose texts are read as a list.
    void setLabelAlignment(Qt::Alignment horizontal);
    Qt::Alignment labelAlignment() const { return labelAlignment_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return labelLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    OfficeButtonSurface(const QString& text, bool primary, bool compact, QWidget* parent);

    // Button texts are written by agents and the owner ("R&D", "Answer & continue"): an "&" is
    // shown as it is and makes no keyboard shortcut.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QFont labelFont() const;
    QRectF surfaceRect() const;
    // The label's lines within a text width.
    QStringList labelLinesFor(qreal width) const;
    // Moves both looks towards the current hover and pressed flags.
    void followState();
    void moveLook(QVariantAnimation* animation, qreal& progress, bool on);
    // Ends running animations at their end, when the desktop asks for less motion.
    void finishAnimations();

    bool primary_;
    bool compact_;
    bool hovered_ = false;
    qreal hoverProgress_ = 0;
    qreal pressProgress_ = 0;
    QVariantAnimation* hoverAnimation_ = nullptr;
    QVariantAnimation* pressAnimation_ = nullptr;
    QString symbol_;
    QColor foreground_;
    int labelLines_ = 1;
    Qt::Alignment labelAlignment_ = Qt::AlignHCenter;
    qreal paddingH_ = 0;
    qreal paddingV_ = 0;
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

// A navigation row of a rail, sidebar, menu or list: a faint accent background with a marker on the
// leading edge while selected, a faint light one under the pointer. The whole rectangle is
// clickable. Subclasses draw the label.
class OfficeNavigationButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit OfficeNavigationButton(QWidget* parent = nullptr);

    // The row of the page, tab or item currently shown.
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    bool hovered() const { return hovered_; }

    // The row's look behind its label, and the marker of the selected row drawn over it, for lists
    // that paint their rows without a widget each.
    static void paintBackground(QPainter& painter, const QRectF& frame, bool selected, bool hovered);
    static void paintMarker(QPainter& painter, const QRectF& frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Draws the label over the background; the selection marker is drawn over it afterwards.
    virtual void paintLabel(QPainter& painter);

private:
    bool selected_ = false;
    bool hovered_ = false;
};

// The selectable row of the sidebar, the agent list and the icon rail: a symbol and a title at the
// full width, in the accent and semibold while selected, light otherwise, dimmed while disabled.
class OfficeRailButton : public OfficeNavigationButton {
    Q_OBJECT

public:
    OfficeRailButton(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return title_; }
    void setSymbol(const QString& name);
    QString symbol() const { return symbol_; }
    // The colour title and symbol are drawn in now.
    QColor foreground() const;
    QFont labelFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintLabel(QPainter& painter) override;

private:
    QString symbol_;
    QString title_;
};

// A symbol alone as a plain button, centred in a fixed box that is all clickable, muted unless
// given a colour; pressing dims it. Its help is also its accessible name.
class OfficeSymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    OfficeSymbolButton(const QString& symbol, qreal points, const QSize& box, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    // An invalid colour is the muted one.
    void setColour(const QColor& colour);
    void setHelp(const QString& help);
    QSize sizeHint() const override { return box_; }
protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor colour_;
    qreal points_;
    QSize box_;
};

} // namespace lnh
