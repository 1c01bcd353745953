#include "viewblocks/state/OfficeWindowState.h"
#include "window/pages/OfficeInbox.h"

#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/LazyRows.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/panels/OfficeActivityList.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "viewblocks/state/JobRecipient.h"
#include "viewblocks/state/WorkroomAttention.h"
#include "window/workroom/JobQuestionCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

QString openSymbol()
{
    return QStringLiteral("arrow.up.right");
}

QString noticeSymbol()
{
    return QStringLiteral("exclamationmark.bubble");
}

QString caughtUpSymbol()
{
    return QStringLiteral("checkmark.bubble");
}

QString noActivitySymbol()
{
    return QStringLiteral("list.bullet.rectangle");
}

// How close to the end of the cards scrolling asks for the next batch.
constexpr int fetchMargin = 400;

void paintPanel(QWidget* widget, qreal radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(widget->rect()), radius, radius);
    painter.fillPath(plate, OfficeColors::panel());
}

QString taskKey(const QUuid& id)
{
    return u"task:"_s + id.toString(QUuid::WithoutBraces);
}

QString noticeKey(const QUuid& id)
{
    return u"notice:"_s + id.toString(QUuid::WithoutBraces);
}

} // namespace

// ---- What the inbox lists -----------------------------------------------------------------------

panels::InboxDecisions panels::inboxDecisions(const OfficeTaskIndex& index)
{
    return {index.attention().copies(), index.notices()};
}

QString panels::decisionSymbol(const Job& job)
{
    if (job.hasOpenQuestion())
        return QStringLiteral("questionmark.bubble");
    switch (job.status) {
    case JobStatus::approval:
        return QStringLiteral("hand.raised");
    case JobStatus::blocked:
        return QStringLiteral("pause.circle");
    default:
        return QStringLiteral("exclamationmark.circle");
    }
}

bool panels::hasUnread(const QList<OfficeActivity>& events)
{
    return std::ranges::any_of(events, [](const OfficeActivity& entry) { return entry.read != true; });
}

// ---- InboxDecisionModel -------------------------------------------------------------------------

void InboxDecisionModel::setDecisions(const panels::InboxDecisions& decisions)
{
    beginResetModel();
    decisions_ = decisions;
    taskRows_.clear();
    taskRows_.reserve(decisions_.tasks.size());
    for (qsizetype row = 0; row < decisions_.tasks.size(); ++row)
        taskRows_.insert(decisions_.tasks[row].id, int(row));
    const int total = int(decisions_.count());
    fetched_ = std::min(std::max(fetched_, rowBatch), total);
    endResetModel();
}

bool InboxDecisionModel::updateTask(const Job& job)
{
    const auto found = taskRows_.constFind(job.id);
    if (found == taskRows_.cend())
        return false;
    decisions_.tasks[*found] = job;
    if (*found < fetched_) {
        const QModelIndex changed = index(*found);
        Q_EMIT dataChanged(changed, changed);
    }
    return true;
}

const Job* InboxDecisionModel::task(int row) const
{
    if (row < 0 || row >= fetched_ || row >= decisions_.tasks.size())
        return nullptr;
    return &decisions_.tasks[row];
}

const OfficeActivity* InboxDecisionModel::notice(int row) const
{
    const qsizetype at = row - decisions_.tasks.size();
    if (row >= fetched_ || at < 0 || at >= decisions_.notices.size())
        return nullptr;
    return &decisions_.notices[at];
}

int InboxDecisionModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : fetched_;
}

QVariant InboxDecisionModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != 0)
        return {};
    const Job* job = task(index.row());
    const OfficeActivity* entry = job ? nullptr : notice(index.row());
    if (!job && !entry)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return job ? job->title : entry->title;
    case idRole:
        return job ? job->id : entry->id;
    case isTaskRole:
        return job != nullptr;
    default:
        return {};
    }
}

QHash<int, QByteArray> InboxDecisionModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(idRole, "id");
    names.insert(isTaskRole, "isTask");
    return names;
}

bool InboxDecisionModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && fetched_ < decisions_.count();
}

void InboxDecisionModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    const int more = std::min(rowBatch, int(decisions_.count()) - fetched_);
    beginInsertRows({}, fetched_, fetched_ + more - 1);
    fetched_ += more;
    endInsertRows();
}

