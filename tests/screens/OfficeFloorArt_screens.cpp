#include "screens/Screens.h"
#include "ui/floor-art/OfficeIsometricArt.h"
#include "ui/floor-art/OfficeIsometricRoomArt.h"
#include "ui/floor-art/OfficeRoomShell.h"
#include "ui/floor/OfficeColors.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

struct Floor {
    OfficeFloorPlan plan;
    QString caption;
};

Desk agent(int n, Department department, bool coordinator = false)
{
    Desk desk;
    desk.id = QUuid::fromString(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 16, QChar(u'0')));
    desk.name = u"Agent %1"_s.arg(n);
    desk.department = department;
    if (coordinator)
        desk.kind = DeskKind::coordinator;
    return desk;
}

QList<Desk> team(int count)
{
    static constexpr Department departments[] = {Department::engineering, Department::design, Department::research,
                                                 Department::quality, Department::operations};
    QList<Desk> result{agent(1, Department::operations, true)};
    for (int n = 2; n <= count; ++n)
        result.append(agent(n, departments[n % 5]));
    return result;
}

// Whole furnished floors as the scene draws them: the shell, then every prop from back to front.
// Every other desk's agent is working; the second workstation is selected.
class FloorSheet : public QWidget {
public:
    FloorSheet(QList<Floor> floors, int columns) : floors_(std::move(floors)), columns_(columns)
    {
        for (const Floor& floor : floors_) {
            const qreal w = floor.plan.worldSize.width(), h = floor.plan.worldSize.height();
            cellWidth_ = std::max(cellWidth_, int(w + h + 80));
            cellHeight_ = std::max(cellHeight_, int(128 + (w + h) / 2 + 72) + captionHeight);
        }
        const int rows = int((floors_.size() + columns_ - 1) / columns_);
        resize(columns_ * cellWidth_ + 2 * margin, rows * cellHeight_ + 2 * margin);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OfficeColors::desk());
        QFont font = painter.font();
        font.setPixelSize(12);
        for (int index = 0; index < floors_.size(); ++index) {
            const Floor& floor = floors_[index];
            const OfficeProjection projection{floor.plan.worldSize, 128};
            const QPoint corner(margin + (index % columns_) * cellWidth_, margin + (index / columns_) * cellHeight_);
            painter.save();
            painter.translate(corner);
            OfficeIsometricArt::drawShell(floor.plan, 0, painter, projection, {});
            int workstation = 0;
            for (const OfficeIsometricProp& prop : OfficeIsometricArt::props(floor.plan, 0)) {
                const bool desk = prop.kind == OfficeIsometricProp::Kind::workstation;
                const bool active = desk && workstation % 2 == 0;
                const bool selected = desk && workstation == 1;
                OfficeIsometricArt::draw(prop, painter, projection, floor.plan.style, floor.plan.furnishing, active,
                                         selected);
                workstation += desk ? 1 : 0;
            }
            painter.restore();
            painter.setFont(font);
            painter.setPen(OfficeColors::muted());
            painter.drawText(QRect(corner.x(), corner.y() + cellHeight_ - captionHeight, cellWidth_, captionHeight),
                             Qt::AlignCenter, floor.caption);
        }
    }

private:
    static constexpr int margin = 12;
    static constexpr int captionHeight = 26;

    QList<Floor> floors_;
    int columns_;
    int cellWidth_ = 0;
    int cellHeight_ = 0;
};

OfficeFurnishing furnished(OfficeRoomTemplate roomTemplate, OfficeDeskFinish desks)
{
    OfficeFurnishing furnishing = defaults(roomTemplate);
    furnishing.desks = desks;
    return furnishing.normalized();
}

// Each style's floor without furnishing.
TEST(OfficeFloorArtScreens, Styles)
{
    FloorSheet sheet({{OfficeFloorPlan(OfficeStyle::executive, team(5), std::nullopt), u"executive, five agents"_s},
                      {OfficeFloorPlan(OfficeStyle::atelier, team(5), std::nullopt), u"atelier, five agents"_s},
                      {OfficeFloorPlan(OfficeStyle::garden, team(5), std::nullopt), u"garden, five agents"_s}},
                     3);
    sheet.show();
    screens::save(sheet, u"office-floor-art-styles"_s);
}

