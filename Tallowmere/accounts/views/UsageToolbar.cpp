#include "accounts/views/UsageToolbar.h"

#include "accounts/AccountStatus.h"
#include "accounts/views/AccountCard.h"

#include "accounts/Providers.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/BusyIndicators.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

using Badge = AccountStatus::LoginBadge;

// Readings this old, measured to the runtime's last tick, are marked as out of date.
constexpr double staleSeconds = 90;
// The collapsed form shows this many accounts and counts the rest.
constexpr qsizetype shownAccounts = 3;

// The popover: its width with the padding on both sides, and the highest its list grows.
constexpr int popoverWidth = 380;
constexpr int popoverPadding = 20;
constexpr int listHeightLimit = 420;

// Inside the compact button's body, the same room as around its own label; one more below for
// the shadow.
constexpr int labelInsetH = 10;
constexpr int labelInsetV = 7;

// Texts drawn in the button's own light colour.
constexpr QColor lightText(228, 226, 220);

// Dates read the same for every owner: British English, 24 hours, in the computer's time zone.
QString britishDate(Date date, const QString& format)
{
    static const QLocale british(u"en_GB"_s);
    return british.toString(date.toDateTime().toLocalTime(), format);
}

// The popover's status line says "Not checked" where the account card waits for a first check.
QString badgeText(std::optional<Badge> badge)
{
    return badge ? accounts::badgeText(badge) : u"Not checked"_s;
}

QWidget* row(QWidget* parent, int spacing, QBoxLayout::Direction direction = QBoxLayout::LeftToRight)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QBoxLayout(direction, widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

QBoxLayout* boxOf(QWidget* widget)
{
    return static_cast<QBoxLayout*>(widget->layout());
}

// A symbol and a text in one row, as a label with a system image shows them.
QWidget* symbolAndText(const QString& name, const QString& symbol, const QString& text, const QFont& font,
                       const QColor& colour, qreal points, int spacing, QWidget* parent)
{
    QWidget* line = row(parent, spacing);
    line->setObjectName(name);
    boxOf(line)->addWidget(kit::symbolLabel(symbol, colour, points, line), 0, Qt::AlignVCenter);
    QLabel* words = kit::textLabel(name + u"Text"_s, font, colour, line);
    words->setText(text);
    boxOf(line)->addWidget(words, 0, Qt::AlignVCenter);
    return line;
}

// The busy indicator of a reading under way.
QWidget* usageSpinner(qreal diameter, const QColor& colour, QWidget* parent)
{
    auto* spinner = new TurningArc(diameter, colour, parent);
    spinner->setObjectName(u"usageSpinner"_s);
    return spinner;
}

// A window's bar: the track across the whole width and the used share over it from the left.
class UsageBar : public QWidget {
public:
    UsageBar(qreal fraction, const QColor& colour, QWidget* parent) : QWidget(parent), fraction_(fraction), colour_(colour)
    {
        setFixedHeight(5);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track(rect());
        const qreal radius = track.height() / 2;
        painter.setBrush(OfficeColors::line());
        painter.drawRoundedRect(track, radius, radius);
        if (fraction_ <= 0)
            return;
        painter.setBrush(colour_);
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction_, track.height()), radius, radius);
    }

private:
    qreal fraction_;
    QColor colour_;
};


} // namespace

// What the toolbar reads of the store, in one value: a store change that leaves it equal redraws
// nothing, and every text below is decided from it alone.
struct UsageToolbar::Facts {
    QList<EngineInfo> providers;
    QMap<QString, Badge> login;
    QMap<QString, AccountUsage> usage;
    QSet<QString> refreshing;
    QSet<QString> unavailable;
    Date runtimeDate;
    bool operator==(const Facts&) const = default;

    static Facts read(const OfficeStore& store)
    {
        return {accounts::providers(store),
                accounts::status(store).login(),
                accounts::status(store).usage(),
                accounts::status(store).usageRefreshing(),
                accounts::status(store).usageUnavailable(),
                runtime::status(store).date()};
    }

