#include "viewblocks/state/OfficeWindowState.h"
#include "window/pages/OfficeBoard.h"

#include "model/Text.h"

#include "store/OfficeStore.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/JobStatusLook.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/kit/RoundedFill.h"
#include "viewblocks/kit/TaskPriorityLabel.h"
#include "viewblocks/kit/WorkroomSearchField.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "viewblocks/state/JobRecipient.h"
#include "viewblocks/state/WorkroomAttention.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace board = panels::board;

// ---- Rules ----------------------------------------------------------------------------------------

QList<board::Column> board::columns()
{
    return {Column::waiting, Column::running, Column::blocked, Column::done};
}

QString board::columnTitle(Column column)
{
    switch (column) {
    case Column::waiting:
        return OfficeBoard::tr("Open");
    case Column::running:
        return OfficeBoard::tr("In progress");
    case Column::blocked:
        return OfficeBoard::tr("Blocked");
    case Column::done:
        break;
    }
    return OfficeBoard::tr("Done");
}

board::Column board::columnOf(JobStatus status)
{
    switch (status) {
    case JobStatus::queued:
        return Column::waiting;
    case JobStatus::running:
        return Column::running;
    case JobStatus::done:
        return Column::done;
    case JobStatus::approval:
    case JobStatus::blocked:
    case JobStatus::failed:
    case JobStatus::stopped:
        break;
    }
    return Column::blocked;
}

bool board::needsOwner(const Job& job)
{
    return job.hasOpenQuestion() || job.status == JobStatus::approval
           || job.status == JobStatus::blocked || job.status == JobStatus::failed;
}

TaskList board::visible(const TaskList& tasks, const QString& search, bool onlyAttention,
                        const std::function<QString(const Job&)>& recipient)
{
    // A blank search matches every task: no recipient needs to be named for it.
    const bool searching = !text::isBlank(search);
    TaskList shown;
    for (const Job& job : tasks)
        if ((!onlyAttention || needsOwner(job)) && (!searching || WorkroomAttention::matches(job, search, recipient(job))))
            shown.append(job);
    return shown;
}

namespace {

// Higher priorities rank lower here, so that they sort first.
int priorityRank(const Job& job)
{
    switch (job.priority.value_or(TaskPriority::normal)) {
    case TaskPriority::urgent:
        return 0;
    case TaskPriority::high:
        return 1;
    case TaskPriority::normal:
        return 2;
    case TaskPriority::low:
        break;
    }
    return 3;
}

// A queued task's place in the queue: where reordering put it, else when it was created, both
// as seconds since 1970.
double queuePosition(const Job& job)
{
    constexpr double secondsFrom1970To2001 = 978'307'200;
    return job.queueOrder.value_or(job.created.seconds + secondsFrom1970To2001);
}

bool comesBefore(const Job& a, const Job& b)
{
    const bool aQueued = a.status == JobStatus::queued;
    const bool bQueued = b.status == JobStatus::queued;
    if (aQueued != bQueued)
        return aQueued;
    if (!aQueued)
        return a.created > b.created;
    if (priorityRank(a) != priorityRank(b))
        return priorityRank(a) < priorityRank(b);
    if (queuePosition(a) != queuePosition(b))
        return queuePosition(a) < queuePosition(b);
    return a.created < b.created;
}

} // namespace

TaskList board::displayOrder(TaskList tasks)
{
    std::ranges::stable_sort(tasks.pointers(), [](const Job* a, const Job* b) { return comesBefore(*a, *b); });
    return tasks;
}

std::optional<TaskPriority> board::cardPriority(const Job& job)
{
    return cardPriority(job.status, job.priority);
}

std::optional<TaskPriority> board::cardPriority(JobStatus status, std::optional<TaskPriority> stored)
{
    const TaskPriority priority = stored.value_or(TaskPriority::normal);
    if (status == JobStatus::queued || priority == TaskPriority::high || priority == TaskPriority::urgent)
        return priority;
    return std::nullopt;
}

// ---- Model ----------------------------------------------------------------------------------------

