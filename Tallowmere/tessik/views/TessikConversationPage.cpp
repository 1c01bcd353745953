#include "tessik/views/TessikConversationPage.h"

#include "store/OfficeStore.h"
#include "tessik/TessikMonitoring.h"
#include "tessik/TessikTasks.h"
#include "tessik/views/TessikOfficeState.h"
#include "tessik/views/TessikSetupSection.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int pageInset = 27;
constexpr int listWidth = 1000;

// The count of what waits for the owner, on a faint accent capsule.
class CountBadge : public QLabel {
public:
    explicit CountBadge(QWidget* parent) : QLabel(parent)
    {
        setFont(OfficeFonts::system(10, QFont::Medium));
        setContentsMargins(8, 5, 8, 5);
        OfficeColors::setTextColour(this, OfficeColors::mint());
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF body(rect());
            QPainterPath capsule;
            capsule.addRoundedRect(body, body.height() / 2, body.height() / 2);
            painter.fillPath(capsule, OfficeColors::withAlpha(OfficeColors::mint(), 0.08));
        }
        QLabel::paintEvent(event);
    }
};

QLabel* symbolLabel(const QString& name, const QString& symbol, const QColor& colour, qreal points, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setPixmap(OfficeIcons::pixmap(symbol, colour, points, label->devicePixelRatioF()));
    label->setAccessibleName(symbol);
    return label;
}

// The whole of a row inset from the page's sides and bottom.
QWidget* inset(QWidget* content, int bottom, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(pageInset, 0, pageInset, bottom);
    layout->addWidget(content);
    return row;
}

bool sameInputs(const TessikConversationCard::Inputs& a, const TessikConversationCard::Inputs& b)
{
    return a.task == b.task && a.expanded == b.expanded && a.busy == b.busy && a.paused == b.paused
        && a.canAct == b.canAct && a.author == b.author;
}

// The owner's message, sent; the draft is emptied once the store holds the message as a task, unless
// the owner typed meanwhile.
QCoro::Task<void> sendDraft(QPointer<TessikOfficeState> state, QUuid officeID, QString text, QSet<QUuid> known)
{
    co_await tessik::submitTessik(state->store(), officeID, text);
    if (!state || state->draft() != text)
        co_return;
    const QString prompt = tessik::trimmed(text);
    for (const TessikTask& task : state->tasks()) {
        if (!known.contains(task.id) && task.prompt == prompt) {
            state->setDraft(QString());
            state->setPage(TessikOfficeState::Page::conversation);
            co_return;
        }
    }
}

} // namespace

// ---- The composer -------------------------------------------------------------------------------

