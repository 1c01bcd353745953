#include "tessik/views/TessikWorkspaceView.h"

#include "tessik/views/TessikOfficeScene.h"
#include "tessik/views/TessikWorkspaceFreshness.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int projectBatch = 24;
constexpr int taskBatch = 30;
// How close to the end of the grid or page the owner scrolls before more cards are made.
constexpr int fetchMargin = 400;
constexpr int gridSpacing = 12;
constexpr int gridColumnMinimum = 230;
constexpr int projectCardMinimumHeight = 100;
constexpr qreal cardRadius = 12;
constexpr int pageMaximumWidth = 1200;

int gridColumns(int width)
{
    return std::max(1, (width + gridSpacing) / (gridColumnMinimum + gridSpacing));
}

// The card's panel with a 1-point border drawn inside the same rounded shape.
void paintCard(QWidget& card, const QColor& border)
{
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(card.rect()), cardRadius, cardRadius);
    painter.fillPath(body, OfficeColors::panel());
    QPainterPath edge;
    edge.addRoundedRect(QRectF(card.rect()).adjusted(0.5, 0.5, -0.5, -0.5), cardRadius - 0.5, cardRadius - 0.5);
    painter.setPen(QPen(border, 1));
    painter.drawPath(edge);
}

QLabel* mutedText(const QString& name, const QString& text, qreal size, QWidget* parent)
{
    return kit::textLabel(name, text, OfficeFonts::system(size), OfficeColors::muted(), parent, true);
}

// Spacing between the lines of a wrapped label, on top of the font's own.
void setLineSpacing(QLabel* label, qreal extra)
{
    // A plain-text label has no line-height setting; a rich-text label would read agents' text as
    // markup. The extra room is small, so it is given as the label's vertical margins instead,
    // which keeps the text plain.
    const int half = qRound(extra / 2);
    label->setContentsMargins(0, half, 0, half);
}

void selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

// The blank-joined text that the search looks into: the title, the purpose (else the objective,
// else the title again) and the model.
QString searchedText(const TessikWorkspaceSession& session)
{
    const QString& aim = session.purpose ? *session.purpose : session.objective ? *session.objective : session.title;
    return session.title + u' ' + aim + u' ' + session.model.value_or(QString());
}

QString count(qint64 number)
{
    return QString::number(number);
}

// Keys that stay unique when the server lists one id twice.
QStringList uniqueKeys(const QStringList& ids)
{
    QStringList keys;
    keys.reserve(ids.size());
    QHash<QString, int> seen;
    for (const QString& id : ids) {
        const int before = seen.value(id);
        seen.insert(id, before + 1);
        keys.append(before == 0 ? id : id + u'\n' + QString::number(before));
    }
    return keys;
}

} // namespace

// ---- Derived values -----------------------------------------------------------------------------

const TessikWorkspaceSnapshot* tessikWorkspace::shown(const Office& office)
{
    if (!office.tessik || !office.tessik->workspace)
        return nullptr;
    const TessikWorkspaceSnapshot& snapshot = *office.tessik->workspace;
    if (snapshot.binding != TessikWorkspaceBinding::of(*office.tessik))
        return nullptr;
    return &snapshot;
}

bool tessikWorkspace::isCurrent(const Office& office, Date now)
{
    const TessikWorkspaceSnapshot* snapshot = shown(office);
    return snapshot && snapshot->isCurrent(*office.tessik, now);
}

