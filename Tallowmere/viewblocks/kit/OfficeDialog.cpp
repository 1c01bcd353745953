#include "viewblocks/kit/OfficeDialog.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int tileSide = 46;
constexpr qreal tileRadius = 12;
constexpr qreal tileSymbolPoints = 20;
constexpr qreal subtitleLineGap = 3;

// The heading's symbol, centred on a faint accent tile of one fixed size whatever the symbol's
// proportions.
class SymbolTile : public QWidget {
public:
    SymbolTile(const QString& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol)
    {
        setObjectName(u"symbolTile"_s);
        setFixedSize(tileSide, tileSide);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), tileRadius, tileRadius);
        painter.fillPath(tile, OfficeColors::withAlpha(OfficeColors::mint(), 0.08));
        const QPointF corner = QRectF(rect()).center() - QPointF(tileSymbolPoints / 2, tileSymbolPoints / 2);
        painter.drawPixmap(corner, OfficeIcons::pixmap(symbol_, OfficeColors::mint(), tileSymbolPoints, devicePixelRatioF()));
    }

private:
    QString symbol_;
};

} // namespace

OfficeDialogHeading::OfficeDialogHeading(const QString& title, const QString& subtitle, const QString& symbol, QWidget* parent)
    : QWidget(parent), title_(title), subtitle_(subtitle), symbol_(symbol)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* tile = new SymbolTile(symbol, this);
    row->addWidget(tile, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(7);
    column->setAlignment(Qt::AlignTop);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(u"title"_s);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont headingFont = OfficeFonts::sized(font(), 25, QFont::DemiBold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    heading->setFont(headingFont);
    column->addWidget(heading);
    auto* explanation = new SpacedLabel(OfficeFonts::sized(font(), 11), OfficeColors::muted(), subtitleLineGap, this);
    explanation->setObjectName(u"subtitle"_s);
    explanation->setText(subtitle);
    column->addWidget(explanation);
    row->addLayout(column, 1);

    // The tile reads its colours while painting; a theme switch repaints it and recolours the
    // subtitle.
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [tile, explanation] {
        tile->update();
        explanation->setColour(OfficeColors::muted());
    });
}

OfficeDialogField::OfficeDialogField(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    caption_ = new QLabel(title, this);
    caption_->setObjectName(u"caption"_s);
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFont(OfficeFonts::sized(font(), 11, QFont::Medium));
    OfficeColors::setTextColour(caption_, QColor(255, 255, 255, qRound(0.8 * 255)));
    column->addWidget(caption_);
    if (content)
        column->addWidget(content);
}

QString OfficeDialogField::title() const
{
    return caption_->text();
}

} // namespace lnh