TessikComposer::TessikComposer(TessikOfficeState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(u"tessikComposer"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(13);

    field_ = new MessageComposerField(this);
    field_->setObjectName(u"tessikMessage"_s);
    field_->setFontSize(14);
    field_->setLineRange(2, 6);
    field_->setTextColor(Qt::white);
    connect(field_, &MessageComposerField::edited, this, [this](const QString& text) { state_.setDraft(text); });
    connect(field_, &MessageComposerField::submitted, this, &TessikComposer::send);
    column->addWidget(field_);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(kit::textLabel(u"composerPermissions"_s, u"Runs in Tessik \u00B7 Your account\u2019s permissions"_s,
                                  OfficeFonts::system(10), OfficeColors::muted(), this),
                   0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(kit::textLabel(u"composerKeys"_s, u"Enter to send \u00B7 Shift + Enter for a new line"_s,
                                  OfficeFonts::system(10), OfficeColors::muted(), this),
                   0, Qt::AlignVCenter);
    send_ = new OfficePrimaryButton(u"Send"_s, this);
    send_->setObjectName(u"tessikSend"_s);
    send_->setSymbol(u"paperplane"_s);
    connect(send_, &QAbstractButton::clicked, this, &TessikComposer::send);
    row->addWidget(send_, 0, Qt::AlignVCenter);
    column->addLayout(row);

    connect(&state_, &TessikOfficeState::changed, this, &TessikComposer::refresh);
    refresh();
}

void TessikComposer::refresh()
{
    field_->setPlaceholder(u"Message "_s + state_.current().name + u"\u2026"_s);
    field_->showText(state_.draft());
    kit::setEnabledOr(field_, state_.connected() ? QString() : u"Sign in to Tessik first."_s);
    const bool canSend = state_.canSend();
    field_->setCanSend(canSend);
    const Office office = state_.current();
    kit::setEnabledOr(send_, canSend                          ? QString()
                             : !state_.connected()            ? u"Sign in to Tessik first."_s
                             : office.paused                  ? u"This office is paused."_s
                             : state_.busy()                  ? u"Wait until the current step with Tessik is finished."_s
                             : state_.store().saveIssue()     ? u"The office cannot save changes right now."_s
                             : state_.draft().trimmed().isEmpty() ? u"Type a message first."_s
                                                                  : u"The message is too long."_s);
}

void TessikComposer::send()
{
    if (!state_.canSend())
        return;
    const QString text = state_.draft();
    QSet<QUuid> known;
    for (const TessikTask& task : state_.tasks())
        known.insert(task.id);
    state_.setIssue(std::nullopt);
    // Left to run: the page stays responsive while the server is reached.
    sendDraft(QPointer<TessikOfficeState>(&state_), state_.officeID(), text, known);
}

// ---- The composer's frame -----------------------------------------------------------------------

TessikComposerFrame::TessikComposerFrame(QWidget* contents, QWidget* parent) : QWidget(parent), contents_(contents)
{
    setObjectName(u"tessikComposerFrame"_s);
    // The frame's body is its rectangle less the page's insets; the contents sit 18 inside the body.
    setContentsMargins(23, 0, 23, 20);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    contents_->setParent(this);
    layout->addWidget(contents_);
}

void TessikComposerFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(contentsRect());
    QPainterPath fill;
    fill.addRoundedRect(body, 14, 14);
    painter.fillPath(fill, OfficeColors::rail());
    QPainterPath edge;
    edge.addRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
    painter.setPen(QPen(OfficeColors::line(), 1));
    painter.drawPath(edge);
}

// ---- The task rows ------------------------------------------------------------------------------

void TessikTaskListModel::setTasks(const QList<TessikTask>& tasks)
{
    bool sameRows = tasks.size() == tasks_.size();
    for (qsizetype i = 0; sameRows && i < tasks.size(); ++i)
        sameRows = tasks[i].id == tasks_[i].id;
    if (!sameRows) {
        beginResetModel();
        tasks_ = tasks;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (tasks[i] == tasks_[i])
            continue;
        tasks_[i] = tasks[i];
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}

int TessikTaskListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(tasks_.size());
}

QVariant TessikTaskListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= tasks_.size())
        return {};
    const TessikTask& task = tasks_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return task.prompt;
    case idRole:
        return task.id;
    case statusRole:
        return task.status;
    default:
        return {};
    }
}

// ---- The lazy column of cards -------------------------------------------------------------------

TessikCardColumn::TessikCardColumn(TessikTaskListModel& model, QScrollArea& area, Inputs inputs, Wire wire,
                                   QWidget* parent)
    : QWidget(parent), model_(model), area_(area), inputs_(std::move(inputs)), wire_(std::move(wire))
{
    setObjectName(u"tessikCards"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&model_, &QAbstractItemModel::modelReset, this, &TessikCardColumn::reset);
    connect(&model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        for (int row = from.row(); row <= to.row(); ++row) {
            const TessikTask& task = model_.task(row);
            if (TessikConversationCard* made = card(task.id)) {
                const TessikConversationCard::Inputs next = inputs_(task);
                if (!sameInputs(made->inputs(), next))
                    made->setInputs(next);
            }
        }
        schedulePlace();
    });
    connect(area_.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
    area_.viewport()->installEventFilter(this);
    reset();
}

void TessikCardColumn::reset()
{
    QSet<QUuid> listed;
    for (const TessikTask& task : model_.tasks())
        listed.insert(task.id);
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        if (it.value()) {
            it.value()->hide();
            it.value()->deleteLater();
        }
        it = cards_.erase(it);
    }
    for (auto it = heights_.begin(); it != heights_.end();)
        it = listed.contains(it.key()) ? std::next(it) : heights_.erase(it);
    refreshCards();
}