OfficeBoardModel::Item::Item(const Job& job, QString recipient, std::shared_ptr<const Desk> desk)
    : id(job.id), title(job.title), status(job.status), statusLabel(job.statusLabel()), priority(job.priority),
      otherOffice(job.targetOfficeID.has_value()), recipient(std::move(recipient)), desk(std::move(desk))
{
}

void OfficeBoardModel::setItems(Items items)
{
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

int OfficeBoardModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant OfficeBoardModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= items_.size())
        return {};
    const Item& shown = *items_.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return shown.title;
    if (role == Qt::ToolTipRole)
        return shown.recipient;
    return {};
}

// ---- Painting ---------------------------------------------------------------------------------------

namespace {

QFont captionFont()
{
    return OfficeFonts::system(10);
}

QFont calloutFont(QFont::Weight weight = QFont::Normal)
{
    return OfficeFonts::system(12, weight);
}

QColor primaryText()
{
    return QColor(255, 255, 255, qRound(0.88 * 255));
}

// A task priority label as the shared control draws it.
QPixmap priorityImage(TaskPriorityLabel& label, TaskPriority priority, qreal devicePixelRatio)
{
    label.setPriority(priority);
    const QSize size = label.sizeHint();
    label.resize(size);
    QPixmap image(size * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    label.render(&image, {}, QRegion(), QWidget::DrawChildren);
    return image;
}

// The height of a card's title wrapped at `width`, at most three lines. Every change of the office
// lays out the whole column again, and the window makes the board afresh each time it is opened:
// a title is measured once per width it is shown at (the few of a column's layout and its
// painting) for all the boards the window makes, and again only when the title or the font change.
int titleHeight(const QString& title, int width)
{
    // By width, then by title; bounded, since every task ever shown adds its title.
    static QHash<int, QHash<QString, int>> measured;
    static QFont measuredFont;
    constexpr qsizetype mostTitles = 50'000;
    const QFont font = calloutFont(QFont::Medium);
    if (font != measuredFont) {
        measured.clear();
        measuredFont = font;
    }
    if (!measured.contains(width) && measured.size() >= 4)
        measured.clear();
    QHash<QString, int>& atWidth = measured[width];
    if (const auto known = atWidth.constFind(title); known != atWidth.cend())
        return *known;
    if (atWidth.size() >= mostTitles)
        atWidth.clear();
    const QFontMetrics metrics(font);
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 3 * metrics.lineSpacing()),
                                              Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, title);
    return *atWidth.insert(title, std::min(bounds.height(), 3 * metrics.lineSpacing()));
}

