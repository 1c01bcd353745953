#include "viewblocks/kit/OfficeButtons.h"

#include "platform/MotionPreference.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/TextLabel.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QtMath>

namespace lnh {

namespace {

// Lengths are device-independent pixels; the shadow needs one more below the body.
constexpr qreal shadowDrop = 1;

struct Metrics {
    qreal fontSize;
    qreal labelHeight;
    qreal horizontalInset;
    qreal verticalInset;
    qreal radius;
    qreal symbolSize;
};

constexpr Metrics regular{12.5, 20, 15, 9, 9, 14};
constexpr Metrics dense{11.5, 16, 10, 7, 7, 12};
// Between a symbol and the text after it.
constexpr qreal symbolGap = 5;

// The hit area stays the regular radius, also on a compact button.
constexpr qreal hitRadius = 9;

// Hover and press ease out; a press is quicker than the pointer coming and going.
constexpr int hoverMilliseconds = 130;
constexpr int pressMilliseconds = 80;
constexpr QEasingCurve::Type lookEasing = QEasingCurve::OutCubic;

// The two greys of the quiet body and of every disabled one.
constexpr QColor restFill(41, 41, 42);
constexpr QColor hoverFill(53, 53, 51);

// Rows: the symbol's box, the space between symbol and title, the padding on both sides.
constexpr qreal rowSymbolPoints = 16;
constexpr qreal rowSymbolSpacing = 8;
constexpr qreal rowPadding = 9;
constexpr qreal rowMinimumHeight = 36;

QPainterPath rounded(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

qreal between(qreal from, qreal to, qreal progress)
{
    return from + (to - from) * progress;
}

QColor between(const QColor& from, const QColor& to, qreal progress)
{
    return QColor::fromRgbF(float(between(from.redF(), to.redF(), progress)),
                            float(between(from.greenF(), to.greenF(), progress)),
                            float(between(from.blueF(), to.blueF(), progress)),
                            float(between(from.alphaF(), to.alphaF(), progress)));
}

} // namespace

OfficeButtonSurface::OfficeButtonSurface(const QString& text, bool primary, bool compact, QWidget* parent)
    : QPushButton(text, parent), primary_(primary), compact_(compact)
{
    setFont(labelFont());
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });

    const auto makeAnimation = [this](int milliseconds, qreal* progress) {
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(milliseconds);
        animation->setEasingCurve(lookEasing);
        connect(animation, &QVariantAnimation::valueChanged, this, [this, progress](const QVariant& value) {
            *progress = value.toReal();
            update();
        });
        return animation;
    };
    hoverAnimation_ = makeAnimation(hoverMilliseconds, &hoverProgress_);
    pressAnimation_ = makeAnimation(pressMilliseconds, &pressProgress_);
    connect(this, &QAbstractButton::pressed, this, &OfficeButtonSurface::followState);
    connect(this, &QAbstractButton::released, this, &OfficeButtonSurface::followState);
    connect(&MotionPreference::shared(), &MotionPreference::reduceMotionChanged, this, [this](bool reduce) {
        if (reduce)
            finishAnimations();
    });
}

void OfficeButtonSurface::followState()
{
    moveLook(hoverAnimation_, hoverProgress_, hovered_);
    moveLook(pressAnimation_, pressProgress_, isDown());
}

void OfficeButtonSurface::moveLook(QVariantAnimation* animation, qreal& progress, bool on)
{
    const qreal target = on ? 1.0 : 0.0;
    const bool running = animation->state() == QAbstractAnimation::Running;
    if (running ? animation->endValue().toReal() == target : progress == target)
        return;
    animation->stop();
    if (MotionPreference::shared().reduceMotion()) {
        progress = target;
        update();
        return;
    }
    // A change half way turns back from where the look is now.
    animation->setStartValue(progress);
    animation->setEndValue(target);
    animation->start();
}