void TessikCardColumn::refreshCards()
{
    for (const TessikTask& task : model_.tasks()) {
        if (TessikConversationCard* made = card(task.id)) {
            const TessikConversationCard::Inputs next = inputs_(task);
            if (!sameInputs(made->inputs(), next))
                made->setInputs(next);
        }
    }
    place();
}

QList<TessikConversationCard*> TessikCardColumn::cards() const
{
    QList<TessikConversationCard*> made;
    for (const TessikTask& task : model_.tasks()) {
        if (TessikConversationCard* found = card(task.id))
            made.append(found);
    }
    return made;
}

TessikConversationCard* TessikCardColumn::card(const QUuid& taskID) const
{
    const auto found = cards_.constFind(taskID);
    return found == cards_.cend() ? nullptr : found->data();
}

int TessikCardColumn::estimate(const TessikTask& task) const
{
    // A finished task's card starts closed, about its header; an open one shows the request and
    // some of the answer. Cheap on purpose: it is asked for every row not yet made.
    return TessikOfficeState::isFinished(task.status) ? 64 : 180;
}

int TessikCardColumn::heightOf(int row) const
{
    const TessikTask& task = model_.task(row);
    const auto measured = heights_.constFind(task.id);
    return measured == heights_.cend() ? estimate(task) : *measured;
}

void TessikCardColumn::schedulePlace()
{
    if (placeScheduled_)
        return;
    placeScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        placeScheduled_ = false;
        place();
    });
}

void TessikCardColumn::place()
{
    // Nothing is made before the column stands in its scroll area.
    if (placing_ || !area_.viewport()->isAncestorOf(this))
        return;
    placing_ = true;
    const int width = this->width();
    // The visible part of the column, widened by the reach.
    const int top = -mapTo(area_.viewport(), QPoint(0, 0)).y();
    const int from = top - reach;
    const int to = top + area_.viewport()->height() + reach;

    int y = 0;
    const int rows = model_.rowCount();
    for (int row = 0; row < rows; ++row) {
        const TessikTask& task = model_.task(row);
        int height = heightOf(row);
        TessikConversationCard* made = card(task.id);
        if (y + height >= from && y <= to) {
            if (!made) {
                made = new TessikConversationCard(this);
                made->setInputs(inputs_(task));
                made->installEventFilter(this);
                wire_(made);
                cards_.insert(task.id, made);
            }
            const int measured = std::max(0, made->hasHeightForWidth() ? made->heightForWidth(width)
                                                                       : made->sizeHint().height());
            height = measured;
            heights_.insert(task.id, measured);
            made->setGeometry(0, y, width, height);
            made->show();
        } else if (made) {
            cards_.remove(task.id);
            made->hide();
            made->deleteLater();
        }
        y += height + spacing;
    }
    const int total = rows == 0 ? 0 : y - spacing;
    placing_ = false;
    if (total != total_) {
        total_ = total;
        setFixedHeight(total_);
        updateGeometry();
    }
}

QSize TessikCardColumn::sizeHint() const
{
    return {listWidth, total_};
}

QSize TessikCardColumn::minimumSizeHint() const
{
    return {0, total_};
}

bool TessikCardColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == area_.viewport() && event->type() == QEvent::Resize)
        schedulePlace();
    else if (event->type() == QEvent::LayoutRequest && watched != area_.viewport())
        schedulePlace(); // a card's contents changed its height
    return QWidget::eventFilter(watched, event);
}

void TessikCardColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    schedulePlace();
}

// ---- The page -----------------------------------------------------------------------------------

