#include "viewblocks/panels/AgentLabelViews.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/panels/AgentLabels.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace lnh {

namespace {

QSize ceilSize(qreal width, qreal height)
{
    return {int(std::ceil(width)), int(std::ceil(height))};
}

} // namespace

AgentRoleBadge::AgentRoleBadge(const Desk& desk, bool compact, QWidget* parent) : QWidget(parent), compact_(compact)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setDesk(desk);
}

void AgentRoleBadge::setDesk(const Desk& desk)
{
    title_ = panels::roleBadgeTitle(desk, compact_);
    director_ = desk.isCoordinator();
    setToolTip(panels::roleBadgeHelp(desk));
    setAccessibleName(title_);
    updateGeometry();
    update();
}

QFont AgentRoleBadge::badgeFont() const
{
    QFont badge = font();
    badge.setPointSizeF(OfficeFonts::pointSize(compact_ ? 8 : 9));
    badge.setWeight(QFont::Medium);
    return badge;
}

QColor AgentRoleBadge::colour() const
{
    return director_ ? OfficeColors::mint() : OfficeColors::muted();
}

QSize AgentRoleBadge::sizeHint() const
{
    const QFontMetricsF metrics(badgeFont());
    return ceilSize(metrics.horizontalAdvance(title_) + 2 * (compact_ ? 4 : 6), metrics.height() + 2 * 3);
}

void AgentRoleBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour();
    fill.setAlphaF(0.10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    painter.setFont(badgeFont());
    painter.setPen(colour());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, title_);
}

AgentModelLabel::AgentModelLabel(qreal size, QWidget* parent) : QWidget(parent), size_(size)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
}

AgentModelLabel::AgentModelLabel(const QString& model, const QString& symbol, const QString& account, qreal size, QWidget* parent)
    : AgentModelLabel(size, parent)
{
    setLabel(model, symbol, account);
}

void AgentModelLabel::setLabel(const QString& model, const QString& symbol, const QString& account)
{
    if (model_ == model && symbol_ == symbol && account_ == account)
        return;
    model_ = model;
    symbol_ = symbol;
    account_ = account;
    setToolTip(model + QStringLiteral(" · Account: ") + account);
    setAccessibleName(QStringLiteral("Model: ") + model + QStringLiteral(". Account: ") + account);
    updateGeometry();
    update();
}

QFont AgentModelLabel::labelFont() const
{
    QFont label = font();
    label.setPointSizeF(OfficeFonts::pointSize(size_));
    return label;
}

qreal AgentModelLabel::textLeft() const
{
    // The symbol's frame is a point wider than the font, then the row's spacing.
    return size_ + 1 + 5;
}

QSize AgentModelLabel::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    return ceilSize(textLeft() + metrics.horizontalAdvance(model_), std::max(metrics.height(), size_ + 1));
}

QSize AgentModelLabel::minimumSizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    return ceilSize(textLeft() + metrics.horizontalAdvance(QStringLiteral("…")), std::max(metrics.height(), size_ + 1));
}

void AgentModelLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = OfficeColors::muted();
    const qreal symbolSide = size_ - 1;
    const QPixmap symbol = OfficeIcons::pixmap(symbol_, colour, symbolSide, devicePixelRatioF());
    if (!symbol.isNull())
        painter.drawPixmap(QPointF((size_ + 1 - symbolSide) / 2, (height() - symbolSide) / 2), symbol);

    const QFont font = labelFont();
    const QRectF text(textLeft(), 0, width() - textLeft(), height());
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(font).elidedText(model_, Qt::ElideRight, text.width()));
}

AgentStatusLabel::AgentStatusLabel(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AgentStatusLabel::setStatus(const QString& text, const QColor& colour)
{
    if (text_ == text && colour_ == colour)
        return;
    text_ = text;
    colour_ = colour;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QFont AgentStatusLabel::labelFont() const
{
    QFont label = font();
    label.setPointSizeF(OfficeFonts::pointSize(11));
    label.setWeight(QFont::Medium);
    return label;
}

QSize AgentStatusLabel::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    // Ring, spacing, text, with the padding on both sides.
    return ceilSize(7 + 6 + 5 + metrics.horizontalAdvance(text_) + 7, metrics.height() + 2 * 4);
}

void AgentStatusLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, qRound(255 * 0.025)));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);

    const qreal middle = height() / 2.0;
    QPen ring(colour_, 1.5);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(7 + 0.75, middle - 3 + 0.75, 6 - 1.5, 6 - 1.5));

    painter.setFont(labelFont());
    painter.setPen(colour_);
    painter.drawText(QRectF(7 + 6 + 5, 0, width() - (7 + 6 + 5), height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     text_);
}

} // namespace lnh