QList<TessikWorkspaceSession> tessikWorkspace::visible(const TessikWorkspaceSnapshot* snapshot,
                                                       const std::optional<QString>& projectID,
                                                       const QString& search, bool activeOnly)
{
    if (!snapshot)
        return {};
    const TessikWorkspaceProject* project = nullptr;
    if (projectID) {
        const auto found = std::ranges::find(snapshot->projects, *projectID, &TessikWorkspaceProject::id);
        if (found != snapshot->projects.cend())
            project = &*found;
    }
    const QList<TessikWorkspaceSession> base = project ? snapshot->sessionsFor(*project) : snapshot->sessions;
    QList<TessikWorkspaceSession> kept;
    for (const TessikWorkspaceSession& session : base) {
        if (activeOnly && !session.working && !session.awaitingInput)
            continue;
        // Blanks are searched as typed: the joined text always holds two, so a search of one
        // blank keeps every conversation.
        if (!search.isEmpty() && !searchedText(session).contains(search, Qt::CaseInsensitive))
            continue;
        kept.append(session);
    }
    return kept;
}

QString tessikWorkspace::statusWord(const TessikWorkspaceSession& session)
{
    if (session.awaitingInput)
        return u"Needs input"_s;
    if (session.working)
        return u"Working"_s;
    if (session.failed)
        return u"Failed"_s;
    return u"Idle"_s;
}

QString tessikWorkspace::dateText(Date date)
{
    return kit::abbreviatedDate(date) + u", "_s + kit::timeOfDay(QLocale(), date);
}

tessikWorkspace::Membership::Membership(const TessikWorkspaceSnapshot& snapshot)
{
    const QList<TessikWorkspaceSession>& sessions = snapshot.sessions;
    counts_.resize(snapshot.projects.size());
    // The projects of each scope, in the snapshot's order.
    QHash<QString, QList<qsizetype>> projectsOfScope;
    for (qsizetype at = 0; at < snapshot.projects.size(); ++at)
        projectsOfScope[snapshot.projects[at].scopeID].append(at);
    // A child reaches the first conversation of its parent's id, as `sessionsFor` has it.
    QHash<QString, qsizetype> index;
    index.reserve(sessions.size());
    for (qsizetype at = 0; at < sessions.size(); ++at)
        index.insert(sessions[at].id, std::min(index.value(sessions[at].id, at), at));

    QSet<QString> visited;
    QSet<qsizetype> projects;
    for (const TessikWorkspaceSession& session : sessions) {
        // A conversation belongs to every project whose scope it or one of its ancestors runs in;
        // a missing parent or a cycle ends the chain.
        visited.clear();
        projects.clear();
        const TessikWorkspaceSession* current = &session;
        while (!visited.contains(current->id)) {
            visited.insert(current->id);
            if (const auto found = projectsOfScope.constFind(current->scopeID); found != projectsOfScope.cend())
                for (qsizetype project : *found)
                    projects.insert(project);
            if (!current->parentID)
                break;
            const auto parent = index.constFind(*current->parentID);
            if (parent == index.cend())
                break;
            current = &sessions[*parent];
        }
        if (projects.isEmpty())
            continue;
        for (qsizetype project : projects) {
            Counts& counts = counts_[project];
            ++counts.loaded;
            counts.working += session.working ? 1 : 0;
            counts.awaitingInput += session.awaitingInput ? 1 : 0;
        }
        const qsizetype first = *std::ranges::min_element(projects);
        const auto known = firstProject_.constFind(session.id);
        if (known == firstProject_.cend() || first < *known)
            firstProject_.insert(session.id, first);
    }
}

std::optional<qsizetype> tessikWorkspace::Membership::projectOf(const QString& sessionID) const
{
    const auto found = firstProject_.constFind(sessionID);
    if (found == firstProject_.cend())
        return std::nullopt;
    return *found;
}

// ---- TessikWorkspaceRows ------------------------------------------------------------------------

TessikWorkspaceRows::TessikWorkspaceRows(int batch, QObject* parent) : QAbstractListModel(parent), batch_(batch) {}

void TessikWorkspaceRows::setIDs(const QStringList& ids, bool rewind)
{
    beginResetModel();
    ids_ = ids;
    fetched_ = std::min(rewind ? batch_ : std::max(fetched_, batch_), int(ids_.size()));
    endResetModel();
}

int TessikWorkspaceRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : fetched_;
}

