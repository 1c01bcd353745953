#include "viewblocks/floor/OfficeFloorScene.h"

#include "platform/MotionPreference.h"
#include "viewblocks/floor-art/FloorMath.h"
#include "viewblocks/floor-art/IsoPersonArt.h"
#include "viewblocks/floor-art/OfficeAmbientArt.h"
#include "viewblocks/floor-art/OfficeIsometricArt.h"
#include "viewblocks/floor-art/OfficeIsometricProp.h"
#include "viewblocks/floor-art/OfficeProjection.h"
#include "viewblocks/floor-art/OfficeRoomShell.h"
#include "viewblocks/floor/OfficeSceneActors.h"
#include "viewblocks/floor/OfficeScenePointerTracker.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr qreal kWallHeight = 128;
// 1000 / 15 rounded up: never more than 15 frames a second.
constexpr int kFrameInterval = 67;

// What the walk routes were found for: they are found again only when one of these changes.
struct NavigationKey {
    QList<OfficeFloorPlan::Station> stations;
    QRectF bounds;
    QList<QRectF> obstacles;
    QList<QPointF> destinations;

    bool operator==(const NavigationKey&) const = default;
};

// What the shell's pixmap shows: everything the shell is painted from, at one scale and pixel
// ratio.
struct ShellKey {
    QSizeF worldSize;
    OfficeStyle style = OfficeStyle::executive;
    std::optional<OfficeFurnishing> furnishing;
    QPointF amenityPoint;
    std::optional<OfficeFloorPlan::WallRange> leftWall;
    std::optional<OfficeFloorPlan::WallRange> rearWall;
    qreal scale = 1;
    qreal pixelRatio = 1;

    bool operator==(const ShellKey&) const = default;
};

// One agent at one moment, with the two areas that take its clicks.
struct Figure {
    OfficeScenePose pose;
    OfficeSceneHitTarget workstation;
    OfficeSceneHitTarget person;
};

// A prop or a person, in the order the floor draws them.
struct DrawItem {
    double order = 0;
    const OfficeIsometricProp* prop = nullptr;
    const OfficeScenePose* person = nullptr;
};

// Who an agent is in a workstation's tooltip: the office's lead, or its home department.
QString departmentLabel(const Desk& desk)
{
    return desk.isCoordinator() ? u"Office lead"_s : departmentTitle(desk.homeDepartment());
}

QRectF scaled(const QRectF& rect, qreal scale)
{
    return {rect.x() * scale, rect.y() * scale, rect.width() * scale, rect.height() * scale};
}

} // namespace

struct OfficeFloorScene::Frame {
    QList<Figure> figures; // in actor order
    QList<OfficeSceneHitTarget> targets; // each figure's workstation, then its person
    std::optional<QUuid> hovered;
};

struct OfficeFloorScene::State {
    Inputs inputs;
    qreal scale = 1;
    OfficeSceneTextMeasure measure;

    // Derived from the inputs when they are taken.
    OfficeProjection projection;
    QList<OfficeIsometricProp> props;
    QList<double> propOrders; // each prop's depth, a chair counting 2 less
    OfficeSceneStatuses statuses;
    QList<OfficeSceneActor> actors;
    QHash<QUuid, QString> activities;
    NavigationKey key;

    // The scene's own state, kept across inputs.
    OfficeSceneMotion motion{{}, Date::now()};
    std::optional<QPointF> pointer; // in floor-picture points
    std::optional<NavigationKey> navigationKey;
    QHash<QUuid, OfficeWalkRoute> cachedRoutes;

    std::optional<ShellKey> shellKey;
    QPixmap shell;

    QTimer frameTimer;
    OfficeScenePointerTracker* tracker = nullptr; // a child of the scene
    std::optional<QRectF> anchor; // in floor-picture points
    std::optional<QUuid> hovered;
    std::optional<QUuid> pressed;
    QPointer<QWidget> watchedWindow;
    QPointer<QWindow> watchedHandle;

    bool moving() const { return inputs.animated && !MotionPreference::shared().reduceMotion(); }

    void derive()
    {
        deriveGround();
        deriveLooks();
    }