void OfficeButtonSurface::finishAnimations()
{
    for (QVariantAnimation* animation : {hoverAnimation_, pressAnimation_}) {
        if (animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(animation->duration());
    }
}

QFont OfficeButtonSurface::labelFont() const
{
    QFont font = QApplication::font();
    font.setPointSizeF(OfficeFonts::pointSize((compact_ ? dense : regular).fontSize));
    font.setWeight(QFont::DemiBold);
    return font;
}

void OfficeButtonSurface::setSymbol(const QString& name)
{
    if (symbol_ == name)
        return;
    symbol_ = name;
    updateGeometry();
    update();
}

void OfficeButtonSurface::setLabelLines(int lines)
{
    labelLines_ = std::max(1, lines);
    updateGeometry();
    update();
}

void OfficeButtonSurface::setLabelAlignment(Qt::Alignment horizontal)
{
    labelAlignment_ = horizontal & Qt::AlignHorizontal_Mask;
    update();
}

void OfficeButtonSurface::setLabelPadding(qreal horizontal, qreal vertical)
{
    paddingH_ = horizontal;
    paddingV_ = vertical;
    updateGeometry();
    update();
}

void OfficeButtonSurface::setForeground(const QColor& colour)
{
    if (foreground_ == colour)
        return;
    foreground_ = colour;
    update();
}

QStringList OfficeButtonSurface::labelLinesFor(qreal width) const
{
    if (labelLines_ <= 1)
        return {text()};
    // The last line that may be shown takes the rest of the label, cut to fit.
    return kit::wrappedLines(text().simplified(), font(), width, labelLines_);
}

QColor OfficeButtonSurface::foreground() const
{
    if (!isEnabled())
        return OfficeColors::withAlpha(OfficeColors::muted(), 0.48);
    if (foreground_.isValid())
        return foreground_;
    return primary_ ? OfficeColors::onAccent() : QColor(228, 226, 220);
}

QSize OfficeButtonSurface::sizeHint() const
{
    const Metrics& m = compact_ ? dense : regular;
    const QFontMetricsF metrics(font());
    qreal label = metrics.horizontalAdvance(text());
    if (!symbol_.isEmpty())
        label += m.symbolSize + (text().isEmpty() ? 0 : symbolGap);
    const qreal width = label + 2 * (m.horizontalInset + paddingH_);
    const qreal height = std::max(m.labelHeight, metrics.height() + 2 * paddingV_) + 2 * m.verticalInset;
    return QSize(qCeil(width), qCeil(height + shadowDrop));
}

QSize OfficeButtonSurface::minimumSizeHint() const
{
    if (labelLines_ <= 1)
        return sizeHint();
    const Metrics& m = compact_ ? dense : regular;
    const qreal width = 3 * QFontMetricsF(font()).averageCharWidth() + 2 * m.horizontalInset;
    return QSize(qCeil(width), sizeHint().height());
}

int OfficeButtonSurface::heightForWidth(int width) const
{
    const Metrics& m = compact_ ? dense : regular;
    const QFontMetricsF metrics(font());
    const qsizetype lines = labelLinesFor(width - 2 * (m.horizontalInset + paddingH_)).size();
    const qreal label = lines > 1 ? lines * metrics.lineSpacing() : metrics.height();
    return qCeil(std::max(m.labelHeight, label + 2 * paddingV_) + 2 * m.verticalInset + shadowDrop);
}

QRectF OfficeButtonSurface::surfaceRect() const
{
    return QRectF(rect()).adjusted(0, 0, 0, -shadowDrop);
}

bool OfficeButtonSurface::event(QEvent* event)
{
    if (event->type() == QEvent::Shortcut)
        return true;
    return QPushButton::event(event);
}

void OfficeButtonSurface::paintEvent(QPaintEvent*)
{
    // A pressed flag set without a signal (setDown) still moves the look.
    followState();

    const Metrics& m = compact_ ? dense : regular;
    const bool enabled = isEnabled();
    // A disabled button keeps its one look, whatever the pointer does.
    const qreal pressed = enabled ? pressProgress_ : 0;
    const qreal hover = enabled ? hoverProgress_ : 0;
    const QRectF body = surfaceRect();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(between(1.0, 0.82, pressed));

    const qreal shadowAlpha = enabled ? between(0.14, 0, pressed) : 0;
    if (shadowAlpha > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(OfficeColors::withAlpha(Qt::black, shadowAlpha));
        painter.drawPath(rounded(body.translated(0, shadowDrop), m.radius));
    }

    const QPainterPath shape = rounded(body, m.radius);
    if (primary_ && enabled) {
        QLinearGradient gradient(body.topLeft(), body.bottomLeft());
        gradient.setColorAt(0, OfficeColors::withAlpha(OfficeColors::mint(), between(0.94, 1.0, hover)));
        gradient.setColorAt(1, OfficeColors::accentShade());
        painter.fillPath(shape, gradient);
    } else {
        painter.fillPath(shape, between(restFill, hoverFill, hover));
    }

    // The border lies wholly inside the body.
    const qreal borderAlpha = primary_ && enabled ? 0.16 : between(0.065, 0.14, hover);
    painter.setPen(QPen(OfficeColors::withAlpha(Qt::white, borderAlpha), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded(body.adjusted(0.5, 0.5, -0.5, -0.5), m.radius - 0.5));

    const QColor colour = foreground();
    const QRectF label = body.adjusted(m.horizontalInset + paddingH_, 0, -m.horizontalInset - paddingH_, 0);
    painter.setPen(colour);
    painter.setFont(font());
    if (!symbol_.isEmpty()) {
        // The symbol and the text are centred together.
        const qreal textWidth = text().isEmpty() ? 0 : QFontMetricsF(font()).horizontalAdvance(text()) + symbolGap;
        const qreal left = label.center().x() - (m.symbolSize + textWidth) / 2;
        const QPixmap symbol = OfficeIcons::pixmap(symbol_, colour, m.symbolSize, devicePixelRatioF());
        painter.drawPixmap(QPointF(left, label.center().y() - m.symbolSize / 2), symbol);
        if (!text().isEmpty())
            painter.drawText(QRectF(left + m.symbolSize + symbolGap, label.top(), textWidth, label.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, text());
        return;
    }
    if (labelLines_ <= 1) {
        painter.drawText(label, labelAlignment_ | Qt::AlignVCenter, text());
        return;
    }
    const QStringList lines = labelLinesFor(label.width());
    const qreal lineHeight = QFontMetricsF(font()).lineSpacing();
    qreal top = label.center().y() - lines.size() * lineHeight / 2;
    for (const QString& line : lines) {
        painter.drawText(QRectF(label.left(), top, label.width(), lineHeight), labelAlignment_ | Qt::AlignVCenter, line);
        top += lineHeight;
    }
}

void OfficeButtonSurface::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    followState();
    QPushButton::enterEvent(event);
}

void OfficeButtonSurface::leaveEvent(QEvent* event)
{
    hovered_ = false;
    followState();
    QPushButton::leaveEvent(event);
}

bool OfficeButtonSurface::hitButton(const QPoint& position) const
{
    return rounded(surfaceRect(), hitRadius).contains(QPointF(position));
}

OfficePrimaryButton::OfficePrimaryButton(const QString& text, QWidget* parent)
    : OfficeButtonSurface(text, true, false, parent)
{
}

OfficeQuietButton::OfficeQuietButton(const QString& text, bool compact, QWidget* parent)
    : OfficeButtonSurface(text, false, compact, parent)
{
}

OfficeNavigationButton::OfficeNavigationButton(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
}

void OfficeNavigationButton::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    updateGeometry();
    update();
}

void OfficeNavigationButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressing dims the row, also a disabled one.
    painter.setOpacity(isDown() ? 0.72 : 1.0);

    const QRectF frame(rect());
    paintBackground(painter, frame, selected_, hovered_);

    painter.save();
    paintLabel(painter);
    painter.restore();

    if (selected_)
        paintMarker(painter, frame);
}

