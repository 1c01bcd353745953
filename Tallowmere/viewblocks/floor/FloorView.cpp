#include "viewblocks/floor/FloorView.h"

#include "model/OfficeStyle.h"
#include "model/Text.h"
#include "viewblocks/floor/OfficeFloorScene.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr qreal wallHeight = 128;
constexpr qreal stagePadding = 22;
constexpr qreal cardWidth = 340;
// A pointer on the floor this close to the card is taken to be on its way to it: about the way a
// walking agent covers in a second.
constexpr qreal cardApproach = 48;
constexpr int floorRowWidth = 470;

QFont monospaced(QFont font)
{
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({u"monospace"_s});
    return font;
}

// The floor picture's outline at scale 1: the floor diamond and the two back walls standing on
// its rear edges. The stage's shadows are cast by this outline.
QPolygonF stageOutline(const QSizeF& world)
{
    const qreal w = world.width();
    const qreal d = world.height();
    const qreal floorTop = wallHeight + 32;
    return QPolygonF({QPointF(40, 32 + d / 2), QPointF(d + 40, 32), QPointF(d + w + 40, 32 + w / 2),
                      QPointF(d + w + 40, floorTop + w / 2), QPointF(w + 40, floorTop + (w + d) / 2),
                      QPointF(40, floorTop + d / 2)});
}

// Three passes of a box blur over the alpha of a premultiplied image: close to a Gaussian of
// about the given radius.
void blurAlpha(QImage& image, int radius)
{
    if (radius < 1)
        return;
    const int width = image.width();
    const int height = image.height();
    // The pixels through one pointer: asking the image for each line would check for sharing at
    // every pixel.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    std::vector<int> line(std::max(width, height));
    const auto pass = [&](bool horizontal) {
        const int outer = horizontal ? height : width;
        const int inner = horizontal ? width : height;
        for (int o = 0; o < outer; ++o) {
            const auto pixel = [&](int i) -> QRgb& {
                const int x = horizontal ? i : o;
                const int y = horizontal ? o : i;
                return reinterpret_cast<QRgb*>(bits + y * stride)[x];
            };
            for (int i = 0; i < inner; ++i)
                line[i] = qAlpha(pixel(i));
            int sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < inner) ? line[i] : 0;
            for (int i = 0; i < inner; ++i) {
                const int alpha = sum / (2 * radius + 1);
                pixel(i) = qRgba(0, 0, 0, alpha);
                const int enter = i + radius + 1;
                const int leave = i - radius;
                sum += (enter < inner ? line[enter] : 0) - (leave >= 0 ? line[leave] : 0);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
}

QString countText(qsizetype count)
{
    return QString::number(count);
}

// "1 agent", "3 agents".
QString agentsText(qsizetype count)
{
    return countText(count) + u' ' + text::noun(count, u"agent", u"agents");
}

} // namespace

// ---- Placement --------------------------------------------------------------------------------

QPointF OfficeConversationPlacement::position(const QRectF& agent, const QSizeF& card, const QSizeF& viewport)
{
    const qreal halfW = card.width() * 0.5;
    const qreal halfH = card.height() * 0.5;
    const qreal lowestX = halfW + 10;
    const qreal highestX = std::max(lowestX, viewport.width() - halfW - 10);
    const qreal x = std::min(highestX, std::max(lowestX, agent.center().x() + 90));
    const qreal above = agent.top() - halfH - 14;
    const qreal below = agent.bottom() + halfH + 14;
    const qreal preferred = above - halfH >= 10 ? above : below;
    const qreal lowestY = halfH + 10;
    const qreal highestY = std::max(lowestY, viewport.height() - halfH - 10);
    const qreal y = std::min(highestY, std::max(lowestY, preferred));
    return QPointF(x, y);
}

// ---- Stage content ----------------------------------------------------------------------------

// What scrolls: the scene, padded and centred in at least the viewport's size, over the two
// shadows it casts on the floor behind it.
class FloorView::StageContent : public QWidget {
public:
    explicit StageContent(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

    void setStage(const QRectF& frame, const QSizeF& world, qreal scale)
    {
        if (frame == frame_ && world == world_ && scale == scale_)
            return;
        if (world != world_ || scale != scale_)
            shadow_ = QImage();
        frame_ = frame;
        world_ = world;
        scale_ = scale;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (frame_.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPolygonF outline = stageOutline(world_);
        // The soft shadow: black at 30 %, blurred 24 and 18 lower; drawn from a cached image.
        if (shadow_.isNull())
            shadow_ = softShadow(outline);
        painter.drawImage(frame_.topLeft() + QPointF(-blurMargin, -blurMargin + 18 * scale_), shadow_);
        // The hard one: black at 22 %, 6 lower.
        painter.translate(frame_.topLeft() + QPointF(0, 6 * scale_));
        painter.scale(scale_, scale_);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, qRound(0.22 * 255)));
        painter.drawPolygon(outline);
    }

private:
    static constexpr int blurMargin = 40;

    QImage softShadow(const QPolygonF& outline) const
    {
        // Blurred at a quarter of the size and drawn back enlarged: a shadow needs no detail.
        const qreal reduce = 0.25;
        const QSizeF size = frame_.size() + QSizeF(2 * blurMargin, 2 * blurMargin);
        QImage small((size * reduce).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        small.fill(Qt::transparent);
        {
            QPainter painter(&small);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(reduce, reduce);
            painter.translate(blurMargin, blurMargin);
            painter.scale(scale_, scale_);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, qRound(0.30 * 255)));
            painter.drawPolygon(outline);
        }
        blurAlpha(small, std::max(1, qRound(24 * scale_ * reduce / 2)));
        // Enlarged by the painter's bilinear filter, as smooth for a blur as the image's own
        // scaling and a good deal quicker on the window's first paint.
        QImage shadow(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        QPainter painter(&shadow);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(shadow.size())), small);
        painter.end();
        return shadow;
    }

    QRectF frame_;
    QSizeF world_;
    qreal scale_ = 1;
    mutable QImage shadow_;
};

