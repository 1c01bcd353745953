#include "window/inspector/InspectorDisclosure.h"

#include "platform/MotionPreference.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr qreal headerPadding = 15;
constexpr qreal chevronBox = 12;
constexpr qreal chevronPoints = 10;
constexpr qreal headerSpacing = 13;
constexpr qreal lineGap = 4;
constexpr qreal rowRadius = 11;

// Room around the content inside the open row.
constexpr int contentSide = 17;
constexpr int contentTop = 13;
constexpr int contentBottom = 18;

} // namespace

// The content's frame: it lays the content out at its full height with the row's padding and shows
// as much of it as the reveal has reached, so the content is cut off rather than squeezed while the
// row opens or closes.
class InspectorDisclosureHolder : public QWidget {
public:
    InspectorDisclosureHolder(QWidget* content, QWidget* parent) : QWidget(parent), content_(content)
    {
        content_->setParent(this);
        // Its height is always the one for its width; the minimum of a fixed policy would be the
        // height at the narrowest width, which would hold the sheet open far below the content.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // How far the content is revealed, from 0 to 1.
    void setReveal(qreal reveal)
    {
        if (qFuzzyCompare(reveal_, reveal))
            return;
        reveal_ = reveal;
        updateGeometry();
    }

    // The padded content's height at a width of the row.
    int fullHeight(int width) const
    {
        const int inner = std::max(0, width - 2 * contentSide);
        int height = content_->hasHeightForWidth() ? content_->heightForWidth(inner) : content_->sizeHint().height();
        height = std::max(height, content_->minimumSizeHint().height());
        return contentTop + std::max(height, 0) + contentBottom;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return qCeil(reveal_ * fullHeight(width)); }
    QSize sizeHint() const override
    {
        const int width = content_->sizeHint().width() + 2 * contentSide;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    bool event(QEvent* event) override
    {
        // The content grew or shrank: the row takes its new height.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place()
    {
        const int inner = std::max(0, width() - 2 * contentSide);
        content_->setGeometry(contentSide, contentTop, inner, fullHeight(width()) - contentTop - contentBottom);
    }

    QWidget* content_;
    qreal reveal_ = 0;
};

InspectorDisclosureHeader::InspectorDisclosureHeader(QWidget* parent) : OfficeNavigationButton(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    describe();
}

void InspectorDisclosureHeader::setTitle(const QString& title)
{
    if (title_ == title)
        return;
    title_ = title;
    describe();
    updateGeometry();
    update();
}

void InspectorDisclosureHeader::setSubtitle(const QString& subtitle)
{
    if (subtitle_ == subtitle)
        return;
    subtitle_ = subtitle;
    updateGeometry();
    update();
}

void InspectorDisclosureHeader::setOpen(bool open)
{
    setSelected(open);
    describe();
    update();
}

QString InspectorDisclosureHeader::chevronSymbol() const
{
    return isSelected() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

void InspectorDisclosureHeader::describe()
{
    setAccessibleName(title_ + (isSelected() ? tr(", expanded") : tr(", collapsed")));
}

QFont InspectorDisclosureHeader::titleFont() const
{
    return OfficeFonts::sized(font(), 12.5, QFont::DemiBold);
}

QFont InspectorDisclosureHeader::subtitleFont() const
{
    return OfficeFonts::sized(font(), 11);
}

QSize InspectorDisclosureHeader::sizeHint() const
{
    const QFontMetricsF title(titleFont());
    const QFontMetricsF subtitle(subtitleFont());
    qreal textWidth = title.horizontalAdvance(title_);
    qreal textHeight = title.height();
    if (!subtitle_.isEmpty()) {
        textWidth = std::max(textWidth, subtitle.horizontalAdvance(subtitle_));
        textHeight += lineGap + subtitle.height();
    }
    const qreal width = headerPadding + chevronBox + headerSpacing + textWidth + headerPadding;
    return {qCeil(width), qCeil(textHeight + 2 * headerPadding)};
}

QSize InspectorDisclosureHeader::minimumSizeHint() const
{
    // Long texts are cut rather than widening the sheet.
    return {qCeil(2 * headerPadding + chevronBox + headerSpacing), sizeHint().height()};
}

void InspectorDisclosureHeader::paintLabel(QPainter& painter)
{
    const QFont titleFont = this->titleFont();
    const QFont subtitleFont = this->subtitleFont();
    const QFontMetricsF title(titleFont);
    const QFontMetricsF subtitle(subtitleFont);
    const qreal textHeight = title.height() + (subtitle_.isEmpty() ? 0 : lineGap + subtitle.height());
    const qreal top = (height() - textHeight) / 2;

    const QPixmap chevron = OfficeIcons::pixmap(chevronSymbol(), OfficeColors::muted(), chevronPoints, devicePixelRatioF());
    painter.drawPixmap(QPointF(headerPadding + (chevronBox - chevronPoints) / 2, height() / 2.0 - chevronPoints / 2),
                       chevron);

    const qreal left = headerPadding + chevronBox + headerSpacing;
    const qreal available = std::max<qreal>(0, width() - left - headerPadding);
    painter.setFont(titleFont);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(left, top, available, title.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     title.elidedText(title_, Qt::ElideRight, available));
    if (!subtitle_.isEmpty()) {
        painter.setFont(subtitleFont);
        painter.setPen(OfficeColors::muted());
        painter.drawText(QRectF(left, top + title.height() + lineGap, available, subtitle.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         subtitle.elidedText(subtitle_, Qt::ElideRight, available));
    }
}

InspectorDisclosure::InspectorDisclosure(const QString& title, const QString& subtitle, bool expanded,
                                         QWidget* content, QWidget* parent)
    : QWidget(parent), expanded_(expanded), content_(content)
{
    setObjectName(u"inspectorDisclosure"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new InspectorDisclosureHeader(this);
    header_->setObjectName(u"disclosureHeader"_s);
    header_->setTitle(title);
    header_->setSubtitle(subtitle);
    header_->setOpen(expanded);
    connect(header_, &QAbstractButton::clicked, this, &InspectorDisclosure::toggle);
    column->addWidget(header_);

    auto* holder = new InspectorDisclosureHolder(content, this);
    holder->setObjectName(u"disclosureContent"_s);
    holder->setReveal(expanded ? 1 : 0);
    holder->setVisible(expanded);
    holder_ = holder;
    column->addWidget(holder_);

    animation_ = new QVariantAnimation(this);
    animation_->setDuration(animationMilliseconds);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [holder](const QVariant& value) { holder->setReveal(value.toReal()); });
    connect(animation_, &QVariantAnimation::finished, this, &InspectorDisclosure::settle);
    connect(&MotionPreference::shared(), &MotionPreference::reduceMotionChanged, this, [this](bool reduce) {
        if (reduce && animation_->state() == QAbstractAnimation::Running)
            animation_->setCurrentTime(animation_->duration());
    });
}

void InspectorDisclosure::setTitle(const QString& title)
{
    header_->setTitle(title);
}

QString InspectorDisclosure::title() const
{
    return header_->title();
}

void InspectorDisclosure::setSubtitle(const QString& subtitle)
{
    header_->setSubtitle(subtitle);
}

QString InspectorDisclosure::subtitle() const
{
    return header_->subtitle();
}

void InspectorDisclosure::setExpanded(bool expanded)
{
    if (expanded_ == expanded)
        return;
    expanded_ = expanded;
    header_->setOpen(expanded);
    reveal();
    Q_EMIT expandedChanged(expanded);
}

void InspectorDisclosure::toggle()
{
    setExpanded(!expanded_);
}

void InspectorDisclosure::reveal()
{
    auto* holder = static_cast<InspectorDisclosureHolder*>(holder_);
    const qreal target = expanded_ ? 1.0 : 0.0;
    // A change half way turns back from where the content is now.
    const qreal from = animation_->state() == QAbstractAnimation::Running ? animation_->currentValue().toReal()
                                                                            : (expanded_ ? 0.0 : 1.0);
    animation_->stop();
    if (expanded_)
        holder_->show();
    if (MotionPreference::shared().reduceMotion()) {
        holder->setReveal(target);
        settle();
        return;
    }
    holder->setReveal(from);
    animation_->setStartValue(from);
    animation_->setEndValue(target);
    animation_->start();
}

void InspectorDisclosure::settle()
{
    // A closed row keeps no hidden content in the focus chain.
    holder_->setVisible(expanded_);
}

void InspectorDisclosure::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(OfficeColors::withAlpha(Qt::white, 0.022));
    painter.drawRoundedRect(body, rowRadius, rowRadius);
    painter.setPen(QPen(OfficeColors::withAlpha(OfficeColors::line(), 0.65), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), rowRadius - 0.5, rowRadius - 0.5);
}

InspectorDisclosure* inspector::disclosure(const QString& title, const QString& subtitle, bool expanded,
                                           QWidget* content, QWidget* parent)
{
    return new InspectorDisclosure(title, subtitle, expanded, content, parent);
}

} // namespace lnh
