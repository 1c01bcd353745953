#include "viewblocks/panels/RecipientPicker.h"

#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/panels/AgentLabelViews.h"
#include "viewblocks/panels/AgentLabels.h"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace lnh {

namespace {

// Names and other first texts on the window's dark surfaces.
QColor primaryText()
{
    return QColor(255, 255, 255, qRound(0.92 * 255));
}

struct RecipientLook {
    QString provider;
    QString model;
    QString symbol;
    QString status;
    QColor colour;
};

RecipientLook lookOf(const Desk& desk, const RecipientLookups& lookups)
{
    return {lookups.provider ? lookups.provider(desk) : desk.provider, lookups.model ? lookups.model(desk) : QString(),
            lookups.providerSymbol ? lookups.providerSymbol(desk) : QString(), lookups.status ? lookups.status(desk) : QString(),
            lookups.color ? lookups.color(desk) : OfficeColors::muted()};
}

// A symbol drawn once at its size, in a colour the theme gives.
QPixmap symbolPixmap(const QWidget* widget, const QString& name, const QColor& colour, qreal points)
{
    return OfficeIcons::pixmap(name, colour, points, widget->devicePixelRatioF());
}

} // namespace

// The name with its role badge on one line and the model under it.
static QWidget* agentColumn(ElidedLabel* name, AgentRoleBadge* badge, AgentModelLabel* model, QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(7);
    line->addWidget(name, 0, Qt::AlignVCenter);
    line->addWidget(badge, 0, Qt::AlignVCenter);
    line->addStretch(1);
    stack->addLayout(line);
    stack->addWidget(model);
    return column;
}

// One agent of the menu, a navigation row: highlighted with a marker on its leading edge while it
// is the current recipient, faintly lit under the pointer.
class RecipientRow : public QAbstractButton {
public:
    explicit RecipientRow(const Desk& desk, QWidget* parent) : QAbstractButton(parent), badge_(new AgentRoleBadge(desk, false, this))
    {
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        glyph_ = new AgentGlyph(34, std::nullopt, this);
        name_ = new ElidedLabel(OfficeFonts::sized(font(), 15, QFont::DemiBold), primaryText(), this);
        model_ = new AgentModelLabel(12, this);
        status_ = new AgentStatusLabel(this);

        auto* row = new QHBoxLayout(this);
        // The figure is two points wider than its frame; the margin and the spacing take it back.
        row->setContentsMargins(10 - 1, 11, 10, 11);
        row->setSpacing(0);
        row->addWidget(glyph_, 0, Qt::AlignVCenter);
        row->addSpacing(13 - 1);
        row->addWidget(agentColumn(name_, badge_, model_, this), 1);
        row->addSpacing(6);
        row->addWidget(status_, 0, Qt::AlignVCenter);

        connect(this, &QAbstractButton::pressed, this, [this] {
            auto* dim = new QGraphicsOpacityEffect(this);
            dim->setOpacity(0.72);
            setGraphicsEffect(dim);
        });
        connect(this, &QAbstractButton::released, this, [this] { setGraphicsEffect(nullptr); });
    }

    void setAgent(const Desk& desk, const RecipientLook& look, bool selected)
    {
        if (!(desk == desk_)) {
            desk_ = desk;
            badge_->setDesk(desk);
        }
        glyph_->setAgent(desk, look.colour);
        name_->setText(desk.name);
        model_->setLabel(look.model, look.symbol, look.provider);
        status_->setStatus(look.status, look.colour);
        setAccessibleName(desk.name);
        if (selected != selected_) {
            selected_ = selected;
            update();
        }
    }