QVariant TessikWorkspaceRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != 0 || index.row() >= fetched_ || role != Qt::DisplayRole)
        return {};
    return ids_[index.row()];
}

bool TessikWorkspaceRows::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && fetched_ < ids_.size();
}

void TessikWorkspaceRows::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    const int more = std::min(batch_, int(ids_.size()) - fetched_);
    beginInsertRows({}, fetched_, fetched_ + more - 1);
    fetched_ += more;
    endInsertRows();
}

// ---- TessikProjectCard --------------------------------------------------------------------------

TessikProjectCard::TessikProjectCard(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(u"tessikProjectCard"_s);
    setCursor(Qt::PointingHandCursor);
    // The texts read like the page's, not like a push button's label.
    setForegroundRole(QPalette::WindowText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(kit::symbolLabel(u"folder"_s, OfficeColors::mint(), 14, this), 0, Qt::AlignTop);
    name_ = kit::textLabel(u"projectName"_s, QString(), OfficeFonts::system(14, QFont::DemiBold), QColor(), this,
                           true);
    // At most two lines of the name.
    name_->setMaximumHeight(2 * name_->fontMetrics().lineSpacing());
    heading->addWidget(name_, 1, Qt::AlignTop);
    column->addLayout(heading);
    activity_ = mutedText(u"projectActivity"_s, QString(), 11, this);
    column->addWidget(activity_);
    counts_ = mutedText(u"projectCounts"_s, QString(), 10, this);
    column->addWidget(counts_);
    latest_ = mutedText(u"projectLatest"_s, QString(), 10, this);
    column->addWidget(latest_);
    column->addStretch(1);
    // The whole card is the button: its texts let clicks through.
    for (QLabel* label : findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TessikProjectCard::setProject(const TessikWorkspaceProject& project,
                                   const tessikWorkspace::Membership::Counts& loaded, bool activityAvailable,
                                   bool selected)
{
    projectID_ = project.id;
    selected_ = selected;
    setAccessibleName(project.name);
    name_->setText(project.name);
    name_->setToolTip(project.name);
    activity_->setText(activityAvailable ? u"Loaded: "_s + count(loaded.working) + u" working · "_s
                                               + count(loaded.awaitingInput) + u" need input"_s
                                         : u"Current activity unavailable"_s);
    counts_->setText(count(project.sessionCount) + u" Tessik conversations · "_s + count(loaded.loaded)
                     + u" loaded"_s);
    latest_->setVisible(project.updatedAt.has_value());
    if (project.updatedAt)
        latest_->setText(u"Latest activity "_s + tessikWorkspace::dateText(*project.updatedAt));
    updateGeometry();
    update();
}

int TessikProjectCard::heightForWidth(int width) const
{
    return std::max(projectCardMinimumHeight, layout()->heightForWidth(width));
}

QSize TessikProjectCard::sizeHint() const
{
    return {gridColumnMinimum, heightForWidth(gridColumnMinimum)};
}

void TessikProjectCard::paintEvent(QPaintEvent*)
{
    paintCard(*this, selected_ ? OfficeColors::withAlpha(OfficeColors::mint(), 0.5) : OfficeColors::line());
}

// ---- TessikTaskCard -----------------------------------------------------------------------------

TessikTaskCard::TessikTaskCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"tessikTaskCard"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(11);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    symbol_ = kit::symbolLabel(u"taskSymbol"_s, this);
    symbol_->setContentsMargins(0, 2, 0, 0);
    header->addWidget(symbol_, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    title_ = kit::textLabel(u"taskTitle"_s, QString(), OfficeFonts::system(13, QFont::DemiBold), QColor(), this,
                            true);
    selectable(title_);
    titles->addWidget(title_);
    meta_ = mutedText(u"taskMeta"_s, QString(), 10.5, this);
    titles->addWidget(meta_);
    header->addLayout(titles, 1);
    status_ = kit::textLabel(u"taskStatus"_s, QString(), OfficeFonts::system(11, QFont::Medium), QColor(), this);
    header->addWidget(status_, 0, Qt::AlignTop);
    column->addLayout(header);

    objective_ = kit::textLabel(u"taskObjective"_s, QString(), OfficeFonts::system(12), QColor(), this, true);
    setLineSpacing(objective_, 3);
    selectable(objective_);
    column->addWidget(objective_);
    purpose_ = mutedText(u"taskPurpose"_s, QString(), 11, this);
    selectable(purpose_);
    column->addWidget(purpose_);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    auto* modelRow = new QHBoxLayout;
    modelRow->setSpacing(5);
    modelRow->addWidget(kit::symbolLabel(u"cpu"_s, OfficeColors::muted(), 11, this));
    model_ = mutedText(u"taskModel"_s, QString(), 11, this);
    model_->setWordWrap(false);
    selectable(model_);
    modelRow->addWidget(model_);
    footer->addLayout(modelRow);
    footer->addStretch(1);
    date_ = mutedText(u"taskDate"_s, QString(), 10, this);
    date_->setWordWrap(false);
    footer->addWidget(date_);
    open_ = new OfficeQuietButton(u"Open in Tessik"_s, true, this);
    open_->setObjectName(u"openInTessik"_s);
    open_->setSymbol(u"arrow.up.right"_s);
    connect(open_, &QAbstractButton::clicked, this, [this] { Q_EMIT openSession(sessionID_); });
    footer->addWidget(open_);
    column->addLayout(footer);
}

void TessikTaskCard::setSession(const TessikWorkspaceSession& session, const std::optional<QString>& persona,
                                const std::optional<QString>& project, const QString& status,
                                const QColor& statusColour)
{
    sessionID_ = session.id;
    const bool subagent = session.parentID.has_value();
    const QString symbol = subagent ? u"person.2"_s : u"bubble.left.and.bubble.right"_s;
    symbol_->setPixmap(OfficeIcons::pixmap(symbol, OfficeColors::mint(), 13, devicePixelRatioF()));
    symbol_->setAccessibleName(symbol);
    title_->setText(session.title);

    QStringList meta;
    if (persona)
        meta.append(*persona);
    if (project)
        meta.append(*project);
    meta.append(subagent ? u"Subagent"_s : u"Conversation"_s);
    meta_->setText(meta.join(u" · "_s));

    status_->setText(status);
    OfficeColors::setTextColour(status_, statusColour);

    objective_->setVisible(session.objective.has_value());
    objective_->setText(session.objective.value_or(QString()));
    // A purpose that only repeats the objective is shown once.
    const bool purpose = session.purpose && session.purpose != session.objective;
    purpose_->setVisible(purpose);
    purpose_->setText(purpose ? *session.purpose : QString());

    model_->setText(session.model.value_or(u"Session model not reported"_s));
    date_->setVisible(session.updatedAt.has_value());
    date_->setText(session.updatedAt ? tessikWorkspace::dateText(*session.updatedAt) : QString());
}

void TessikTaskCard::paintEvent(QPaintEvent*)
{
    paintCard(*this, OfficeColors::line());
}

// ---- TessikProjectGrid --------------------------------------------------------------------------

TessikProjectGrid::TessikProjectGrid(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"tessikProjectGrid"_s);
    // The height follows the width through heightForWidth.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TessikProjectGrid::setCards(const QList<TessikProjectCard*>& cards)
{
    cards_ = cards;
    for (TessikProjectCard* card : cards_) {
        if (card->parentWidget() != this)
            card->setParent(this);
        card->show();
    }
    place();
    updateGeometry();
}

QList<int> TessikProjectGrid::lineHeights(int columns, qreal columnWidth) const
{
    QList<int> heights;
    for (qsizetype at = 0; at < cards_.size(); ++at) {
        const int height = cards_[at]->heightForWidth(int(columnWidth));
        if (at % columns == 0)
            heights.append(height);
        else
            heights.last() = std::max(heights.last(), height);
    }
    return heights;
}

int TessikProjectGrid::heightForWidth(int width) const
{
    const int columns = gridColumns(width);
    const qreal columnWidth = qreal(width - (columns - 1) * gridSpacing) / columns;
    const QList<int> heights = lineHeights(columns, columnWidth);
    int total = 0;
    for (int height : heights)
        total += height;
    return heights.isEmpty() ? 0 : total + int(heights.size() - 1) * gridSpacing;
}

QSize TessikProjectGrid::sizeHint() const
{
    return {gridColumnMinimum, heightForWidth(std::max(width(), gridColumnMinimum))};
}

QSize TessikProjectGrid::minimumSizeHint() const
{
    return {0, 0};
}

void TessikProjectGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void TessikProjectGrid::place()
{
    const int width = this->width();
    const int columns = gridColumns(width);
    if (columns != columns_) {
        columns_ = columns;
        updateGeometry();
    }
    const qreal columnWidth = qreal(width - (columns - 1) * gridSpacing) / columns;
    const QList<int> heights = lineHeights(columns, columnWidth);
    int top = 0;
    for (qsizetype at = 0; at < cards_.size(); ++at) {
        const int column = int(at % columns);
        const int line = int(at / columns);
        if (column == 0 && line > 0)
            top += heights[line - 1] + gridSpacing;
        const int left = qRound(column * (columnWidth + gridSpacing));
        const int right = column == columns - 1 ? width : qRound(column * (columnWidth + gridSpacing) + columnWidth);
        cards_[at]->setGeometry(left, top, std::max(0, right - left), heights[line]);
    }
}

// ---- TessikWorkspaceView ------------------------------------------------------------------------

TessikWorkspaceView::TessikWorkspaceView(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"tessikWorkspacePage"_s);
    OfficeColors::fillBackground(this, OfficeColors::desk());
    projectRows_ = new TessikWorkspaceRows(projectBatch, this);
    taskRows_ = new TessikWorkspaceRows(taskBatch, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(u"workspaceScroll"_s);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);

    auto* holder = new QWidget;
    OfficeColors::fillBackground(holder, OfficeColors::desk());
    auto* centred = new QHBoxLayout(holder);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->setSpacing(0);
    auto* content = new QWidget(holder);
    content->setObjectName(u"workspaceContent"_s);
    content->setMaximumWidth(pageMaximumWidth);
    centred->addStretch(1);
    centred->addWidget(content, 100);
    centred->addStretch(1);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(27, 27, 27, 27);
    column->setSpacing(24);

    // Header.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(8);
    QFont titleFont = OfficeFonts::system(26, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    titles->addWidget(kit::textLabel(u"workspaceTitle"_s, u"Work in Tessik"_s, titleFont, QColor(), content));
    titles->addWidget(mutedText(u"workspaceSubtitle"_s,
                                u"Projects and conversations visible to your connected Tessik account. Local and "
                                u"OpenClaw work stays separate."_s,
                                12, content));
    header->addLayout(titles, 1);
    refresh_ = new OfficeQuietButton(u"Refresh"_s, false, content);
    refresh_->setObjectName(u"tessikWorkspaceRefresh"_s);
    refresh_->setSymbol(u"arrow.clockwise"_s);
    connect(refresh_, &QAbstractButton::clicked, this, &TessikWorkspaceView::refreshRequested);
    header->addWidget(refresh_, 0, Qt::AlignTop);
    column->addLayout(header);

    freshness_ = new TessikWorkspaceFreshness(content);
    column->addWidget(freshness_);

    // Projects.
    auto* projects = new QVBoxLayout;
    projects->setSpacing(14);
    projects->addWidget(kit::textLabel(u"projectsHeading"_s, u"Projects"_s, OfficeFonts::system(15, QFont::DemiBold),
                                       QColor(), content));
    projectsNote_ = mutedText(u"projectsNote"_s, QString(), 12, content);
    projects->addWidget(projectsNote_);
    grid_ = new TessikProjectGrid(content);
    projects->addWidget(grid_);
    column->addLayout(projects);

    // Search.
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(12);
    searchField_ = new QLineEdit(content);
    searchField_->setObjectName(u"tessikWorkspaceSearch"_s);
    searchField_->setPlaceholderText(u"Search Tessik tasks or models"_s);
    connect(searchField_, &QLineEdit::textEdited, this, &TessikWorkspaceView::setSearch);
    searchRow->addWidget(new OfficeFieldSurface(searchField_, content), 1);
    activeSwitch_ = new QCheckBox(u"Working / needs input"_s, content);
    activeSwitch_->setObjectName(u"tessikWorkspaceActiveOnly"_s);
    activeSwitch_->setFont(OfficeFonts::system(11));
    connect(activeSwitch_, &QCheckBox::toggled, this, &TessikWorkspaceView::setActiveOnly);
    searchRow->addWidget(activeSwitch_);
    column->addLayout(searchRow);

    // Tasks.
    auto* tasksHeading = new QHBoxLayout;
    tasksHeading->setSpacing(8);
    tasksHeading->addWidget(kit::textLabel(u"tasksHeading"_s, u"Tasks & conversations"_s,
                                           OfficeFonts::system(15, QFont::DemiBold), QColor(), content));
    count_ = kit::textLabel(u"tasksCount"_s, QString(), OfficeFonts::system(11), OfficeColors::muted(), content);
    tasksHeading->addWidget(count_);
    tasksHeading->addStretch(1);
    allProjects_ = new OfficeQuietButton(u"All projects"_s, true, content);
    allProjects_->setObjectName(u"tessikAllProjects"_s);
    connect(allProjects_, &QAbstractButton::clicked, this, [this] { setProjectID(std::nullopt); });
    tasksHeading->addWidget(allProjects_);
    column->addLayout(tasksHeading);

    QLabel* note = mutedText(u"tasksNote"_s,
                             u"Tessik exposes conversation activity and goals, not a project completion percentage. "
                             u"Idle means no current work was reported; it does not mean the project is finished."_s,
                             11, content);
    setLineSpacing(note, 3);
    column->addWidget(note);

    empty_ = mutedText(u"tasksEmpty"_s, QString(), 12, content);
    empty_->setContentsMargins(0, 25, 0, 25);
    column->addWidget(empty_);

    taskList_ = new QWidget(content);
    taskList_->setObjectName(u"tessikTaskList"_s);
    taskLayout_ = new QVBoxLayout(taskList_);
    taskLayout_->setContentsMargins(0, 0, 0, 0);
    taskLayout_->setSpacing(10);
    column->addWidget(taskList_);

    column->addWidget(mutedText(u"workspaceFooter"_s,
                                u"Active (unarchived) conversations, plus subagents of active teams and the 20 most "
                                u"recent conversations. Full conversation history opens in Tessik."_s,
                                10.5, content));
    column->addStretch(1);
    scroll_->setWidget(holder);

    QScrollBar* bar = scroll_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &TessikWorkspaceView::fetchNearEnd);
    connect(bar, &QScrollBar::rangeChanged, this, &TessikWorkspaceView::fetchNearEnd);
    // A reset draws every card handed out again; rows handed out later only add theirs.
    connect(projectRows_, &QAbstractItemModel::modelReset, this, [this] { showProjectCards(0); });
    connect(projectRows_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first) { showProjectCards(first); });
    connect(taskRows_, &QAbstractItemModel::modelReset, this, [this] { showTaskCards(0); });
    connect(taskRows_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first) { showTaskCards(first); });

    now_ = Date::now();
    redraw();
}