    std::optional<Badge> badge(const QString& id) const
    {
        const auto found = login.constFind(id);
        return found == login.cend() ? std::nullopt : std::optional(*found);
    }
    const AccountUsage* usageOf(const QString& id) const
    {
        const auto found = usage.constFind(id);
        return found == usage.cend() ? nullptr : &*found;
    }
    std::optional<UsageWindow> mostUsed(const QString& id) const
    {
        const AccountUsage* reading = usageOf(id);
        return reading ? reading->highest() : std::nullopt;
    }
    bool outOfDate(const AccountUsage& reading) const { return runtimeDate.secondsSince(reading.fetchedAt) >= staleSeconds; }
    // The collapsed form's mark: the last read failed, or the reading is out of date.
    bool stale(const QString& id) const
    {
        if (unavailable.contains(id))
            return true;
        const AccountUsage* reading = usageOf(id);
        return reading && outOfDate(*reading);
    }
    // The accounts of the collapsed form: signed in, or with a reading.
    QList<EngineInfo> connected() const
    {
        QList<EngineInfo> shown;
        for (const EngineInfo& account : providers)
            if (badge(account.id) == Badge::signedIn || usage.contains(account.id))
                shown.append(account);
        return shown;
    }
};

UsageRing::UsageRing(const QString& symbol, const QColor& symbolColour, QWidget* parent)
    : QWidget(parent), symbol_(symbol), symbolColour_(symbolColour)
{
    setObjectName(u"usageRing"_s);
    setFixedSize(side, side);
}

void UsageRing::setArc(std::optional<qreal> fraction, const QColor& colour)
{
    fraction_ = fraction;
    arcColour_ = colour;
    update();
}

void UsageRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr qreal lineWidth = 2;
    // Stroked inside the bounds: the line's middle runs half its width in.
    const QRectF circle = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    painter.setPen(QPen(OfficeColors::line(), lineWidth));
    painter.drawEllipse(circle);
    if (fraction_ && *fraction_ > 0) {
        // From the top, clockwise.
        painter.setPen(QPen(arcColour_, lineWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(circle, 90 * 16, -qRound(*fraction_ * 360 * 16));
    }
    constexpr qreal symbolPoints = 7;
    const QPixmap symbol = OfficeIcons::pixmap(symbol_, symbolColour_, symbolPoints, devicePixelRatioF());
    if (!symbol.isNull())
        painter.drawPixmap(QRectF(rect()).center() - QPointF(symbolPoints / 2, symbolPoints / 2), symbol);
}

// The popover under the toolbar, a window of its own that closes on a click outside it. Its list
// is built again from the facts whenever they change while it shows.
class UsageToolbar::Popover : public QFrame {
public:
    explicit Popover(UsageToolbar* toolbar) : QFrame(toolbar, Qt::Popup), toolbar_(toolbar)
    {
        setObjectName(u"usagePopover"_s);
        // A click outside only closes the popover; a click on the toolbar would otherwise open it
        // again at once.
        setAttribute(Qt::WA_NoMouseReplay);
        setFixedWidth(popoverWidth);

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(popoverPadding, popoverPadding, popoverPadding, popoverPadding);
        column->setSpacing(18);

        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        QLabel* title = kit::textLabel(u"usageTitle"_s, 17, QFont::DemiBold, lightText, this);
        title->setText(u"Subscription usage"_s);
        header->addWidget(title, 0, Qt::AlignVCenter);
        header->addStretch(1);
        refresh_ = new OfficeQuietButton(QString(), false, this);
        refresh_->setObjectName(u"refreshUsage"_s);
        refresh_->setSymbol(u"arrow.clockwise"_s);
        refresh_->setToolTip(u"Refresh usage"_s);
        refresh_->setAccessibleName(u"Refresh usage"_s);
        header->addWidget(refresh_, 0, Qt::AlignVCenter);
        column->addLayout(header);

        scroll_ = new QScrollArea(this);
        scroll_->setObjectName(u"usageList"_s);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll_->viewport()->setAutoFillBackground(false);
        column->addWidget(scroll_);

        note_ = new SpacedLabel(OfficeFonts::system(10), OfficeColors::muted(), 3, this);
        note_->setObjectName(u"usageNote"_s);
        note_->setText(u"Codex limits include use outside this app. They refresh every 30 seconds, when you return to "
                       u"the app, and when you open this panel. Changes reported by working agents appear immediately."_s);
        column->addWidget(note_);

        manage_ = new OfficeQuietButton(u"Manage accounts"_s, false, this);
        manage_->setObjectName(u"manageAccounts"_s);
        manage_->setSymbol(u"slider.horizontal.3"_s);
        manage_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        column->addWidget(manage_);
        applyColours();
    }

    // Always dark, on the raised panel colour of the current theme.
    void applyColours()
    {
        setPalette(office::darkPalette(palette()));
        OfficeColors::fillBackground(this, OfficeColors::panel());
        OfficeColors::setTextColour(this, lightText);
        note_->setColour(OfficeColors::muted());
    }

    OfficeQuietButton* refreshButton() const { return refresh_; }
    OfficeQuietButton* manageButton() const { return manage_; }

    // Builds the list from the facts and fits the window around it, keeping the list's scroll.
    void fill(const Facts& facts)
    {
        const int scrolled = scroll_->verticalScrollBar()->value();
        auto* list = new QWidget;
        list->setObjectName(u"usageBlocks"_s);
        auto* blocks = new QVBoxLayout(list);
        blocks->setContentsMargins(0, 0, 0, 0);
        blocks->setSpacing(22);
        for (const EngineInfo& account : facts.providers) {
            blocks->addWidget(accountBlock(account, facts, list));
            // The last block is known by its id, as the list's rows are.
            if (account.id != facts.providers.last().id) {
                auto* divider = new Divider(list);
                divider->setObjectName(u"blockDivider"_s);
                blocks->addWidget(divider);
            }
        }
        blocks->addStretch(1);
        scroll_->setWidget(list);
        // Setting the widget turns its background on; the list shows the popover behind it.
        list->setAutoFillBackground(false);

        const int inner = popoverWidth - 2 * popoverPadding;
        const int content = blocks->hasHeightForWidth() ? blocks->totalHeightForWidth(inner) : blocks->totalSizeHint().height();
        scroll_->setFixedHeight(std::min(content, listHeightLimit));
        QLayout* column = layout();
        column->activate();
        resize(popoverWidth, column->hasHeightForWidth() ? column->totalHeightForWidth(popoverWidth)
                                                         : column->totalSizeHint().height());
        scroll_->verticalScrollBar()->setValue(scrolled);
    }

    // Under the toolbar, centred on it, inside the screen's free area.
    void place()
    {
        const QPoint below = toolbar_->mapToGlobal(QPoint(toolbar_->width() / 2, toolbar_->height()));
        QPoint corner(below.x() - width() / 2, below.y() + 6);
        if (const QScreen* screen = toolbar_->screen()) {
            const QRect free = screen->availableGeometry().adjusted(8, 0, -8, 0);
            corner.setX(std::clamp(corner.x(), free.left(), std::max(free.left(), free.right() + 1 - width())));
        }
        move(corner);
    }

protected:
    void hideEvent(QHideEvent* event) override
    {
        QFrame::hideEvent(event);
        toolbar_->setExpanded(false);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event);
        QPainter painter(this);
        painter.setPen(OfficeColors::line());
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    QWidget* accountBlock(const EngineInfo& account, const Facts& facts, QWidget* parent) const
    {
        QWidget* block = row(parent, 13, QBoxLayout::TopToBottom);
        block->setObjectName(u"usageBlock"_s);
        QBoxLayout* column = boxOf(block);

        QWidget* header = row(block, 8);
        boxOf(header)->addWidget(symbolAndText(u"blockTitle"_s, account.symbol, account.label,
                                               OfficeFonts::system(12, QFont::DemiBold), lightText, 12, 6, header),
                                 0, Qt::AlignVCenter);
        boxOf(header)->addStretch(1);
        QLabel* status = kit::textLabel(u"blockStatus"_s, OfficeFonts::system(10), OfficeColors::muted(), header);
        status->setText(badgeText(facts.badge(account.id)));
        boxOf(header)->addWidget(status, 0, Qt::AlignVCenter);
        column->addWidget(header);

        const AccountUsage* reading = facts.usageOf(account.id);
        if (reading && !reading->windows.isEmpty()) {
            for (const UsageWindow& window : reading->windows)
                column->addWidget(windowRow(window, block));
            column->addWidget(footer(account.id, *reading, facts, block));
            return block;
        }
        QLabel* message = kit::textLabel(u"blockMessage"_s, OfficeFonts::system(11), OfficeColors::muted(), block);
        message->setWordWrap(true);
        message->setText(emptyMessage(account, facts));
        column->addWidget(message);
        return block;
    }

    static QString emptyMessage(const EngineInfo& account, const Facts& facts)
    {
        if (facts.refreshing.contains(account.id))
            return u"Checking subscription usage\u2026"_s;
        if (facts.unavailable.contains(account.id))
            return u"Usage could not be refreshed. Retrying automatically."_s;
        if (facts.badge(account.id) == Badge::signedIn) {
            if (account.family() == u"codex" && !account.isAPI())
                return u"The provider has not returned any usage data yet."_s;
            return u"This provider does not expose subscription limits to Lanternhall."_s;
        }
        return u"Connect this subscription in settings."_s;
    }

    static QWidget* windowRow(const UsageWindow& window, QWidget* parent)
    {
        QWidget* rows = row(parent, 6, QBoxLayout::TopToBottom);
        rows->setObjectName(u"usageWindow"_s);
        const QColor level = levelColour(window.used);

        QWidget* top = row(rows, 8);
        QLabel* label = kit::textLabel(u"windowLabel"_s, OfficeFonts::system(11), lightText, top);
        label->setText(window.label);
        boxOf(top)->addWidget(label, 0, Qt::AlignVCenter);
        boxOf(top)->addStretch(1);
        QLabel* used = kit::textLabel(u"windowUsed"_s, OfficeFonts::system(11, QFont::Medium), level, top);
        used->setText(QString::number(window.used) + u"% used"_s);
        boxOf(top)->addWidget(used, 0, Qt::AlignVCenter);
        boxOf(rows)->addWidget(top);

        boxOf(rows)->addWidget(new UsageBar(fillFraction(window.used), level, rows));

        if (window.reset) {
            QLabel* reset = kit::textLabel(u"windowReset"_s, OfficeFonts::system(10), OfficeColors::muted(), rows);
            reset->setText(u"Resets "_s + britishDate(*window.reset, u"d MMM yyyy, HH:mm"_s));
            boxOf(rows)->addWidget(reset);
        }
        return rows;
    }

    static QWidget* footer(const QString& id, const AccountUsage& reading, const Facts& facts, QWidget* parent)
    {
        QWidget* lines = row(parent, 4, QBoxLayout::TopToBottom);
        lines->setObjectName(u"usageFooter"_s);
        const QFont font = OfficeFonts::system(9);
        const QColor muted = OfficeColors::muted();

        QWidget* first = row(lines, 6);
        if (facts.refreshing.contains(id)) {
            QWidget* spinner = usageSpinner(10, muted, first);
            spinner->setFixedSize(10, 10);
            boxOf(first)->addWidget(spinner, 0, Qt::AlignVCenter);
        }
        QLabel* age = kit::textLabel(u"footerAge"_s, font, muted, first);
        age->setText(facts.refreshing.contains(id) ? u"Updating\u2026"_s : u"Updated "_s + UsageToolbar::age(reading, facts.runtimeDate));
        boxOf(first)->addWidget(age, 0, Qt::AlignVCenter);
        QLabel* time = kit::textLabel(u"footerTime"_s, font, muted, first);
        time->setText(u"\u00B7 "_s + britishDate(reading.fetchedAt, u"HH:mm:ss"_s));
        boxOf(first)->addWidget(time, 0, Qt::AlignVCenter);
        boxOf(first)->addStretch(1);
        boxOf(lines)->addWidget(first);

        std::optional<QString> warning;
        if (facts.unavailable.contains(id))
            warning = u"Refresh failed. Showing the last known values; retrying automatically."_s;
        else if (facts.outOfDate(reading))
            warning = u"These values are out of date. A refresh is pending."_s;
        if (warning) {
            QLabel* line = kit::textLabel(u"footerWarning"_s, font, OfficeColors::orange(), lines);
            line->setWordWrap(true);
            line->setText(*warning);
            boxOf(lines)->addWidget(line);
        }
        return lines;
    }

    UsageToolbar* toolbar_;
    OfficeQuietButton* refresh_;
    OfficeQuietButton* manage_;
    QScrollArea* scroll_;
    SpacedLabel* note_;
};

UsageToolbar::UsageToolbar(OfficeStore& store, std::function<void()> openAccounts, QWidget* parent)
    : OfficeQuietButton(QString(), true, parent), store_(&store), openAccounts_(std::move(openAccounts)),
      refreshUsage_(&accounts::refreshUsage)
{
    setObjectName(u"usageToolbar"_s);
    setAccessibleName(u"Show subscription usage"_s);
    setToolTip(u"Usage per subscription · Showing the most-used limit. Codex refreshes every 30 seconds."_s);
    auto* body = new QHBoxLayout(this);
    body->setContentsMargins(labelInsetH, labelInsetV, labelInsetH, labelInsetV + 1);
    body->setSpacing(0);

    popover_ = new Popover(this);
    connect(popover_->refreshButton(), &QAbstractButton::clicked, this, [this] {
        if (store_ && refreshUsage_)
            refreshUsage_(*store_, true, Date::now());
    });
    connect(popover_->manageButton(), &QAbstractButton::clicked, this, [this] {
        setExpanded(false);
        if (openAccounts_)
            openAccounts_();
    });
    connect(this, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });

    // The document carries the accounts and the owner's names for them; the readings' ages follow
    // the runtime's tick.
    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refresh();
    });
    using Account = AccountStatus::Property;
    whenChanged(accounts::status(store), this,
                {Account::login, Account::usage, Account::usageRefreshing, Account::usageUnavailable},
                [this] { refresh(); });
    whenChanged(runtime::status(store), this, {RuntimeStatus::Property::date}, [this] { refresh(); });

    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] {
        popover_->applyColours();
        facts_.reset();
        refresh();
    });
    refresh();
}

