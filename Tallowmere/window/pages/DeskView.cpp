#include "window/pages/DeskView.h"

#include "viewblocks/kit/TextLabel.h"

#include "accounts/Providers.h"
#include "continuity/views/ContextInspector.h"
#include "model/Text.h"
#include "runtime/AgentOperations.h"
#include "store/OfficeStore.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/WorkroomSearchField.h"
#include "viewblocks/panels/AgentLabelViews.h"
#include "viewblocks/panels/DeskSettings.h"
#include "viewblocks/panels/OfficeActivityList.h"
#include "viewblocks/state/JobRecipient.h"
#include "viewblocks/state/WorkroomAttention.h"
#include "window/workroom/JobConversationList.h"
#include "window/workroom/JobConversationModel.h"
#include "window/workroom/JobConversationRow.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QColor primaryText(255, 255, 255, qRound(0.88 * 255));

// The symbol of the agent's account, or a generic chip when no engine serves it.
QString providerSymbol(const OfficeStore& store, const QString& accountID)
{
    if (const std::optional<EngineInfo> info = accounts::providerInfo(store, accountID))
        return info->symbol;
    return QStringLiteral("cpu");
}

QString pauseSymbol(bool paused)
{
    return paused ? QStringLiteral("play.fill") : QStringLiteral("pause");
}

QString contextSymbol()
{
    return QStringLiteral("brain.head.profile");
}

QString macPermissionsSymbol()
{
    return QStringLiteral("cursorarrow.click");
}

QString emptyConversationSymbol()
{
    return QStringLiteral("bubble.left.and.text.bubble.right");
}

QString noResultsSymbol()
{
    return QStringLiteral("magnifyingglass");
}

QString noActivitySymbol()
{
    return QStringLiteral("rectangle.stack");
}

// One tab of the tab bar: its title, bold and white on a faint plate while selected.
class TabButton : public QAbstractButton {
public:
    TabButton(const QString& title, QWidget* parent) : QAbstractButton(parent)
    {
        setText(title);
        setCheckable(true);
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(title);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(OfficeFonts::sized(font(), 12, QFont::DemiBold));
        return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 2 * 11};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QPainterPath plate;
            plate.addRoundedRect(QRectF(rect()), 7, 7);
            painter.fillPath(plate, OfficeColors::withAlpha(Qt::white, 0.07));
        }
        painter.setFont(OfficeFonts::sized(font(), 12, isChecked() ? QFont::DemiBold : QFont::Normal));
        painter.setPen(isChecked() ? QColor(Qt::white) : OfficeColors::muted());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The tab bar's rounded ground.
class TabBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath ground;
        ground.addRoundedRect(QRectF(rect()), 9, 9);
        painter.fillPath(ground, OfficeColors::withAlpha(OfficeColors::desk(), 0.7));
    }
};


} // namespace

QString DeskView::title(Detail detail)
{
    switch (detail) {
    case Detail::messages:
        return tr("Messages");
    case Detail::routing:
        return tr("Routing");
    case Detail::settings:
        break;
    }
    return tr("Configuration");
}

bool DeskView::isBusy(const TaskList& tasks)
{
    return std::ranges::any_of(tasks, [](const Job& job) { return isOpen(job.status); });
}

bool DeskView::busy() const
{
    TaskList tasks;
    if (store_)
        for (const QUuid& id : inputs_.tasks)
            if (const Job* job = store_->job(id))
                tasks.append(*job);
    return isBusy(tasks);
}

DeskView::DeskView(OfficeStore& store, QWidget* parent) : QWidget(parent), store_(&store)
{
    setObjectName(u"deskView"_s);
    // The page is dark whatever the desktop's palette, so the platform controls in it are too.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, OfficeColors::desk());
    dark.setColor(QPalette::WindowText, primaryText);
    dark.setColor(QPalette::Text, primaryText);
    dark.setColor(QPalette::ButtonText, primaryText);
    dark.setColor(QPalette::Button, OfficeColors::panel());
    dark.setColor(QPalette::Base, OfficeColors::panel());
    dark.setColor(QPalette::Light, OfficeColors::line());
    dark.setColor(QPalette::Midlight, OfficeColors::line());
    dark.setColor(QPalette::Mid, OfficeColors::line());
    dark.setColor(QPalette::Dark, OfficeColors::desk());
    dark.setColor(QPalette::Shadow, OfficeColors::desk());
    dark.setColor(QPalette::PlaceholderText, OfficeColors::muted());
    setPalette(dark);
    column_ = new QVBoxLayout(this);
    // The agent's name and its status: one over the other, or side by side on a short page.
    heading_ = new QBoxLayout(QBoxLayout::TopToBottom);
    heading_->addWidget(makeIdentityRow(), 1);
    heading_->addWidget(makeStatusRow(), 0, Qt::AlignVCenter);
    column_->addLayout(heading_);
    // The tabs, and on a short page the conversation's search beside them.
    tabsRow_ = new QHBoxLayout;
    tabsRow_->setSpacing(12);
    tabsRow_->addWidget(makeTabBar(), 1);
    column_->addLayout(tabsRow_);

    pages_ = new QStackedWidget(this);
    pages_->addWidget(makeMessagesPage());
    pages_->addWidget(makeRoutingPage());
    settingsPage_ = new QWidget(pages_);
    settingsPage_->setObjectName(u"agentSettings"_s);
    auto* settingsRow = new QHBoxLayout(settingsPage_);
    settingsRow->setContentsMargins(0, 0, 0, 0);
    settingsRow->addStretch(0);
    pages_->addWidget(settingsPage_);
    column_->addWidget(pages_, 1);
    setCompact(false);
    setTab(Detail::messages);
}

