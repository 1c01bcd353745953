#pragma once

// The small views every part of the extensions screen shares: the coloured tag, a labelled value,
// an information or problem notice, the empty state of a pane, the clickable card of the grids and
// the panel surface; and how a kind and a status are shown. Each draws only what its creator
// passes and holds no state of the office.

#include "extensions/ExtensionRecords.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;

namespace lnh {

class SpacedLabel;

// The symbol and label of a kind, the same in every view of the screen.
QString extensionKindSymbol(ManagedExtensionKind kind);
QString extensionKindLabel(ManagedExtensionKind kind);
// The label and colour of a status; colours are read in the current theme.
QString extensionStatusLabel(ExtensionStatus status);
QColor extensionStatusColour(ExtensionStatus status);

// A text as a compact tag in `colour` on a faint fill of it, on at most two lines.
class ExtensionBadge : public QWidget {
    Q_OBJECT

public:
    ExtensionBadge(const QString& text, const QColor& colour, QWidget* parent = nullptr);

    void setLook(const QString& text, const QColor& colour);
    QString text() const;
    QColor colour() const { return colour_; }
    SpacedLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SpacedLabel* label_;
    QColor colour_;
};

// A muted label over a selectable value that wraps over as many lines as it needs.
class ExtensionFact : public QWidget {
    Q_OBJECT

public:
    ExtensionFact(const QString& label, const QString& value, QWidget* parent = nullptr);

    QString label() const;
    QString value() const;
    QLabel* valueLabel() const { return value_; }

private:
    QLabel* label_;
    QLabel* value_;
};

// A notice across the available width: an information in the muted colour, or a problem in orange
// with its own symbol. Both forms share text, padding and shape.
class ExtensionMessage : public QWidget {
    Q_OBJECT

public:
    ExtensionMessage(const QString& message, bool error, QWidget* parent = nullptr);

    void setMessage(const QString& message, bool error);
    QString message() const;
    bool isError() const { return error_; }
    QString symbol() const;
    QColor colour() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* symbol_;
    SpacedLabel* text_;
    bool error_ = false;
};

// The empty or removed state of a pane: a symbol, a title and an explanation, centred in all the
// room the pane has.
class ExtensionEmpty : public QWidget {
    Q_OBJECT

public:
    ExtensionEmpty(const QString& symbol, const QString& title, const QString& detail, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    QString title() const;
    QString detail() const;
    QLabel* detailLabel() const { return detail_; }

private:
    QString symbol_;
    QLabel* title_;
    QLabel* detail_;
};

// The look of a card at one moment.
struct ExtensionTileLook {
    QColor fill;
    QColor border;
    qreal opacity = 1;

    // Lighter fill and muted border under the pointer; the whole card dimmed while pressed.
    static ExtensionTileLook of(bool hovered, bool pressed);
};

// A clickable card of the grids. Its child widgets are its label, drawn in white: the creator lays
// them out, then calls finishLabel() so that the whole card takes the clicks.
class ExtensionTile : public QAbstractButton {
    Q_OBJECT

public:
    explicit ExtensionTile(QWidget* parent = nullptr);

    void finishLabel();
    bool hovered() const { return hovered_; }
    ExtensionTileLook look() const { return ExtensionTileLook::of(hovered_, isDown()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void followPress();

    bool hovered_ = false;
    QGraphicsOpacityEffect* dim_ = nullptr;
};

// The panel look of the services list and detail and of the detail's tool cards: the desk colour
// on a rounded shape with a line border. The creator gives it a layout and content.
class ExtensionSurface : public QWidget {
    Q_OBJECT

public:
    explicit ExtensionSurface(QWidget* parent = nullptr);

    static constexpr qreal radius = 9;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace lnh
