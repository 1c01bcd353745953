#include "viewblocks/floor-art/OfficeFurnishingControls.h"

#include "viewblocks/floor-art/OfficeIsometricRoomArt.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QBoxLayout>
#include <QChildEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace lnh {

namespace {

// Behind every miniature: the night the room floats in.
const QColor miniatureBackdrop(21, 23, 24);
// The designer's own text colour where a control sets none.
const QColor lightText(232, 230, 224);

QColor white(qreal alpha)
{
    return OfficeColors::withAlpha(Qt::white, alpha);
}

QPainterPath roundedPath(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A border of `width` drawn inside `rect`.
void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour, qreal width)
{
    const qreal inset = width / 2;
    painter.setPen(QPen(colour, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
}

QFont tracked(QFont font, qreal tracking)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QLabel* label(const QFont& font, QWidget* parent)
{
    auto* shown = new QLabel(parent);
    shown->setTextFormat(Qt::PlainText);
    shown->setFont(font);
    return shown;
}

// Mouse clicks anywhere on a card reach the card, not the labels on it.
void passClicks(QWidget& widget)
{
    for (QWidget* child : widget.findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

// --- OfficeFurnishingPreview ---

OfficeFurnishingPreview::OfficeFurnishingPreview(OfficeFurnishing furnishing, QList<Desk> agents, QString officeName,
                                                 QWidget* parent)
    : QWidget(parent), furnishing_(std::move(furnishing)), agents_(std::move(agents)),
      officeName_(std::move(officeName)), plan_(OfficeStyle::executive, team(agents_), furnishing_)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A picture without words of its own; the designer describes the room beside it.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
}

void OfficeFurnishingPreview::setFurnishing(const OfficeFurnishing& furnishing)
{
    if (furnishing == furnishing_)
        return;
    furnishing_ = furnishing;
    // The style passed has no effect: a furnishing's template decides it.
    plan_ = OfficeFloorPlan(OfficeStyle::executive, team(agents_), furnishing_);
    update();
}

QList<Desk> OfficeFurnishingPreview::team(const QList<Desk>& agents)
{
    QList<Desk> shown;
    for (const Desk& desk : agents) {
        if (!desk.archived.value_or(false))
            shown.append(desk);
    }
    return shown.isEmpty() ? sampleTeam() : shown;
}

const QList<Desk>& OfficeFurnishingPreview::sampleTeam()
{
    static const QList<Desk> team = [] {
        const QUuid office(QStringLiteral("00000000-0000-0000-0000-000000000801"));
        const QStringList names{QStringLiteral("Director"), QStringLiteral("Design"), QStringLiteral("Research")};
        QList<Desk> desks;
        for (qsizetype position = 0; position < names.size(); ++position) {
            Desk desk;
            desk.id = QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(802 + position, 12, 10, QLatin1Char('0')));
            desk.officeID = office;
            desk.name = names[position];
            if (position == 0)
                desk.kind = DeskKind::coordinator;
            desks.append(desk);
        }
        return desks;
    }();
    return team;
}

QSizeF OfficeFurnishingPreview::artSize(const OfficeFloorPlan& plan)
{
    const qreal span = plan.worldSize.width() + plan.worldSize.height();
    return {span + 80, span / 2 + 128 + 72};
}

qreal OfficeFurnishingPreview::scale(const QSizeF& art, const QSizeF& available)
{
    if (art.width() <= 0 || art.height() <= 0)
        return 0;
    return std::max<qreal>(0, std::min(available.width() / art.width(), available.height() / art.height()));
}

void OfficeFurnishingPreview::paintEvent(QPaintEvent*)
{
    const QSizeF art = artSize(plan_);
    const qreal s = scale(art, size());
    if (s <= 0)
        return;
    QPainter painter(this);
    painter.translate((width() - art.width() * s) / 2, (height() - art.height() * s) / 2);
    painter.scale(s, s);
    OfficeIsometricRoomArt::paint(painter, plan_, 0, officeName_);
}

// --- OfficeFurnishingChoice ---

OfficeFurnishingChoice::OfficeFurnishingChoice(bool selected, qreal radius, std::function<void()> action,
                                               QWidget* parent)
    : QAbstractButton(parent), selected_(selected), radius_(radius)
{
    setCursor(Qt::PointingHandCursor);
    setCheckable(true);
    setChecked(selected_);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void OfficeFurnishingChoice::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    setChecked(selected);
    selectionChanged();
}

void OfficeFurnishingChoice::selectionChanged()
{
    update();
}

void OfficeFurnishingChoice::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void OfficeFurnishingChoice::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool OfficeFurnishingChoice::hitButton(const QPoint& position) const
{
    return roundedPath(rect(), radius_).contains(position);
}

// --- OfficeTemplateCard ---

OfficeTemplateCard::OfficeTemplateCard(OfficeRoomTemplate roomTemplate, bool selected, OfficeFurnishing furnishing,
                                       const QList<Desk>& agents, std::function<void()> action, QWidget* parent)
    : OfficeFurnishingChoice(selected, 11, std::move(action), parent), roomTemplate_(roomTemplate)
{
    setObjectName(QString(rawValue(roomTemplate)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title(roomTemplate) + QStringLiteral(". ") + summary(roomTemplate));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* miniature = new QVBoxLayout;
    miniature->setContentsMargins(5, 5, 5, 5);
    preview_ = new OfficeFurnishingPreview(std::move(furnishing), agents.mid(0, shownAgents), QString(), this);
    preview_->setFixedHeight(114);
    miniature->addWidget(preview_);
    column->addLayout(miniature);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(12, 12, 12, 12);
    text->setSpacing(7);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(5);
    title_ = label(tracked(OfficeFonts::system(11.5, QFont::DemiBold), -0.15), this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setText(title(roomTemplate));
    titleRow->addWidget(title_);
    titleRow->addStretch(1);
    mark_ = new QLabel(this);
    mark_->setObjectName(QStringLiteral("mark"));
    titleRow->addWidget(mark_);
    text->addLayout(titleRow);
    summary_ = label(OfficeFonts::system(9.5), this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setText(summary(roomTemplate));
    summary_->setWordWrap(true);
    summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    summary_->setFixedHeight(38);
    text->addWidget(summary_);
    column->addLayout(text);

    passClicks(*this);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, &OfficeTemplateCard::selectionChanged);
    selectionChanged();
}

void OfficeTemplateCard::setFurnishing(const OfficeFurnishing& furnishing)
{
    preview_->setFurnishing(furnishing);
}

QString OfficeTemplateCard::markSymbol() const
{
    return selected() ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
}

OfficeTemplateCard::Look OfficeTemplateCard::look() const
{
    if (selected())
        return {OfficeColors::withAlpha(OfficeColors::mint(), 0.06), OfficeColors::withAlpha(OfficeColors::mint(), 0.85),
                1.5};
    if (hovered())
        return {white(0.04), white(0.19), 1};
    return {white(0.015), white(0.075), 1};
}

void OfficeTemplateCard::selectionChanged()
{
    const QColor tint = selected() ? OfficeColors::mint() : OfficeColors::withAlpha(OfficeColors::muted(), 0.4);
    mark_->setPixmap(OfficeIcons::pixmap(markSymbol(), tint, 12, devicePixelRatioF()));
    OfficeColors::setTextColour(title_, lightText);
    OfficeColors::setTextColour(summary_, OfficeColors::muted());
    update();
}

void OfficeTemplateCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = rect();
    const QPainterPath shape = roundedPath(card, 11);
    const Look now = look();
    painter.fillPath(shape, now.fill);
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(QRectF(0, 0, width(), preview_->geometry().bottom() + 1 + 5), miniatureBackdrop);
    painter.restore();
    strokeInside(painter, card, 11, now.border, now.borderWidth);
}

// --- OfficeMaterialSwatch ---

OfficeMaterialSwatch::OfficeMaterialSwatch(QString title, quint32 primary, quint32 secondary, bool selected,
                                           std::function<void()> action, QWidget* parent)
    : OfficeFurnishingChoice(selected, 9, std::move(action), parent), title_(std::move(title)), primary_(primary),
      secondary_(secondary)
{
    setFixedSize(55, 38);
    setToolTip(title_);
    setAccessibleName(title_);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
}

QColor OfficeMaterialSwatch::colour(quint32 packed)
{
    return QColor::fromRgb((packed >> 16) & 0xFF, (packed >> 8) & 0xFF, packed & 0xFF);
}

void OfficeMaterialSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF field(3, 3, 49, 32);
    painter.save();
    painter.setClipPath(roundedPath(field, 6));
    painter.fillRect(QRectF(field.left(), field.top(), field.width() - 15, field.height()), colour(primary_));
    painter.fillRect(QRectF(field.right() - 15, field.top(), 15, field.height()), colour(secondary_));
    painter.restore();
    if (selected()) {
        // A bold checkmark 12 across, white over a soft dark halo that keeps it readable on light
        // finishes.
        QPainterPath mark;
        const QPointF origin = field.center() - QPointF(6, 6);
        mark.moveTo(origin + QPointF(2.5, 6.25));
        mark.lineTo(origin + QPointF(4.75, 8.5));
        mark.lineTo(origin + QPointF(9.5, 3.5));
        painter.strokePath(mark, QPen(QColor(0, 0, 0, 60), 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.strokePath(mark, QPen(QColor(0, 0, 0, 110), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.strokePath(mark, QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    if (selected())
        strokeInside(painter, rect(), 9, OfficeColors::mint(), 1.5);
    else
        strokeInside(painter, rect(), 9, white(hovered() ? 0.3 : 0.07), 1);
}

// --- OfficeDecorCounter ---

OfficeDecorCounter::OfficeDecorCounter(OfficeDecorItem item, qint64 value, std::function<void(qint64)> onChange,
                                       QWidget* parent)
    : QWidget(parent), item_(item), value_(value), onChange_(std::move(onChange))
{
    setObjectName(QString(rawValue(item)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QString name = title(item).toLower();

    minus_ = new OfficeSymbolButton(QStringLiteral("minus"), 10, QSize(30, 30), this);
    minus_->setObjectName(QStringLiteral("fewer"));
    minus_->setColour(lightText);
    minus_->setAccessibleName(tr("Fewer %1").arg(name));
    minus_->setCursor(Qt::PointingHandCursor);
    row->addWidget(minus_);

    count_ = label(OfficeFonts::system(12, QFont::Medium), this);
    count_->setObjectName(QStringLiteral("count"));
    QFont countFont = count_->font();
    countFont.setFamily(QStringLiteral("monospace"));
    countFont.setStyleHint(QFont::Monospace);
    count_->setFont(countFont);
    count_->setAlignment(Qt::AlignCenter);
    count_->setFixedWidth(25);
    row->addWidget(count_);

    plus_ = new OfficeSymbolButton(QStringLiteral("plus"), 10, QSize(30, 30), this);
    plus_->setObjectName(QStringLiteral("more"));
    plus_->setColour(lightText);
    plus_->setAccessibleName(tr("More %1").arg(name));
    plus_->setCursor(Qt::PointingHandCursor);
    row->addWidget(plus_);

    connect(minus_, &QAbstractButton::clicked, this, [this] {
        if (onChange_)
            onChange_(value_ - 1);
    });
    connect(plus_, &QAbstractButton::clicked, this, [this] {
        if (onChange_)
            onChange_(value_ + 1);
    });
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
    refresh();
}

void OfficeDecorCounter::setValue(qint64 value)
{
    if (value_ == value)
        return;
    value_ = value;
    refresh();
}

QAbstractButton* OfficeDecorCounter::minusButton() const
{
    return minus_;
}

QAbstractButton* OfficeDecorCounter::plusButton() const
{
    return plus_;
}

void OfficeDecorCounter::refresh()
{
    count_->setText(QString::number(value_));
    count_->setAccessibleName(QString::number(value_) + QLatin1Char(' ') + title(item_).toLower());
    OfficeColors::setTextColour(count_, lightText);
    kit::setEnabledOr(minus_, value_ > 0 ? QString() : QStringLiteral("There are none to take away."));
    kit::setEnabledOr(plus_, value_ < OfficeFurnishing::maximumDecorCount ? QString()
                                                                          : QStringLiteral("The office holds no more of these."));
}

void OfficeDecorCounter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPath(rect(), 8), OfficeColors::desk());
    strokeInside(painter, rect(), 8, OfficeColors::line(), 1);
}

} // namespace lnh