// ---- InboxTaskCard ------------------------------------------------------------------------------

InboxTaskCard::InboxTaskCard(OfficeStore& store, QWidget* parent) : QWidget(parent)
{
    setObjectName(u"taskCard"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(19, 19, 19, 19);
    column->setSpacing(13);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(u"symbol"_s);
    symbol_->setFixedWidth(24);
    symbol_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    symbol_->setContentsMargins(0, 2, 0, 0);
    header->addWidget(symbol_, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    title_ = kit::textLabel(u"title"_s, 14, QFont::DemiBold, Qt::white, this);
    title_->setWordWrap(true);
    // At most two lines of the title.
    title_->setMaximumHeight(2 * title_->fontMetrics().lineSpacing());
    text->addWidget(title_);
    subtitle_ = kit::textLabel(u"subtitle"_s, 11, QFont::Normal, OfficeColors::muted(), this);
    text->addWidget(subtitle_);
    header->addLayout(text, 1);

    open_ = new OfficeQuietButton(tr("Open task"), true, this);
    open_->setObjectName(u"openTask"_s);
    open_->setSymbol(openSymbol());
    connect(open_, &QAbstractButton::clicked, this, [this] { Q_EMIT openTask(job_.id); });
    header->addWidget(open_, 0, Qt::AlignTop);
    column->addLayout(header);

    question_ = new JobQuestionCard(store, this);
    question_->setObjectName(u"question"_s);
    column->addWidget(question_);

    activity_ = kit::textLabel(u"activity"_s, 12, QFont::Normal, OfficeColors::muted(), this);
    activity_->setWordWrap(true);
    column->addWidget(activity_);
}

void InboxTaskCard::setJob(const Job& job, const QString& recipient)
{
    job_ = job;
    const QString symbol = panels::decisionSymbol(job);
    if (symbol != symbolName_) {
        symbolName_ = symbol;
        symbol_->setPixmap(OfficeIcons::pixmap(symbol, OfficeColors::mint(), 18, devicePixelRatioF()));
    }
    title_->setText(job.title);
    subtitle_->setText(recipient + u" · "_s + job.statusLabel());
    // The question card shows or hides itself by the question it finds; a card of a task without
    // an open question of its own shows none.
    const bool asks = job.hasOpenQuestion();
    question_->setJob(job);
    if (!asks)
        question_->hide();
    activity_->setVisible(!asks && !job.activity.isEmpty());
    activity_->setText(job.activity);
}

void InboxTaskCard::paintEvent(QPaintEvent*)
{
    paintPanel(this, 12);
}

// ---- InboxNoticeCard ----------------------------------------------------------------------------

InboxNoticeCard::InboxNoticeCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"noticeCard"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(17, 17, 17, 17);
    column->setSpacing(7);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(OfficeIcons::pixmap(noticeSymbol(), OfficeColors::orange(), 13, devicePixelRatioF()));
    heading->addWidget(symbol, 0, Qt::AlignVCenter);
    title_ = kit::textLabel(u"title"_s, 13, QFont::Medium, OfficeColors::orange(), this);
    title_->setWordWrap(true);
    heading->addWidget(title_, 1);
    column->addLayout(heading);

    detail_ = kit::textLabel(u"detail"_s, 12, QFont::Normal, OfficeColors::muted(), this);
    detail_->setWordWrap(true);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(detail_);
}

void InboxNoticeCard::setNotice(const OfficeActivity& notice)
{
    notice_ = notice;
    title_->setText(notice.title);
    detail_->setText(notice.detail);
}

void InboxNoticeCard::paintEvent(QPaintEvent*)
{
    paintPanel(this, 11);
}

// ---- OfficeInbox --------------------------------------------------------------------------------

OfficeInbox::OfficeInbox(OfficePageContext& context, QWidget* parent) : OfficePageView(parent), context_(context)
{
    setObjectName(u"inbox"_s);
    model_ = new InboxDecisionModel(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(21);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(7);
    QFont titleFont = OfficeFonts::sized(font(), 25, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    QLabel* title = kit::textLabel(u"title"_s, titleFont, Qt::white, this);
    title->setText(tr("Inbox"));
    titles->addWidget(title);
    subtitle_ = kit::textLabel(u"subtitle"_s, 12, QFont::Normal, OfficeColors::muted(), this);
    subtitle_->setWordWrap(true);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    markRead_ = new OfficeQuietButton(tr("Mark notices as read"), true, this);
    markRead_->setObjectName(u"markRead"_s);
    connect(markRead_, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<Office> office = context_.state().office())
            context_.store().markInboxRead(office->id);
        Q_EMIT context_.changed();
    });
    header->addWidget(markRead_, 0, Qt::AlignTop);
    column->addLayout(header);

    switch_ = new OfficeSegmentedControl(tr("Inbox view"), this);
    switch_->setObjectName(u"inboxView"_s);
    switch_->setFixedWidth(280);
    connect(switch_, &OfficeSegmentedControl::chosen, this,
            [this](const QVariant& value) { setShowsActivity(value.toBool()); });
    column->addWidget(switch_);

    pages_ = new QStackedWidget(this);
    QLabel* caughtUpTitle = nullptr;
    caughtUp_ = kit::unavailableView(
        u"caughtUp"_s, caughtUpSymbol(), caughtUpTitle,
        // Finished tasks stay on the task board; only a director's final report on a project
        // becomes a result.
        tr("Your team has no open questions or blocked tasks. Completed work is in Tasks, and project results in "
           "Results; routine steps are in Activity."),
        pages_);
    caughtUpTitle->setText(tr("You’re all caught up"));
    pages_->addWidget(caughtUp_);

    const kit::RowsScroll made = kit::rowsScroll(u"decisions"_s, 15, pages_);
    scroll_ = made.area;
    cardsLayout_ = made.rows;
    QScrollBar* bar = scroll_->verticalScrollBar();
    const auto fetchNearEnd = [this, bar] {
        if (bar->value() >= bar->maximum() - fetchMargin && model_->canFetchMore({}))
            model_->fetchMore({});
    };
    connect(bar, &QScrollBar::valueChanged, this, fetchNearEnd);
    pages_->addWidget(scroll_);
    LazyRows::Hooks hooks;
    hooks.make = [this](int row) { return makeCard(row); };
    hooks.keep = [](const QWidget* card) {
        // An answer typed and not sent, or a dismissal waiting for its confirmation, stays.
        const auto* task = qobject_cast<const InboxTaskCard*>(card);
        return task && (!task->questionCard()->answer().isEmpty() || task->questionCard()->dismissConfirmation());
    };
    hooks.release = [this](int row, int height) {
        const QString key = keys_.value(row);
        cards_.remove(key);
        released_.insert(key, height);
    };
    lazy_ = new LazyRows(scroll_, cardsLayout_, std::move(hooks), this);

    activityList_ = new OfficeActivityList(pages_);
    activityList_->setObjectName(u"activityList"_s);
    pages_->addWidget(activityList_);

    QLabel* noActivityTitle = nullptr;
    noActivity_ = kit::unavailableView(u"noActivity"_s, noActivitySymbol(), noActivityTitle,
                                       tr("Your office’s activity will appear here as work begins."), pages_);
    noActivityTitle->setText(tr("No activity yet"));
    pages_->addWidget(noActivity_);
    column->addWidget(pages_, 1);

    connect(model_, &QAbstractItemModel::modelReset, this, &OfficeInbox::showCards);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &OfficeInbox::showCards);
    connect(model_, &QAbstractItemModel::dataChanged, this, &OfficeInbox::updateCards);
}

