#include "extensions/views/ExtensionControls.h"

#include "extensions/ExtensionCenter.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr qreal messageSymbolSize = 11;
constexpr int emptyDetailWidth = 400;

void fillShape(QWidget& widget, qreal radius, const QColor& fill, const QColor& border = {})
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // A border of width 1 lies inside the edge: its centre line is half a point in.
    const QRectF frame = border.isValid() ? QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(widget.rect());
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);
    painter.fillPath(shape, fill);
    if (border.isValid()) {
        painter.setPen(QPen(border, 1));
        painter.drawPath(shape);
    }
}

// A wrapping label that is never wider than its maximum width, and says so when a layout asks
// for its height at a greater width: else the layout keeps the height of fewer, longer lines.
class BoundedLabel : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override { return QLabel::heightForWidth(std::min(width, maximumWidth())); }
};

// The text of a badge: a short tag hugs its text (the label's own minimum is a few letters wider
// than a short word), and its natural width holds the whole text on one line, which the exact
// advance of the text does not always do once laid out.
class BadgeText : public SpacedLabel {
public:
    using SpacedLabel::SpacedLabel;

    QSize sizeHint() const override
    {
        const QSize natural = SpacedLabel::sizeHint();
        const int width = natural.width() + 1;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override
    {
        QSize least = SpacedLabel::minimumSizeHint();
        least.setWidth(std::min(least.width(), sizeHint().width()));
        return least;
    }
};

} // namespace

// ---- Kinds and statuses -------------------------------------------------------------------------

QString extensionKindSymbol(ManagedExtensionKind kind)
{
    switch (kind) {
    case ManagedExtensionKind::skill:
        return QStringLiteral("book.closed");
    case ManagedExtensionKind::mcp:
        return QStringLiteral("puzzlepiece.extension");
    case ManagedExtensionKind::rest:
        return QStringLiteral("link");
    }
    return {};
}

QString extensionKindLabel(ManagedExtensionKind kind)
{
    switch (kind) {
    case ManagedExtensionKind::skill:
        return u"Skill"_s;
    case ManagedExtensionKind::mcp:
        return u"MCP server"_s;
    case ManagedExtensionKind::rest:
        return u"API connection"_s;
    }
    return {};
}

QString extensionStatusLabel(ExtensionStatus status)
{
    // Agents read the same words for a status as the owner does.
    return ExtensionCenter::statusLabel(status);
}

QColor extensionStatusColour(ExtensionStatus status)
{
    switch (status) {
    case ExtensionStatus::approvalRequired:
    case ExtensionStatus::configurationRequired:
        return OfficeColors::mint();
    case ExtensionStatus::ready:
        return OfficeColors::green();
    case ExtensionStatus::failed:
        return OfficeColors::orange();
    case ExtensionStatus::installing:
    case ExtensionStatus::installed:
    case ExtensionStatus::disabled:
        break;
    }
    return OfficeColors::muted();
}

// ---- Badge --------------------------------------------------------------------------------------