    // What follows from the plan, the floor and the agents: the furniture, the walk routes' key
    // and the actors.
    void deriveGround()
    {
        const OfficeFloorPlan& plan = inputs.plan;
        projection = OfficeProjection{plan.worldSize, kWallHeight};
        props = OfficeIsometricArt::props(plan, inputs.floor);
        propOrders.clear();
        for (const OfficeIsometricProp& prop : std::as_const(props)) {
            const qreal chair = prop.kind == OfficeIsometricProp::Kind::chair ? 2 : 0;
            propOrders.append(OfficeSceneDepth::key(prop.position.x() + prop.position.y() - chair, prop.id));
        }
        key.stations = plan.stationsOn(inputs.floor);
        key.bounds = QRectF(QPointF(0, 0), plan.worldSize);
        key.obstacles.clear();
        for (const OfficeIsometricProp& prop : props)
            key.obstacles.append(prop.footprint);
        key.destinations = plan.socialSpots();
        actors = OfficeSceneActor::make(plan, inputs.floor, inputs.agents, props,
                                        navigationKey == key ? std::optional(cachedRoutes) : std::nullopt);
    }

    // What the host's functions say of each agent now: its status and its activity line.
    void deriveLooks()
    {
        statuses.clear();
        for (const Desk& agent : inputs.agents)
            if (!statuses.contains(agent.id))
                statuses.insert(agent.id, inputs.status ? inputs.status(agent) : u"Unknown"_s);
        activities.clear();
        for (const OfficeSceneActor& actor : actors)
            if (!activities.contains(actor.id()))
                activities.insert(actor.id(), inputs.activity ? inputs.activity(actor.desk) : QString());
    }

    void keepRoutes()
    {
        navigationKey = key;
        cachedRoutes.clear();
        for (const OfficeSceneActor& actor : actors)
            cachedRoutes.insert(actor.id(), actor.route);
    }

    Frame frame(Date date) const
    {
        const bool motionOn = moving();
        QList<OfficeScenePose> poses;
        poses.reserve(actors.size());
        for (const OfficeSceneActor& actor : actors)
            poses.append(motion.pose(actor, date, projection, statuses, motionOn));
        if (motionOn)
            poses = OfficeSceneMotion::socialPoses(poses, date.seconds);

        Frame result;
        result.figures.reserve(poses.size());
        for (OfficeScenePose& pose : poses) {
            const QString id = floorIDText(pose.actor.id());
            const QPointF station = pose.actor.station.point;
            const QPointF p = projection.point(station.x(), station.y());
            OfficeSceneHitTarget workstation{pose.actor.id(), OfficeSceneDepth::key(station.x() + station.y(), u"desk-"_s + id),
                                             {{QRectF(p.x() - 56, p.y() - 67, 112, 92)}}};
            OfficeSceneHitTarget person{
                pose.actor.id(), OfficeSceneDepth::key(pose.world.x() + pose.world.y(), u"person-"_s + id),
                {{QRectF(pose.screen.x() - 27, pose.screen.y() - 79, 54, 88),
                  OfficeSceneHitArea::nameplate(pose.screen, pose.actor.desk.name, measure, scale)}}};
            result.targets.append(workstation);
            result.targets.append(person);
            result.figures.append({std::move(pose), std::move(workstation), std::move(person)});
        }
        result.hovered = OfficeSceneHitTarget::agent(pointer, result.targets);
        return result;
    }

    // The figure whose workstation or person takes a click at `point`, and whether it is the
    // workstation.
    std::optional<std::pair<const Figure*, bool>> hit(const Frame& frame, QPointF point) const
    {
        const std::optional<QUuid> agent = OfficeSceneHitTarget::agent(point, frame.targets);
        if (!agent)
            return std::nullopt;
        for (const Figure& figure : frame.figures) {
            if (figure.pose.actor.id() != *agent)
                continue;
            // Of the agent's own two areas the nearer one; the workstation comes first on a tie.
            const bool onWorkstation = figure.workstation.area.contains(point);
            const bool onPerson = figure.person.area.contains(point);
            const bool workstation = onWorkstation && (!onPerson || figure.workstation.order >= figure.person.order);
            return std::pair{&figure, workstation};
        }
        return std::nullopt;
    }
};

// ---- Accessibility ------------------------------------------------------------------------------

namespace {

// One workstation as a button: the only parts of the floor assistive technology sees, since a
// person is the same agent as its workstation.
class WorkstationAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    WorkstationAccessible(OfficeFloorScene* scene, QUuid agent) : scene_(scene), agent_(agent) {}