    const Desk& desk() const { return desk_; }
    bool isSelectedRow() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = Qt::transparent;
        if (selected_) {
            fill = OfficeColors::mint();
            fill.setAlphaF(0.10f);
        } else if (hovered_) {
            fill = QColor(255, 255, 255, qRound(0.045 * 255));
        }
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
        if (selected_) {
            painter.setBrush(OfficeColors::mint());
            painter.drawRoundedRect(QRectF(1, (height() - 17) / 2.0, 3, 17), 1.5, 1.5);
        }
    }
    void enterEvent(QEnterEvent* event) override
    {
        hovered_ = true;
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        hovered_ = false;
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    Desk desk_;
    bool selected_ = false;
    bool hovered_ = false;
    AgentGlyph* glyph_ = nullptr;
    ElidedLabel* name_ = nullptr;
    AgentRoleBadge* badge_ = nullptr;
    AgentModelLabel* model_ = nullptr;
    AgentStatusLabel* status_ = nullptr;
};

namespace {

QLabel* groupHeader(const QString& title, QWidget* parent)
{
    auto* header = new QLabel(title.toUpper(), parent);
    QFont font = OfficeFonts::sized(header->font(), 10, QFont::DemiBold);
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("monospace")});
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    header->setFont(font);
    header->setContentsMargins(10, 8, 10, 0);
    return header;
}

} // namespace

RecipientMenu::RecipientMenu(QWidget* parent) : QWidget(parent, Qt::Popup)
{
    // A click on the picker that closes the menu must not open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    setFixedWidth(menuWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(18, 18, 18, 18);
    searchRow->setSpacing(10);
    searchSymbol_ = new QLabel(this);
    search_ = new QLineEdit(this);
    search_->setFrame(false);
    search_->setPlaceholderText(QStringLiteral("Search agents"));
    search_->setAccessibleName(QStringLiteral("Search agents"));
    search_->setFont(OfficeFonts::sized(search_->font(), 16));
    search_->setStyleSheet(QStringLiteral("background: transparent;"));
    clear_ = new OfficeSymbolButton(QStringLiteral("xmark.circle.fill"), 16, QSize(16, 16), this);
    // It takes only clicks: the keyboard stays in the search field.
    clear_->setFocusPolicy(Qt::NoFocus);
    clear_->setCursor(Qt::ArrowCursor);
    clear_->setAccessibleName(QStringLiteral("Clear search"));
    clear_->setVisible(false);
    searchRow->addWidget(searchSymbol_);
    searchRow->addWidget(search_, 1);
    searchRow->addWidget(clear_);
    column->addLayout(searchRow);
    column->addWidget(new Divider(this));

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(10, 10, 10, 10);
    list_->setSpacing(7);
    noMatch_ = new QLabel(QStringLiteral("No matching agents"), content);
    noMatch_->setAlignment(Qt::AlignCenter);
    noMatch_->setFont(OfficeFonts::sized(noMatch_->font(), 12));
    noMatch_->setContentsMargins(0, 30, 0, 30);
    orchestratorsHeader_ = groupHeader(QStringLiteral("Orchestrators"), content);
    agentsHeader_ = groupHeader(QStringLiteral("Agents"), content);
    scroll_->setWidget(content);
    column->addWidget(scroll_);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        rebuild();
    });
    connect(search_, &QLineEdit::returnPressed, this, &RecipientMenu::chooseFirst);
    connect(clear_, &QAbstractButton::clicked, search_, &QLineEdit::clear);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] { applyColours(); });
    applyColours();
    rebuild();
}

void RecipientMenu::applyColours()
{
    QPalette surface = palette();
    surface.setColor(QPalette::Window, OfficeColors::panel());
    surface.setColor(QPalette::Base, OfficeColors::panel());
    setPalette(surface);
    // On the field itself: its style sheet would not take an inherited text colour.
    QPalette field = search_->palette();
    field.setColor(QPalette::Text, primaryText());
    field.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, qRound(0.55 * 255)));
    search_->setPalette(field);
    searchSymbol_->setPixmap(symbolPixmap(this, QStringLiteral("magnifyingglass"), OfficeColors::muted(), 16));
    for (QLabel* muted : {noMatch_, orchestratorsHeader_, agentsHeader_})
        OfficeColors::setTextColour(muted, OfficeColors::muted());
    update();
}

