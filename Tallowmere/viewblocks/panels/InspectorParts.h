#pragma once

// Pieces that the task inspector's sections share: labels that show data as written, symbols,
// section headings and the rounded card on the desk colour.

#include "viewblocks/kit/CardRowButton.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/panels/InspectorText.h"

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace lnh::inspector {

// The column of a section or sheet: a vertical layout on `owner` with that spacing and inset.
QVBoxLayout* column(QWidget* owner, int spacing, const QMargins& margins = {});

// A section's heading: its symbol before its title, both in the 15-point semibold font.
QWidget* heading(const QString& name, const QString& symbol, const QString& title, QWidget* parent);

// A symbol at `points` square, drawn at the screen's pixel ratio; an invalid colour draws it in
// the text colour around it.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(const QString& symbol, const QColor& colour, qreal points, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    QColor colour() const { return colour_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor colour_;
    qreal points_;
};

// A row of the inspector that opens what it names: a mint symbol, a title over a muted detail
// line and a chevron on a card, the whole rectangle being the button. The title and the detail
// are named `<labels>Title` and `<labels>Detail`.
class LinkRow : public CardRowButton {
    Q_OBJECT

public:
    struct Look {
        qreal radius = 9;
        QMargins margins{13, 11, 13, 11};
        qreal symbolPoints = 14;
        QFont titleFont;
        int lineSpacing = 4;
    };
    LinkRow(const QString& name, const QString& labels, const QString& symbol, const Look& look, const QString& title,
            const QString& detail, QWidget* parent);
};

// Gives a sheet the panel surface. A sheet is a window of its own, so it takes the colours of the
// section that opens it over explicitly.
void paintSheet(QWidget* sheet, const QWidget* owner);

// A surface with rounded corners, in the darkest colour unless given another, whose layout keeps
// its content inset.
class Card : public QWidget {
    Q_OBJECT

public:
    Card(qreal radius, QWidget* parent = nullptr, QColor fill = {});

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QColor fill_; // invalid: the darkest colour of the theme shown
};

} // namespace lnh::inspector