UsageToolbar::~UsageToolbar()
{
    // The popover goes first, so that its hiding finds the toolbar whole and closed.
    expanded_ = false;
    delete popover_;
}

QFrame* UsageToolbar::popover() const
{
    return popover_;
}

QAbstractButton* UsageToolbar::refreshButton() const
{
    return popover_->refreshButton();
}

QAbstractButton* UsageToolbar::manageButton() const
{
    return popover_->manageButton();
}

void UsageToolbar::setExpanded(bool expanded)
{
    if (expanded_ == expanded)
        return;
    expanded_ = expanded;
    if (!expanded) {
        popover_->hide();
        return;
    }
    if (facts_)
        popover_->fill(*facts_);
    popover_->place();
    popover_->show();
    if (store_ && refreshUsage_)
        refreshUsage_(*store_, true, Date::now());
}

void UsageToolbar::refresh()
{
    if (!store_)
        return;
    Facts current = Facts::read(*store_);
    if (facts_ && *facts_ == current)
        return;
    facts_ = std::make_unique<Facts>(std::move(current));
    rebuildLabel();
    kit::setEnabledOr(popover_->refreshButton(), facts_->refreshing.isEmpty() ? QString() : u"The usage is being read now."_s);
    if (popover_->isVisible())
        popover_->fill(*facts_);
}