void RecipientMenu::setInputs(const QList<Desk>& agents, const QUuid& selected, const RecipientLookups& lookups)
{
    agents_ = agents;
    selected_ = selected;
    lookups_ = lookups;
    rebuild();
}

void RecipientMenu::rebuild()
{
    matching_ = panels::matchingRecipients(agents_, search_->text(), panels::RecipientTexts{lookups_.model, lookups_.provider});
    const QList<Desk> leaders = panels::orchestrators(matching_);
    const QList<Desk> others = panels::otherAgents(matching_);

    QList<QWidget*> order;
    QSet<QUuid> shown;
    if (matching_.isEmpty())
        order << noMatch_;
    const auto addGroup = [&](QLabel* header, const QList<Desk>& group) {
        if (group.isEmpty())
            return;
        order << header;
        for (const Desk& desk : group) {
            RecipientRow*& row = rows_[desk.id];
            if (!row) {
                row = new RecipientRow(desk, scroll_->widget());
                connect(row, &QAbstractButton::clicked, this, [this, row] {
                    const Desk picked = row->desk();
                    Q_EMIT chosen(picked);
                });
            }
            row->setAgent(desk, lookOf(desk, lookups_), desk.id == selected_);
            order << row;
            shown.insert(desk.id);
        }
    };
    addGroup(orchestratorsHeader_, leaders);
    addGroup(agentsHeader_, others);

    // Rows of agents no longer listed go; a row may be mid-click, so it is deleted later.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = rows_.erase(it);
    }

    if (order != order_) {
        while (QLayoutItem* item = list_->takeAt(0))
            delete item; // the widgets stay, only their places go
        for (QWidget* widget : {static_cast<QWidget*>(noMatch_), static_cast<QWidget*>(orchestratorsHeader_),
                                static_cast<QWidget*>(agentsHeader_)})
            widget->setVisible(order.contains(widget));
        for (QWidget* widget : order) {
            list_->addWidget(widget);
            widget->show();
        }
        list_->addStretch(1);
        order_ = order;
    }
    scroll_->setFixedHeight(panels::recipientListHeight(matching_.size()));
    adjustSize();
}

void RecipientMenu::chooseFirst()
{
    // The first in the candidates' order, which need not be the first row: directors come first.
    if (!matching_.isEmpty())
        Q_EMIT chosen(matching_.first());
}

QAbstractButton* RecipientMenu::clearButton() const
{
    return clear_;
}

QList<QUuid> RecipientMenu::shownAgents() const
{
    QList<QUuid> ids;
    for (QWidget* widget : order_)
        if (auto* row = dynamic_cast<RecipientRow*>(widget))
            ids << row->desk().id;
    return ids;
}

QStringList RecipientMenu::groupTitles() const
{
    QStringList titles;
    for (QWidget* widget : order_)
        if (widget == orchestratorsHeader_ || widget == agentsHeader_)
            titles << static_cast<QLabel*>(widget)->text();
    return titles;
}

QAbstractButton* RecipientMenu::row(const QUuid& deskID) const
{
    return rows_.value(deskID);
}

bool RecipientMenu::isMarked(const QUuid& deskID) const
{
    const RecipientRow* shown = rows_.value(deskID);
    return shown && shown->isSelectedRow();
}

bool RecipientMenu::showsNoMatch() const
{
    return order_.contains(noMatch_);
}

int RecipientMenu::listHeight() const
{
    return scroll_->height();
}

void RecipientMenu::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    search_->setFocus(Qt::PopupFocusReason);
}

void RecipientMenu::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Q_EMIT dismissed();
}

void RecipientMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OfficeColors::panel());
    painter.setPen(OfficeColors::line());
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