ExtensionBadge::ExtensionBadge(const QString& text, const QColor& colour, QWidget* parent)
    : QWidget(parent), colour_(colour)
{
    setObjectName(u"extensionBadge"_s);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(7, 4, 7, 4);
    label_ = new BadgeText(OfficeFonts::system(10, QFont::Medium), colour, 0, this);
    label_->setObjectName(u"badgeText"_s);
    label_->setMaximumLines(2);
    box->addWidget(label_);
    setLook(text, colour);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void ExtensionBadge::setLook(const QString& text, const QColor& colour)
{
    colour_ = colour;
    label_->setColour(colour);
    label_->setText(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

QString ExtensionBadge::text() const
{
    return label_->text();
}

void ExtensionBadge::paintEvent(QPaintEvent*)
{
    fillShape(*this, 5, OfficeColors::withAlpha(colour_, 0.08));
}

// ---- Fact ---------------------------------------------------------------------------------------

ExtensionFact::ExtensionFact(const QString& label, const QString& value, QWidget* parent) : QWidget(parent)
{
    setObjectName(u"extensionFact"_s);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins({});
    box->setSpacing(5);
    label_ = kit::textLabel(u"factLabel"_s, label, OfficeFonts::system(10.5, QFont::Medium), OfficeColors::muted(),
                            this);
    value_ = kit::textLabel(u"factValue"_s, value, OfficeFonts::system(12), QColor(), this, true);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A command line or an address is one long word: it breaks where it must rather than widen
    // the pane. The value then takes the lines it needs at the width it gets: a wrapping label
    // otherwise asks for the height of its narrowest form, which a column would reserve in full.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    value_->setSizePolicy(policy);
    value_->setMinimumHeight(1);
    value_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    box->addWidget(label_);
    box->addWidget(value_);
}

QString ExtensionFact::label() const
{
    return label_->text();
}

QString ExtensionFact::value() const
{
    return value_->text();
}

// ---- Message ------------------------------------------------------------------------------------

ExtensionMessage::ExtensionMessage(const QString& message, bool error, QWidget* parent) : QWidget(parent)
{
    setObjectName(u"extensionMessage"_s);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(11, 11, 11, 11);
    box->setSpacing(6);
    const QFont font = OfficeFonts::system(11);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(u"messageSymbol"_s);
    symbol_->setAlignment(Qt::AlignCenter);
    symbol_->setFixedSize(qCeil(messageSymbolSize), std::max(qCeil(messageSymbolSize), QFontMetrics(font).height()));
    box->addWidget(symbol_, 0, Qt::AlignTop);
    text_ = new SpacedLabel(font, OfficeColors::muted(), 3, this);
    text_->setObjectName(u"messageText"_s);
    box->addWidget(text_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMessage(message, error);
}

void ExtensionMessage::setMessage(const QString& message, bool error)
{
    error_ = error;
    text_->setText(message);
    text_->setColour(colour());
    symbol_->setPixmap(OfficeIcons::pixmap(symbol(), colour(), messageSymbolSize, symbol_->devicePixelRatioF()));
    setAccessibleName(message);
    update();
}

QString ExtensionMessage::message() const
{
    return text_->text();
}

QString ExtensionMessage::symbol() const
{
    return error_ ? u"exclamationmark.circle"_s : u"info.circle"_s;
}

QColor ExtensionMessage::colour() const
{
    return error_ ? OfficeColors::orange() : OfficeColors::muted();
}

void ExtensionMessage::paintEvent(QPaintEvent*)
{
    fillShape(*this, 7, OfficeColors::withAlpha(colour(), 0.05));
}

// ---- Empty state --------------------------------------------------------------------------------

ExtensionEmpty::ExtensionEmpty(const QString& symbol, const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent), symbol_(symbol)
{
    setObjectName(u"extensionEmpty"_s);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(25, 25, 25, 25);
    box->setSpacing(12);
    box->addStretch(1);
    QLabel* picture = new QLabel(this);
    picture->setObjectName(u"emptySymbol"_s);
    picture->setPixmap(OfficeIcons::pixmap(symbol, OfficeColors::muted(), 26, picture->devicePixelRatioF()));
    box->addWidget(picture, 0, Qt::AlignHCenter);
    title_ = kit::textLabel(u"emptyTitle"_s, title, OfficeFonts::system(14, QFont::DemiBold), QColor(), this);
    title_->setAlignment(Qt::AlignHCenter);
    box->addWidget(title_, 0, Qt::AlignHCenter);
    detail_ = new BoundedLabel(this);
    detail_->setObjectName(u"emptyDetail"_s);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setText(detail);
    detail_->setWordWrap(true);
    detail_->setFont(OfficeFonts::system(12));
    OfficeColors::setTextColour(detail_, OfficeColors::muted());
    detail_->setAlignment(Qt::AlignHCenter);
    detail_->setMaximumWidth(emptyDetailWidth);
    // The label takes the width of the pane up to its maximum, centred between two stretches,
    // and the height its lines need at that width.
    auto* detailRow = new QHBoxLayout;
    detailRow->addStretch(1);
    detailRow->addWidget(detail_, 1000);
    detailRow->addStretch(1);
    box->addLayout(detailRow);
    box->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QString ExtensionEmpty::title() const
{
    return title_->text();
}

QString ExtensionEmpty::detail() const
{
    return detail_->text();
}

// ---- Tile ---------------------------------------------------------------------------------------

ExtensionTileLook ExtensionTileLook::of(bool hovered, bool pressed)
{
    return hovered ? ExtensionTileLook{OfficeColors::withAlpha(OfficeColors::line(), 0.5),
                                       OfficeColors::withAlpha(OfficeColors::muted(), 0.5), pressed ? 0.7 : 1.0}
                   : ExtensionTileLook{OfficeColors::panel(), OfficeColors::line(), pressed ? 0.7 : 1.0};
}

ExtensionTile::ExtensionTile(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(u"extensionTile"_s);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    QPalette colours = palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        colours.setColor(role, Qt::white);
    setPalette(colours);
    dim_ = new QGraphicsOpacityEffect(this);
    dim_->setEnabled(false);
    setGraphicsEffect(dim_);
    connect(this, &QAbstractButton::pressed, this, &ExtensionTile::followPress);
    connect(this, &QAbstractButton::released, this, &ExtensionTile::followPress);
}

void ExtensionTile::finishLabel()
{
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ExtensionTile::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

QSize ExtensionTile::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QAbstractButton::minimumSizeHint();
}

void ExtensionTile::paintEvent(QPaintEvent*)
{
    const ExtensionTileLook now = look();
    fillShape(*this, 9, now.fill, now.border);
}

void ExtensionTile::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ExtensionTile::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ExtensionTile::followPress()
{
    const qreal opacity = look().opacity;
    dim_->setOpacity(opacity);
    dim_->setEnabled(opacity < 1);
    update();
}

// ---- Surface ------------------------------------------------------------------------------------

ExtensionSurface::ExtensionSurface(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"extensionSurface"_s);
}

void ExtensionSurface::paintEvent(QPaintEvent*)
{
    fillShape(*this, radius, OfficeColors::desk(), OfficeColors::line());
}

} // namespace lnh