void OfficeInbox::setShowsActivity(bool activity)
{
    activity_ = activity;
    refresh();
}

void OfficeInbox::open(const QUuid& jobID)
{
    const Job* job = context_.store().job(jobID);
    if (!job)
        return;
    context_.state().modal = OfficeModal{OfficeModal::Kind::job, *job};
    Q_EMIT context_.changed();
}

QList<QWidget*> OfficeInbox::cards() const
{
    QList<QWidget*> made;
    for (const QString& key : keys_)
        if (QWidget* card = cards_.value(key))
            made.append(card);
    return made;
}

bool OfficeInbox::focusNextPrevChild(bool next)
{
    return lazy_->focusNext(next) || OfficePageView::focusNextPrevChild(next);
}

QWidget* OfficeInbox::content() const
{
    return pages_->currentWidget();
}

void OfficeInbox::refresh()
{
    const OfficeWindowState& state = context_.state();
    const QList<OfficeActivity>& events = state.activities();
    const panels::InboxDecisions decisions = panels::inboxDecisions(state.taskIndex());
    model_->setDecisions(decisions);

    switch_->setOptions({{false, tr("Decisions · %1").arg(decisions.count())}, {true, tr("Activity")}});
    switch_->setSelection(activity_);
    subtitle_->setText(activity_
                           ? tr("The record of your office’s work. Routine steps do not add to your decision count.")
                           : tr("Questions and blocked work that need a decision from you."));
    markRead_->setVisible(activity_ || !decisions.notices.isEmpty());
    kit::setEnabledOr(markRead_, panels::hasUnread(events) ? QString() : tr("Everything here has been read."));

    if (!activity_) {
        pages_->setCurrentWidget(decisions.count() == 0 ? caughtUp_ : static_cast<QWidget*>(scroll_));
        return;
    }
    if (events.isEmpty()) {
        pages_->setCurrentWidget(noActivity_);
        return;
    }
    QPointer<OfficeInbox> self = this;
    activityList_->setInputs(events, [self](const QUuid& jobID) {
        if (self)
            self->open(jobID);
    });
    pages_->setCurrentWidget(activityList_);
}

