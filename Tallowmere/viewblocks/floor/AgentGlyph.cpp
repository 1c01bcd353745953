#include "viewblocks/floor/AgentGlyph.h"

#include "model/Date.h"
#include "platform/MotionPreference.h"
#include "viewblocks/floor-art/IsoPersonArt.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace lnh {

namespace {

// The figures are decoration beside the agent's name: assistive technology skips them.
class HiddenFigure : public QAccessibleWidget {
public:
    explicit HiddenFigure(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        QAccessible::State hidden = QAccessibleWidget::state();
        hidden.invisible = true;
        return hidden;
    }
};

QAccessibleInterface* hiddenFigures(const QString& key, QObject* object)
{
    if (object && object->isWidgetType()
        && (key == QLatin1String(AgentGlyph::staticMetaObject.className())
            || key == QLatin1String(PixelPerson::staticMetaObject.className())))
        return new HiddenFigure(static_cast<QWidget*>(object));
    return nullptr;
}

void hideFiguresFromAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(hiddenFigures);
        return true;
    }();
    Q_UNUSED(installed);
}

// The one timer of all moving figures: twice a second it asks each of them to redraw, and it
// runs only while at least one of them is registered.
class PersonTicker : public QObject {
public:
    static PersonTicker& shared()
    {
        static PersonTicker* ticker = new PersonTicker;
        return *ticker;
    }

    void follow(PixelPerson* person, bool moving)
    {
        if (moving)
            people_.insert(person);
        else
            people_.remove(person);
        if (people_.isEmpty())
            timer_.stop();
        else if (!timer_.isActive())
            timer_.start();
    }

    bool running() const { return timer_.isActive(); }

    void tick()
    {
        for (PixelPerson* person : std::as_const(people_))
            person->update();
    }

private:
    PersonTicker()
    {
        timer_.setInterval(500);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }

    QTimer timer_;
    QSet<PixelPerson*> people_;
};

} // namespace

PixelPerson::PixelPerson(QWidget* parent) : QWidget(parent)
{
    hideFiguresFromAccessibility();
    connect(&MotionPreference::shared(), &MotionPreference::reduceMotionChanged, this, [this] {
        followMotion(isVisible());
        update();
    });
}

PixelPerson::~PixelPerson()
{
    PersonTicker::shared().follow(this, false);
}

void PixelPerson::setDesk(const Desk& desk)
{
    if (desk == desk_)
        return;
    desk_ = desk;
    update();
}

void PixelPerson::setWorking(bool working)
{
    if (working == working_)
        return;
    working_ = working;
    followMotion(isVisible());
    update();
}

double PixelPerson::phase() const
{
    if (!working_ || MotionPreference::shared().reduceMotion())
        return 0;
    return Date::now().seconds;
}

void PixelPerson::paintFigure(QPainter& painter, const QRectF& frame, const Desk& desk, double phase)
{
    // One art pixel is two scale units: the figure's 24 × 37 pixels fit the frame.
    const qreal scale = std::max<qreal>(0, std::min(frame.height() / 74, frame.width() / 48));
    const QPointF feet(frame.left() + frame.width() * 0.5, frame.bottom() - 3 * scale);
    IsoPersonArt::draw(painter, feet, desk, IsoPersonPose::idle, IsoPersonDirection::frontRight, phase, scale);
}

bool PixelPerson::tickerRunning()
{
    return PersonTicker::shared().running();
}

void PixelPerson::tickNow()
{
    PersonTicker::shared().tick();
}

void PixelPerson::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFigure(painter, QRectF(rect()), desk_, phase());
}

void PixelPerson::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followMotion(true);
}

void PixelPerson::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    followMotion(false);
}

void PixelPerson::followMotion(bool shown)
{
    PersonTicker::shared().follow(this, shown && working_ && !MotionPreference::shared().reduceMotion());
}

AgentGlyph::AgentGlyph(qreal size, std::optional<Plate> plate, QWidget* parent)
    : QWidget(parent), size_(std::max<qreal>(0, size)), plate_(std::move(plate))
{
    hideFiguresFromAccessibility();
    const int side = int(std::ceil(size_ + 2 * (plate_ ? plate_->padding : 0)));
    setFixedSize(side, side);
}

void AgentGlyph::setAgent(const Desk& desk, const QColor& colour)
{
    if (desk == desk_ && colour == colour_)
        return;
    desk_ = desk;
    colour_ = colour;
    update();
}

QRectF AgentGlyph::figureFrame() const
{
    const QPointF centre = QRectF(rect()).center();
    return QRectF(centre.x() - size_ * 0.72 / 2, centre.y() - size_ / 2, size_ * 0.72, size_);
}

void AgentGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (plate_) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor tint = plate_->tint.value_or(colour_);
        tint.setAlphaF(0.08f);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), plate_->radius, plate_->radius);
    }
    PixelPerson::paintFigure(painter, figureFrame(), desk_, 0);
}

} // namespace lnh