void OfficeNavigationButton::paintBackground(QPainter& painter, const QRectF& frame, bool selected, bool hovered)
{
    if (selected)
        painter.fillPath(rounded(frame, 9), OfficeColors::withAlpha(OfficeColors::mint(), 0.1));
    else if (hovered)
        painter.fillPath(rounded(frame, 9), OfficeColors::withAlpha(Qt::white, 0.045));
}

void OfficeNavigationButton::paintMarker(QPainter& painter, const QRectF& frame)
{
    painter.save();
    const QRectF marker(frame.left() + 1, frame.center().y() - 17 / 2.0, 3, 17);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OfficeColors::mint());
    painter.drawRoundedRect(marker, 1.5, 1.5);
    painter.restore();
}

void OfficeNavigationButton::paintLabel(QPainter&)
{
}

void OfficeNavigationButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void OfficeNavigationButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

OfficeRailButton::OfficeRailButton(const QString& symbol, const QString& title, QWidget* parent)
    : OfficeNavigationButton(parent), symbol_(symbol)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTitle(title);
}

void OfficeRailButton::setTitle(const QString& title)
{
    if (title_ == title && accessibleName() == title)
        return;
    title_ = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

void OfficeRailButton::setSymbol(const QString& name)
{
    if (symbol_ == name)
        return;
    symbol_ = name;
    update();
}

QColor OfficeRailButton::foreground() const
{
    if (!isEnabled())
        return OfficeColors::withAlpha(OfficeColors::muted(), 0.48);
    return isSelected() ? OfficeColors::mint() : OfficeColors::withAlpha(Qt::white, 0.78);
}

QFont OfficeRailButton::labelFont() const
{
    QFont label = font();
    label.setPointSizeF(OfficeFonts::pointSize(12));
    label.setWeight(isSelected() ? QFont::DemiBold : QFont::Medium);
    return label;
}

QSize OfficeRailButton::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    const qreal width =
        rowPadding + rowSymbolPoints + rowSymbolSpacing + metrics.horizontalAdvance(title_) + rowPadding;
    return QSize(qCeil(width), qCeil(std::max(rowMinimumHeight, metrics.height())));
}