void TessikWorkspaceView::setInputs(const Office& office, bool syncing)
{
    setInputs(office, syncing, Date::now());
}

void TessikWorkspaceView::setInputs(const Office& office, bool syncing, Date now)
{
    office_ = office;
    syncing_ = syncing;
    now_ = now;

    std::optional<QStringList> projects;
    if (const TessikWorkspaceSnapshot* snapshot = tessikWorkspace::shown(office_)) {
        projects.emplace();
        for (const TessikWorkspaceProject& project : snapshot->projects)
            projects->append(project.id);
    }
    // A refresh that drops the chosen project (or the whole snapshot) clears the filter; the first
    // drawing keeps whatever the page was given.
    if (knownProjects_ && *knownProjects_ != projects && projectID_
        && (!projects || !projects->contains(*projectID_)))
        projectID_.reset();
    knownProjects_ = projects;
    redraw();
}

void TessikWorkspaceView::setProjectID(const std::optional<QString>& projectID)
{
    if (projectID == projectID_)
        return;
    projectID_ = projectID;
    // Another project's list starts at its top.
    rewindTasks_ = true;
    redraw();
}

void TessikWorkspaceView::setSearch(const QString& search)
{
    search_ = search;
    if (searchField_->text() != search)
        searchField_->setText(search);
    redraw();
}

