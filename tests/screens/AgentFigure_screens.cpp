#include "base/FunctionRef.h"
#include "screens/Screens.h"
#include "viewblocks/floor-art/IsoPersonArt.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// A desk whose identifier is the counter: the same desks, and so the same figures, on every run.
Desk counted(quint32 number)
{
    Desk desk;
    desk.id = QUuid(number, 0x4A11, 0x4B22, 0x81, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99);
    desk.name = u"Agent %1"_s.arg(number);
    return desk;
}

// The first counted desk whose looks pass `wanted`.
Desk firstDesk(FunctionRef<bool(const IsoPersonArt::Appearance&)> wanted)
{
    for (quint32 number = 1;; ++number) {
        Desk desk = counted(number);
        if (wanted(IsoPersonArt::appearance(desk)))
            return desk;
    }
}

struct Figure {
    Desk desk;
    IsoPersonPose pose = IsoPersonPose::idle;
    IsoPersonDirection direction = IsoPersonDirection::frontRight;
    double phase = 0;
    QString caption;
};

// Figures in a grid, each much larger than on the floor, so that single art pixels show, with a
// caption under each.
class FigureSheet : public QWidget {
public:
    FigureSheet(QList<Figure> figures, int columns, qreal scale)
        : figures_(std::move(figures)), columns_(columns), scale_(scale)
    {
        const int rows = int((figures_.size() + columns_ - 1) / columns_);
        resize(columns_ * cellWidth() + 2 * margin, rows * cellHeight() + 2 * margin);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OfficeColors::desk());
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        for (int index = 0; index < figures_.size(); ++index) {
            const Figure& figure = figures_[index];
            const QRectF cell(margin + (index % columns_) * cellWidth(), margin + (index / columns_) * cellHeight(),
                              cellWidth(), cellHeight());
            painter.fillRect(cell.adjusted(3, 3, -3, -3), OfficeColors::rail());
            const QPointF feet(cell.center().x(), cell.bottom() - captionHeight - 6 * scale_);
            IsoPersonArt::draw(painter, feet, figure.desk, figure.pose, figure.direction, figure.phase, scale_);
            painter.setPen(OfficeColors::muted());
            painter.drawText(QRectF(cell.left(), cell.bottom() - captionHeight, cell.width(), captionHeight - 4),
                             Qt::AlignCenter, figure.caption);
        }
    }

private:
    static constexpr int margin = 12;
    static constexpr int captionHeight = 22;
    int cellWidth() const { return int(30 * 2 * scale_) + 8; }
    int cellHeight() const { return int(44 * 2 * scale_) + captionHeight; }

    QList<Figure> figures_;
    int columns_;
    qreal scale_;
};

QString directionName(IsoPersonDirection direction)
{
    switch (direction) {
    case IsoPersonDirection::frontLeft:
        return u"front left"_s;
    case IsoPersonDirection::frontRight:
        return u"front right"_s;
    case IsoPersonDirection::backLeft:
        return u"back left"_s;
    case IsoPersonDirection::backRight:
        return u"back right"_s;
    }
    return {};
}

const QList<std::pair<IsoPersonPose, QString>> poses{
    {IsoPersonPose::idle, u"idle"_s},         {IsoPersonPose::walking, u"walking"_s},
    {IsoPersonPose::seated, u"seated"_s},     {IsoPersonPose::typing, u"typing"_s},
    {IsoPersonPose::sleeping, u"sleeping"_s}, {IsoPersonPose::coffee, u"coffee"_s},
    {IsoPersonPose::reading, u"reading"_s},   {IsoPersonPose::stretching, u"stretching"_s},
    {IsoPersonPose::waving, u"waving"_s},
};

const QList<IsoPersonDirection> directions{IsoPersonDirection::frontLeft, IsoPersonDirection::frontRight,
                                           IsoPersonDirection::backLeft, IsoPersonDirection::backRight};

