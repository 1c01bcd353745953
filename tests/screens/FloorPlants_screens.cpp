#include "screens/Screens.h"
#include "viewblocks/floor-art/OfficeAmbientArt.h"
#include "viewblocks/floor-art/OfficeBotanicalArt.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// Art in a grid on the window's colours, each cell painted by its own function onto a patch of
// `ground` and magnified so that grid squares show, with a caption under it.
struct ArtCell {
    QString caption;
    std::function<void(QPainter&)> paint; // in patch coordinates before magnifying
};

std::unique_ptr<QWidget> artSheet(const QList<ArtCell>& cells, int columns, QSize patch, qreal zoom, QColor ground)
{
    auto sheet = std::make_unique<QWidget>();
    screens::paintDark(*sheet, OfficeColors::muted());
    auto* grid = new QGridLayout(sheet.get());
    grid->setSpacing(6);
    for (int index = 0; index < cells.size(); ++index) {
        QPixmap picture(patch * zoom);
        picture.fill(ground);
        {
            QPainter painter(&picture);
            painter.scale(zoom, zoom);
            cells[index].paint(painter);
        }
        auto* art = new QLabel(sheet.get());
        art->setPixmap(picture);
        auto* caption = new QLabel(cells[index].caption, sheet.get());
        caption->setAlignment(Qt::AlignCenter);
        auto* cell = new QVBoxLayout;
        cell->addWidget(art);
        cell->addWidget(caption);
        grid->addLayout(cell, index / columns, index % columns);
    }
    return sheet;
}

// The small and the large plant of every look, each standing on the look's floor.
TEST(FloorPlantsScreens, PlantsOfEveryLook)
{
    const std::pair<OfficeStyle, QString> looks[] = {
        {OfficeStyle::executive, u"executive"_s},
        {OfficeStyle::atelier, u"atelier"_s},
        {OfficeStyle::garden, u"garden"_s},
    };
    QList<ArtCell> cells;
    for (const auto& [style, name] : looks)
        for (const bool large : {false, true})
            cells.append({name + (large ? u" · large"_s : u" · small"_s), [style, large](QPainter& painter) {
                              OfficeBotanicalArt::draw(painter, {60, 140}, large, style);
                          }});
    const auto sheet = artSheet(cells, 6, QSize(120, 150), 2, QColor(0x9E7854));
    sheet->show();
    screens::save(*sheet, u"floor-plants"_s);
}

// The working desk's cursor and light and the coffee bar's steam at moments across their cycles.
TEST(FloorPlantsScreens, AmbientDetails)
{
    // A small floor that puts the pieces' details inside a cell: the desk at (30, 30) and the
    // coffee bar at (60, 10).
    const OfficeProjection view{QSizeF(60, 40), 20};
    OfficeIsometricProp desk;
    desk.kind = OfficeIsometricProp::Kind::workstation;
    desk.position = QPointF(30, 30);
    OfficeIsometricProp bar;
    bar.kind = OfficeIsometricProp::Kind::coffeeBar;
    bar.position = QPointF(60, 10);

    QList<ArtCell> cells;
    for (const double phase : {0.0, 0.7, 1.4, 2.1})
        cells.append({u"desk at %1 s"_s.arg(phase), [=](QPainter& painter) {
                          painter.translate(-70, -18);
                          OfficeAmbientArt::draw(desk, painter, view, OfficeStyle::executive, true, phase);
                      }});
    for (const OfficeStyle style : {OfficeStyle::executive, OfficeStyle::garden})
        for (const double phase : {0.0, 1.0, 2.0})
            cells.append({u"%1 steam at %2 s"_s.arg(style == OfficeStyle::garden ? u"garden"_s : u"executive"_s)
                              .arg(phase),
                          [=](QPainter& painter) {
                              if (style == OfficeStyle::garden)
                                  painter.translate(-93, -5);
                              else
                                  painter.translate(-70, 10);
                              OfficeAmbientArt::draw(bar, painter, view, style, false, phase);
                          }});
    const auto sheet = artSheet(cells, 5, QSize(40, 40), 4, QColor(0x2B3534));
    sheet->show();
    screens::save(*sheet, u"floor-ambient"_s);
}

} // namespace
} // namespace lnh