void TessikWorkspaceView::setActiveOnly(bool activeOnly)
{
    activeOnly_ = activeOnly;
    if (activeSwitch_->isChecked() != activeOnly) {
        const QSignalBlocker quiet(activeSwitch_);
        activeSwitch_->setChecked(activeOnly);
    }
    redraw();
}

QList<TessikWorkspaceSession> TessikWorkspaceView::visible() const
{
    return tessikWorkspace::visible(tessikWorkspace::shown(office_), projectID_, search_, activeOnly_);
}

void TessikWorkspaceView::redraw()
{
    const TessikWorkspaceSnapshot* snapshot = tessikWorkspace::shown(office_);
    const bool connected = office_.tessik && office_.tessik->connected;

    refresh_->setText(syncing_ ? u"Refreshing…"_s : u"Refresh"_s);
    kit::setEnabledOr(refresh_, syncing_ ? u"The workspace is being refreshed."_s : !connected ? u"Sign in to Tessik first."_s : QString());
    freshness_->setConnection(office_.tessik, now_);

    const bool projectsShown = snapshot && snapshot->projectsAvailable;
    if (!projectsShown)
        projectsNote_->setText(u"Tessik project information is unavailable. See the connection and data availability "
                               u"notes."_s);
    else
        projectsNote_->setText(u"Tessik returned no projects for this account."_s);
    projectsNote_->setVisible(!projectsShown || snapshot->projects.isEmpty());
    grid_->setVisible(projectsShown);
    QStringList projectIDs;
    if (projectsShown)
        for (const TessikWorkspaceProject& project : snapshot->projects)
            projectIDs.append(project.id);
    projectRows_->setIDs(uniqueKeys(projectIDs));

    const QList<TessikWorkspaceSession> shown = visible();
    count_->setText(count(shown.size()));
    allProjects_->setVisible(projectID_.has_value());
    empty_->setVisible(shown.isEmpty());
    empty_->setText(snapshot && snapshot->sessionsAvailable
                        ? u"No matching conversations."_s
                        : u"Task information is not available yet. Refresh or check the connection."_s);
    QStringList sessionIDs;
    sessionIDs.reserve(shown.size());
    for (const TessikWorkspaceSession& session : shown)
        sessionIDs.append(session.id);
    taskRows_->setIDs(uniqueKeys(sessionIDs), std::exchange(rewindTasks_, false));
    taskList_->setVisible(!shown.isEmpty());
}

