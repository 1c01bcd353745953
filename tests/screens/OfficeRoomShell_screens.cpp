#include "screens/Screens.h"
#include "ui/floor-art/OfficeRoomShell.h"
#include "ui/floor/OfficeColors.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

struct Shell {
    OfficeFloorPlan plan;
    QString name;
    QString caption;
};

// Empty rooms side by side at full size, each with a caption under it.
class ShellSheet : public QWidget {
public:
    ShellSheet(QList<Shell> shells, int columns) : shells_(std::move(shells)), columns_(columns)
    {
        for (const Shell& shell : shells_) {
            const QSizeF size = pictureSize(shell.plan);
            cellWidth_ = std::max(cellWidth_, int(size.width()));
            cellHeight_ = std::max(cellHeight_, int(size.height()) + captionHeight);
        }
        const int rows = int((shells_.size() + columns_ - 1) / columns_);
        resize(columns_ * cellWidth_ + 2 * margin, rows * cellHeight_ + 2 * margin);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OfficeColors::desk());
        QFont font = painter.font();
        font.setPixelSize(12);
        for (int index = 0; index < shells_.size(); ++index) {
            const Shell& shell = shells_[index];
            const QPoint corner(margin + (index % columns_) * cellWidth_, margin + (index / columns_) * cellHeight_);
            painter.save();
            painter.translate(corner);
            OfficeIsometricArt::drawShell(shell.plan, 0, painter, {shell.plan.worldSize, 128}, shell.name);
            painter.restore();
            painter.setFont(font);
            painter.setPen(OfficeColors::muted());
            painter.drawText(QRect(corner.x(), corner.y() + cellHeight_ - captionHeight, cellWidth_, captionHeight),
                             Qt::AlignCenter, shell.caption);
        }
    }

private:
    static constexpr int margin = 12;
    static constexpr int captionHeight = 26;

    static QSizeF pictureSize(const OfficeFloorPlan& plan)
    {
        const qreal w = plan.worldSize.width(), h = plan.worldSize.height();
        return {w + h + 80, 128 + (w + h) / 2 + 72};
    }

    QList<Shell> shells_;
    int columns_;
    int cellWidth_ = 0;
    int cellHeight_ = 0;
};

OfficeFurnishing furnished(OfficeRoomTemplate roomTemplate, OfficeWallFinish walls, OfficeFloorFinish floor)
{
    OfficeFurnishing furnishing = defaults(roomTemplate);
    furnishing.walls = walls;
    furnishing.floor = floor;
    return furnishing.normalized();
}

// Each style's room without furnishing, the sign showing on the first two.
TEST(OfficeRoomShellScreens, Styles)
{
    ShellSheet sheet({{OfficeFloorPlan(OfficeStyle::executive, {}, std::nullopt), u"Northwind Research Group"_s,
                       u"executive, named"_s},
                      {OfficeFloorPlan(OfficeStyle::atelier, {}, std::nullopt), u"Atelier"_s, u"atelier, named"_s},
                      {OfficeFloorPlan(OfficeStyle::garden, {}, std::nullopt), {}, u"garden, as the floor shows it"_s}},
                     3);
    sheet.show();
    screens::save(sheet, u"office-room-shell-styles"_s);
}

// Furnished rooms: each floor finish, brick and panelled walls, both rugs and the garden look.
TEST(OfficeRoomShellScreens, Furnished)
{
    const auto room = [](OfficeRoomTemplate roomTemplate, OfficeWallFinish walls, OfficeFloorFinish floor) {
        return OfficeFloorPlan(OfficeStyle::executive, {}, furnished(roomTemplate, walls, floor));
    };
    ShellSheet sheet({{room(OfficeRoomTemplate::library, OfficeWallFinish::teal, OfficeFloorFinish::oak),
                       u"Harbourside Research Partners"_s, u"library, oak"_s},
                      {room(OfficeRoomTemplate::executive, OfficeWallFinish::midnight, OfficeFloorFinish::walnut), {},
                       u"executive, walnut"_s},
                      {room(OfficeRoomTemplate::workshop, OfficeWallFinish::brick, OfficeFloorFinish::concrete), {},
                       u"workshop, brick and concrete"_s},
                      {room(OfficeRoomTemplate::conservatory, OfficeWallFinish::brick, OfficeFloorFinish::limestone),
                       u"Glasshouse"_s, u"conservatory, brick and limestone"_s}},
                     2);
    sheet.show();
    screens::save(sheet, u"office-room-shell-furnished"_s);
}

} // namespace
} // namespace lnh
