#include "ui/panels/OfficeActivityList.h"

#include "ui/kit/TextLabel.h"

#include "ui/icons/OfficeIcons.h"
#include "ui/kit/OfficeButtons.h"
#include "ui/kit/OfficeColors.h"
#include "ui/kit/OfficeFonts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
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
    title_ = panels::textLabel(u"activityTitle"_s, 12, QFont::DemiBold, primaryText, this);
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title_->setMinimumWidth(1);
    texts->addWidget(title_);
    detail_ = panels::textLabel(u"activityDetail"_s, 12, QFont::Normal, OfficeColors::muted(), this);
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
    time_ = panels::textLabel(u"activityTime"_s, 10, QFont::Normal, OfficeColors::muted(), this);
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
    time_->setText(panels::timeOfDay(locale(), row_.entry.date));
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
    const panels::RowsScroll made = panels::rowsScroll(u"activityScroll"_s, 1, this);
    scroll_ = made.area;
    rowsLayout_ = made.rows;
    // Rows are made as the owner scrolls towards the end, so a long record opens at once.
    QScrollBar* bar = scroll_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &OfficeActivityList::showMore);
    connect(bar, &QScrollBar::rangeChanged, this, &OfficeActivityList::showMore);
    column->addWidget(scroll_);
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

void OfficeActivityList::showRows()
{
    QHash<QUuid, OfficeActivityRow*> rows;
    QList<QUuid> order;
    for (const panels::ActivityRow& shown : std::as_const(all_)) {
        if (order.size() >= built_)
            break;
        const QUuid id = shown.entry.id;
        // Identities are unique in a sound document; a repeated one keeps its newest entry.
        if (rows.contains(id))
            continue;
        OfficeActivityRow* row = rows_.take(id);
        if (!row) {
            row = new OfficeActivityRow(scroll_->widget());
            connect(row, &OfficeActivityRow::openTask, this, [this](const QUuid& jobID) {
                // Opening may give the list new inputs while it runs.
                if (const auto open = open_)
                    open(jobID);
            });
        }
        if (row->row() != shown)
            row->setRow(shown);
        rows.insert(id, row);
        order.append(id);
    }
    // A row may be what called the host that updates this list: delete it from the event loop.
    for (OfficeActivityRow* gone : std::as_const(rows_)) {
        rowsLayout_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    rows_ = rows;
    if (order != order_) {
        for (const QUuid& id : std::as_const(order))
            rowsLayout_->removeWidget(rows_.value(id));
        for (qsizetype index = 0; index < order.size(); ++index)
            rowsLayout_->insertWidget(int(index), rows_.value(order[index]));
        order_ = order;
    }
}

} // namespace lnh