// Cards of a column (`cards`) or rows of the list, painted for the rows on screen only.
class BoardDelegate : public QStyledItemDelegate {
public:
    BoardDelegate(bool cards, QObject* parent) : QStyledItemDelegate(parent), cards_(cards)
    {
        priority_.setAttribute(Qt::WA_DontShowOnScreen);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* model = static_cast<const OfficeBoardModel*>(index.model());
        const OfficeBoardModel::Item& item = model->item(index.row());
        if (!cards_)
            return {option.rect.width(), QFontMetrics(calloutFont()).height() + 2 * 12 + 1};
        const int width = std::max(40, option.rect.width());
        return {width, cardHeight(item, width) + 7};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* model = static_cast<const OfficeBoardModel*>(index.model());
        const OfficeBoardModel::Item& item = model->item(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (cards_)
            paintCard(*painter, option.rect, item);
        else
            paintRow(*painter, option, item);
        painter->restore();
    }

private:
    QRect titleBounds(const QString& title, int width) const
    {
        return {0, 0, width, titleHeight(title, width)};
    }

    int cardHeight(const OfficeBoardModel::Item& item, int width) const
    {
        const int inner = width - 2 * 9;
        int height = 9 + titleBounds(item.title, inner).height() + 6;
        if (const std::optional<TaskPriority> priority = board::cardPriority(item.status, item.priority)) {
            priority_.setPriority(*priority);
            height += priority_.sizeHint().height() + 6;
        }
        return height + 23 + 9;
    }

    void paintCard(QPainter& painter, const QRect& cell, const OfficeBoardModel::Item& item) const
    {
        const QRect card = cell.adjusted(0, 0, 0, -7);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(card), 8, 8);
        painter.fillPath(shape, OfficeColors::panel());

        const QRect inner = card.adjusted(9, 9, -9, -9);
        int y = inner.top();
        const QRect title = titleBounds(item.title, inner.width()).translated(inner.left(), y);
        painter.setFont(calloutFont(QFont::Medium));
        painter.setPen(primaryText());
        painter.setClipRect(title);
        painter.drawText(title, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, item.title);
        painter.setClipping(false);
        y = title.bottom() + 1 + 6;
        if (const std::optional<TaskPriority> priority = board::cardPriority(item.status, item.priority)) {
            const QPixmap image = priorityLabel(*priority, painter.device()->devicePixelRatioF());
            painter.drawPixmap(QPointF(inner.left(), y), image);
            y += qRound(image.deviceIndependentSize().height()) + 6;
        }

        const QRect footer(inner.left(), y, inner.width(), 23);
        painter.setFont(captionFont());
        painter.setPen(OfficeColors::muted());
        const QFontMetrics metrics = painter.fontMetrics();
        painter.drawText(footer.adjusted(0, 0, -30, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(item.recipient, Qt::ElideRight, footer.width() - 30));
        if (item.otherOffice) {
            const qreal dpr = painter.device()->devicePixelRatioF();
            const QPixmap office = OfficeIcons::pixmap(u"building.2"_s, OfficeColors::mint(), 14, dpr);
            const QSizeF size = office.deviceIndependentSize();
            painter.drawPixmap(QPointF(footer.right() + 1 - size.width(), footer.center().y() - size.height() / 2 + 1),
                               office);
        } else if (item.desk) {
            const QRectF square(footer.right() + 1 - 23, footer.top(), 23, 23);
            const qreal side = square.width() * 0.72;
            PixelPerson::paintFigure(painter, QRectF(square.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                                     *item.desk, 0);
        }
    }

    void paintRow(QPainter& painter, const QStyleOptionViewItem& option, const OfficeBoardModel::Item& item) const
    {
        const QRect cell = option.rect;
        if (option.state & QStyle::State_MouseOver)
            painter.fillRect(cell.adjusted(0, 0, 0, -1), OfficeColors::withAlpha(OfficeColors::panel(), 0.5));
        painter.fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), OfficeColors::line());

        const QRect inner = cell.adjusted(12, 12, -12, -13);
        const QColor colour = kit::statusColour(item.status);
        const qreal dpr = painter.device()->devicePixelRatioF();
        const QPixmap symbol = OfficeIcons::pixmap(kit::statusSymbol(item.status), colour, 13, dpr);
        const QSizeF symbolSize = symbol.deviceIndependentSize();
        painter.drawPixmap(QPointF(inner.left() + (18 - symbolSize.width()) / 2,
                                   inner.center().y() - symbolSize.height() / 2 + 1),
                           symbol);

        painter.setFont(calloutFont());
        const QFontMetrics metrics = painter.fontMetrics();
        int right = inner.right() + 1;
        const QRect status(right - 90, inner.top(), 90, inner.height());
        painter.setPen(colour);
        painter.drawText(status, Qt::AlignRight | Qt::AlignVCenter,
                         metrics.elidedText(item.statusLabel, Qt::ElideRight, 90));
        right = status.left() - 12;

        const int nameWidth = std::min(metrics.horizontalAdvance(item.recipient) + 2, 200);
        painter.setPen(OfficeColors::muted());
        painter.drawText(QRect(right - nameWidth, inner.top(), nameWidth, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(item.recipient, Qt::ElideRight, nameWidth));
        right -= nameWidth + 12;

        const QPixmap label = priorityLabel(item.priority.value_or(TaskPriority::normal), dpr);
        const QSizeF labelSize = label.deviceIndependentSize();
        right -= qCeil(labelSize.width());
        painter.drawPixmap(QPointF(right, inner.center().y() - labelSize.height() / 2 + 1), label);
        right -= 12;

        const int titleLeft = inner.left() + 18 + 12;
        painter.setPen(primaryText());
        painter.drawText(QRect(titleLeft, inner.top(), std::max(0, right - titleLeft), inner.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(item.title.simplified(), Qt::ElideRight, std::max(0, right - titleLeft)));
    }

    // The priority labels are the same for every task of a priority: each is drawn once.
    QPixmap priorityLabel(TaskPriority shown, qreal devicePixelRatio) const
    {
        auto found = priorityImages_.find(int(shown));
        if (found == priorityImages_.end() || found->devicePixelRatio() != devicePixelRatio)
            found = priorityImages_.insert(int(shown), priorityImage(priority_, shown, devicePixelRatio));
        return *found;
    }

    bool cards_;
    mutable TaskPriorityLabel priority_{TaskPriority::normal};
    mutable QHash<int, QPixmap> priorityImages_;
};

QListView* boardListView(bool cards, QAbstractItemModel* model, QWidget* parent)
{
    auto* list = new QListView(parent);
    list->setModel(model);
    list->setItemDelegate(new BoardDelegate(cards, list));
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setMouseTracking(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setResizeMode(QListView::Adjust);
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(200);
    list->setCursor(Qt::PointingHandCursor);
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    if (cards)
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    else
        list->setUniformItemSizes(true);
    return list;
}

QColor dotColour(board::Column column)
{
    switch (column) {
    case board::Column::waiting:
        return OfficeColors::muted();
    case board::Column::running:
        return OfficeColors::mint();
    case board::Column::blocked:
        return OfficeColors::orange();
    case board::Column::done:
        break;
    }
    return OfficeColors::green();
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    OfficeColors::setTextColour(label, colour);
    return label;
}

} // namespace

// ---- Page -------------------------------------------------------------------------------------------

OfficeBoard::OfficeBoard(OfficePageContext& context, QWidget* parent) : OfficePageView(parent), context_(context)
{
    setObjectName(u"board"_s);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(26, 26, 26, 26);
    page->setSpacing(17);

    auto* header = new QHBoxLayout;
    QFont titleFont = OfficeFonts::system(23, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5 * 0.75);
    QLabel* title = plainLabel(tr("Tasks"), titleFont, primaryText(), this);
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(title);
    active_ = plainLabel({}, captionFont(), OfficeColors::muted(), this);
    active_->setObjectName(u"activeCount"_s);
    header->addWidget(active_);
    header->addStretch(1);

    needsMe_ = new OfficeQuietButton(tr("Needs me"), true, this);
    needsMe_->setObjectName(u"needsMe"_s);
    needsMe_->setCheckable(true);
    connect(needsMe_, &QPushButton::toggled, this, [this](bool on) {
        onlyAttention_ = on;
        static_cast<OfficeQuietButton*>(needsMe_)->setForeground(on ? OfficeColors::mint() : QColor());
        refresh();
    });
    header->addWidget(needsMe_);

    search_ = new WorkroomSearchField(tr("Search tasks"), this);
    search_->setFixedWidth(190);
    connect(search_, &WorkroomSearchField::textChanged, this, [this](const QString& text) {
        searchText_ = text;
        refresh();
    });
    header->addWidget(search_);

    layoutChoice_ = new OfficeSegmentedControl(tr("Task view"), this);
    layoutChoice_->setOptions({OfficeSelectOption{false, tr("Board")}, OfficeSelectOption{true, tr("List")}});
    layoutChoice_->setSelection(false);
    layoutChoice_->setFixedWidth(125);
    connect(layoutChoice_, &OfficeSegmentedControl::chosen, this, [this](const QVariant& value) {
        listMode_ = value.toBool();
        layoutChoice_->setSelection(listMode_);
        refresh();
    });
    header->addWidget(layoutChoice_);

    newTask_ = new OfficePrimaryButton(tr("New task"), this);
    newTask_->setSymbol(u"plus"_s);
    connect(newTask_, &QPushButton::clicked, this, [this] {
        context_.state().modal = OfficeModal{OfficeModal::Kind::newJob, std::nullopt};
        Q_EMIT context_.changed();
    });
    header->addWidget(newTask_);
    page->addLayout(header);

    content_ = new QStackedWidget(this);
    columnsPage_ = new QWidget(content_);
    auto* columnsRow = new QHBoxLayout(columnsPage_);
    columnsRow->setContentsMargins(0, 0, 0, 0);
    columnsRow->setSpacing(14);
    for (board::Column column : board::columns())
        columnsRow->addWidget(makeColumn(column), 1);
    content_->addWidget(columnsPage_);

    listModel_ = new OfficeBoardModel(this);
    list_ = boardListView(false, listModel_, content_);
    list_->setObjectName(u"taskList"_s);
    connect(list_, &QListView::clicked, this, &OfficeBoard::open);
    content_->addWidget(list_);
    content_->addWidget(makeEmptyState());
    page->addWidget(content_, 1);

    refresh();
}

QWidget* OfficeBoard::makeColumn(board::Column column)
{
    // The rounded, faintly bordered surface. It paints itself: a style sheet would restyle every
    // widget of the column too, and make each opening of the board dearer.
    auto* surface = new RoundedFill(OfficeColors::rail, 12, columnsPage_, 0.6);
    surface->setEdge(OfficeColors::line, 0.5);
    surface->setObjectName(u"column"_s + QString::number(int(column)));
    auto* stack = new QVBoxLayout(surface);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(9);

    auto* header = new QHBoxLayout;
    auto* dot = new QLabel(surface);
    QPixmap circle(QSize(6, 6) * devicePixelRatioF());
    circle.setDevicePixelRatio(devicePixelRatioF());
    circle.fill(Qt::transparent);
    {
        QPainter painter(&circle);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dotColour(column));
        painter.drawEllipse(QRectF(0, 0, 6, 6));
    }
    dot->setPixmap(circle);
    header->addWidget(dot);
    QFont headingFont = OfficeFonts::system(10, QFont::DemiBold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6 * 0.75);
    header->addWidget(plainLabel(board::columnTitle(column).toUpper(), headingFont, primaryText(), surface));
    header->addStretch(1);
    ColumnParts parts;
    QFont countFont = captionFont();
    parts.count = plainLabel(u"0"_s, countFont, OfficeColors::muted(), surface);
    header->addWidget(parts.count);
    stack->addLayout(header);

    parts.empty = plainLabel({}, captionFont(), OfficeColors::withAlpha(OfficeColors::muted(), 0.6), surface);
    parts.empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    parts.empty->setContentsMargins(0, 18, 0, 0);
    stack->addWidget(parts.empty);

    parts.model = new OfficeBoardModel(surface);
    parts.view = boardListView(true, parts.model, surface);
    connect(parts.view, &QListView::clicked, this, &OfficeBoard::open);
    stack->addWidget(parts.view, 1);
    columns_.append(parts);
    return surface;
}

QWidget* OfficeBoard::makeEmptyState()
{
    empty_ = new QWidget(content_);
    empty_->setObjectName(u"emptyTasks"_s);
    auto* column = new QVBoxLayout(empty_);
    column->addStretch(1);
    auto* image = new QLabel(empty_);
    image->setPixmap(OfficeIcons::pixmap(u"checklist"_s, OfficeColors::muted(), 40, devicePixelRatioF()));
    image->setAlignment(Qt::AlignCenter);
    column->addWidget(image);
    column->addSpacing(4);
    emptyTitle_ = plainLabel({}, OfficeFonts::system(15, QFont::DemiBold), primaryText(), empty_);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    column->addWidget(emptyTitle_);
    emptyDescription_ = plainLabel({}, calloutFont(), OfficeColors::muted(), empty_);
    emptyDescription_->setAlignment(Qt::AlignCenter);
    emptyDescription_->setWordWrap(true);
    column->addWidget(emptyDescription_);
    column->addStretch(1);
    return empty_;
}

void OfficeBoard::refresh()
{
    // The window refreshes its page at every wider change and when it shows the page, which the
    // page's making has just filled: the tasks are gathered, sorted and laid out again only when
    // the document, the office, the filter or the search changed.
    const std::optional<Office> office = context_.state().office();
    const Shown inputs{context_.store().revision(), office ? std::optional(office->id) : std::nullopt, searchText_,
                       onlyAttention_};
    if (shown_ != inputs) {
        shown_ = inputs;
        showTasks();
    }
    content_->setCurrentWidget(!listMode_                   ? columnsPage_
                               : listModel_->rowCount() == 0 ? empty_
                                                             : static_cast<QWidget*>(list_));
}

void OfficeBoard::showTasks()
{
    OfficeStore& store = context_.store();
    const OfficeTaskIndex& tasks = context_.state().taskIndex();
    const auto recipient = [&store](const Job& job) { return workroom::recipientName(store, job); };
    const TaskList shown = board::displayOrder(board::visible(tasks.tasks(), searchText_, onlyAttention_, recipient));

    active_->setText(tr("%n in progress", nullptr, int(tasks.activeCount())));

    OfficeBoardModel::Items items;
    items.reserve(shown.size());
    QHash<QUuid, std::shared_ptr<const Desk>> desks; // one copy of each agent
    for (const Job& job : shown) {
        auto desk = desks.constFind(job.deskID);
        if (desk == desks.cend()) {
            const Desk* stored = store.desk(job.deskID);
            desk = desks.insert(job.deskID, stored ? std::make_shared<const Desk>(*stored) : nullptr);
        }
        items.append(std::make_shared<const OfficeBoardModel::Item>(job, recipient(job), *desk));
    }

    const QString none = searchText_.isEmpty() ? tr("No tasks") : tr("No results");
    for (board::Column column : board::columns()) {
        OfficeBoardModel::Items held;
        for (const auto& item : std::as_const(items))
            if (board::columnOf(item->status) == column)
                held.append(item);
        const ColumnParts& parts = columns_.at(int(column));
        parts.count->setText(QString::number(held.size()));
        parts.empty->setText(none);
        parts.empty->setVisible(held.isEmpty());
        parts.model->setItems(std::move(held));
    }
    listModel_->setItems(std::move(items));

    if (searchText_.isEmpty()) {
        emptyTitle_->setText(tr("No tasks"));
        emptyDescription_->setText(tr("New tasks appear here when you give your office an assignment."));
    } else {
        emptyTitle_->setText(tr("No results"));
        emptyDescription_->setText(tr("Try another title or agent name."));
    }
}

bool OfficeBoard::refreshLive(const QSet<QUuid>& jobs)
{
    // A search reads the streamed text too: what it finds may change.
    if (!text::isBlank(searchText_))
        return false;
    // Nothing a card or a row draws changes while a task runs; a task that is gone is a wider change.
    const OfficeStore& store = context_.store();
    return std::ranges::all_of(jobs, [&store](const QUuid& id) { return store.job(id) != nullptr; });
}

void OfficeBoard::open(const QModelIndex& index)
{
    const auto* model = static_cast<const OfficeBoardModel*>(index.model());
    // The task as stored now: the item holds only what its card shows.
    const Job* job = context_.store().job(model->item(index.row()).id);
    if (!job)
        return;
    context_.state().modal = OfficeModal{OfficeModal::Kind::job, *job};
    Q_EMIT context_.changed();
}

QString OfficeBoard::contentKind() const
{
    if (content_->currentWidget() == columnsPage_)
        return u"columns"_s;
    return content_->currentWidget() == list_ ? u"list"_s : u"empty"_s;
}

QListView* OfficeBoard::columnView(board::Column column) const
{
    return columns_.at(int(column)).view;
}

OfficeBoardModel* OfficeBoard::columnModel(board::Column column) const
{
    return columns_.at(int(column)).model;
}

QLabel* OfficeBoard::columnCount(board::Column column) const
{
    return columns_.at(int(column)).count;
}

QLabel* OfficeBoard::columnEmpty(board::Column column) const
{
    return columns_.at(int(column)).empty;
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_OfficeBoard.cpp"