QSize OfficeRailButton::minimumSizeHint() const
{
    // A long title is elided rather than widening the column.
    return QSize(qCeil(2 * rowPadding + rowSymbolPoints), sizeHint().height());
}

void OfficeRailButton::paintLabel(QPainter& painter)
{
    const QColor colour = foreground();
    const qreal middle = height() / 2.0;
    painter.drawPixmap(QPointF(rowPadding, middle - rowSymbolPoints / 2),
                       OfficeIcons::pixmap(symbol_, colour, rowSymbolPoints, devicePixelRatioF()));
    const QFont label = labelFont();
    const qreal left = rowPadding + rowSymbolPoints + rowSymbolSpacing;
    const qreal available = std::max<qreal>(0, width() - left - rowPadding);
    painter.setFont(label);
    painter.setPen(colour);
    painter.drawText(QRectF(left, 0, available, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(label).elidedText(title_, Qt::ElideRight, available));
}

OfficeSymbolButton::OfficeSymbolButton(const QString& symbol, qreal points, const QSize& box, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), points_(points), box_(box)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
}

void OfficeSymbolButton::setSymbol(const QString& symbol)
{
    if (symbol_ == symbol)
        return;
    symbol_ = symbol;
    update();
}

void OfficeSymbolButton::setColour(const QColor& colour)
{
    colour_ = colour;
    update();
}

void OfficeSymbolButton::setHelp(const QString& help)
{
    setToolTip(help);
    setAccessibleName(help);
}

void OfficeSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor colour = colour_.isValid() ? colour_ : OfficeColors::muted();
    if (!isEnabled())
        colour = OfficeColors::withAlpha(colour, 0.48);
    painter.setOpacity(isDown() ? 0.6 : 1.0);
    const QPointF corner = QRectF(rect()).center() - QPointF(points_ / 2, points_ / 2);
    painter.drawPixmap(corner, OfficeIcons::pixmap(symbol_, colour, points_, devicePixelRatioF()));
}

} // namespace lnh
