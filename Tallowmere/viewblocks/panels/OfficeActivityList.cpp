#include "viewblocks/panels/OfficeActivityList.h"

#include "viewblocks/kit/TextLabel.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/LazyRows.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QColor primaryText(255, 255, 255, qRound(0.88 * 255));

bool isFoldedAction(const OfficeActivity& entry)
{
    return entry.title == OfficeActivity::computerActionTitle && entry.jobID.has_value();
}

QString openSymbol()
{
    return QStringLiteral("arrow.up.right");
}

// The unread dot, 5 points across; a read entry keeps its room with nothing drawn.
class UnreadDot : public QWidget {
public:
    explicit UnreadDot(QWidget* parent) : QWidget(parent) { setFixedSize(5, 10); }

    void setUnread(bool unread)
    {
        if (unread_ == unread)
            return;
        unread_ = unread;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!unread_)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(OfficeColors::mint());
        painter.drawEllipse(QRectF(0, 5, 5, 5));
    }

private:
    bool unread_ = true;
};

} // namespace

QList<panels::ActivityRow> panels::activityRows(const QList<OfficeActivity>& events)
{
    // Per task: how many computer actions it has and which of them is the latest.
    QHash<QUuid, qsizetype> counts;
    QHash<QUuid, QUuid> latest;
    for (const OfficeActivity& entry : events)
        if (isFoldedAction(entry)) {
            ++counts[*entry.jobID];
            latest.insert(*entry.jobID, entry.id);
        }

    QList<ActivityRow> rows;
    rows.reserve(events.size());
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        const OfficeActivity& entry = *it;
        if (isFoldedAction(entry)) {
            if (latest.value(*entry.jobID) != entry.id)
                continue;
            const qsizetype steps = counts.value(*entry.jobID);
            if (steps >= 2) {
                rows.append({entry, OfficeActivityList::tr("Computer task activity · %1 steps").arg(steps),
                             u"Latest: "_s + entry.detail + u" · Open the task for every step."_s});
                continue;
            }
        }
        rows.append({entry, entry.title, entry.detail});
    }
    return rows;
}

QString panels::activitySymbol(OfficeActivityKind kind)
{
    switch (kind) {
    case OfficeActivityKind::hire:
        return QStringLiteral("person.badge.plus");
    case OfficeActivityKind::assignment:
        return QStringLiteral("arrow.turn.down.right");
    case OfficeActivityKind::result:
        return QStringLiteral("checkmark.circle");
    case OfficeActivityKind::attention:
        return QStringLiteral("exclamationmark.bubble");
    case OfficeActivityKind::management:
        break;
    }
    return QStringLiteral("person.crop.rectangle");
}

QColor panels::activityColour(OfficeActivityKind kind)
{
    return kind == OfficeActivityKind::attention ? OfficeColors::orange() : OfficeColors::mint();
}

// ---- Row --------------------------------------------------------------------------------------

OfficeActivityRow::OfficeActivityRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"activityRow"_s);
    auto* row = new QHBoxLayout(this);
    // The divider under the row takes the last point.
    row->setContentsMargins(11, 11, 11, 12);
    row->setSpacing(12);

    auto* dot = new UnreadDot(this);
    dot->setObjectName(u"unreadDot"_s);
    dot_ = dot;
    row->addWidget(dot_, 0, Qt::AlignTop);

    symbol_ = new QLabel(this);
    symbol_->setObjectName(u"kindSymbol"_s);
    symbol_->setFixedWidth(21);
    symbol_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(symbol_, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = kit::textLabel(u"activityTitle"_s, 12, QFont::DemiBold, primaryText, this);
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title_->setMinimumWidth(1);
    texts->addWidget(title_);
    detail_ = kit::textLabel(u"activityDetail"_s, 12, QFont::Normal, OfficeColors::muted(), this);
    detail_->setWordWrap(true);
    detail_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    detail_->setMinimumWidth(1);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    detail_->setCursor(Qt::IBeamCursor);
    // At most three lines.
    detail_->setMaximumHeight(3 * QFontMetrics(detail_->font()).lineSpacing());
    texts->addWidget(detail_);
    row->addLayout(texts, 1);

    row->addSpacing(8 - row->spacing());
    time_ = kit::textLabel(u"activityTime"_s, 10, QFont::Normal, OfficeColors::muted(), this);
    row->addWidget(time_, 0, Qt::AlignTop);

    openTask_ = new OfficeSymbolButton(openSymbol(), 13, QSize(18, 18), this);
    openTask_->setObjectName(u"openTask"_s);
    openTask_->setHelp(tr("Open task"));
    openTask_->setColour(primaryText);
    connect(openTask_, &QAbstractButton::clicked, this, [this] {
        if (row_.entry.jobID)
            Q_EMIT openTask(*row_.entry.jobID);
    });
    row->addWidget(openTask_, 0, Qt::AlignTop);
}