// Furnished floors: each template's decor, the desk finishes and a larger team.
TEST(OfficeFloorArtScreens, Furnished)
{
    const auto floor = [](OfficeRoomTemplate roomTemplate, OfficeDeskFinish desks, int agents, QString caption) {
        return Floor{OfficeFloorPlan(OfficeStyle::executive, team(agents), furnished(roomTemplate, desks)),
                     std::move(caption)};
    };
    FloorSheet sheet({floor(OfficeRoomTemplate::library, OfficeDeskFinish::walnut, 6, u"library, walnut desks"_s),
                      floor(OfficeRoomTemplate::executive, OfficeDeskFinish::oak, 4, u"executive, oak desks"_s),
                      floor(OfficeRoomTemplate::workshop, OfficeDeskFinish::graphite, 8, u"workshop, graphite desks"_s),
                      floor(OfficeRoomTemplate::conservatory, OfficeDeskFinish::white, 5,
                            u"conservatory, white desks"_s),
                      floor(OfficeRoomTemplate::studio, OfficeDeskFinish::oak, 3, u"studio"_s),
                      floor(OfficeRoomTemplate::loft, OfficeDeskFinish::walnut, 10, u"loft, ten agents"_s)},
                     2);
    sheet.show();
    screens::save(sheet, u"office-floor-art-furnished"_s);
}

// The busiest floor: fourteen agents on a compact library floor with every decor item at its most.
TEST(OfficeFloorArtScreens, Busiest)
{
    OfficeFurnishing furnishing = defaults(OfficeRoomTemplate::library);
    furnishing.density = OfficeSpaceDensity::compact;
    for (const OfficeDecorItem item : {OfficeDecorItem::plants, OfficeDecorItem::bookcases, OfficeDecorItem::lounge,
                                       OfficeDecorItem::coffeeBar})
        furnishing.decor.insert(item, 3);
    FloorSheet sheet({{OfficeFloorPlan(OfficeStyle::executive, team(14), furnishing.normalized()),
                       u"library, compact, fourteen agents, every decor at three"_s}},
                     1);
    sheet.show();
    screens::save(sheet, u"office-floor-art-busiest"_s);
}

// The room miniature of every template at every density, at half size: what the room designer's
// preview shows, the office's name on its sign.
class MiniatureSheet : public QWidget {
public:
    MiniatureSheet()
    {
        for (const OfficeRoomTemplate roomTemplate :
             {OfficeRoomTemplate::studio, OfficeRoomTemplate::library, OfficeRoomTemplate::workshop,
              OfficeRoomTemplate::conservatory, OfficeRoomTemplate::executive, OfficeRoomTemplate::loft}) {
            for (const OfficeSpaceDensity density :
                 {OfficeSpaceDensity::spacious, OfficeSpaceDensity::balanced, OfficeSpaceDensity::compact}) {
                OfficeFurnishing furnishing = defaults(roomTemplate);
                furnishing.density = density;
                plans_.append(OfficeFloorPlan(OfficeStyle::executive, team(6), furnishing));
                captions_.append(title(roomTemplate) + u", "_s + QString::fromLatin1(rawValue(density)));
            }
        }
        for (const OfficeFloorPlan& plan : plans_) {
            const QSize size = OfficeIsometricRoomArt::pictureSize(plan);
            cell_ = cell_.expandedTo(QSize(size.width() / 2, size.height() / 2 + captionHeight));
        }
        resize(3 * cell_.width() + 2 * margin, 6 * cell_.height() + 2 * margin);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OfficeColors::desk());
        for (qsizetype index = 0; index < plans_.size(); ++index) {
            const QPoint corner(margin + int(index % 3) * cell_.width(), margin + int(index / 3) * cell_.height());
            painter.save();
            painter.translate(corner);
            painter.scale(0.5, 0.5);
            OfficeIsometricRoomArt::paint(painter, plans_[index], 0, u"Harbour & Quill"_s);
            painter.restore();
            painter.setPen(OfficeColors::muted());
            painter.drawText(QRect(corner.x(), corner.y() + cell_.height() - captionHeight, cell_.width(), captionHeight),
                             Qt::AlignCenter, captions_[index]);
        }
    }

private:
    static constexpr int margin = 12;
    static constexpr int captionHeight = 22;
    QList<OfficeFloorPlan> plans_;
    QStringList captions_;
    QSize cell_;
};

TEST(OfficeFloorArtScreens, Miniatures)
{
    MiniatureSheet sheet;
    sheet.show();
    screens::save(sheet, u"office-miniatures"_s);
}

} // namespace
} // namespace lnh
