#include "viewblocks/kit/OfficeSelect.h"

#include "model/JsonStream.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QEnterEvent>
#include <QAbstractItemView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// Where an item's position in the option list is kept; the placeholder has −1.
constexpr int optionRole = Qt::UserRole + 1;

// Room the title leaves free at the right for the chevron, and the chevron's distance from it.
constexpr qreal titleLeft = 12;
constexpr qreal titleRightRoom = 43 - titleLeft;
constexpr qreal chevronFromRight = 17;

int controlHeight(bool compact)
{
    return compact ? 30 : 38;
}

QFont titleFont(const QFont& base, bool compact)
{
    return OfficeFonts::sized(base, compact ? 11.5 : 12.5, QFont::Medium);
}

QColor whiteLevel(qreal level, qreal alpha = 1)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

// How one of the office's pop-up buttons is drawn at this moment.
struct PopUpLook {
    QString title;
    bool compact = false;
    bool enabled = true;
    bool focused = false;
    bool hovered = false;
    bool highlighted = false;
};

// The look both controls share: body, border, title and chevron, all drawn here so that no
// platform bezel or focus ring shows.
void paintPopUp(QWidget& widget, const PopUpLook& look)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(widget.rect());
    const qreal radius = look.compact ? 7 : 9;

    QPainterPath body;
    body.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(body, whiteLevel(look.highlighted ? 0.19 : look.hovered ? 0.165 : 0.135));

    QColor border = whiteLevel(1, look.hovered ? 0.17 : 0.095);
    if (look.focused)
        border = OfficeColors::withAlpha(OfficeColors::mint(), 0.95);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(body);

    const QFont font = titleFont(widget.font(), look.compact);
    const QFontMetricsF metrics(font);
    const qreal lineHeight = qCeil(metrics.ascent() + metrics.descent());
    const qreal titleWidth = std::max<qreal>(0, bounds.width() - titleLeft - titleRightRoom);
    const QRectF titleRect(titleLeft, (bounds.height() - lineHeight) / 2, titleWidth, lineHeight + 1);
    painter.setFont(font);
    painter.setPen(whiteLevel(0.91, look.enabled ? 1 : 0.38));
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     metrics.elidedText(look.title, Qt::ElideRight, titleRect.width()));

    // A small open chevron pointing down, to the right of the title.
    const qreal x = bounds.right() - chevronFromRight;
    const qreal middle = bounds.center().y();
    QPainterPath chevron;
    chevron.moveTo(x - 3, middle - 1.5);
    chevron.lineTo(x, middle + 1.5);
    chevron.lineTo(x + 3, middle - 1.5);
    painter.setPen(QPen(whiteLevel(0.63, look.enabled ? 1 : 0.4), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
}

// Keeps a control disabled while it offers nothing to choose, without taking over the caller's
// own setEnabled(). Qt records a caller's setEnabled(false) in WA_ForceDisabled; the control
// clears that flag again after disabling itself, so the flag always holds the caller's wish alone
// and the control comes back exactly when both allow it.
void limitToChoices(QWidget& widget, bool available)
{
    if (widget.testAttribute(Qt::WA_ForceDisabled))
        return;
    if (available) {
        widget.setEnabled(true);
        return;
    }
    widget.setEnabled(false);
    widget.setAttribute(Qt::WA_ForceDisabled, false);
}

} // namespace

QVariant optionalIDValue(const std::optional<QUuid>& id)
{
    return id ? json::uuidText(*id) : QString();
}

std::optional<QUuid> optionalIDOf(const QVariant& value)
{
    const QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    return QUuid::fromString(text);
}

OfficeSelect::OfficeSelect(const QString& title, bool compact, QWidget* parent)
    : QComboBox(parent), title_(title), compact_(compact), placeholder_(tr("Choose an option"))
{
    setFont(titleFont(font(), compact));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
    connect(this, &QComboBox::activated, this, &OfficeSelect::choose);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
    refresh();
}

void OfficeSelect::setOptions(const QList<OfficeSelectOption>& options)
{
    options_ = options;
    refresh();
}

void OfficeSelect::setHelp(const QString& help)
{
    help_ = help;
    refresh();
}

void OfficeSelect::setTitle(const QString& title)
{
    title_ = title;
    setAccessibleName(title_);
}

void OfficeSelect::setPlaceholder(const QString& placeholder)
{
    placeholder_ = placeholder;
    refresh();
}

void OfficeSelect::setSelection(const QVariant& value)
{
    selection_ = value;
    refresh();
}

std::optional<qsizetype> OfficeSelect::selectedOption() const
{
    for (qsizetype i = 0; i < options_.size(); ++i) {
        if (options_[i].value == selection_)
            return i;
    }
    return std::nullopt;
}

void OfficeSelect::refresh()
{
    const std::optional<qsizetype> selected = selectedOption();
    const bool missing = !selected;
    if (builtOptions_ != options_ || builtPlaceholder_ != placeholder_ || builtMissing_ != missing) {
        auto* list = new QStandardItemModel(this);
        if (missing) {
            auto* item = new QStandardItem(placeholder_);
            item->setData(-1, optionRole);
            item->setEnabled(false);
            list->appendRow(item);
        }
        for (qsizetype i = 0; i < options_.size(); ++i) {
            const OfficeSelectOption& option = options_[i];
            auto* item = new QStandardItem(option.title);
            item->setData(int(i), optionRole);
            item->setEnabled(option.enabled);
            item->setToolTip(option.detail.value_or(QString()));
            list->appendRow(item);
        }
        // The old list may be the one whose choice is being reported right now: it goes once that
        // is over.
        QAbstractItemModel* old = model();
        old->setParent(nullptr);
        setModel(list);
        old->deleteLater();
        builtOptions_ = options_;
        builtPlaceholder_ = placeholder_;
        builtMissing_ = missing;
    }

    const int wanted = selected ? int(*selected) : -1;
    for (int row = 0; row < count(); ++row) {
        if (itemData(row, optionRole).toInt() == wanted) {
            if (currentIndex() != row)
                setCurrentIndex(row);
            break;
        }
    }

    const std::optional<QString> detail = selected ? options_[*selected].detail : std::nullopt;
    setToolTip(detail.value_or(help_));
    limitToChoices(*this, std::ranges::any_of(options_, &OfficeSelectOption::enabled));
    setAccessibleName(title_);
    update();
}