    bool isValid() const override { return workstation().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return scene_ ? scene_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return scene_ ? QAccessible::queryAccessibleInterface(scene_) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text kind) const override
    {
        const std::optional<OfficeFloorScene::Workstation> shown = workstation();
        if (!shown)
            return {};
        switch (kind) {
        case QAccessible::Name: return shown->label;
        case QAccessible::Help: return shown->help;
        default: return {};
        }
    }

    QRect rect() const override
    {
        const std::optional<OfficeFloorScene::Workstation> shown = workstation();
        if (!shown || !scene_)
            return {};
        const QRect local = shown->rect.toAlignedRect();
        return QRect(scene_->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const std::optional<OfficeFloorScene::Workstation> shown = workstation();
        if (!shown) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.selected = shown->selected;
        state.invisible = !scene_->isVisible();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        const std::optional<OfficeFloorScene::Workstation> shown = workstation();
        if (name == pressAction() && shown && scene_->inputs().open)
            scene_->inputs().open(shown->desk);
    }

    QUuid agent() const { return agent_; }

private:
    std::optional<OfficeFloorScene::Workstation> workstation() const
    {
        if (!scene_)
            return std::nullopt;
        for (const OfficeFloorScene::Workstation& workstation : scene_->workstations())
            if (workstation.desk.id == agent_)
                return workstation;
        return std::nullopt;
    }

    QPointer<OfficeFloorScene> scene_;
    QUuid agent_;
};

class SceneAccessible : public QAccessibleWidget {
public:
    explicit SceneAccessible(OfficeFloorScene* scene) : QAccessibleWidget(scene, QAccessible::Grouping) {}
    ~SceneAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(children_))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(scene()->workstations().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<OfficeFloorScene::Workstation> workstations = scene()->workstations();
        if (index < 0 || index >= workstations.size())
            return nullptr;
        const QUuid agent = workstations.at(index).desk.id;
        if (const auto known = children_.constFind(agent); known != children_.cend())
            return QAccessible::accessibleInterface(known.value());
        auto* workstation = new WorkstationAccessible(scene(), agent);
        children_.insert(agent, QAccessible::registerAccessibleInterface(workstation));
        return workstation;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* workstation = dynamic_cast<const WorkstationAccessible*>(child);
        if (!workstation)
            return -1;
        const QList<OfficeFloorScene::Workstation> workstations = scene()->workstations();
        for (qsizetype index = 0; index < workstations.size(); ++index)
            if (workstations.at(index).desk.id == workstation->agent())
                return int(index);
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = scene()->mapFromGlobal(QPoint(x, y));
        const QList<OfficeFloorScene::Workstation> workstations = scene()->workstations();
        for (qsizetype index = workstations.size() - 1; index >= 0; --index)
            if (workstations.at(index).rect.contains(local))
                return child(int(index));
        return nullptr;
    }

private:
    OfficeFloorScene* scene() const { return static_cast<OfficeFloorScene*>(widget()); }

    mutable QHash<QUuid, QAccessible::Id> children_;
};

QAccessibleInterface* sceneAccessible(const QString& key, QObject* object)
{
    if (object && object->isWidgetType() && key == QLatin1String(OfficeFloorScene::staticMetaObject.className()))
        return new SceneAccessible(static_cast<OfficeFloorScene*>(object));
    return nullptr;
}

void installSceneAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(sceneAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

// ---- The scene ------------------------------------------------------------------------------------

OfficeFloorScene::OfficeFloorScene(Inputs inputs, QWidget* parent) : QWidget(parent), state_(std::make_unique<State>())
{
    installSceneAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    state_->frameTimer.setInterval(kFrameInterval);
    state_->frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&state_->frameTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(&MotionPreference::shared(), &MotionPreference::reduceMotionChanged, this, [this] {
        followRest();
        refreshFrame();
        update();
    });

    state_->inputs = std::move(inputs);
    state_->derive();
    // Appearing: the routes are kept and every agent's clock starts now.
    state_->keepRoutes();
    state_->motion.synchronize(state_->actors, state_->statuses, Date::now());
    followPointer();
    setScale(1);
}

OfficeFloorScene::~OfficeFloorScene()
{
    // Qt still sends the scene events while its QWidget part is destroyed, after the state is
    // gone: the tracker, whose callback reads the state, goes first.
    delete std::exchange(state_->tracker, nullptr);
    if (state_->watchedWindow)
        state_->watchedWindow->removeEventFilter(this);
    if (state_->watchedHandle)
        state_->watchedHandle->removeEventFilter(this);
}

const OfficeFloorScene::Inputs& OfficeFloorScene::inputs() const
{
    return state_->inputs;
}

void OfficeFloorScene::setInputs(Inputs inputs)
{
    State& state = *state_;
    const int oldFloor = state.inputs.floor;
    const QList<OfficeFloorPlan::Station> oldStations = state.key.stations;
    const OfficeSceneStatuses oldStatuses = state.statuses;
    const QHash<QUuid, QString> oldActivities = state.activities;
    const QSizeF oldSize = pictureSize(state.inputs.plan);
    // A host hands the inputs over again for every streamed piece of text on any task; most of
    // them change nothing the floor draws, and then neither the furniture is derived again nor a
    // frame painted.
    const Inputs& old = state.inputs;
    const bool sameGround = inputs.floor == old.floor && inputs.agents == old.agents && inputs.plan == old.plan;
    const bool sameMarks = inputs.selected == old.selected && inputs.animated == old.animated
                           && inputs.showWorkActivity == old.showWorkActivity && inputs.tracksPointer == old.tracksPointer
                           && inputs.conversationAgentID == old.conversationAgentID;

    state.inputs = std::move(inputs);
    if (sameGround)
        state.deriveLooks();
    else
        state.derive();
    if (state.navigationKey != state.key)
        state.keepRoutes();
    const bool floorChanged = state.inputs.floor != oldFloor;
    const bool restart = floorChanged || state.key.stations != oldStations;
    if (floorChanged)
        state.pointer.reset();
    if (restart) {
        state.motion.clocks.clear();
        state.motion.appearedAt = Date::now();
    }
    if (restart || state.statuses != oldStatuses)
        state.motion.synchronize(state.actors, state.statuses, Date::now());

    followPointer();
    if (pictureSize(state.inputs.plan) != oldSize)
        setScale(state.scale);
    followRest();
    if (sameGround && sameMarks && state.statuses == oldStatuses && state.activities == oldActivities)
        return;
    refreshFrame();
    update();
}

void OfficeFloorScene::setTextMeasure(OfficeSceneTextMeasure measure)
{
    state_->measure = std::move(measure);
    refreshFrame();
    update();
}

void OfficeFloorScene::setScale(qreal scale)
{
    const qreal next = scale > 0 && std::isfinite(scale) ? scale : 1;
    const QSizeF size = pictureSize(state_->inputs.plan) * next;
    const QSize fixed(int(std::ceil(size.width())), int(std::ceil(size.height())));
    // The host lays its stage out again on every new set of inputs, mostly at the same scale.
    if (next == state_->scale && fixed == minimumSize() && fixed == maximumSize())
        return;
    state_->scale = next;
    setFixedSize(fixed);
    refreshFrame();
    update();
}

qreal OfficeFloorScene::scale() const
{
    return state_->scale;
}

QSizeF OfficeFloorScene::pictureSize(const OfficeFloorPlan& plan)
{
    const qreal span = plan.worldSize.width() + plan.worldSize.height();
    return {span + 80, kWallHeight + span / 2 + 72};
}

std::optional<QRectF> OfficeFloorScene::conversationAnchor() const
{
    if (!state_->anchor)
        return std::nullopt;
    return scaled(*state_->anchor, state_->scale);
}

std::optional<QUuid> OfficeFloorScene::hoveredAgent() const
{
    return state_->hovered;
}

QList<OfficeFloorScene::Workstation> OfficeFloorScene::workstations() const
{
    const State& state = *state_;
    QList<Workstation> result;
    result.reserve(state.actors.size());
    for (const OfficeSceneActor& actor : state.actors) {
        const Desk& desk = actor.desk;
        const QString status = sceneStatus(state.statuses, actor.id());
        const QPointF p = state.projection.point(actor.station.point.x(), actor.station.point.y());
        result.append({desk, desk.name + u", "_s + status + u", workstation"_s,
                       desk.name + u" · "_s + departmentLabel(desk) + u" · "_s + status,
                       scaled(QRectF(p.x() - 56, p.y() - 67, 112, 92), state.scale), state.inputs.selected == desk.id});
    }
    return result;
}

bool OfficeFloorScene::isAnimating() const
{
    return state_->frameTimer.isActive();
}

void OfficeFloorScene::paintFrame(QPainter& painter, Date date)
{
    State& state = *state_;
    const Frame frame = state.frame(date);
    noteFrame(frame, true);

    const bool motion = state.moving();
    const double phase = date.seconds;
    const OfficeFloorPlan& plan = state.inputs.plan;

    QList<DrawItem> items;
    items.reserve(state.props.size() + frame.figures.size());
    for (qsizetype index = 0; index < state.props.size(); ++index)
        items.append({state.propOrders.at(index), &state.props.at(index), nullptr});
    for (const Figure& figure : frame.figures)
        items.append({figure.person.order, nullptr, &figure.pose});
    std::stable_sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) { return a.order < b.order; });

    const OfficeSceneOverlays overlays{state.inputs.selected, state.inputs.showWorkActivity, state.measure,
                                       state.scale};
    for (const DrawItem& item : std::as_const(items)) {
        if (item.prop) {
            const OfficeIsometricProp& prop = *item.prop;
            const bool active = prop.agentID && sceneStatus(state.statuses, *prop.agentID) == "Working"_L1;
            const bool selected = prop.agentID && state.inputs.selected == prop.agentID;
            OfficeIsometricArt::draw(prop, painter, state.projection, plan.style, plan.furnishing, active, selected);
            if (motion)
                OfficeAmbientArt::draw(prop, painter, state.projection, plan.style, active, phase);
            continue;
        }
        const OfficeScenePose& pose = *item.person;
        const QUuid id = pose.actor.id();
        if (state.inputs.selected == id || frame.hovered == id) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            QColor glow = OfficeColors::mint();
            glow.setAlphaF(0.32f);
            painter.setBrush(glow);
            painter.drawEllipse(QRectF(pose.screen.x() - 26, pose.screen.y() - 9, 52, 19));
            painter.restore();
        }
        IsoPersonArt::draw(painter, pose.screen, pose.actor.desk, pose.pose, pose.direction, motion ? phase : 0, 1);
    }
    // Name plates over the furniture, so that a desk or plant in front never hides whose place it
    // is; among themselves in depth order, the nearer plate on top.
    for (const DrawItem& item : std::as_const(items))
        if (item.person)
            overlays.drawName(*item.person, painter, state.actors.size(), frame.hovered);
    // Bubbles over everything, in the agents' order.
    for (const Figure& figure : frame.figures) {
        const QUuid id = figure.pose.actor.id();
        overlays.drawActivity(figure.pose, painter, sceneStatus(state.statuses, id), state.activities.value(id),
                              frame.hovered);
    }
}

