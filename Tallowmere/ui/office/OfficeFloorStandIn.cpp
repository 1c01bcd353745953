#include "ui/office/OfficeFloorStandIn.h"

#include "ui/floor/AgentGlyph.h"
#include "ui/floor/OfficeColors.h"
#include "ui/floor/OfficeFonts.h"
#include "ui/panels/AgentLabels.h"
#include "ui/panels/LaterPlaceholder.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace lnh {

namespace {

constexpr qreal discSize = 56;
constexpr qreal cellWidth = 150;
constexpr qreal cellHeight = 130;
constexpr qreal top = 104;
constexpr qreal side = 28;
constexpr int cardMargin = 16;

} // namespace

OfficeFloorStandIn::OfficeFloorStandIn(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("floor"));
    setMouseTracking(true);
    setMinimumSize(360, 260);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void OfficeFloorStandIn::setOffice(const QString& name, const QString& companyName)
{
    if (name == name_ && companyName == companyName_)
        return;
    name_ = name;
    companyName_ = companyName;
    update();
}

void OfficeFloorStandIn::setShowsActivity(bool shows)
{
    if (showsActivity_ == shows)
        return;
    showsActivity_ = shows;
    update();
}

void OfficeFloorStandIn::setAgents(const QList<FloorAgent>& agents, const std::optional<QUuid>& selected)
{
    const auto same = [](const FloorAgent& a, const FloorAgent& b) {
        return a.id == b.id && a.name == b.name && a.status == b.status && a.colour == b.colour
            && a.activity == b.activity;
    };
    bool unchanged = agents.size() == agents_.size() && selected == selected_;
    for (int i = 0; unchanged && i < agents.size(); ++i)
        unchanged = same(agents[i], agents_[i]);
    if (unchanged)
        return;
    agents_ = agents;
    selected_ = selected;
    update();
}

void OfficeFloorStandIn::setCard(QWidget* card)
{
    if (card_ == card)
        return;
    if (card_)
        card_->removeEventFilter(this);
    card_ = card;
    if (card_) {
        card_->setParent(this);
        card_->installEventFilter(this);
        card_->show();
        card_->raise();
    }
    placeCard();
}

void OfficeFloorStandIn::placeCard()
{
    if (card_) {
        const QSize size = card_->sizeHint().boundedTo(QSize(width() - 2 * cardMargin, height() - 2 * cardMargin));
        card_->setGeometry(width() - cardMargin - size.width(), cardMargin, size.width(), size.height());
    }
    update();
}

bool OfficeFloorStandIn::eventFilter(QObject* watched, QEvent* event)
{
    // The card folds and opens itself; it asks for a new size, and stays anchored top right.
    if (watched == card_ && event->type() == QEvent::LayoutRequest)
        placeCard();
    return QWidget::eventFilter(watched, event);
}

void OfficeFloorStandIn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

QRectF OfficeFloorStandIn::agentRect(int index) const
{
    // The agents stand in rows from the left, clear of the card at the top right.
    const qreal reserved = card_ && card_->isVisible() ? card_->width() + cardMargin : 0;
    const int columns = std::max(1, int((width() - 2 * side - reserved) / cellWidth));
    const int row = index / columns;
    const int column = index % columns;
    return QRectF(side + column * cellWidth, top + row * cellHeight, cellWidth, cellHeight);
}

int OfficeFloorStandIn::agentAt(const QPointF& position) const
{
    for (int i = 0; i < agents_.size(); ++i)
        if (agentRect(i).contains(position))
            return i;
    return -1;
}

void OfficeFloorStandIn::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(agentAt(event->position()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void OfficeFloorStandIn::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (const int index = agentAt(event->position()); index >= 0)
        Q_EMIT opened(agents_[index].id);
}

void OfficeFloorStandIn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), OfficeColors::desk());

    const QColor white(255, 255, 255);
    QFont title = font();
    title.setPointSizeF(OfficeFonts::pointSize(17));
    title.setWeight(QFont::DemiBold);
    painter.setFont(title);
    painter.setPen(white);
    painter.drawText(QRectF(28, 22, width() - 56, 28), Qt::AlignLeft | Qt::AlignVCenter, name_);
    QFont small = font();
    small.setPointSizeF(OfficeFonts::pointSize(11));
    painter.setFont(small);
    painter.setPen(OfficeColors::muted());
    painter.drawText(QRectF(28, 50, width() - 56, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     companyName_ + QStringLiteral("  ·  Click a character to chat"));
    painter.drawText(QRectF(28, 70, width() - 56, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     panels::laterText(QStringLiteral("The animated office floor"), 31));

    for (int i = 0; i < agents_.size(); ++i) {
        const FloorAgent& agent = agents_[i];
        const QRectF cell = agentRect(i);
        const QRectF disc(cell.center().x() - discSize / 2, cell.top() + 8, discSize, discSize);
        if (selected_ && *selected_ == agent.id) {
            painter.setPen(QPen(OfficeColors::mint(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(disc.adjusted(-5, -5, 5, 5));
        }
        // The agent's figure on a faint disc of its status colour.
        painter.setPen(Qt::NoPen);
        painter.setBrush(OfficeColors::withAlpha(agent.colour, 0.16));
        painter.drawEllipse(disc);
        Desk figure;
        figure.id = agent.id;
        figure.name = agent.name;
        if (agent.coordinator)
            figure.kind = DeskKind::coordinator;
        PixelPerson::paintFigure(painter, disc.adjusted(6, 4, -6, -2), figure, 0);

        QFont nameFont = font();
        nameFont.setPointSizeF(OfficeFonts::pointSize(12));
        nameFont.setWeight(QFont::DemiBold);
        painter.setFont(nameFont);
        painter.setPen(white);
        const QRectF nameRect(cell.left() + 4, disc.bottom() + 8, cell.width() - 8, 18);
        painter.drawText(nameRect, Qt::AlignHCenter | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(agent.name, Qt::ElideRight, int(nameRect.width())));
        painter.setFont(small);
        painter.setPen(agent.colour);
        const QRectF statusRect(cell.left() + 4, nameRect.bottom() + 2, cell.width() - 8, 16);
        painter.drawText(statusRect, Qt::AlignHCenter | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(agent.status, Qt::ElideRight, int(statusRect.width())));
        if (showsActivity_ && !agent.activity.isEmpty()) {
            painter.setPen(OfficeColors::muted());
            const QRectF activityRect(cell.left() + 4, statusRect.bottom() + 1, cell.width() - 8, 16);
            painter.drawText(activityRect, Qt::AlignHCenter | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(agent.activity, Qt::ElideRight, int(activityRect.width())));
        }
    }
}

} // namespace lnh
