#include "viewblocks/kit/Disclosure.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QVBoxLayout>

#include <cmath>

namespace lnh {

Disclosure::Disclosure(const QString& title, const QFont& font, DisclosureToggle::Title titleColour, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The chevron takes 0.8 of the title's line, in a room of its own as wide as the line is
    // high; the row stands 4 taller than the line.
    const qreal room = std::ceil(QFontMetricsF(font).height() * 0.8);
    toggle_ = new DisclosureToggle(title, titleColour, {room, room * 0.8, 6, 4}, this);
    toggle_->setFont(font);
    toggle_->setCursor(Qt::PointingHandCursor);
    toggle_->setObjectName(QStringLiteral("disclosureToggle"));
    toggle_->setAccessibleName(title);
    column->addWidget(toggle_);
    connect(toggle_, &QAbstractButton::clicked, this, [this](bool open) { setExpanded(open); });

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("disclosureContent"));
    // The content lines up under the title, past the chevron.
    content_ = new QVBoxLayout(body_);
    content_->setContentsMargins(toggle_->minimumSizeHint().width(), 0, 0, 0);
    content_->setSpacing(0);
    column->addWidget(body_);
    body_->hide();
}

void Disclosure::setTitle(const QString& title)
{
    if (title == toggle_->text())
        return;
    toggle_->setText(title);
    toggle_->setAccessibleName(title);
    toggle_->updateGeometry();
    toggle_->update();
}

QAbstractButton* Disclosure::toggle() const
{
    return toggle_;
}

QString Disclosure::title() const
{
    return toggle_->text();
}

void Disclosure::setExpanded(bool expanded)
{
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    toggle_->setChecked(expanded);
    body_->setVisible(expanded);
    Q_EMIT expandedChanged(expanded);
}

} // namespace lnh