void TessikWorkspaceView::showProjectCards(int from)
{
    const TessikWorkspaceSnapshot* snapshot = tessikWorkspace::shown(office_);
    QList<TessikProjectCard*> order = grid_->cards().mid(0, from);
    QSet<QString> kept;
    if (snapshot && snapshot->projectsAvailable) {
        const tessikWorkspace::Membership membership(*snapshot);
        const bool activity = tessikWorkspace::isCurrent(office_, now_) && snapshot->sessionsAvailable;
        const int rows = std::min(projectRows_->rowCount(), int(snapshot->projects.size()));
        for (int row = int(order.size()); row < rows; ++row) {
            const QString key = projectRows_->ids()[row];
            TessikProjectCard* card = projectCards_.value(key).data();
            if (!card) {
                card = new TessikProjectCard(grid_);
                connect(card, &QAbstractButton::clicked, this, [this, card] {
                    setProjectID(projectID_ == card->projectID() ? std::nullopt
                                                                 : std::optional<QString>(card->projectID()));
                });
                projectCards_.insert(key, card);
            }
            const TessikWorkspaceProject& project = snapshot->projects[row];
            card->setProject(project, membership.counts(row), activity, projectID_ == project.id);
            kept.insert(key);
            order.append(card);
        }
    }
    for (auto it = projectCards_.begin(); from == 0 && it != projectCards_.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        if (TessikProjectCard* gone = it.value()) {
            gone->hide();
            gone->deleteLater();
        }
        it = projectCards_.erase(it);
    }
    grid_->setCards(order);
}

