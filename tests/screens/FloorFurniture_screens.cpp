#include "screens/Screens.h"
#include "viewblocks/floor-art/LoungeFurniture.h"
#include "viewblocks/floor-art/ScaleModelDisplay.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Piece = std::function<void(const IsoInk&, QPointF, OfficeStyle)>;
using Facing = OfficeIsometricProp::Facing;

// Every piece of lounge, kitchen and storage furniture and the scale-model display, one row per
// style, each on a patch of its style's floor and enlarged so that single details show.
class FurnitureSheet : public QWidget {
public:
    FurnitureSheet()
    {
        captionFont_.setPixelSize(11);
        resize(int(columns * cell.width() * scale) + 2 * margin, int(rows.size() * (cell.height() * scale + caption)) + 2 * margin);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OfficeColors::desk());
        for (int row = 0; row < rows.size(); ++row) {
            const auto& [style, styleName] = rows[row];
            for (int column = 0; column < columns; ++column) {
                const auto& [name, draw] = pieces()[column];
                const QPointF corner(margin + column * cell.width() * scale,
                                     margin + row * (cell.height() * scale + caption));
                painter.save();
                painter.translate(corner);
                painter.scale(scale, scale);
                painter.fillRect(QRectF(QPointF(3, 3), cell - QSizeF(6, 6)), QColor::fromRgb(QRgb(IsoPalette(style).floor)));
                // The world anchor (100, 100) lands at (240, 260) in a 200 × 200 floor's canvas.
                painter.translate(cell.width() / 2 - 240, 150 - 260);
                {
                    const IsoInk ink(painter, {QSizeF(200, 200), 128});
                    draw(ink, {100, 100}, style);
                }
                painter.restore();
                painter.setFont(captionFont_);
                painter.setPen(OfficeColors::muted());
                painter.drawText(QRectF(corner.x(), corner.y() + cell.height() * scale, cell.width() * scale, caption),
                                 Qt::AlignCenter, name + u" · "_s + styleName);
            }
        }
    }

private:
    static const QList<std::pair<QString, Piece>>& pieces()
    {
        static const QList<std::pair<QString, Piece>> list{
            {u"armchair"_s, [](const IsoInk& ink, QPointF at, OfficeStyle style) { IsoFurniture::armchair(ink, at, style); }},
            {u"sofa +y"_s,
             [](const IsoInk& ink, QPointF at, OfficeStyle style) { IsoFurniture::sofa(ink, at, style, Facing::positiveY); }},
            {u"sofa −y"_s,
             [](const IsoInk& ink, QPointF at, OfficeStyle style) { IsoFurniture::sofa(ink, at, style, Facing::negativeY); }},
            {u"bookcase"_s, [](const IsoInk& ink, QPointF at, OfficeStyle style) { IsoFurniture::bookcase(ink, at, style); }},
            {u"coffee bar"_s, [](const IsoInk& ink, QPointF at, OfficeStyle style) { IsoFurniture::coffeeBar(ink, at, style); }},
            {u"table"_s,
             [](const IsoInk& ink, QPointF at, OfficeStyle style) {
                 IsoFurniture::table(ink, QRectF(at - QPointF(48, 32), QSizeF(96, 64)), style);
             }},
            {u"tool bench"_s, [](const IsoInk& ink, QPointF at, OfficeStyle) { IsoFurniture::toolBench(ink, at); }},
            {u"source cabinet"_s, [](const IsoInk& ink, QPointF at, OfficeStyle) { IsoFurniture::sourceCabinet(ink, at); }},
            {u"scale model"_s, [](const IsoInk& ink, QPointF at, OfficeStyle) { IsoFurniture::car(ink, at); }},
        };
        return list;
    }

    static constexpr int margin = 12;
    static constexpr int caption = 20;
    static constexpr int columns = 9;
    static constexpr qreal scale = 1.5;
    const QSizeF cell{250, 210};
    QFont captionFont_;
    const QList<std::pair<OfficeStyle, QString>> rows{
        {OfficeStyle::executive, u"executive"_s}, {OfficeStyle::atelier, u"atelier"_s}, {OfficeStyle::garden, u"garden"_s}};
};

TEST(FloorFurnitureScreens, EveryPieceInEveryStyle)
{
    FurnitureSheet sheet;
    sheet.show();
    screens::save(sheet, u"floor-furniture"_s);
}

} // namespace
} // namespace lnh