RecipientPicker::RecipientPicker(QWidget* parent) : QAbstractButton(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    to_ = new QLabel(QStringLiteral("To"), this);
    to_->setFont(OfficeFonts::sized(font(), 13));
    glyph_ = new AgentGlyph(25, std::nullopt, this);
    name_ = new ElidedLabel(OfficeFonts::sized(font(), 13, QFont::DemiBold), primaryText(), this);
    badge_ = new AgentRoleBadge(Desk{}, false, this);
    model_ = new AgentModelLabel(10, this);
    status_ = new AgentStatusLabel(this);
    chevron_ = new QLabel(this);
    chevron_->setContentsMargins(3, 0, 0, 0);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 7, 11, 7);
    row->setSpacing(9);
    row->addWidget(to_);
    row->addWidget(glyph_);
    row->addWidget(agentColumn(name_, badge_, model_, this), 1);
    row->addWidget(status_);
    row->addWidget(chevron_);

    const auto applyColours = [this] {
        OfficeColors::setTextColour(to_, OfficeColors::muted());
        chevron_->setPixmap(symbolPixmap(this, QStringLiteral("chevron.down"), OfficeColors::muted(), 10));
        update();
    };
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, applyColours);
    applyColours();
    connect(this, &QAbstractButton::clicked, this, [this] { setExpanded(!isExpanded()); });
    describe();
}

void RecipientPicker::setInputs(const QList<Desk>& agents, const Desk& selected, const RecipientLookups& lookups)
{
    agents_ = agents;
    if (!(selected == selected_)) {
        selected_ = selected;
        badge_->setDesk(selected);
    }
    lookups_ = lookups;
    const RecipientLook look = lookOf(selected, lookups);
    glyph_->setAgent(selected, look.colour);
    name_->setText(selected.name);
    model_->setLabel(look.model, look.symbol, look.provider);
    status_->setStatus(look.status, look.colour);
    describe();
    if (menu_)
        menu_->setInputs(agents_, selected_.id, lookups_);
}

void RecipientPicker::setExpanded(bool expanded)
{
    if (expanded == isExpanded())
        return;
    if (!expanded) {
        menu_->close(); // the menu reports its closing
        return;
    }
    auto* menu = new RecipientMenu(this);
    menu_ = menu;
    connect(menu, &RecipientMenu::chosen, this, &RecipientPicker::pick);
    connect(menu, &RecipientMenu::dismissed, this, &RecipientPicker::menuClosed);
    menu->setInputs(agents_, selected_.id, lookups_);
    menu->adjustSize();

    // Under the card, centred on it, kept on the screen.
    QPoint origin = mapToGlobal(QPoint(width() / 2 - menu->width() / 2, height() + 6));
    if (const QScreen* shown = screen()) {
        const QRect available = shown->availableGeometry();
        origin.setX(std::clamp(origin.x(), available.left(), std::max(available.left(), available.right() - menu->width())));
        if (origin.y() + menu->height() > available.bottom())
            origin.setY(std::max(available.top(), mapToGlobal(QPoint(0, 0)).y() - 6 - menu->height()));
    }
    menu->move(origin);
    menu->show();
    describe();
    update();
}

void RecipientPicker::pick(const Desk& desk)
{
    const QPointer<RecipientPicker> alive(this);
    Q_EMIT chosen(desk);
    if (alive)
        setExpanded(false);
}

void RecipientPicker::menuClosed()
{
    if (!menu_)
        return;
    RecipientMenu* closing = menu_;
    menu_.clear();
    closing->deleteLater();
    describe();
    update();
}

void RecipientPicker::describe()
{
    setAccessibleName(QStringLiteral("Choose recipient: ") + selected_.name);
    setAccessibleDescription(isExpanded() ? QStringLiteral("Open") : QStringLiteral("Closed"));
}

void RecipientPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, qRound(0.035 * 255)));
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
    QColor border = OfficeColors::line();
    if (isExpanded()) {
        border = OfficeColors::mint();
        border.setAlphaF(0.5f);
    }
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8.5, 8.5);
}

} // namespace lnh