void TessikWorkspaceView::showTaskCards(int from)
{
    const TessikWorkspaceSnapshot* snapshot = tessikWorkspace::shown(office_);
    const QList<TessikWorkspaceSession> shown = visible();
    QList<TessikTaskCard*> order = taskOrder_.mid(0, from);
    QSet<QString> kept;
    const int rows = std::min(taskRows_->rowCount(), int(shown.size()));
    if (snapshot && rows > order.size()) {
        const tessikWorkspace::Membership membership(*snapshot);
        const bool current = tessikWorkspace::isCurrent(office_, now_);
        for (int row = int(order.size()); row < rows; ++row) {
            const QString key = taskRows_->ids()[row];
            TessikTaskCard* card = taskCards_.value(key).data();
            if (!card) {
                card = new TessikTaskCard(taskList_);
                connect(card, &TessikTaskCard::openSession, this, &TessikWorkspaceView::openSessionRequested);
                taskCards_.insert(key, card);
            }
            const TessikWorkspaceSession& session = shown[row];
            std::optional<QString> persona;
            if (session.personaID) {
                const auto found = std::ranges::find(snapshot->personas, *session.personaID,
                                                     &TessikWorkspacePersona::id);
                if (found != snapshot->personas.cend())
                    persona = found->name;
            }
            std::optional<QString> project;
            if (const std::optional<qsizetype> at = membership.projectOf(session.id))
                project = snapshot->projects[*at].name;
            const QString word = tessikWorkspace::statusWord(session);
            card->setSession(session, persona, project, current ? word : u"Last known · "_s + word,
                             current ? TessikOfficeScene::color(word) : OfficeColors::muted());
            kept.insert(key);
            order.append(card);
        }
    }
    for (auto it = taskCards_.begin(); from == 0 && it != taskCards_.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        if (TessikTaskCard* gone = it.value()) {
            taskLayout_->removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
        it = taskCards_.erase(it);
    }
    for (qsizetype at = from; at < order.size(); ++at) {
        TessikTaskCard* card = order[at];
        if (taskLayout_->indexOf(card) != at) {
            taskLayout_->removeWidget(card);
            taskLayout_->insertWidget(int(at), card);
        }
        card->show();
    }
    taskOrder_ = order;
}

void TessikWorkspaceView::fetchNearEnd()
{
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int viewportBottom = bar->value() + scroll_->viewport()->height();
    if (!grid_->isHidden() && projectRows_->canFetchMore({})) {
        const int gridBottom = grid_->mapTo(scroll_->widget(), QPoint(0, grid_->height())).y();
        if (viewportBottom >= gridBottom - fetchMargin)
            projectRows_->fetchMore({});
    }
    if (bar->value() >= bar->maximum() - fetchMargin && taskRows_->canFetchMore({}))
        taskRows_->fetchMore({});
}

} // namespace lnh