TessikConversationPage::TessikConversationPage(TessikOfficeState& state, QWidget* parent)
    : QWidget(parent), state_(state)
{
    setObjectName(u"tessikConversationContent"_s);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    header->setObjectName(u"tessikConversationHeader"_s);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(pageInset, 15, pageInset, 15);
    headerRow->setSpacing(10);
    headerRow->addWidget(kit::textLabel(u"conversationTitle"_s, u"Conversation & handoffs"_s,
                                        OfficeFonts::system(12, QFont::DemiBold), QColor(), header),
                         0, Qt::AlignVCenter);
    pending_ = new CountBadge(header);
    pending_->setObjectName(u"tessikPendingCount"_s);
    headerRow->addWidget(pending_, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    refresh_ = new OfficeQuietButton(u"Refresh"_s, true, header);
    refresh_->setObjectName(u"tessikRefreshRuns"_s);
    refresh_->setSymbol(u"arrow.clockwise"_s);
    connect(refresh_, &QAbstractButton::clicked, this, [this] {
        if (!state_.connected() || state_.busy())
            return;
        state_.setIssue(std::nullopt);
        tessik::refreshTessik(state_.store(), state_.officeID());
    });
    headerRow->addWidget(refresh_, 0, Qt::AlignVCenter);
    page->addWidget(header);

    // The problem, then the way back to signing in.
    issue_ = new TessikInlineNotice(QString(), u"exclamationmark.circle"_s, OfficeColors::orange(), this);
    issue_->setObjectName(u"tessikConversationIssue"_s);
    issueRow_ = inset(issue_, 12, this);
    page->addWidget(issueRow_);

    auto* prompt = new QWidget(this);
    auto* promptRow = new QHBoxLayout(prompt);
    promptRow->setContentsMargins(0, 0, 0, 0);
    auto* promptNotice = new TessikInlineNotice(u"Sign in again to continue. Your saved conversations are still here."_s,
                                                u"person.crop.circle"_s, OfficeColors::muted(), prompt);
    promptNotice->setObjectName(u"tessikSignInPrompt"_s);
    promptRow->addWidget(promptNotice, 1, Qt::AlignVCenter);
    auto* signIn = new OfficePrimaryButton(u"Sign in"_s, prompt);
    signIn->setObjectName(u"tessikConversationSignIn"_s);
    connect(signIn, &QAbstractButton::clicked, this,
            [this] { state_.setPage(TessikOfficeState::Page::connection); });
    promptRow->addWidget(signIn, 0, Qt::AlignVCenter);
    signInRow_ = inset(prompt, 16, this);
    page->addWidget(signInRow_);

    // The cards.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(u"tessikConversationList"_s);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listPage = new QWidget;
    listPage->setObjectName(u"tessikConversationStack"_s);
    auto* centred = new QHBoxLayout(listPage);
    centred->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QWidget(listPage);
    stack->setMaximumWidth(listWidth);
    centred->addStretch(0);
    centred->addWidget(stack, 1);
    centred->addStretch(0);
    auto* items = new QVBoxLayout(stack);
    items->setContentsMargins(pageInset, 0, pageInset, 22);
    items->setSpacing(15);

    empty_ = new QWidget(stack);
    empty_->setObjectName(u"tessikConversationEmpty"_s);
    auto* emptyOuter = new QHBoxLayout(empty_);
    emptyOuter->setContentsMargins(0, 60, 0, 60);
    auto* emptyStack = new QWidget(empty_);
    emptyStack->setMaximumWidth(470);
    emptyOuter->addWidget(emptyStack, 1);
    emptyOuter->addStretch(0);
    auto* emptyColumn = new QVBoxLayout(emptyStack);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(18);
    emptyColumn->addWidget(
        symbolLabel(u"emptySymbol"_s, u"bubble.left.and.bubble.right"_s, OfficeColors::mint(), 31, emptyStack), 0,
        Qt::AlignLeft);
    QFont emptyFont = OfficeFonts::system(25, QFont::DemiBold);
    emptyFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    emptyTitle_ = kit::textLabel(u"emptyTitle"_s, QString(), emptyFont, QColor(), emptyStack, true);
    emptyColumn->addWidget(emptyTitle_);
    auto* explanation = new SpacedLabel(OfficeFonts::system(13), OfficeColors::muted(), 5, emptyStack);
    explanation->setObjectName(u"emptyExplanation"_s);
    explanation->setText(u"Send a request to Tessik or let an allowed managing director prepare a handoff. Replies and "
                         u"approval requests appear here."_s);
    emptyColumn->addWidget(explanation);
    emptyColumn->addWidget(kit::textLabel(u"emptyNote"_s, u"Projects and files stay in your Tessik workspace."_s,
                                          OfficeFonts::system(11), OfficeColors::muted(), emptyStack, true));
    items->addWidget(empty_);

    model_ = new TessikTaskListModel(this);
    column_ = new TessikCardColumn(
        *model_, *scroll_, [this](const TessikTask& task) { return inputsOf(task); },
        [this](TessikConversationCard* card) { wire(card); }, stack);
    items->addWidget(column_);

    auto* bottom = new QWidget(stack);
    bottom->setObjectName(u"tessikConversationBottom"_s);
    bottom->setFixedHeight(1);
    items->addWidget(bottom);
    items->addStretch(1);
    scroll_->setWidget(listPage);
    page->addWidget(scroll_, 1);

    // While the list was scrolled to its end by a change of the number of tasks, it stays there as
    // cards are measured; the owner's own scroll ends that.
    QScrollBar* bar = scroll_->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (stickToBottom_)
            bar->setValue(maximum);
    });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (value != bar->maximum())
            stickToBottom_ = false;
    });

    composer_ = new TessikComposer(state_);
    page->addWidget(new TessikComposerFrame(composer_, this));

    count_ = state_.tasks().size();
    connect(&state_, &TessikOfficeState::changed, this, &TessikConversationPage::refresh);
    refresh();
}

