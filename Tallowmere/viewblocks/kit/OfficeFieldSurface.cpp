#include "viewblocks/kit/OfficeFieldSurface.h"

#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>

namespace lnh {

namespace {

// Lengths are device-independent pixels.
constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 10;
constexpr int bodyMinimumHeight = 38;
constexpr qreal bodyRadius = 9;
constexpr qreal haloRadius = 11;
constexpr qreal haloWidth = 3;
constexpr qreal disabledOpacity = 0.55;

constexpr QColor activeFill(36, 36, 34);
constexpr QColor restFill(32, 32, 33);
constexpr QColor textColour(232, 230, 224);

QPainterPath rounded(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A plain input shows only its text, in the field's colours: the surface draws its body.
void fitColours(QWidget* input)
{
    QPalette palette = input->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Active, QPalette::Text, textColour);
    palette.setColor(QPalette::Inactive, QPalette::Text, textColour);
    palette.setColor(QPalette::Disabled, QPalette::Text, OfficeColors::muted());
    input->setPalette(palette);
}

void fitInput(QWidget* input)
{
    input->setFont(OfficeFonts::sized(input->font(), 13));
    input->setAutoFillBackground(false);
    fitColours(input);
}

} // namespace

OfficeFieldSurface::OfficeFieldSurface(QWidget* content, QWidget* parent) : QWidget(parent), content_(content)
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setMinimumHeight(bodyMinimumHeight + 2 * haloMargin);
    setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());

    bool plainInput = false;
    if (auto* line = qobject_cast<QLineEdit*>(content)) {
        line->setFrame(false);
        plainInput = true;
    } else if (auto* spinBox = qobject_cast<QAbstractSpinBox*>(content)) {
        // A date or number field: the surface draws its body, the field only its text and arrows.
        spinBox->setFrame(false);
        plainInput = true;
    } else if (auto* editor = qobject_cast<QPlainTextEdit*>(content);
               editor && !qobject_cast<MessageComposerField*>(content)) {
        editor->setFrameShape(QFrame::NoFrame);
        editor->viewport()->setAutoFillBackground(false);
        plainInput = true;
    }
    if (plainInput)
        fitInput(content);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(haloMargin + horizontalPadding, haloMargin + verticalPadding,
                               haloMargin + horizontalPadding, haloMargin + verticalPadding);
    layout->setSpacing(0);
    layout->addWidget(content);

    content->installEventFilter(this);
    focusFollower_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* before, QWidget* now) {
        if (holdsFocus(before) || holdsFocus(now))
            update();
    });
    // The accent of the focused look and the muted text of a disabled field follow the theme.
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this, plainInput] {
        if (plainInput)
            fitColours(content_);
        update();
    });
    followEnabled();
}

OfficeFieldSurface::~OfficeFieldSurface()
{
    disconnect(focusFollower_);
    // The input may have gone before the surface; while it is still a child it is still there.
    if (children().contains(content_))
        content_->removeEventFilter(this);
}

void OfficeFieldSurface::setForcedFocus(bool focused)
{
    if (forcedFocus_ == focused)
        return;
    forcedFocus_ = focused;
    update();
}

bool OfficeFieldSurface::holdsFocus(const QWidget* widget) const
{
    return widget && (widget == content_ || content_->isAncestorOf(widget));
}

bool OfficeFieldSurface::isActive() const
{
    return forcedFocus_ || holdsFocus(QApplication::focusWidget());
}

bool OfficeFieldSurface::isFieldEnabled() const
{
    return isEnabled() && content_->isEnabled();
}

QRectF OfficeFieldSurface::bodyRect() const
{
    return QRectF(rect()).adjusted(haloMargin, haloMargin, -haloMargin, -haloMargin);
}

bool OfficeFieldSurface::inBody(const QPointF& position) const
{
    return rounded(bodyRect(), bodyRadius).contains(position);
}

void OfficeFieldSurface::setHovered(bool hovered)
{
    if (hovered_ == hovered)
        return;
    hovered_ = hovered;
    update();
}

void OfficeFieldSurface::followEnabled()
{
    // The surface paints its own layers dimmed; the content, whatever it draws, is dimmed by an
    // effect. The effect sits on the content rather than on the surface, so that a surface drawn
    // on its own (a grab of just the field) shows it too.
    const bool enabled = isFieldEnabled();
    if (enabled && content_->graphicsEffect())
        content_->setGraphicsEffect(nullptr);
    if (!enabled && !content_->graphicsEffect()) {
        auto* dimmed = new QGraphicsOpacityEffect(content_);
        dimmed->setOpacity(disabledOpacity);
        content_->setGraphicsEffect(dimmed);
    }
    update();
}

bool OfficeFieldSurface::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == content_ && event->type() == QEvent::EnabledChange)
        followEnabled();
    return QWidget::eventFilter(watched, event);
}

void OfficeFieldSurface::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        followEnabled();
    QWidget::changeEvent(event);
}

void OfficeFieldSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isFieldEnabled() ? 1.0 : disabledOpacity);
    const bool active = isActive();
    const QRectF body = bodyRect();

    painter.fillPath(rounded(body, bodyRadius), active ? activeFill : restFill);

    QColor border = OfficeColors::withAlpha(Qt::white, hovered_ && isFieldEnabled() ? 0.16 : 0.085);
    if (active)
        border = OfficeColors::withAlpha(OfficeColors::mint(), 0.78);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded(body.adjusted(0.5, 0.5, -0.5, -0.5), bodyRadius - 0.5));

    if (active) {
        // The halo's band lies inside a rectangle two points larger than the body on every side.
        const qreal half = haloWidth / 2;
        const QRectF halo = body.adjusted(-haloMargin + half, -haloMargin + half, haloMargin - half, haloMargin - half);
        painter.setPen(QPen(OfficeColors::withAlpha(OfficeColors::mint(), 0.1), haloWidth));
        painter.drawPath(rounded(halo, haloRadius - half));
    }
}

void OfficeFieldSurface::enterEvent(QEnterEvent* event)
{
    setHovered(inBody(event->position()));
    QWidget::enterEvent(event);
}

void OfficeFieldSurface::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void OfficeFieldSurface::mouseMoveEvent(QMouseEvent* event)
{
    setHovered(inBody(event->position()));
    QWidget::mouseMoveEvent(event);
}

void OfficeFieldSurface::mousePressEvent(QMouseEvent* event)
{
    // The padding around the text is part of the field: a click there focuses it.
    if (isFieldEnabled() && inBody(event->position())) {
        content_->setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace lnh