void DeskView::setCompact(bool compact)
{
    const int spacing = compact ? 8 : 12;
    const int edge = compact ? 8 : 16;
    column_->setContentsMargins(25, edge, 25, edge);
    column_->setSpacing(spacing);
    messagesColumn_->setSpacing(spacing);
    // Side by side the status takes no line of its own, nor the search, and the conversation gets
    // their lines instead.
    heading_->setDirection(compact ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    heading_->setSpacing(compact ? 16 : spacing);
    if (compact != compact_) {
        compact_ = compact;
        if (compact) {
            messagesColumn_->removeWidget(search_);
            tabsRow_->addWidget(search_, 1);
        } else {
            tabsRow_->removeWidget(search_);
            messagesColumn_->insertWidget(0, search_);
        }
        showSearch();
    }
}

void DeskView::showSearch()
{
    // Beside the tabs it belongs to the conversation's tab alone.
    search_->setVisible(hasTasks_ && (!compact_ || tab_ == Detail::messages));
}

QWidget* DeskView::makeIdentityRow()
{
    auto* identity = new QWidget(this);
    auto* row = new QHBoxLayout(identity);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    glyph_ = new AgentGlyph(42, AgentGlyph::Plate{8, 12, std::nullopt}, identity);
    glyph_->setObjectName(u"agentGlyph"_s);
    row->addWidget(glyph_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QFont nameFont = OfficeFonts::sized(identity->font(), 21, QFont::DemiBold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    // A long name is cut with an ellipsis rather than anywhere.
    name_ = new ElidedLabel(nameFont, Qt::white, identity);
    name_->setObjectName(u"agentName"_s);
    texts->addWidget(name_);
    badge_ = new AgentRoleBadge(Desk{}, false, identity);
    texts->addWidget(badge_, 0, Qt::AlignLeft);
    model_ = new AgentModelLabel(11, identity);
    texts->addWidget(model_, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);
    return identity;
}

QWidget* DeskView::makeStatusRow()
{
    auto* statusRow = new QWidget(this);
    auto* row = new QHBoxLayout(statusRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    status_ = new AgentStatusLabel(statusRow);
    row->addWidget(status_, 0, Qt::AlignVCenter);
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    context_ = new OfficeQuietButton(QString(), true, statusRow);
    context_->setObjectName(u"contextButton"_s);
    context_->setSymbol(contextSymbol());
    context_->setToolTip(tr("Context & memory"));
    context_->setAccessibleName(tr("Context & memory"));
    connect(context_, &QAbstractButton::clicked, this, &DeskView::showContext);
    row->addWidget(context_, 0, Qt::AlignVCenter);

    macPermissions_ = new OfficeQuietButton(tr("Computer permissions"), true, statusRow);
    macPermissions_->setObjectName(u"macPermissionsButton"_s);
    macPermissions_->setSymbol(macPermissionsSymbol());
    connect(macPermissions_, &QAbstractButton::clicked, this, [this] {
        // The window may give new inputs while this runs.
        if (const auto openMacPermissions = inputs_.openMacPermissions)
            openMacPermissions();
    });
    row->addWidget(macPermissions_, 0, Qt::AlignVCenter);

    wake_ = new OfficeQuietButton(tr("Wake"), false, statusRow);
    wake_->setObjectName(u"wakeButton"_s);
    connect(wake_, &QAbstractButton::clicked, this, [this] {
        const QUuid deskID = inputs_.desk.id;
        if (store_)
            runtime::wakeAgent(*store_, deskID);
    });
    row->addWidget(wake_, 0, Qt::AlignVCenter);

    pause_ = new OfficeQuietButton(QString(), false, statusRow);
    pause_->setObjectName(u"pauseButton"_s);
    connect(pause_, &QAbstractButton::clicked, this, [this] {
        const QUuid deskID = inputs_.desk.id;
        const bool pause = inputs_.desk.paused != true;
        if (store_)
            runtime::setDeskPaused(*store_, deskID, pause);
    });
    row->addWidget(pause_, 0, Qt::AlignVCenter);
    return statusRow;
}

QWidget* DeskView::makeTabBar()
{
    auto* bar = new TabBar(this);
    bar->setObjectName(u"tabBar"_s);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(3);
    for (const Detail detail : {Detail::messages, Detail::routing, Detail::settings}) {
        auto* button = new TabButton(title(detail), bar);
        connect(button, &QAbstractButton::clicked, this, [this, detail] { setTab(detail); });
        row->addWidget(button, 1);
        tabButtons_[std::size_t(detail)] = button;
    }
    return bar;
}

QWidget* DeskView::makeMessagesPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(u"messages"_s);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    messagesColumn_ = column;

    search_ = new WorkroomSearchField(tr("Search this conversation"), page);
    search_->setObjectName(u"conversationSearch"_s);
    connect(search_, &WorkroomSearchField::textChanged, this, [this] { refreshConversation(); });
    column->addWidget(search_);

    empty_ = kit::unavailableView(u"emptyConversation"_s, emptyConversationSymbol(), emptyTitle_,
                             tr("Send a message, attach a document or give your agent an assignment."), page);
    column->addWidget(empty_, 1);
    noResults_ = kit::unavailableView(u"noResults"_s, noResultsSymbol(), noResultsTitle_,
                                 tr("Check the spelling or try a new search."), page);
    column->addWidget(noResults_, 1);

    // Rows gather at the bottom, where the newest task is.
    conversation_ = new JobConversationList(*store_, page);
    conversation_->setObjectName(u"conversation"_s);
    column->addWidget(conversation_, 1);
    return page;
}

QWidget* DeskView::makeRoutingPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(u"routing"_s);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    routingList_ = new OfficeActivityList(page);
    routingList_->setObjectName(u"routingList"_s);
    column->addWidget(routingList_, 1);
    QLabel* title = nullptr;
    noActivity_ = kit::unavailableView(u"noActivity"_s, noActivitySymbol(), title, QString(), page);
    title->setText(tr("No activity"));
    column->addWidget(noActivity_, 1);
    return page;
}

void DeskView::setTab(Detail tab)
{
    const bool changed = tab != tab_;
    tab_ = tab;
    // Made while its page is still hidden, what a tab makes shows with the page.
    if (tab == Detail::routing)
        prepareRouting();
    else if (tab == Detail::settings)
        prepareSettings();
    tabButtons_[std::size_t(tab)]->setChecked(true);
    pages_->setCurrentIndex(int(tab));
    showSearch();
    if (changed)
        Q_EMIT tabChanged(tab);
}

void DeskView::setInputs(const DeskViewInputs& inputs)
{
    const qsizetype count = inputs.tasks.size();
    inputs_ = inputs;
    refreshIdentity();
    refreshStatus();
    // A new task scrolls the conversation to it, unless the owner is searching.
    if (taskCount_ && *taskCount_ != count && search_->text().isEmpty())
        conversation_->followEnd();
    taskCount_ = count;
    refreshConversation();
    // The tabs not shown take the inputs when they are: an agent with a long history opens sooner.
    routingStale_ = true;
    if (tab_ == Detail::routing)
        prepareRouting();
    refreshSettings();
}

bool DeskView::refreshLive(const QSet<QUuid>& jobs)
{
    if (!store_ || !text::isBlank(search_->text()))
        return false;
    // Without a search, the conversation lists every task of the agent.
    JobConversationModel* listed = conversation_->model();
    for (const QUuid& id : jobs) {
        if (listed->rowOf(id) < 0)
            continue; // another agent's task
        if (!store_->job(id))
            return false;
        // Its row alone is told, and only while it is near the view does it change.
        listed->updateJob(id);
    }
    return true;
}

QList<QUuid> DeskView::shownRows() const
{
    return conversation_->model()->ids();
}

JobConversationRow* DeskView::row(const QUuid& jobID) const
{
    return conversation_->row(jobID);
}

std::function<void(const Job&)> DeskView::opener()
{
    return [this](const Job& job) {
        if (const auto openJob = inputs_.open)
            openJob(job);
    };
}

void DeskView::refreshIdentity()
{
    const Desk& desk = inputs_.desk;
    glyph_->setAgent(desk, inputs_.color);
    name_->setText(desk.name);
    badge_->setDesk(desk);
    if (store_)
        model_->setLabel(accounts::agentModelLabel(*store_, desk), providerSymbol(*store_, desk.provider),
                         inputs_.provider);
}

void DeskView::refreshStatus()
{
    const Desk& desk = inputs_.desk;
    status_->setStatus(inputs_.status, inputs_.color);

    macPermissions_->setVisible(bool(inputs_.openMacPermissions));
    const QString help = tr("Manage saved computer permissions for %1").arg(desk.name);
    macPermissions_->setToolTip(help);

    const bool archived = desk.archived == true;
    wake_->setVisible(!archived && store_ && runtime::isAgentSleeping(*store_, desk));
    pause_->setVisible(!archived);
    const bool paused = desk.paused == true;
    pause_->setSymbol(pauseSymbol(paused));
    const QString pauseHelp = paused ? tr("Resume delivery") : tr("Pause new deliveries");
    pause_->setToolTip(pauseHelp);
    pause_->setAccessibleName(pauseHelp);
}

void DeskView::refreshConversation()
{
    const QList<QUuid>& tasks = inputs_.tasks;
    emptyTitle_->setText(inputs_.desk.isCoordinator() ? tr("What should your office do?") : tr("No messages yet"));

    // Without a search every task is listed, and nothing of the store is read per task.
    const QString query = search_->text();
    QList<QUuid> kept;
    if (store_ && text::isBlank(query)) {
        kept = tasks;
    } else if (store_) {
        for (const QUuid& id : tasks)
            if (const Job* task = store_->job(id);
                task && WorkroomAttention::matches(*task, query, workroom::recipientName(*store_, *task)))
                kept.append(id);
    }

    hasTasks_ = !tasks.isEmpty();
    showSearch();
    empty_->setVisible(tasks.isEmpty());
    noResults_->setVisible(!tasks.isEmpty() && kept.isEmpty());
    noResultsTitle_->setText(tr("No Results for “%1”").arg(query));
    conversation_->setVisible(!kept.isEmpty());

    // Rows are kept by task, so what the owner expanded in them stays.
    conversation_->setRowInputs(inputs_.color, opener());
    conversation_->model()->setJobs(std::move(kept));
}

OfficeActivityList* DeskView::routing()
{
    prepareRouting();
    return routingList_;
}

DeskSettings* DeskView::settings()
{
    prepareSettings();
    return settings_;
}

void DeskView::prepareRouting()
{
    if (!routingStale_)
        return;
    routingStale_ = false;
    refreshRouting();
}

void DeskView::prepareSettings()
{
    // Before its first inputs the page has no agent to make a form for.
    if (!store_ || settings_ || !taskCount_)
        return;
    settings_ = new DeskSettings(*store_, inputs_.desk, busy(), settingsPage_);
    auto* row = static_cast<QHBoxLayout*>(settingsPage_->layout());
    row->insertWidget(0, settings_, 1);
}

void DeskView::refreshRouting()
{
    routingList_->setVisible(!inputs_.events.isEmpty());
    noActivity_->setVisible(inputs_.events.isEmpty());
    // An entry whose task is gone opens nothing.
    routingList_->setInputs(inputs_.events, [this](const QUuid& jobID) {
        const Job* job = store_ ? store_->job(jobID) : nullptr;
        if (!job)
            return;
        const Job task = *job;
        if (const auto open = inputs_.open)
            open(task);
    });
}

void DeskView::refreshSettings()
{
    if (!store_)
        return;
    // The form keeps the owner's edits while its agent stays; another agent gets a fresh form.
    if (settings_ && settings_->desk().id == inputs_.desk.id) {
        settings_->setInputs(inputs_.desk, busy());
        return;
    }
    if (settings_) {
        // Its menu may be what called the window that updates this page.
        settings_->hide();
        settings_->deleteLater();
        settings_ = nullptr;
    }
    if (tab_ == Detail::settings)
        prepareSettings();
}

bool DeskView::contextShown() const
{
    return contextSheet_ && contextSheet_->isVisible();
}

void DeskView::showContext()
{
    if (!store_)
        return;
    if (!contextSheet_) {
        // Without a close action of its own the sheet closes itself, which ends the presentation.
        auto* sheet = new ContextInspector(*store_, inputs_.desk, std::nullopt, {}, this);
        sheet->setObjectName(u"contextSheet"_s);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        contextSheet_ = sheet;
    }
    contextSheet_->open();
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_DeskView.cpp"