void OfficeFloorScene::paintShell(QPainter& painter) const
{
    const State& state = *state_;
    OfficeIsometricArt::drawShell(state.inputs.plan, state.inputs.floor, painter, state.projection, {});
}

bool OfficeFloorScene::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        watchWindow();
        followRest();
        break;
    case QEvent::WindowStateChange: {
        // The scene is a window of its own.
        const bool handled = QWidget::event(event);
        followRest();
        return handled;
    }
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPointF point = QPointF(help->pos()) / state_->scale;
        const Frame frame = state_->frame(Date::now());
        const auto hit = state_->hit(frame, point);
        if (!hit) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const Desk& desk = hit->first->pose.actor.desk;
        const QString status = sceneStatus(state_->statuses, desk.id);
        // A workstation names the agent's department too; a person only itself.
        const QString text = hit->second ? QString(desk.name + u" · "_s + departmentLabel(desk) + u" · "_s + status)
                                         : QString(desk.name + u" · "_s + status);
        QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

bool OfficeFloorScene::eventFilter(QObject* watched, QEvent* event)
{
    const bool window = watched == state_->watchedWindow && event->type() == QEvent::WindowStateChange;
    const bool handle = watched == state_->watchedHandle && event->type() == QEvent::Expose;
    // Both arrive once the window's state or exposure already is the new one.
    if (window || handle)
        followRest();
    return QWidget::eventFilter(watched, event);
}