void OfficeActivityRow::setRow(const panels::ActivityRow& row)
{
    row_ = row;
    unread_ = row.entry.read != true;
    static_cast<UnreadDot*>(dot_)->setUnread(unread_);
    symbol_->setPixmap(OfficeIcons::pixmap(panels::activitySymbol(row.entry.kind),
                                           panels::activityColour(row.entry.kind), 15, devicePixelRatioF()));
    title_->setText(row.title);
    detail_->setText(row.detail);
    detail_->setVisible(!row.detail.isEmpty());
    showTime();
    openTask_->setVisible(row.entry.jobID.has_value());
}

void OfficeActivityRow::showTime()
{
    time_->setText(kit::timeOfDay(locale(), row_.entry.date));
}

void OfficeActivityRow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        showTime();
    QWidget::changeEvent(event);
}

void OfficeActivityRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), height() - 1), OfficeColors::desk());
    painter.fillRect(QRect(0, height() - 1, width(), 1), OfficeColors::line());
}

// ---- List -------------------------------------------------------------------------------------

OfficeActivityList::OfficeActivityList(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"activityList"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Rows stand from the top, the newest first.
    const kit::RowsScroll made = kit::rowsScroll(u"activityScroll"_s, 1, this);
    scroll_ = made.area;
    rowsLayout_ = made.rows;
    // Rows are made as the owner scrolls towards the end, so a long record opens at once.
    QScrollBar* bar = scroll_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &OfficeActivityList::showMore);
    connect(bar, &QScrollBar::rangeChanged, this, &OfficeActivityList::showMore);
    column->addWidget(scroll_);

    LazyRows::Hooks hooks;
    hooks.make = [this](int at) { return makeRow(at); };
    hooks.release = [this](int at, int height) {
        const QUuid id = order_.value(at);
        rows_.remove(id);
        released_.insert(id, height);
    };
    lazy_ = new LazyRows(scroll_, rowsLayout_, std::move(hooks), this);
}

bool OfficeActivityList::focusNextPrevChild(bool next)
{
    return lazy_->focusNext(next) || QWidget::focusNextPrevChild(next);
}

void OfficeActivityList::setInputs(const QList<OfficeActivity>& events, std::function<void(const QUuid&)> open)
{
    open_ = std::move(open);
    // The window updates many times a second while answers stream in; the entries rarely change.
    if (events == events_)
        return;
    events_ = events;
    all_ = panels::activityRows(events);
    showRows();
}

void OfficeActivityList::showMore()
{
    const QScrollBar* bar = scroll_->verticalScrollBar();
    if (order_.size() >= all_.size() || bar->value() < bar->maximum() - scroll_->viewport()->height())
        return;
    built_ += rowBatch;
    showRows();
}

OfficeActivityRow* OfficeActivityList::makeRow(int at)
{
    auto* row = new OfficeActivityRow(scroll_->widget());
    connect(row, &OfficeActivityRow::openTask, this, [this](const QUuid& jobID) {
        // Opening may give the list new inputs while it runs.
        if (const auto open = open_)
            open(jobID);
    });
    row->setRow(listed_.at(at));
    const QUuid id = order_.at(at);
    rows_.insert(id, row);
    released_.remove(id);
    return row;
}

void OfficeActivityList::showRows()
{
    QList<QUuid> order;
    QList<panels::ActivityRow> listed;
    QSet<QUuid> seen;
    for (const panels::ActivityRow& shown : std::as_const(all_)) {
        if (order.size() >= built_)
            break;
        const QUuid id = shown.entry.id;
        // Identities are unique in a sound document; a repeated one keeps its newest entry.
        if (seen.contains(id))
            continue;
        seen.insert(id);
        order.append(id);
        listed.append(shown);
    }
    // A row may be what called the host that updates this list: delete it from the event loop.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        rowsLayout_->removeWidget(it.value());
        it.value()->hide();
        it.value()->deleteLater();
        it = rows_.erase(it);
    }
    released_.removeIf([&seen](const auto& entry) { return !seen.contains(entry.key()); });
    order_ = order;
    listed_ = listed;

    // A row stands as its widget, or as the height it had when it was let go; a new entry gets its
    // row, and the column lets go of what lies far from the view.
    QList<LazyRows::Row> rows;
    rows.reserve(order_.size());
    for (qsizetype at = 0; at < order_.size(); ++at) {
        const QUuid& id = order_[at];
        if (OfficeActivityRow* row = rows_.value(id)) {
            if (row->row() != listed_[at])
                row->setRow(listed_[at]);
            rows.append({row, 0});
        } else if (const auto height = released_.constFind(id); height != released_.cend()) {
            rows.append({nullptr, *height});
        } else {
            rows.append({makeRow(int(at)), 0});
        }
    }
    lazy_->setRows(rows);
}

} // namespace lnh