// Every hairstyle, from the front and from behind.
TEST(AgentFigureScreens, Hairstyles)
{
    QList<Figure> figures;
    for (const IsoPersonDirection direction : {IsoPersonDirection::frontRight, IsoPersonDirection::backRight}) {
        for (int style = 0; style < 7; ++style) {
            const Desk desk = firstDesk([style](const IsoPersonArt::Appearance& look) {
                return look.hairStyle == style && !look.glasses && !look.beard;
            });
            figures.append({desk, IsoPersonPose::idle, direction, 0, u"hair %1"_s.arg(style)});
        }
    }
    FigureSheet sheet(figures, 7, 4);
    sheet.show();
    screens::save(sheet, u"agent-figure-hairstyles"_s);
}

// Every cut of the top and the coordinator's suit, front and back; then glasses, beard and
// earring.
TEST(AgentFigureScreens, OutfitsAndAccessories)
{
    QList<Figure> figures;
    for (const IsoPersonDirection direction : {IsoPersonDirection::frontRight, IsoPersonDirection::backRight}) {
        for (int outfit = 0; outfit < 4; ++outfit) {
            const Desk desk = firstDesk([outfit](const IsoPersonArt::Appearance& look) {
                return look.outfit == outfit && !look.glasses && !look.beard;
            });
            figures.append({desk, IsoPersonPose::idle, direction, 0, u"outfit %1"_s.arg(outfit)});
        }
        Desk lead = counted(7);
        lead.kind = DeskKind::coordinator;
        figures.append({lead, IsoPersonPose::idle, direction, 0, u"coordinator"_s});
    }
    const Desk glasses = firstDesk([](const IsoPersonArt::Appearance& look) { return look.glasses && !look.beard; });
    const Desk beard = firstDesk([](const IsoPersonArt::Appearance& look) { return look.beard && !look.glasses; });
    const Desk earring = firstDesk([](const IsoPersonArt::Appearance& look) { return look.earring; });
    for (const IsoPersonDirection direction : {IsoPersonDirection::frontRight, IsoPersonDirection::backRight}) {
        figures.append({glasses, IsoPersonPose::idle, direction, 0, u"glasses"_s});
        figures.append({beard, IsoPersonPose::idle, direction, 0, u"beard"_s});
    }
    figures.append({earring, IsoPersonPose::idle, IsoPersonDirection::frontRight, 0, u"earring"_s});
    FigureSheet sheet(figures, 5, 4);
    sheet.show();
    screens::save(sheet, u"agent-figure-outfits"_s);
}

// Every pose in the four directions, at rest (phase 0), then the animated frames of the poses
// that move: the walking cycle, typing taps and the wave.
TEST(AgentFigureScreens, PosesAndDirections)
{
    Desk lead = counted(3);
    lead.kind = DeskKind::coordinator;
    QList<Figure> figures;
    for (const auto& [pose, name] : poses)
        for (const IsoPersonDirection direction : directions)
            figures.append({lead, pose, direction, 0, name + u" · "_s + directionName(direction)});
    FigureSheet sheet(figures, 4, 3);
    sheet.show();
    screens::save(sheet, u"agent-figure-poses"_s);

    // Frame f of the walk is at t = f / 6 (plus a little, to stay inside the frame); typing taps
    // follow the seed, so its four taps are taken at steps of 0.2 s.
    const Desk worker = firstDesk([](const IsoPersonArt::Appearance& look) { return look.outfit == 2; });
    QList<Figure> frames;
    for (const IsoPersonDirection direction : {IsoPersonDirection::frontRight, IsoPersonDirection::backRight}) {
        for (int frame = 0; frame < 4; ++frame)
            frames.append({worker, IsoPersonPose::walking, direction, (frame + 0.5) / 6,
                           u"walk %1 · "_s.arg(frame) + directionName(direction)});
        for (int step = 0; step < 4; ++step)
            frames.append({worker, IsoPersonPose::typing, direction, (step + 0.5) / 5,
                           u"type %1 · "_s.arg(step) + directionName(direction)});
        for (int frame = 0; frame < 2; ++frame)
            frames.append({worker, IsoPersonPose::waving, direction, (frame + 0.5) / 6,
                           u"wave %1 · "_s.arg(frame) + directionName(direction)});
    }
    FigureSheet moving(frames, 10, 3);
    moving.show();
    screens::save(moving, u"agent-figure-frames"_s);
}