bool OfficeInbox::refreshLive(const QSet<QUuid>& jobs)
{
    OfficeStore& store = context_.store();
    for (const QUuid& id : jobs) {
        const Job* job = store.job(id);
        if (!job)
            return false;
        model_->updateTask(*job);
    }
    return true;
}

void OfficeInbox::updateCards(const QModelIndex& first, const QModelIndex& last)
{
    // A card let go is made with the task as it is then.
    for (int row = first.row(); row <= last.row(); ++row)
        if (QWidget* card = cards_.value(keys_.value(row)))
            fillCard(card, row);
}

QWidget* OfficeInbox::makeCard(int row)
{
    QWidget* host = scroll_->widget();
    QWidget* card = nullptr;
    if (model_->task(row)) {
        auto* task = new InboxTaskCard(context_.store(), host);
        connect(task, &InboxTaskCard::openTask, this, &OfficeInbox::open);
        card = task;
    } else {
        card = new InboxNoticeCard(host);
    }
    const QString key = keys_.value(row);
    cards_.insert(key, card);
    released_.remove(key);
    fillCard(card, row);
    return card;
}

void OfficeInbox::fillCard(QWidget* card, int row)
{
    if (const Job* job = model_->task(row))
        static_cast<InboxTaskCard*>(card)->setJob(*job, workroom::recipientName(context_.store(), *job));
    else if (const OfficeActivity* entry = model_->notice(row))
        static_cast<InboxNoticeCard*>(card)->setNotice(*entry);
}

void OfficeInbox::showCards()
{
    const int count = model_->rowCount();
    QList<QString> keys;
    keys.reserve(count);
    for (int row = 0; row < count; ++row) {
        if (const Job* job = model_->task(row))
            keys.append(taskKey(job->id));
        else if (const OfficeActivity* entry = model_->notice(row))
            keys.append(noticeKey(entry->id));
    }
    keys_ = keys;
    const QSet<QString> listed(keys.cbegin(), keys.cend());
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (listed.contains(it.key()) && it.value()) {
            ++it;
            continue;
        }
        if (QWidget* gone = it.value()) {
            cardsLayout_->removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
        it = cards_.erase(it);
    }
    released_.removeIf([&listed](const auto& entry) { return !listed.contains(entry.key()); });

    // A row stands as its card, or as the height its card had when it was let go; a new row gets
    // its card, and the column lets go of what lies far from the view.
    QList<LazyRows::Row> rows;
    rows.reserve(count);
    for (int row = 0; row < count; ++row) {
        const QString& key = keys_[row];
        if (QWidget* card = cards_.value(key)) {
            fillCard(card, row);
            rows.append({card, 0});
        } else if (const auto height = released_.constFind(key); height != released_.cend()) {
            rows.append({nullptr, *height});
        } else {
            rows.append({makeCard(row), 0});
        }
    }
    lazy_->setRows(rows);
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_OfficeInbox.cpp"