// ---- Floor buttons ----------------------------------------------------------------------------

// One floor of the bar: its number and how many agents work there, in the accent while shown.
class FloorView::FloorButton : public QAbstractButton {
public:
    FloorButton(int floor, QWidget* parent) : QAbstractButton(parent), floor_(floor)
    {
        setCheckable(true);
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setFloor(qsizetype stations, bool current)
    {
        if (told_ && stations == stations_ && current == isChecked())
            return;
        told_ = true;
        stations_ = stations;
        setChecked(current);
        const QString number = QString::number(floor_ + 1);
        setToolTip(u"Floor "_s + number + u" · "_s + agentsText(stations));
        setAccessibleName(u"Floor "_s + number + u", "_s + agentsText(stations));
        updateGeometry();
        update();
    }

    QString number() const { return QString::asprintf("%02d", floor_ + 1); }

    QSize sizeHint() const override
    {
        const QFontMetricsF numberMetrics(numberFont());
        const QFontMetricsF countMetrics(countFont());
        const qreal width = numberMetrics.horizontalAdvance(number()) + 7 + countMetrics.horizontalAdvance(countText(stations_));
        const qreal height = std::max(numberMetrics.height(), countMetrics.height());
        return QSize(int(std::ceil(width + 24)), int(std::ceil(height + 18)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool current = isChecked();
        const QColor mint = OfficeColors::mint();
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(current ? OfficeColors::withAlpha(mint, 0.45) : OfficeColors::line(), 1));
        painter.setBrush(current ? OfficeColors::withAlpha(mint, 0.12) : OfficeColors::panel());
        painter.drawRoundedRect(body, 8, 8);

        const QColor foreground = current ? mint : QColor(Qt::white);
        const QFontMetricsF numberMetrics(numberFont());
        const qreal numberWidth = numberMetrics.horizontalAdvance(number());
        QRectF label = QRectF(rect()).adjusted(12, 9, -12, -9);
        painter.setFont(numberFont());
        painter.setPen(foreground);
        painter.drawText(QRectF(label.left(), label.top(), numberWidth, label.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         number());
        painter.setFont(countFont());
        painter.setPen(OfficeColors::muted());
        painter.drawText(QRectF(label.left() + numberWidth + 7, label.top(), label.width() - numberWidth - 7, label.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, countText(stations_));
    }

private:
    QFont numberFont() const { return monospaced(OfficeFonts::sized(font(), 11, QFont::DemiBold)); }
    QFont countFont() const { return OfficeFonts::sized(font(), 10); }

    int floor_;
    qsizetype stations_ = 0;
    bool told_ = false; // whether setFloor() ran once
};

// ---- The view ---------------------------------------------------------------------------------

FloorView::FloorView(const FloorViewInputs& inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(inputs),
      plan_(officeStyle::resolved(inputs.style, inputs.name, inputs.companyName), inputs.agents, inputs.furnishing)
{
    setObjectName(u"floorView"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* navigation = new QHBoxLayout;
    navigation->setContentsMargins(26, 16, 26, 6);
    navigation->setSpacing(14);
    buildNavigation(navigation);
    column->addLayout(navigation);

    stage_ = new QScrollArea(this);
    stage_->setObjectName(u"stage"_s);
    stage_->setFrameShape(QFrame::NoFrame);
    stage_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stage_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stage_->setWidgetResizable(false);
    stage_->setAttribute(Qt::WA_TranslucentBackground);
    stage_->viewport()->setAutoFillBackground(false);
    content_ = new StageContent(stage_);
    scene_ = new OfficeFloorScene(sceneInputs(), content_);
    stage_->setWidget(content_);
    content_->setAutoFillBackground(false); // the scroll area turned it on
    column->addWidget(stage_, 1);

    card_ = new QScrollArea(stage_);
    card_->setObjectName(u"conversationFrame"_s);
    card_->setFrameShape(QFrame::NoFrame);
    card_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    card_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    card_->setWidgetResizable(false);
    card_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    card_->setAttribute(Qt::WA_TranslucentBackground);
    card_->viewport()->setAutoFillBackground(false);
    card_->hide();
    card_->installEventFilter(this);
    stage_->viewport()->installEventFilter(this);
    // The floor's moves reach the viewport, which tells how close the pointer is to the card.
    content_->setMouseTracking(true);
    stage_->viewport()->setMouseTracking(true);

    auto* status = new QHBoxLayout;
    status->setContentsMargins(28, 0, 28, 12);
    status->setSpacing(8);
    buildStatus(status);
    column->addLayout(status);

    connect(stage_->horizontalScrollBar(), &QScrollBar::valueChanged, this, &FloorView::placeCard);
    connect(stage_->verticalScrollBar(), &QScrollBar::valueChanged, this, &FloorView::placeCard);
    connect(scene_, &OfficeFloorScene::conversationAnchorChanged, this, &FloorView::placeCard);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] {
        refreshNavigation();
        refreshStatus();
        update();
    });

    refreshNavigation();
    refreshStatus();
    layoutStage();
    adoptCard();
}

FloorView::~FloorView() = default;

QString FloorView::title(const std::optional<OfficeFurnishing>& furnishing, OfficeStyle resolvedStyle)
{
    if (furnishing)
        return lnh::title(furnishing->roomTemplate);
    switch (resolvedStyle) {
    case OfficeStyle::atelier:
        return u"Motor atelier"_s;
    case OfficeStyle::garden:
        return u"The conservatory"_s;
    case OfficeStyle::automatic:
    case OfficeStyle::executive:
        break;
    }
    return u"The night studio"_s;
}

QString FloorView::subtitle(int floorCount)
{
    if (floorCount == 1)
        return u"A place for your people"_s;
    return QString::number(floorCount) + u" floors · Every agent has a workstation"_s;
}

QString FloorView::activitySummary(const QList<Desk>& agents, const std::function<QString(const Desk&)>& status,
                                   bool activityAvailable)
{
    if (!activityAvailable)
        return countText(agents.size()) + u" on the team · Activity unavailable"_s;
    const qsizetype working = std::ranges::count_if(agents, [&](const Desk& desk) {
        return status && status(desk) == u"Working"_s;
    });
    return countText(agents.size()) + u" on the team · "_s + countText(working) + u" working"_s;
}

qreal FloorView::fitScale(const QSizeF& viewport, const QSizeF& stage)
{
    return std::max(minimumFitScale,
                    std::min((viewport.height() - 44) / stage.height(), (viewport.width() - 64) / stage.width()));
}

QSizeF FloorView::stageSize(const QSizeF& worldSize)
{
    const qreal sum = worldSize.width() + worldSize.height();
    return QSizeF(sum + 80, sum * 0.5 + wallHeight + 72);
}

QSizeF FloorView::stageSize() const
{
    return stageSize(plan_.worldSize);
}

qreal FloorView::scale() const
{
    return zoom_ * fitScale(QSizeF(stage_->viewport()->size()), stageSize());
}

QWidget* FloorView::cardFrame() const
{
    return card_->isVisible() ? card_ : nullptr;
}

QRectF FloorView::cardRect() const
{
    if (card_->isHidden())
        return {};
    return QRectF(card_->geometry()).marginsRemoved(inputs_.conversationMargins.toMarginsF());
}

std::optional<int> FloorView::floorOf(const std::optional<QUuid>& deskID) const
{
    if (!deskID)
        return std::nullopt;
    if (const std::optional<OfficeFloorPlan::Station> station = plan_.station(*deskID))
        return station->floor;
    return std::nullopt;
}

std::optional<int> FloorView::selectedFloor() const
{
    return floorOf(inputs_.selected);
}

int FloorView::shownFloor() const
{
    return std::min(wing_, plan_.floorCount - 1);
}

void FloorView::setInputs(const FloorViewInputs& inputs)
{
    const FloorViewInputs old = inputs_;
    const int oldCount = plan_.floorCount;
    const std::optional<int> oldSelectedFloor = selectedFloor();
    inputs_ = inputs;
    // The plan follows from these alone, and a streamed piece of text changes none of them.
    const bool samePlan = inputs_.style == old.style && inputs_.name == old.name && inputs_.companyName == old.companyName
                          && inputs_.agents == old.agents && inputs_.furnishing == old.furnishing;
    if (!samePlan)
        plan_ = OfficeFloorPlan(officeStyle::resolved(inputs_.style, inputs_.name, inputs_.companyName), inputs_.agents,
                                inputs_.furnishing);

    // Which floor is shown, by the rules in this order; each runs only on a change.
    int wing = wing_;
    if (inputs_.conversationAgentID != old.conversationAgentID)
        wing = floorOf(inputs_.conversationAgentID).value_or(wing);
    if (plan_.floorCount != oldCount)
        wing = std::min(wing, plan_.floorCount - 1);
    if (inputs_.selected != old.selected)
        wing = floorOf(inputs_.selected).value_or(wing);
    if (const std::optional<int> floor = selectedFloor(); floor != oldSelectedFloor && floor)
        wing = *floor;
    if (inputs_.selectionRevision != old.selectionRevision)
        wing = selectedFloor().value_or(wing);
    wing_ = wing;

    refreshNavigation();
    refreshStatus();
    refreshScene();
    adoptCard();
}

void FloorView::setWing(int wing)
{
    const bool changed = wing != wing_;
    wing_ = wing;
    // Also when unchanged: pressing the current floor's button must leave it current.
    refreshNavigation();
    if (changed)
        refreshScene();
}

void FloorView::setZoom(qreal zoom)
{
    if (zoom == zoom_)
        return;
    zoom_ = zoom;
    refreshStatus();
    layoutStage();
}

void FloorView::buildNavigation(QHBoxLayout* row)
{
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = new QLabel(this);
    title_->setObjectName(u"floorTitle"_s);
    title_->setFont(OfficeFonts::sized(font(), 13, QFont::DemiBold));
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(u"floorSubtitle"_s);
    subtitle_->setFont(OfficeFonts::sized(font(), 10.5));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts);
    row->addStretch(1);

    furnishButton_ = new OfficeQuietButton(u"Furnish"_s, true, this);
    furnishButton_->setObjectName(u"furnish"_s);
    furnishButton_->setSymbol(u"sofa"_s);
    connect(furnishButton_, &QAbstractButton::clicked, this, [this] {
        if (inputs_.furnish)
            inputs_.furnish();
    });
    row->addWidget(furnishButton_);

    floorRow_ = new QScrollArea(this);
    floorRow_->setObjectName(u"floorRow"_s);
    floorRow_->setFrameShape(QFrame::NoFrame);
    floorRow_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    floorRow_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    floorRow_->setWidgetResizable(true);
    floorRow_->setAttribute(Qt::WA_TranslucentBackground);
    floorRow_->viewport()->setAutoFillBackground(false);
    floorRow_->setMaximumWidth(floorRowWidth);
    floorRow_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    floorButtons_ = new QWidget;
    auto* buttons = new QHBoxLayout(floorButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    floorRow_->setWidget(floorButtons_);
    floorButtons_->setAutoFillBackground(false); // the scroll area turned it on
    row->addWidget(floorRow_);

    floorSummary_ = new QLabel(this);
    floorSummary_->setObjectName(u"floorSummary"_s);
    floorSummary_->setFont(OfficeFonts::sized(font(), 11));
    row->addWidget(floorSummary_);
}

void FloorView::refreshNavigation()
{
    const OfficeStyle style = plan_.style;
    title_->setText(title(inputs_.furnishing, style));
    OfficeColors::setTextColour(title_, QColor(Qt::white));
    subtitle_->setText(subtitle(plan_.floorCount));
    OfficeColors::setTextColour(subtitle_, OfficeColors::muted());
    furnishButton_->setVisible(bool(inputs_.furnish));

    const bool manyFloors = plan_.floorCount >= 2;
    floorRow_->setVisible(manyFloors);
    floorSummary_->setVisible(!manyFloors);
    if (!manyFloors) {
        floorSummary_->setText(u"Floor 01 · "_s + agentsText(plan_.stationsOn(shownFloor()).size()));
        OfficeColors::setTextColour(floorSummary_, OfficeColors::muted());
        return;
    }
    auto* buttons = static_cast<QHBoxLayout*>(floorButtons_->layout());
    while (floorButtonList_.size() > plan_.floorCount)
        delete floorButtonList_.takeLast();
    while (floorButtonList_.size() < plan_.floorCount) {
        const int floor = int(floorButtonList_.size());
        auto* button = new FloorButton(floor, floorButtons_);
        button->setObjectName(u"floor"_s + button->number());
        connect(button, &QAbstractButton::clicked, this, [this, floor] { setWing(floor); });
        buttons->addWidget(button);
        floorButtonList_.append(button);
    }
    for (int floor = 0; floor < floorButtonList_.size(); ++floor)
        floorButtonList_[floor]->setFloor(plan_.stationsOn(floor).size(), floor == wing_);
    floorButtons_->adjustSize();
    const int rowHeight = floorButtons_->sizeHint().height();
    floorRow_->setFixedHeight(rowHeight);
    floorRow_->setMinimumWidth(std::min(floorRowWidth, floorButtons_->sizeHint().width()));
}

void FloorView::buildStatus(QHBoxLayout* row)
{
    const QFont font = OfficeFonts::sized(this->font(), 10);
    building_ = new QLabel(this);
    building_->setObjectName(u"buildingSymbol"_s);
    name_ = new QLabel(this);
    name_->setObjectName(u"officeName"_s);
    name_->setFont(OfficeFonts::sized(font, 10, QFont::Medium));
    auto* label = new QHBoxLayout;
    label->setSpacing(5);
    label->addWidget(building_);
    label->addWidget(name_);
    row->addLayout(label);

    hint_ = new QLabel(this);
    hint_->setObjectName(u"interactionHint"_s);
    hint_->setFont(font);
    hint_->setTextFormat(Qt::PlainText);
    row->addWidget(hint_);
    row->addStretch(1);

    dot_ = new QWidget(this);
    dot_->setObjectName(u"statusDot"_s);
    dot_->setFixedSize(5, 5);
    row->addWidget(dot_);
    summary_ = new QLabel(this);
    summary_->setObjectName(u"activitySummary"_s);
    // The system font's digits are already of one width.
    const QFont digits = font;
    summary_->setFont(digits);
    row->addWidget(summary_);

    zoomOut_ = new OfficeQuietButton(QString(), true, this);
    zoomOut_->setObjectName(u"zoomOut"_s);
    zoomOut_->setSymbol(u"minus.magnifyingglass"_s);
    zoomOut_->setToolTip(u"Zoom out"_s);
    zoomOut_->setAccessibleName(u"Zoom out"_s);
    fit_ = new OfficeQuietButton(QString(), true, this);
    fit_->setObjectName(u"fitOffice"_s);
    fit_->setToolTip(u"Fit office"_s);
    fit_->setFont(digits);
    zoomIn_ = new OfficeQuietButton(QString(), true, this);
    zoomIn_->setObjectName(u"zoomIn"_s);
    zoomIn_->setSymbol(u"plus.magnifyingglass"_s);
    zoomIn_->setToolTip(u"Zoom in"_s);
    zoomIn_->setAccessibleName(u"Zoom in"_s);
    row->addWidget(zoomOut_);
    row->addWidget(fit_);
    row->addWidget(zoomIn_);
    connect(zoomOut_, &QAbstractButton::clicked, this, [this] { setZoom(std::max(zoom_ - zoomStep, minimumZoom)); });
    connect(fit_, &QAbstractButton::clicked, this, [this] { setZoom(1.0); });
    connect(zoomIn_, &QAbstractButton::clicked, this, [this] { setZoom(std::min(zoom_ + zoomStep, maximumZoom)); });
}

void FloorView::refreshStatus()
{
    const QColor muted = OfficeColors::muted();
    building_->setPixmap(OfficeIcons::pixmap(u"building.2"_s, muted, 11, devicePixelRatioF()));
    name_->setText(inputs_.name);
    hint_->setText(u"· "_s + inputs_.interactionHint);
    summary_->setText(activitySummary(inputs_.agents, inputs_.status, inputs_.activityAvailable));
    for (QLabel* label : {name_, hint_, summary_})
        OfficeColors::setTextColour(label, muted);
    const QColor dotColour = inputs_.activityAvailable ? OfficeColors::green() : muted;
    if (dot_->palette().color(QPalette::Window) != dotColour) {
        QPalette dot = dot_->palette();
        dot.setColor(QPalette::Window, dotColour);
        dot_->setPalette(dot);
        dot_->setAutoFillBackground(false);
        dot_->update();
    }

    fit_->setText(QString::number(qint64(zoom_ * 100)) + u" %"_s);
    fit_->setAccessibleName(u"Fit office"_s);
    kit::setEnabledOr(zoomOut_, zoom_ > minimumZoom ? QString() : u"The office is zoomed out as far as it goes."_s);
    kit::setEnabledOr(zoomIn_, zoom_ < maximumZoom ? QString() : u"The office is zoomed in as far as it goes."_s);
}

OfficeFloorScene::Inputs FloorView::sceneInputs() const
{
    OfficeFloorScene::Inputs scene;
    scene.name = inputs_.name;
    scene.companyName = inputs_.companyName;
    scene.plan = plan_;
    scene.floor = wing_;
    scene.agents = inputs_.agents;
    scene.status = inputs_.status;
    scene.color = inputs_.color;
    scene.activity = inputs_.activity;
    scene.selected = inputs_.selected;
    scene.animated = inputs_.animated;
    scene.showWorkActivity = inputs_.showWorkActivity;
    scene.tracksPointer = true;
    scene.conversationAgentID = inputs_.conversationAgentID;
    scene.open = inputs_.open;
    return scene;
}

void FloorView::refreshScene()
{
    scene_->setInputs(sceneInputs());
    layoutStage();
}

void FloorView::layoutStage()
{
    const QSizeF viewport(stage_->viewport()->size());
    const QSizeF stage = stageSize();
    const qreal scale = zoom_ * fitScale(viewport, stage);
    const QSizeF framed = stage * scale;
    const QSize content(int(std::ceil(std::max(viewport.width(), framed.width() + 2 * stagePadding))),
                        int(std::ceil(std::max(viewport.height(), framed.height() + 2 * stagePadding))));
    content_->resize(content);
    const QPointF origin((content.width() - framed.width()) / 2, (content.height() - framed.height()) / 2);
    scene_->setScale(scale);
    scene_->move(origin.toPoint());
    content_->setStage(QRectF(scene_->pos(), framed), plan_.worldSize, scale);
    placeCard();
}

void FloorView::adoptCard()
{
    QWidget* conversation = inputs_.conversation.data();
    if (conversation != shownConversation_.data()) {
        if (shownConversation_) {
            shownConversation_->removeEventFilter(this);
            if (card_->widget() == shownConversation_.data())
                card_->takeWidget();
        }
        shownConversation_ = conversation;
        if (conversation) {
            card_->setWidget(conversation);
            conversation->setAutoFillBackground(false); // the scroll area turned it on
            conversation->installEventFilter(this);
            conversation->show();
        }
    }
    measureCard();
    placeCard();
}

void FloorView::measureCard()
{
    if (!shownConversation_)
        return;
    const QSize content = shownConversation_->sizeHint();
    shownConversation_->resize(content);
    const QMargins margins = inputs_.conversationMargins;
    const QSizeF measured(content.width() - margins.left() - margins.right(),
                          content.height() - margins.top() - margins.bottom());
    // A report of no height leaves the last measure standing.
    if (measured.height() > 0)
        conversationSize_ = measured;
}

void FloorView::placeCard()
{
    const std::optional<QRectF> anchor = inputs_.conversationAgentID && shownConversation_
                                             ? scene_->conversationAnchor()
                                             : std::nullopt;
    if (!anchor) {
        card_->hide();
        return;
    }
    QWidget* viewport = stage_->viewport();
    const QRectF agent = anchor->translated(scene_->mapTo(viewport, QPoint(0, 0)));
    const QSizeF viewportSize(viewport->size());
    // The card takes its content's own width up to 340; its height grows with the content up to
    // the viewport's, and the content scrolls beyond that.
    const qreal width = std::min({std::max(viewportSize.width() - 20, 1.0), cardWidth, conversationSize_.width()});
    const qreal height = std::min(std::max(viewportSize.height() - 20, 1.0), conversationSize_.height());
    QPointF topLeft;
    if (cardHeld()) {
        // Where it stands now; when it folds or opens, from the same top left corner, so that the
        // capsule clicked open leaves the open card under the pointer. Kept 10 inside the viewport.
        const QPointF shown = viewport->mapFrom(stage_, cardRect().topLeft().toPoint());
        topLeft = QPointF(std::max(10.0, std::min(shown.x(), viewportSize.width() - width - 10)),
                          std::max(10.0, std::min(shown.y(), viewportSize.height() - height - 10)));
    } else {
        const QPointF centre = OfficeConversationPlacement::position(agent, QSizeF(width, height), viewportSize);
        topLeft = centre - QPointF(width / 2, height / 2);
    }
    const QRect frame(viewport->mapTo(stage_, topLeft.toPoint()), QSizeF(width, height).toSize());
    const QRect geometry = frame.marginsAdded(inputs_.conversationMargins);
    placedConversation_ = shownConversation_;
    if (geometry == card_->geometry() && !card_->isHidden())
        return;
    card_->setGeometry(geometry);
    card_->show();
    card_->raise();
}

bool FloorView::cardHeld() const
{
    if (card_->isHidden() || !shownConversation_ || placedConversation_ != shownConversation_)
        return false;
    if (pointerOnCard_)
        return true;
    const qreal near = cardApproach;
    return pointerOnStage_ && cardRect().adjusted(-near, -near, near, near).contains(*pointerOnStage_);
}

void FloorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from the taskbar or being uncovered shows the view again without it
    // appearing anew: the floor the owner picked stays.
    if (!event->spontaneous()) {
        const std::optional<QUuid> shown = inputs_.conversationAgentID ? inputs_.conversationAgentID : inputs_.selected;
        if (const std::optional<int> floor = floorOf(shown))
            setWing(*floor);
    }
    layoutStage();
}

void FloorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutStage();
}

bool FloorView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == stage_->viewport() && event->type() == QEvent::Resize)
        layoutStage();
    // Where the pointer is, for the card to hold its place or to catch up with its agent. A press
    // on the card holds the pointer's enter until the release, and with it the card.
    const QEvent::Type type = event->type();
    if (watched == card_ && (type == QEvent::Enter || type == QEvent::Leave)) {
        pointerOnCard_ = type == QEvent::Enter;
        placeCard();
    }
    if (watched == stage_->viewport() && (type == QEvent::MouseMove || type == QEvent::Enter || type == QEvent::Leave)) {
        const auto* pointer = event->isSinglePointEvent() ? static_cast<const QSinglePointEvent*>(event) : nullptr;
        if (type == QEvent::Leave || !pointer)
            pointerOnStage_.reset();
        else
            pointerOnStage_ = stage_->viewport()->mapTo(stage_, pointer->position());
        placeCard();
    }
    // The card folds and opens itself and asks for a new size.
    if (watched == shownConversation_.data() && event->type() == QEvent::LayoutRequest) {
        measureCard();
        placeCard();
    }
    return QWidget::eventFilter(watched, event);
}