void UsageToolbar::rebuildLabel()
{
    delete label_;
    label_ = row(this, 13);
    label_->setObjectName(u"usageLabel"_s);
    // The whole button takes the clicks, the hover and the help.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QBoxLayout* items = boxOf(label_);
    const QColor light = foreground();

    const QList<EngineInfo> accounts = facts_->connected();
    if (accounts.isEmpty())
        items->addWidget(symbolAndText(u"connectSubscriptions"_s, u"link"_s, u"Connect subscriptions"_s, font(), light, 12, 5,
                                       label_),
                         0, Qt::AlignVCenter);
    for (const EngineInfo& account : accounts.first(std::min(accounts.size(), shownAccounts)))
        items->addWidget(accountItem(account, label_), 0, Qt::AlignVCenter);
    if (accounts.size() > shownAccounts) {
        QLabel* more = kit::textLabel(u"moreAccounts"_s, OfficeFonts::sized(font(), 10, QFont::Normal), light, label_);
        more->setText(u"+"_s + QString::number(accounts.size() - shownAccounts));
        items->addWidget(more, 0, Qt::AlignVCenter);
    }
    QLabel* chevron = kit::symbolLabel(u"chevron.down"_s, OfficeColors::muted(), 8, label_);
    chevron->setObjectName(u"usageChevron"_s);
    items->addWidget(chevron, 0, Qt::AlignVCenter);

    layout()->addWidget(label_);
    updateGeometry();
}