void OfficeSelect::choose(int row)
{
    bool valid = false;
    const int index = itemData(row, optionRole).toInt(&valid);
    if (!valid || index < 0 || index >= options_.size() || !options_[index].enabled || options_[index].value == selection_) {
        // Nothing to report; the list shows the selection again.
        refresh();
        return;
    }
    const QVariant value = options_[index].value;
    selection_ = value;
    refresh();
    Q_EMIT chosen(value);
}

QSize OfficeSelect::sizeHint() const
{
    return minimumSizeHint();
}

QSize OfficeSelect::minimumSizeHint() const
{
    // The title's left inset, a few letters and the chevron's room.
    const int letters = qCeil(3 * QFontMetricsF(font()).averageCharWidth());
    return QSize(int(titleLeft + titleRightRoom) + letters, controlHeight(compact_));
}

void OfficeSelect::showPopup()
{
    popupOpen_ = true;
    update();
    QComboBox::showPopup();
    // The list may also close without hidePopup(), when the application closes every popup.
    view()->window()->installEventFilter(this);
}

bool OfficeSelect::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched == view()->window() && popupOpen_) {
        popupOpen_ = false;
        update();
    }
    return QComboBox::eventFilter(watched, event);
}

void OfficeSelect::hidePopup()
{
    QComboBox::hidePopup();
    popupOpen_ = false;
    update();
}

void OfficeSelect::paintEvent(QPaintEvent*)
{
    paintPopUp(*this, PopUpLook{.title = currentText(),
                                .compact = compact_,
                                .enabled = isEnabled(),
                                .focused = hasFocus(),
                                .hovered = hovered_,
                                .highlighted = popupOpen_});
}

void OfficeSelect::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QComboBox::enterEvent(event);
}

void OfficeSelect::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QComboBox::leaveEvent(event);
}

void OfficeSelect::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        limitToChoices(*this, std::ranges::any_of(options_, &OfficeSelectOption::enabled));
}

void OfficeSelect::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

OfficeActionMenu::OfficeActionMenu(const QString& title, bool compact, QWidget* parent)
    : QToolButton(parent), title_(title), compact_(compact)
{
    setFont(titleFont(font(), compact));
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(title);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { update(); });
    setActions({});
}

bool OfficeActionMenu::anyEnabled() const
{
    return std::ranges::any_of(actions_, &OfficeMenuAction::enabled);
}

void OfficeActionMenu::setActions(const QList<OfficeMenuAction>& actions)
{
    actions_ = actions;
    QStringList signature;
    for (const OfficeMenuAction& action : actions)
        signature << action.title + u'|' + action.symbol.value_or(QString()) + u'|' + (action.enabled ? u"true"_s : u"false"_s);

    if (signature != signature_ || !menu()) {
        auto* built = new QMenu(this);
        const QColor symbolColour = built->palette().color(QPalette::WindowText);
        for (qsizetype i = 0; i < actions.size(); ++i) {
            const OfficeMenuAction& action = actions[i];
            // Titles are shown as written: an "&" makes no shortcut.
            QAction* entry = built->addAction(QString(action.title).replace(u'&', u"&&"_s));
            entry->setEnabled(action.enabled);
            if (action.symbol)
                entry->setIcon(QIcon(OfficeIcons::pixmap(*action.symbol, symbolColour, 16, devicePixelRatioF())));
            // The closure is looked up when the entry is chosen, so new closures need no new menu.
            connect(entry, &QAction::triggered, this, [this, i] { run(i); });
        }
        // An entry of the old menu may be the one being chosen right now: it goes once that is over.
        QMenu* old = menu();
        setMenu(built);
        if (old)
            old->deleteLater();
        signature_ = signature;
    }

    limitToChoices(*this, anyEnabled());
    setAccessibleName(title_);
    update();
}

void OfficeActionMenu::run(qsizetype index) const
{
    if (index < 0 || index >= actions_.size() || !actions_[index].enabled || !actions_[index].action)
        return;
    // A copy: the action may well hand this menu a new list.
    const std::function<void()> action = actions_[index].action;
    action();
}

QSize OfficeActionMenu::sizeHint() const
{
    const qreal title = QFontMetricsF(font()).horizontalAdvance(title_);
    return QSize(qCeil(titleLeft + title + titleRightRoom), controlHeight(compact_));
}

QSize OfficeActionMenu::minimumSizeHint() const
{
    const int letters = qCeil(3 * QFontMetricsF(font()).averageCharWidth());
    return QSize(int(titleLeft + titleRightRoom) + letters, controlHeight(compact_));
}

void OfficeActionMenu::paintEvent(QPaintEvent*)
{
    paintPopUp(*this, PopUpLook{.title = title_,
                                .compact = compact_,
                                .enabled = isEnabled(),
                                .focused = hasFocus(),
                                .hovered = hovered_,
                                .highlighted = isDown()});
}

void OfficeActionMenu::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QToolButton::enterEvent(event);
}

void OfficeActionMenu::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QToolButton::leaveEvent(event);
}

void OfficeActionMenu::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        limitToChoices(*this, anyEnabled());
}

} // namespace lnh