TessikConversationCard::Inputs TessikConversationPage::inputsOf(const TessikTask& task) const
{
    return TessikConversationCard::Inputs{
        .task = task,
        .expanded = state_.isOpen(task),
        .busy = state_.busy(),
        .paused = state_.current().paused,
        .canAct = state_.accountMatches(task),
        .author = state_.author(task),
    };
}

void TessikConversationPage::wire(TessikConversationCard* card)
{
    // The card names its task when it asks, so that a card given another task asks for that one.
    const auto taskOf = [card] { return card->inputs().task.id; };
    connect(card, &TessikConversationCard::expandedToggled, this,
            [this, taskOf](bool open) { state_.setOpen(taskOf(), open); });
    connect(card, &TessikConversationCard::sendRequested, this,
            [this, taskOf] { tessik::sendPreparedTessik(state_.store(), state_.officeID(), taskOf()); });
    connect(card, &TessikConversationCard::dismissRequested, this, [this, taskOf] {
        whenFinished(this, tessik::dismissTessikTask(state_.store(), state_.officeID(), taskOf()),
                     [](TessikConversationPage& page, const Expected<void>& done) {
                         page.state_.setIssue(done ? std::nullopt : std::optional(done.error().message()));
                     });
    });
    connect(card, &TessikConversationCard::stopRequested, this,
            [this, taskOf] { tessik::stopTessik(state_.store(), state_.officeID(), taskOf()); });
    connect(card, &TessikConversationCard::approveRequested, this,
            [this, taskOf](const QString& requestID, bool approved) {
                tessik::answerTessikApproval(state_.store(), state_.officeID(), taskOf(), requestID, approved);
            });
    connect(card, &TessikConversationCard::openTessikRequested, this, [this] { state_.openTessik(this); });
}

void TessikConversationPage::refresh()
{
    const int pending = state_.pendingCount();
    pending_->setVisible(pending > 0);
    pending_->setText(QString::number(pending) + u" to review"_s);
    kit::setEnabledOr(refresh_, !state_.connected() ? u"Sign in to Tessik first."_s : state_.busy() ? u"Wait until the current step with Tessik is finished."_s : QString());

    const std::optional<QString> issue = state_.visibleIssue();
    issueRow_->setVisible(issue.has_value());
    if (issue)
        issue_->setNotice(*issue, u"exclamationmark.circle"_s, OfficeColors::orange());
    signInRow_->setVisible(!state_.connected());

    const QList<TessikTask> tasks = state_.tasks();
    emptyTitle_->setText(u"A direct line to "_s + state_.current().name + u"."_s);
    empty_->setVisible(tasks.isEmpty());
    column_->setVisible(!tasks.isEmpty());
    model_->setTasks(tasks);
    column_->refreshCards();

    if (tasks.size() != count_) {
        count_ = tasks.size();
        if (isVisible())
            scrollToBottom();
    }
}

void TessikConversationPage::scrollToBottom()
{
    stickToBottom_ = true;
    QScrollBar* bar = scroll_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace lnh