QWidget* UsageToolbar::accountItem(const EngineInfo& account, QWidget* parent) const
{
    const Facts& facts = *facts_;
    const QColor light = foreground();
    const QColor muted = OfficeColors::muted();
    const QColor orange = OfficeColors::orange();
    const std::optional<UsageWindow> most = facts.mostUsed(account.id);
    const bool stale = facts.stale(account.id);

    QWidget* item = row(parent, 7);
    item->setObjectName(u"usageAccount"_s);

    auto* ring = new UsageRing(account.symbol, light, item);
    // The ring shows the level also while the reading is out of date.
    if (most)
        ring->setArc(fillFraction(most->used), levelColour(most->used));
    boxOf(item)->addWidget(ring, 0, Qt::AlignVCenter);

    QWidget* lines = row(item, 2, QBoxLayout::TopToBottom);
    QWidget* first = row(lines, 5);
    QLabel* name = kit::textLabel(u"accountLabel"_s, OfficeFonts::sized(font(), 10, QFont::Medium), light, first);
    name->setText(account.label);
    boxOf(first)->addWidget(name, 0, Qt::AlignVCenter);
    // The office font draws every digit at one width, so a changing percentage keeps its place.
    QLabel* percent = kit::textLabel(u"accountPercent"_s, OfficeFonts::sized(font(), 11, QFont::DemiBold),
                                     most && !stale ? levelColour(most->used) : muted, first);
    percent->setText(most ? QString::number(most->used) + u" %"_s : u"\u2013"_s);
    boxOf(first)->addWidget(percent, 0, Qt::AlignVCenter);
    if (facts.refreshing.contains(account.id)) {
        // A small spinner at 70 % inside a 9-point box.
        QWidget* spinner = usageSpinner(9 * 0.7, light, first);
        spinner->setFixedSize(9, 9);
        boxOf(first)->addWidget(spinner, 0, Qt::AlignVCenter);
    }
    boxOf(first)->addStretch(1);
    boxOf(lines)->addWidget(first);

    const QFont small = OfficeFonts::sized(font(), 8, QFont::Normal);
    if (stale) {
        // "Last known" only where a value is known: a read that failed before any says so alone.
        const QString failed = most ? u"Refresh failed · last known"_s : u"Refresh failed · retrying"_s;
        const QString text = facts.unavailable.contains(account.id) ? failed : u"Last known · refresh pending"_s;
        boxOf(lines)->addWidget(symbolAndText(u"accountStatus"_s, u"clock"_s, text, small, orange, 8, 3, lines));
    } else {
        QString text = u"Usage unavailable"_s;
        if (most) {
            text = most->label;
            if (most->reset)
                text += u" · "_s + britishDate(*most->reset, u"ddd HH:mm"_s);
        }
        QLabel* status = kit::textLabel(u"accountStatusText"_s, small, muted, lines);
        status->setText(text);
        boxOf(lines)->addWidget(status);
    }
    boxOf(item)->addWidget(lines, 0, Qt::AlignVCenter);
    return item;
}

QSize UsageToolbar::sizeHint() const
{
    return layout() ? layout()->totalSizeHint() : OfficeQuietButton::sizeHint();
}

QSize UsageToolbar::minimumSizeHint() const
{
    return sizeHint();
}

QString UsageToolbar::age(const AccountUsage& usage, Date runtimeDate)
{
    const auto seconds = qint64(std::trunc(runtimeDate.secondsSince(usage.fetchedAt)));
    if (seconds < 5)
        return u"just now"_s;
    if (seconds < 60)
        return QString::number(seconds) + u"s ago"_s;
    return QString::number(seconds / 60) + u"m ago"_s;
}

QColor UsageToolbar::levelColour(qint64 used)
{
    return used >= 90 ? OfficeColors::orange() : OfficeColors::mint();
}

qreal UsageToolbar::fillFraction(qint64 used)
{
    return qreal(std::clamp<qint64>(used, 0, 100)) / 100;
}

} // namespace lnh