void FloorView::paintEvent(QPaintEvent* event)
{
    // Every frame of the floor repaints what lies under it, so only the asked-for part is drawn.
    const QRect area = event->rect();
    QPainter painter(this);
    const QPointF centre = QRectF(rect()).center();
    QRadialGradient gradient(centre, 650, centre);
    gradient.setColorAt(0, QColor(36, 36, 38));
    gradient.setColorAt(30.0 / 650.0, QColor(36, 36, 38));
    gradient.setColorAt(1, OfficeColors::desk());
    painter.fillRect(area, gradient);
    // A faint dot grid over the gradient, every 24 points from (12, 12).
    const QColor dot(255, 255, 255, qRound(0.035 * 255));
    const auto first = [](int from) { return from <= 12 ? 12 : 12 + (from - 12 + 23) / 24 * 24; };
    for (int y = first(area.top()); y <= area.bottom() && y < height(); y += 24)
        for (int x = first(area.left()); x <= area.right() && x < width(); x += 24)
            painter.fillRect(QRectF(x, y, 1, 1), dot);
    // The status dot, a circle where the layout keeps its place.
    if (area.intersects(dot_->geometry())) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot_->palette().color(QPalette::Window));
        painter.drawEllipse(QRectF(dot_->geometry()));
    }
}

} // namespace lnh
