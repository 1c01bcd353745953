#include "mac/views/MacAppPermissionRow.h"

#include "mac/DesktopApps.h"
#include "mac/MacTools.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr MacGrantAction rowActions[] = {MacGrantAction::observe, MacGrantAction::capture, MacGrantAction::control};

// The row's surface: a fixed dark grey whatever the interface theme.
const QColor rowSurface(34, 34, 36);

constexpr qreal buttonPadding = 10;
constexpr qreal buttonGap = 6;

QFont titleFont()
{
    return OfficeFonts::system(11, QFont::Medium);
}

QFont statusFont()
{
    return OfficeFonts::system(10);
}

} // namespace

// ---- Protected apps and the actions' words ------------------------------------------------------

QIcon mac::installedAppIcon(const QString& appID)
{
    const std::optional<DesktopApp> app = findDesktopApp(appID);
    return app ? desktopAppIcon(*app) : QIcon();
}

QString mac::actionTitle(MacGrantAction action)
{
    switch (action) {
    case MacGrantAction::observe:
        return u"Observe"_s;
    case MacGrantAction::capture:
        return u"Capture"_s;
    case MacGrantAction::control:
        return u"Control"_s;
    }
    return {};
}

QString mac::actionSymbol(MacGrantAction action)
{
    switch (action) {
    case MacGrantAction::observe:
        return u"viewfinder"_s;
    case MacGrantAction::capture:
        return u"camera"_s;
    case MacGrantAction::control:
        return u"cursorarrow.click"_s;
    }
    return {};
}

QString mac::actionDescription(MacGrantAction action)
{
    switch (action) {
    case MacGrantAction::observe:
        return u"Read this app\u2019s windows and interface."_s;
    case MacGrantAction::capture:
        return u"Take screenshots of this app\u2019s windows."_s;
    case MacGrantAction::control:
        return u"Click, type and operate this app within an assigned task."_s;
    }
    return {};
}

// ---- An action's toggle ---------------------------------------------------------------------------

MacPermissionActionButton::MacPermissionActionButton(MacGrantAction action, bool allowed, bool editable,
                                                     const QString& appName, const std::optional<QString>& restriction,
                                                     std::function<void()> change, QWidget* parent)
    : QAbstractButton(parent), action_(action), allowed_(allowed), editable_(editable), restriction_(restriction)
{
    setObjectName(u"action-"_s + rawValue(action));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setEnabled(editable && (!restriction || allowed));

    QString suffix;
    if (!editable)
        suffix = u" Inherited from office defaults."_s;
    else if (allowed)
        suffix = u" Click to revoke."_s;
    else if (!restriction)
        suffix = u" Click to allow without asking again."_s;
    setToolTip(restriction.value_or(mac::actionDescription(action)) + suffix);
    setAccessibleName(mac::actionTitle(action) + u' ' + appName);
    setAccessibleDescription(hint());
    connect(this, &QAbstractButton::clicked, this, [change = std::move(change)] {
        if (change)
            change();
    });
}

QString MacPermissionActionButton::statusText() const
{
    if (restriction_)
        return u"Unavailable"_s;
    return allowed_ ? u"Allowed"_s : u"Ask first"_s;
}

QString MacPermissionActionButton::hint() const
{
    if (restriction_)
        return *restriction_;
    if (!editable_)
        return u"Inherited from office defaults"_s;
    return allowed_ ? u"Revoke saved permission"_s : u"Allow without asking again"_s;
}

QSize MacPermissionActionButton::sizeHint() const
{
    const QFontMetricsF title(titleFont());
    const QFontMetricsF status(statusFont());
    const qreal width = buttonPadding * 2 + std::max(14 + 5 + title.horizontalAdvance(mac::actionTitle(action_)),
                                                     14 + 4 + status.horizontalAdvance(statusText()));
    const qreal height = buttonPadding * 2 + std::max(title.height(), 13.0) + buttonGap + std::max(status.height(), 12.0);
    return QSize(qCeil(width), qCeil(height));
}

QSize MacPermissionActionButton::minimumSizeHint() const
{
    return QSize(60, sizeHint().height());
}

void MacPermissionActionButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MacPermissionActionButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MacPermissionActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool lit = hovered_ && editable_;
    QColor fill = allowed_ ? OfficeColors::withAlpha(OfficeColors::mint(), lit ? 0.12 : 0.07)
                           : OfficeColors::withAlpha(Qt::white, lit ? 0.06 : 0.025);
    const bool focused = hasFocus();
    const qreal borderWidth = focused ? 2 : 1;
    const QColor border = focused    ? OfficeColors::mint()
                          : allowed_ ? OfficeColors::withAlpha(OfficeColors::mint(), 0.28)
                                     : OfficeColors::withAlpha(OfficeColors::line(), 0.6);
    // The border is stroked inside the shape.
    const QRectF shape = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    QPainterPath path;
    path.addRoundedRect(shape, 7, 7);
    painter.fillPath(path, fill);
    painter.setPen(QPen(border, borderWidth));
    painter.drawPath(path);

    // The label dims while the button is held down.
    painter.setOpacity(isDown() ? 0.72 : 1.0);
    const QRectF label = QRectF(rect()).adjusted(buttonPadding, buttonPadding, -buttonPadding, -buttonPadding);
    const QFontMetricsF titleMetrics(titleFont());
    const qreal titleLine = std::max(titleMetrics.height(), 13.0);
    const QColor text = palette().color(QPalette::WindowText);
    const qreal ratio = devicePixelRatioF();
    const QPixmap symbol = OfficeIcons::pixmap(mac::actionSymbol(action_), text, 10, ratio);
    const QSizeF symbolSize = QSizeF(symbol.size()) / ratio;
    painter.drawPixmap(QPointF(label.left(), label.top() + (titleLine - symbolSize.height()) / 2), symbol);
    painter.setFont(titleFont());
    painter.setPen(text);
    const QRectF titleRect(label.left() + symbolSize.width() + 5, label.top(), label.width() - symbolSize.width() - 5,
                           titleLine);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(mac::actionTitle(action_), Qt::ElideRight, titleRect.width()));

    QString statusSymbol = u"circle"_s;
    QColor statusColour = OfficeColors::muted();
    if (restriction_) {
        statusSymbol = u"minus.circle"_s;
    } else if (allowed_) {
        statusSymbol = u"checkmark.circle.fill"_s;
        statusColour = OfficeColors::mint();
    }
    const QFontMetricsF statusMetrics(statusFont());
    const qreal statusTop = label.top() + titleLine + buttonGap;
    const qreal statusLine = std::max(statusMetrics.height(), 12.0);
    const QPixmap mark = OfficeIcons::pixmap(statusSymbol, statusColour, 10, ratio);
    const QSizeF markSize = QSizeF(mark.size()) / ratio;
    painter.drawPixmap(QPointF(label.left(), statusTop + (statusLine - markSize.height()) / 2), mark);
    painter.setFont(statusFont());
    painter.setPen(statusColour);
    const QRectF statusRect(label.left() + markSize.width() + 4, statusTop, label.width() - markSize.width() - 4,
                            statusLine);
    painter.drawText(statusRect, Qt::AlignLeft | Qt::AlignVCenter,
                     statusMetrics.elidedText(statusText(), Qt::ElideRight, statusRect.width()));
}

// ---- The row --------------------------------------------------------------------------------------

MacAppPermissionRow::MacAppPermissionRow(const MacAppGrant& grant, bool editable,
                                         std::function<void(MacGrantAction)> change, std::function<void()> remove,
                                         QWidget* parent, IconLookup icon, Restriction restriction)
    : QWidget(parent), grant_(grant), editable_(editable)
{
    setObjectName(u"appPermissionRow"_s);
    if (!icon)
        icon = mac::installedAppIcon;
    if (!restriction)
        restriction = MacTools::controlRestriction;
    OfficeColors::setTextColour(this, QColor(0xEB, 0xEB, 0xF0));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(14);

    // Header: icon, name over id, remove.
    auto* header = new QHBoxLayout;
    header->setSpacing(11);
    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(u"appIcon"_s);
    iconLabel->setFixedSize(32, 32);
    iconLabel->setAlignment(Qt::AlignCenter);
    const QIcon appIcon = icon(grant.appID);
    showsAppIcon_ = !appIcon.isNull();
    if (showsAppIcon_)
        iconLabel->setPixmap(appIcon.pixmap(QSize(32, 32), devicePixelRatioF()));
    else
        iconLabel->setPixmap(OfficeIcons::pixmap(u"app"_s, OfficeColors::muted(), 24, devicePixelRatioF()));
    header->addWidget(iconLabel, 0, Qt::AlignVCenter);

    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    names->addWidget(kit::textLabel(u"appName"_s, grant.displayName, OfficeFonts::system(12, QFont::DemiBold),
                                    QColor(), this));
    QLabel* id = kit::textLabel(u"appID"_s, grant.appID,
                                OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10),
                                OfficeColors::muted(), this);
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(id);
    header->addLayout(names, 1);
    header->addSpacing(8);

    if (editable) {
        auto* removeButton = new OfficeSymbolButton(u"xmark"_s, 12, QSize(30, 30), this);
        removeButton->setObjectName(u"removeApp"_s);
        removeButton->setToolTip(u"Remove app and revoke its saved permissions"_s);
        removeButton->setAccessibleName(u"Remove permissions for "_s + grant.displayName);
        removeButton->setCursor(Qt::PointingHandCursor);
        connect(removeButton, &QAbstractButton::clicked, this, [remove = std::move(remove)] {
            if (remove)
                remove();
        });
        remove_ = removeButton;
        header->addWidget(removeButton, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);

    // The three toggles share the row equally.
    const std::optional<QString> restricted = restriction(grant.appID);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    for (const MacGrantAction action : rowActions) {
        auto* button = new MacPermissionActionButton(
            action, grant.actions.contains(action), editable, grant.displayName,
            action == MacGrantAction::control ? restricted : std::nullopt,
            [change, action] {
                if (change)
                    change(action);
            },
            this);
        actions->addWidget(button, 1);
        buttons_.append(button);
    }
    column->addLayout(actions);

    if (restricted) {
        note_ = new SpacedLabel(OfficeFonts::system(10.5), OfficeColors::muted(), 3, this);
        note_->setObjectName(u"protectedNote"_s);
        note_->setText(*restricted);
        column->addWidget(note_);
    }
}

MacPermissionActionButton* MacAppPermissionRow::actionButton(MacGrantAction action) const
{
    for (MacPermissionActionButton* button : buttons_) {
        if (button->action() == action)
            return button;
    }
    return nullptr;
}

void MacAppPermissionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    surface.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(surface, rowSurface);
}

} // namespace lnh
