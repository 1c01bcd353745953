#include "extensions/views/ExtensionsScreenToolbar.h"

#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SymbolViews.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QSpacerItem>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr qreal modePaddingH = 11;
constexpr qreal modePaddingV = 8;
constexpr qreal modeRadius = 7;
constexpr qreal fieldRadius = 7;
constexpr int rowSpacing = 8;
constexpr int stackSpacing = 10;

} // namespace

// ---- Mode button --------------------------------------------------------------------------------

ExtensionModeButton::ExtensionModeButton(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Checkable so that assistive tools read the selected mode; the screen sets the state.
    setCheckable(true);
}

void ExtensionModeButton::setSelected(bool selected)
{
    selected_ = selected;
    setChecked(selected);
    updateGeometry();
    update();
}

QFont ExtensionModeButton::titleFont() const
{
    return OfficeFonts::system(12, selected_ ? QFont::DemiBold : QFont::Normal);
}

QSize ExtensionModeButton::sizeHint() const
{
    // Sized for the semibold title, so that selecting a mode does not move its neighbour.
    const QFontMetricsF metrics(OfficeFonts::system(12, QFont::DemiBold));
    return {int(std::ceil(metrics.horizontalAdvance(text()) + 2 * modePaddingH)),
            int(std::ceil(metrics.height() + 2 * modePaddingV))};
}

void ExtensionModeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), modeRadius, modeRadius);
        painter.fillPath(shape, OfficeColors::withAlpha(OfficeColors::line(), 0.65));
    }
    painter.setOpacity(isDown() ? 0.7 : 1.0);
    painter.setFont(titleFont());
    painter.setPen(selected_ ? QColor(Qt::white) : OfficeColors::muted());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---- Text button --------------------------------------------------------------------------------

ExtensionTextButton::ExtensionTextButton(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
    : QAbstractButton(parent), colour_(colour)
{
    setText(text);
    setFont(font);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ExtensionTextButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(text()))), int(std::ceil(metrics.height()))};
}

void ExtensionTextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(isDown() ? 0.6 : 1.0);
    painter.setFont(font());
    painter.setPen(colour_);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- Search field -------------------------------------------------------------------------------

ExtensionSearchField::ExtensionSearchField(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"extensionSearchField"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    const QFont font = OfficeFonts::system(12);
    row->addWidget(kit::symbolLabel(u"magnifyingglass"_s, OfficeColors::muted(), 12, this), 0, Qt::AlignVCenter);
    editor_ = new QLineEdit(this);
    editor_->setObjectName(u"extensionSearch"_s);
    editor_->setFrame(false);
    editor_->setFont(font);
    editor_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette colours = editor_->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, Qt::white);
    colours.setColor(QPalette::PlaceholderText, OfficeColors::muted());
    editor_->setPalette(colours);
    row->addWidget(editor_, 1);
    clear_ = new OfficeSymbolButton(u"xmark.circle.fill"_s, 12, QSize(16, 16), this);
    clear_->setObjectName(u"clearExtensionSearch"_s);
    clear_->setHelp(u"Clear extension search"_s);
    clear_->setCursor(Qt::PointingHandCursor);
    clear_->hide();
    row->addWidget(clear_, 0, Qt::AlignVCenter);

    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        Q_EMIT edited(text);
    });
    connect(editor_, &QLineEdit::returnPressed, this, &ExtensionSearchField::submitted);
    connect(clear_, &QAbstractButton::clicked, this, &ExtensionSearchField::cleared);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ExtensionSearchField::setText(const QString& text)
{
    if (editor_->text() != text)
        editor_->setText(text);
    clear_->setVisible(!text.isEmpty());
}

QString ExtensionSearchField::text() const
{
    return editor_->text();
}

void ExtensionSearchField::setPlaceholder(const QString& placeholder, const QString& accessibleName)
{
    editor_->setPlaceholderText(placeholder);
    editor_->setAccessibleName(accessibleName);
}

void ExtensionSearchField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), fieldRadius, fieldRadius);
    painter.fillPath(shape, OfficeColors::desk());
    painter.setPen(QPen(OfficeColors::line(), 1));
    painter.drawPath(shape);
}

// ---- Toolbar row --------------------------------------------------------------------------------

ExtensionToolbarRow::ExtensionToolbarRow(QWidget* modes, QWidget* adds, QWidget* parent)
    : QWidget(parent), modes_(modes), adds_(adds)
{
    row_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(rowSpacing);
    // The row sets its own minimum: the wider group, not both side by side.
    row_->setSizeConstraint(QLayout::SetNoConstraint);
    modes_->setParent(this);
    adds_->setParent(this);
    row_->addWidget(modes_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    space_ = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    row_->addItem(space_);
    row_->addWidget(adds_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ExtensionToolbarRow::~ExtensionToolbarRow()
{
    // Out of the layout while stacked, the space is ours to delete.
    if (stacked())
        delete space_;
}

bool ExtensionToolbarRow::stacked() const
{
    return row_->direction() == QBoxLayout::TopToBottom;
}

QSize ExtensionToolbarRow::minimumSizeHint() const
{
    return {std::max(modes_->sizeHint().width(), adds_->sizeHint().width()), row_->minimumSize().height()};
}

void ExtensionToolbarRow::arrange(int width)
{
    const int sideBySide = modes_->sizeHint().width() + rowSpacing + adds_->sizeHint().width();
    const bool stack = width < sideBySide;
    if (stack == stacked())
        return;
    if (stack) {
        row_->removeItem(space_);
        row_->setDirection(QBoxLayout::TopToBottom);
        row_->setSpacing(stackSpacing);
    } else {
        row_->insertItem(1, space_);
        row_->setDirection(QBoxLayout::LeftToRight);
        row_->setSpacing(rowSpacing);
    }
    updateGeometry();
}

bool ExtensionToolbarRow::event(QEvent* event)
{
    // A button shown, hidden or relabelled changes the width the row needs.
    if (event->type() == QEvent::LayoutRequest)
        arrange(width());
    return QWidget::event(event);
}

void ExtensionToolbarRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

} // namespace lnh
