#include "screens/Screens.h"
#include "viewblocks/floor-art/IsoPersonArt.h"
#include "viewblocks/floor/OfficeSceneActors.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

Desk counted(quint32 number, const QString& name, bool coordinator = false)
{
    Desk desk;
    desk.id = QUuid(number, 0x4A11, 0x4B22, 0x81, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99);
    desk.name = name;
    if (coordinator)
        desk.kind = DeskKind::coordinator;
    return desk;
}

struct Overlaid {
    Desk desk;
    IsoPersonPose pose;
    IsoPersonDirection direction;
    std::optional<OfficeAmbientActivity> ambient;
    QString state;
    QString activity;
    bool selected = false;
    QString caption;
};

// People as the floor shows them, each with its name plate and activity bubble, enlarged so that
// the plates' type can be judged.
class OverlaySheet : public QWidget {
public:
    OverlaySheet(QList<Overlaid> people, int columns) : people_(std::move(people)), columns_(columns)
    {
        const int rows = int((people_.size() + columns_ - 1) / columns_);
        resize(int(columns_ * cell.width() * scale) + 2 * margin, int(rows * cell.height() * scale) + 2 * margin);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OfficeColors::desk());
        for (qsizetype index = 0; index < people_.size(); ++index) {
            const Overlaid& person = people_[index];
            painter.save();
            painter.translate(margin + int(index % columns_) * cell.width() * scale,
                              margin + int(index / columns_) * cell.height() * scale);
            painter.scale(scale, scale);
            const QRectF area(QPointF(3, 3), cell - QSizeF(6, 6));
            painter.fillRect(area, QColor(0xC9, 0xB8, 0x9A));

            OfficeScenePose pose;
            pose.actor.desk = person.desk;
            pose.actor.station.id = person.desk.id;
            pose.screen = QPointF(cell.width() / 2, 110);
            pose.pose = person.pose;
            pose.direction = person.direction;
            pose.ambient = person.ambient;
            const OfficeSceneOverlays overlays{person.selected ? std::optional(person.desk.id) : std::nullopt, false, {}};
            IsoPersonArt::draw(painter, pose.screen, person.desk, person.pose, person.direction, 0, 1);
            overlays.drawName(pose, painter, 5, std::nullopt); // a small floor: every name shows
            overlays.drawActivity(pose, painter, person.state, person.activity, std::nullopt);

            QFont font = painter.font();
            font.setPixelSize(9);
            painter.setFont(font);
            painter.setPen(OfficeColors::muted());
            painter.drawText(QRectF(0, cell.height() - 16, cell.width(), 14), Qt::AlignCenter, person.caption);
            painter.restore();
        }
    }

private:
    static constexpr int margin = 12;
    static constexpr qreal scale = 2;
    static constexpr QSizeF cell{190, 160};

    QList<Overlaid> people_;
    int columns_;
};

// The plates and bubbles of the states the floor tells apart: a coordinator's gold name, a long
// name cut short, work with and without an activity, sleep, a break and an unknown state.
TEST(FloorOverlaysScreens, PlatesAndBubbles)
{
    using P = IsoPersonPose;
    using D = IsoPersonDirection;
    const QList<Overlaid> people{
        {counted(1, u"Morgan"_s, true), P::typing, D::backRight, std::nullopt, u"Working"_s,
         u"Planning the release"_s, false, u"coordinator, working"_s},
        {counted(2, u"Alexandria Montgomery-Smith"_s), P::typing, D::backRight, std::nullopt, u"Working"_s, {}, true,
         u"long name, selected"_s},
        {counted(3, u"Priya"_s), P::typing, D::backRight, std::nullopt, u"Working"_s,
         u"Rewriting the importer so that it reads every legacy file"_s, true, u"long activity"_s},
        {counted(4, u"Jonas"_s), P::sleeping, D::backRight, std::nullopt, u"Sleeping"_s, {}, false, u"asleep"_s},
        {counted(5, u"Ines"_s), P::coffee, D::frontLeft, OfficeAmbientActivity::coffee, u"Idle"_s, {}, true,
         u"coffee break, selected"_s},
        {counted(6, u"Tomasz"_s), P::waving, D::frontRight, OfficeAmbientActivity::reading, u"Ready"_s, {}, true,
         u"waving in the reading corner"_s},
        {counted(7, u"Ada"_s), P::seated, D::backRight, std::nullopt, u"Idle"_s, {}, true, u"idle at the desk"_s},
        {counted(8, u"Quinn"_s), P::seated, D::backRight, std::nullopt, u"Unknown"_s, {}, false, u"unknown state"_s},
    };
    OverlaySheet sheet(people, 4);
    sheet.show();
    screens::save(sheet, u"floor-overlays"_s);
}

} // namespace
} // namespace lnh