// An idle figure at work: at rest, breathing in, blinking, and lifting its mug.
TEST(AgentFigureScreens, WorkingFrames)
{
    const Desk drinker = firstDesk([](const IsoPersonArt::Appearance& look) { return look.seed % 4 == 0 && !look.glasses; });
    const quint32 seed = IsoPersonArt::seed(drinker);
    // Moments inside each window of the idle animation for this seed.
    const double breath = 6 * 10 + 5.0 - seed % 11;
    const double blink = 5.6 * 10 + 5.45 - seed % 19;
    const double sip = 13 * 10 + 11.0 - seed % 13;
    const QList<Figure> figures{
        {drinker, IsoPersonPose::idle, IsoPersonDirection::frontRight, 0, u"at rest"_s},
        {drinker, IsoPersonPose::idle, IsoPersonDirection::frontRight, breath, u"breathing in"_s},
        {drinker, IsoPersonPose::idle, IsoPersonDirection::frontRight, blink, u"blink"_s},
        {drinker, IsoPersonPose::idle, IsoPersonDirection::frontRight, sip, u"coffee sip"_s},
        {drinker, IsoPersonPose::sleeping, IsoPersonDirection::frontRight, 0, u"asleep"_s},
        {drinker, IsoPersonPose::reading, IsoPersonDirection::frontRight, 0, u"reading"_s},
    };
    FigureSheet sheet(figures, 6, 4);
    sheet.show();
    screens::save(sheet, u"agent-figure-working"_s);
}

// The glyph at the sizes the lists use, bare and on the plates of the cards and the agent page,
// on the window's dark panel.
TEST(AgentFigureScreens, GlyphSizes)
{
    QWidget sheet;
    screens::paintDark(sheet, QColor(232, 230, 224));
    OfficeColors::fillBackground(&sheet, OfficeColors::panel());
    auto* grid = new QGridLayout(&sheet);
    grid->setContentsMargins(18, 18, 18, 18);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(12);
    const QList<qreal> sizes{18, 23, 25, 28, 30, 34, 40, 42};
    for (int column = 0; column < sizes.size(); ++column) {
        auto* caption = new QLabel(u"%1"_s.arg(sizes[column]));
        grid->addWidget(caption, 0, column, Qt::AlignCenter);
    }
    for (int row = 0; row < 6; ++row) {
        Desk desk = counted(quint32(row * 5 + 1));
        if (row == 0)
            desk.kind = DeskKind::coordinator;
        for (int column = 0; column < sizes.size(); ++column) {
            auto* glyph = new AgentGlyph(sizes[column]);
            glyph->setAgent(desk, OfficeColors::mint());
            grid->addWidget(glyph, row + 1, column, Qt::AlignCenter);
        }
    }
    auto* carded = new AgentGlyph(30, AgentGlyph::Plate{4, 9, OfficeColors::mint()});
    carded->setAgent(counted(2), OfficeColors::mint());
    grid->addWidget(carded, 7, 0, 1, 2, Qt::AlignCenter);
    auto* paged = new AgentGlyph(42, AgentGlyph::Plate{8, 12, std::nullopt});
    paged->setAgent(counted(4), OfficeColors::green());
    grid->addWidget(paged, 7, 2, 1, 2, Qt::AlignCenter);
    sheet.show();
    screens::save(sheet, u"agent-figure-glyphs"_s);
}

} // namespace
} // namespace lnh