void OfficeFloorScene::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal pixelRatio = devicePixelRatioF();
    const ShellKey key{state_->inputs.plan.worldSize,
                       state_->inputs.plan.style,
                       state_->inputs.plan.furnishing,
                       state_->inputs.plan.amenityPoint,
                       state_->inputs.plan.leftWallDisplayRange(),
                       state_->inputs.plan.rearWallDisplayRange(),
                       state_->scale,
                       pixelRatio};
    if (state_->shellKey != key) {
        // The shell changes only with the look, the size and the screen: painted once, then copied.
        QPixmap shell(size() * pixelRatio);
        shell.setDevicePixelRatio(pixelRatio);
        shell.fill(Qt::transparent);
        QPainter shellPainter(&shell);
        shellPainter.scale(state_->scale, state_->scale);
        paintShell(shellPainter);
        shellPainter.end();
        state_->shell = std::move(shell);
        state_->shellKey = key;
    }
    painter.drawPixmap(0, 0, state_->shell);
    painter.scale(state_->scale, state_->scale);
    paintFrame(painter, Date::now());
}

void OfficeFloorScene::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchWindow();
    followRest();
}

void OfficeFloorScene::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    followRest();
}

void OfficeFloorScene::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const Frame frame = state_->frame(Date::now());
    const auto hit = state_->hit(frame, event->position() / state_->scale);
    state_->pressed = hit ? std::optional(hit->first->pose.actor.id()) : std::nullopt;
    event->accept();
}

void OfficeFloorScene::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const std::optional<QUuid> pressed = std::exchange(state_->pressed, std::nullopt);
    const Frame frame = state_->frame(Date::now());
    const auto hit = state_->hit(frame, event->position() / state_->scale);
    event->accept();
    // A click: pressed and released on the same agent.
    if (hit && pressed == hit->first->pose.actor.id() && state_->inputs.open)
        state_->inputs.open(hit->first->pose.actor.desk);
}

void OfficeFloorScene::followRest()
{
    State& state = *state_;
    const QWidget* top = window();
    const QWindow* handle = top ? top->windowHandle() : nullptr;
    const bool seen = isVisible() && handle && handle->isExposed() && !top->isMinimized();
    if (state.moving() && seen) {
        if (!state.frameTimer.isActive()) {
            state.frameTimer.start();
            update();
        }
    } else {
        state.frameTimer.stop();
    }
}

void OfficeFloorScene::watchWindow()
{
    State& state = *state_;
    QWidget* top = window();
    QWindow* handle = top ? top->windowHandle() : nullptr;
    if (top != state.watchedWindow) {
        if (state.watchedWindow)
            state.watchedWindow->removeEventFilter(this);
        state.watchedWindow = top;
        if (top && top != this)
            top->installEventFilter(this);
    }
    if (handle != state.watchedHandle) {
        if (state.watchedHandle)
            state.watchedHandle->removeEventFilter(this);
        state.watchedHandle = handle;
        if (handle)
            handle->installEventFilter(this);
    }
}

void OfficeFloorScene::followPointer()
{
    State& state = *state_;
    if (state.inputs.tracksPointer == (state.tracker != nullptr))
        return;
    if (!state.inputs.tracksPointer) {
        // Without tracking the pointer stays where it was last seen.
        delete std::exchange(state.tracker, nullptr);
        return;
    }
    state.tracker = new OfficeScenePointerTracker(this, [this](std::optional<QPointF> point) {
        state_->pointer = point ? std::optional(*point / state_->scale) : std::nullopt;
        refreshFrame();
    });
}

void OfficeFloorScene::refreshFrame()
{
    noteFrame(state_->frame(Date::now()), false);
}

void OfficeFloorScene::noteFrame(const Frame& frame, bool painting)
{
    State& state = *state_;
    std::optional<QRectF> anchor;
    if (state.inputs.conversationAgentID)
        for (const Figure& figure : frame.figures)
            if (figure.pose.actor.id() == *state.inputs.conversationAgentID)
                anchor = OfficeSceneHitShape{figure.person.area}.bounds();
    if (frame.hovered != state.hovered) {
        state.hovered = frame.hovered;
        // A frame being painted already shows it.
        if (!painting)
            update();
    }
    if (anchor != state.anchor) {
        state.anchor = anchor;
        Q_EMIT conversationAnchorChanged();
    }
}

} // namespace lnh
