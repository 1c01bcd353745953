#include "viewblocks/state/OfficeWindowState.h"
#include "window/pages/OfficePages.h"

#include "accounts/Providers.h"
#include "store/OfficeStore.h"
#include "viewblocks/floor/FloorView.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/JobStatusLook.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "viewblocks/state/AgentStatus.h"
#include "window/settings/SettingsSections.h"
#include "window/settings/SettingsView.h"
#include "window/workroom/MessageComposer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lnh {

namespace {

QToolButton* symbolButton(const QString& symbol, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QIcon(OfficeIcons::pixmap(symbol, OfficeColors::muted(), 16, parent->devicePixelRatioF())));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

DeskViewInputs office::deskInputs(OfficePageContext& context, const Desk& desk, bool allActivity)
{
    OfficeStore& store = context.store();
    OfficeWindowState& state = context.state();
    DeskViewInputs inputs;
    inputs.desk = desk;
    const std::optional<EngineInfo> info = accounts::providerInfo(store, desk.provider);
    inputs.provider = info ? info->label : desk.provider;
    const OfficeTaskIndex& index = state.taskIndex();
    inputs.status = office::agentStatus(store, index.agent(desk.id), desk);
    inputs.color = office::agentColor(store, index.agent(desk.id), desk);
    const TaskList tasks = index.tasksOf(desk.id);
    inputs.tasks.reserve(tasks.size());
    for (const Job& task : tasks)
        inputs.tasks.append(task.id);
    for (const OfficeActivity& entry : index.activities()) {
        if (allActivity) {
            inputs.events.append(entry);
            continue;
        }
        if (!entry.jobID)
            continue;
        const Job* job = store.job(*entry.jobID);
        if (job && job->deskID == desk.id)
            inputs.events.append(entry);
    }
    QPointer<OfficePageContext> host = &context;
    inputs.open = [host](const Job& job) {
        if (!host)
            return;
        host->state().modal = OfficeModal{OfficeModal::Kind::job, job};
        Q_EMIT host->changed();
    };
    // The computer and files settings, open on this agent's saved app permissions.
    inputs.openMacPermissions = [host, deskID = desk.id] {
        if (!host)
            return;
        host->state().showMacPermissions(deskID);
        Q_EMIT host->changed();
    };
    return inputs;
}

// ---- Floor ------------------------------------------------------------------------------------

// Out of line: the card's class is only declared where the header is read.
OfficeConversationCard* FloorPage::card() const
{
    return card_;
}

FloorPage::FloorPage(OfficePageContext& context, QWidget* parent) : OfficePageView(parent), context_(context)
{
    setObjectName(QStringLiteral("floorPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* room = new QHBoxLayout;
    room->setSpacing(0);
    floor_ = new FloorView(floorInputs(), this);
    room->addWidget(floor_, 1);

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("workstation"));
    panel_->setFixedWidth(390);
    OfficeColors::fillBackground(panel_, OfficeColors::rail());
    auto* panelColumn = new QVBoxLayout(panel_);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(15, 15, 15, 15);
    auto* caption = new QLabel(QStringLiteral("At the workstation"), panel_);
    QFont captionFont = caption->font();
    captionFont.setPointSizeF(OfficeFonts::pointSize(10));
    caption->setFont(captionFont);
    OfficeColors::setTextColour(caption, OfficeColors::muted());
    header->addWidget(caption);
    header->addStretch();
    QToolButton* openAgent = symbolButton(QStringLiteral("arrow.up.right.square"), QStringLiteral("Open agent view"), panel_);
    openAgent->setObjectName(QStringLiteral("openAgentView"));
    header->addWidget(openAgent);
    QToolButton* close = symbolButton(QStringLiteral("xmark"), QStringLiteral("Close workstation"), panel_);
    close->setObjectName(QStringLiteral("closeWorkstation"));
    header->addWidget(close);
    panelColumn->addLayout(header);
    workstation_ = new DeskView(context_.store(), panel_);
    panelColumn->addWidget(workstation_, 1);
    room->addWidget(panel_);
    column->addLayout(room, 1);

    latestTask_ = new QPushButton(this);
    latestTask_->setObjectName(QStringLiteral("directorLatestTask"));
    latestTask_->setFlat(true);
    latestTask_->setCursor(Qt::PointingHandCursor);
    latestTask_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"));
    auto* latestRow = new QHBoxLayout(latestTask_);
    latestRow->setContentsMargins(27, 8, 27, 8);
    latestRow->setSpacing(8);
    latestIcon_ = new QLabel(latestTask_);
    latestText_ = new ElidedLabel(OfficeFonts::sized(font(), 10), OfficeColors::muted(), latestTask_);
    latestText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* chevron = new QLabel(latestTask_);
    chevron->setPixmap(OfficeIcons::pixmap(QStringLiteral("chevron.right"), OfficeColors::muted(), 11, devicePixelRatioF()));
    latestRow->addWidget(latestIcon_);
    latestRow->addWidget(latestText_, 1);
    latestRow->addWidget(chevron);
    latestTask_->setMinimumHeight(32);
    column->addWidget(latestTask_);

    showMessagesRow_ = new QWidget(this);
    auto* showRow = new QHBoxLayout(showMessagesRow_);
    showRow->setContentsMargins(0, 6, 0, 0);
    showMessages_ = new OfficeQuietButton(QStringLiteral("Show office messages"), true, showMessagesRow_);
    showMessages_->setObjectName(QStringLiteral("showOfficeMessages"));
    showRow->addStretch();
    showRow->addWidget(showMessages_);
    showRow->addStretch();
    column->addWidget(showMessagesRow_);

    composer_ = new MessageComposer(context_.state(), [this] { Q_EMIT context_.changed(); }, this);
    column->addWidget(composer_);

    connect(openAgent, &QToolButton::clicked, this, [this] {
        if (const std::optional<QUuid> selected = context_.state().floorSelection)
            context_.state().page = OfficePage::agent(*selected);
        Q_EMIT context_.changed();
    });
    connect(close, &QToolButton::clicked, this, [this] {
        context_.state().floorSelection.reset();
        context_.state().recipient.reset();
        Q_EMIT context_.changed();
    });
    connect(latestTask_, &QPushButton::clicked, this, [this] {
        if (const std::optional<Desk> director = context_.state().coordinator())
            context_.state().page = OfficePage::agent(director->id);
        Q_EMIT context_.changed();
    });
    connect(showMessages_, &QPushButton::clicked, this, [this] {
        context_.state().dismissedConversations.clear();
        Q_EMIT context_.changed();
    });
}

FloorViewInputs FloorPage::floorInputs()
{
    OfficeStore& store = context_.store();
    OfficeWindowState& state = context_.state();
    const std::optional<Office> office = state.office();
    const OfficePreferences preferences = store.state().preferences.value_or(OfficePreferences());

    FloorViewInputs inputs;
    inputs.name = office ? office->name : QString();
    inputs.companyName = state.companyName();
    inputs.agents = state.agents();

    // What the floor asks of each agent, gathered once per refresh.
    const OfficeTaskIndex& index = state.taskIndex();
    QHash<QUuid, QString> statuses;
    QHash<QUuid, QColor> colours;
    QHash<QUuid, QString> activities;
    for (const Desk& desk : inputs.agents) {
        const office::AgentTasks& own = index.agent(desk.id);
        statuses.insert(desk.id, office::agentStatus(store, own, desk));
        colours.insert(desk.id, office::agentColor(store, own, desk));
        if (own.last)
            activities.insert(desk.id, own.last->activity);
    }
    inputs.status = [statuses](const Desk& desk) { return statuses.value(desk.id); };
    inputs.color = [colours](const Desk& desk) { return colours.value(desk.id); };
    inputs.activity = [activities](const Desk& desk) { return activities.value(desk.id); };

    inputs.selected = state.floorSelection;
    inputs.animated = preferences.animateOffice;
    inputs.showWorkActivity = preferences.showWorkActivity;
    inputs.interactionHint = QStringLiteral("Click a character to chat");
    inputs.activityAvailable = true;
    inputs.style = office && office->officeStyle ? *office->officeStyle : OfficeStyle::automatic;
    inputs.furnishing = state.furnishing();

    QPointer<OfficePageContext> host = &context_;
    inputs.furnish = [host] {
        if (!host)
            return;
        host->state().modal = OfficeModal{OfficeModal::Kind::furnish, std::nullopt};
        Q_EMIT host->changed();
    };
    if (card_) {
        inputs.conversationAgentID = card_->state().item().agent.id;
        inputs.conversation = card_.data();
        inputs.conversationMargins = OfficeConversationCard::shadowMargins();
    }
    // Clicking an agent addresses the composer to it (the director is the composer's default) and
    // opens its workstation beside the floor.
    inputs.open = [host](const Desk& clicked) {
        if (!host)
            return;
        const Desk* desk = host->store().desk(clicked.id);
        if (!desk)
            return;
        OfficeWindowState& state = host->state();
        state.floorSelection = desk->id;
        if (desk->isCoordinator())
            state.recipient.reset();
        else
            state.recipient = desk->id;
        Q_EMIT host->changed();
    };
    return inputs;
}

void FloorPage::refresh()
{
    OfficeStore& store = context_.store();
    OfficeWindowState& state = context_.state();
    refreshCard();
    floor_->setInputs(floorInputs());

    const Desk* selected = state.floorSelection ? store.desk(*state.floorSelection) : nullptr;
    const bool panelShown = selected && !selected->archived.value_or(false);
    if (panelShown)
        workstation_->setInputs(office::deskInputs(context_, *selected, false));
    panel_->setVisible(panelShown);

    refreshLatestTask();
    showMessagesRow_->setVisible(!state.dismissedConversations.isEmpty());
    composer_->refresh();
}

bool FloorPage::refreshLive(const QSet<QUuid>& jobs)
{
    // The floor reads each agent's last activity line and the card its task's text: both are
    // made again per agent, never per task, and the floor repaints only when what it draws
    // changed; the workstation updates the changed rows alone.
    OfficeStore& store = context_.store();
    const OfficeWindowState& state = context_.state();
    const Desk* selected = state.floorSelection ? store.desk(*state.floorSelection) : nullptr;
    if (!panel_->isHidden() && selected && !workstation_->refreshLive(jobs))
        return false;
    refreshLiveCard(jobs);
    floor_->setInputs(floorInputs());
    refreshLatestTask();
    return true;
}

void FloorPage::refreshCard()
{
    items_ = context_.state().conversationItems();
    showCard();
}

void FloorPage::refreshLiveCard(const QSet<QUuid>& jobs)
{
    // Which tasks hold a card follows from fields that are not live, from the approvals and
    // questions (a change of those refreshes the page in full) and from the clock. A live field
    // decides only whether a finished task's report has text to offer, and time only when a
    // report is too old: then, and only then, the office's tasks are gathered again.
    const OfficeStore& store = context_.store();
    const auto changedFinished = [&] {
        for (const QUuid& id : jobs) {
            const Job* job = store.job(id);
            if (!job || job->status == JobStatus::done)
                return true;
        }
        return false;
    };
    const Date now = Date::now();
    const auto reportOver = [&] {
        for (const OfficeConversationItem& item : std::as_const(items_))
            if (item.kind == OfficeConversationItem::Kind::report && item.job.completedAt
                && now.secondsSince(*item.job.completedAt) >= OfficeConversationItem::reportSeconds)
                return true;
        return false;
    };
    if (changedFinished() || reportOver()) {
        refreshCard();
        return;
    }
    bool changed = false;
    for (OfficeConversationItem& item : items_) {
        if (!jobs.contains(item.job.id))
            continue;
        if (const Job* job = store.job(item.job.id)) {
            item.job = *job;
            changed = true;
        }
    }
    if (changed)
        showCard();
}

void FloorPage::showCard()
{
    OfficeWindowState& state = context_.state();
    const std::optional<OfficeConversationItem> item = state.conversationItem(items_);
    if (!item) {
        putAwayCard();
        cardID_.clear();
        return;
    }
    const int remaining = int(items_.size());
    const bool expanded = !state.compactConversations.contains(item->id());
    if (card_ && cardID_ == item->id()) {
        card_->setItem(*item);
        card_->setRemaining(remaining);
        card_->setExpanded(expanded);
        return;
    }
    putAwayCard();
    QPointer<OfficePageContext> host = &context_;
    const QString id = item->id();
    card_ = new OfficeConversationCard(
        context_.store(), *item, remaining, expanded,
        [host, id](bool expand) {
            if (!host)
                return;
            if (expand)
                host->state().compactConversations.remove(id);
            else
                host->state().compactConversations.insert(id);
            Q_EMIT host->changed();
        },
        [host, id] {
            if (!host)
                return;
            host->state().dismissedConversations.insert(id);
            Q_EMIT host->changed();
        },
        [host, job = item->job] {
            if (!host)
                return;
            host->state().modal = OfficeModal{OfficeModal::Kind::job, job};
            Q_EMIT host->changed();
        });
    cardID_ = id;
}

void FloorPage::putAwayCard()
{
    // Later, not now: the refresh may come from one of the card's own buttons.
    if (card_) {
        card_->hide();
        card_->deleteLater();
        card_ = nullptr;
    }
}

void FloorPage::refreshLatestTask()
{
    OfficeWindowState& state = context_.state();
    const std::optional<Desk> director = state.coordinator();
    const Job* latest = director ? state.taskIndex().agent(director->id).last : nullptr;
    latestTask_->setVisible(latest != nullptr);
    if (!latest)
        return;
    latestIcon_->setPixmap(OfficeIcons::pixmap(kit::statusSymbol(latest->status), kit::statusColour(latest->status), 12,
                                               devicePixelRatioF()));
    const QString text = !latest->text.isEmpty() ? latest->text : !latest->activity.isEmpty() ? latest->activity : latest->title;
    latestText_->setText(text.section(QLatin1Char('\n'), 0, 0));
}

// ---- Agent page -------------------------------------------------------------------------------

AgentPage::AgentPage(OfficePageContext& context, const QUuid& deskID, QWidget* parent)
    : OfficePageView(parent), context_(context), deskID_(deskID)
{
    setObjectName(QStringLiteral("agentPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    desk_ = new DeskView(context_.store(), this);
    column->addWidget(desk_, 1);
    composer_ = new MessageComposer(context_.state(), [this] { Q_EMIT context_.changed(); }, this);
    column->addWidget(composer_);
    // The configuration has its own save button and needs the height: the composer steps aside.
    connect(desk_, &DeskView::tabChanged, this, [this] { refresh(); });
}

void AgentPage::refresh()
{
    const Desk* desk = context_.store().desk(deskID_);
    desk_->setVisible(desk != nullptr);
    composer_->setVisible(desk != nullptr && desk_->tab() != DeskView::Detail::settings);
    if (!desk)
        return;
    desk_->setInputs(office::deskInputs(context_, *desk, desk->isCoordinator()));
    composer_->refresh();
}

void AgentPage::resizeEvent(QResizeEvent* event)
{
    OfficePageView::resizeEvent(event);
    const bool compact = height() < compactBelow;
    desk_->setCompact(compact);
    composer_->setCompact(compact);
}

bool AgentPage::refreshLive(const QSet<QUuid>& jobs)
{
    return context_.store().desk(deskID_) && desk_->refreshLive(jobs);
}

// ---- Settings and later pages -----------------------------------------------------------------

SettingsPage::SettingsPage(OfficePageContext& context, QWidget* parent) : OfficePageView(parent), context_(context)
{
    setObjectName(QStringLiteral("settingsPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    const std::optional<Office> office = context.state().office();
    if (!office)
        return; // the window shows no page without an office
    QPointer<OfficePageContext> host = &context;
    SettingsPageRequests requests;
    requests.openOffice = [host](const QUuid& officeID, bool connect) {
        if (!host)
            return;
        host->state().showOffice(officeID, connect);
        Q_EMIT host->changed();
    };
    requests.addOffice = [host] {
        if (!host)
            return;
        host->state().modal = OfficeModal{OfficeModal::Kind::newOffice};
        Q_EMIT host->changed();
    };
    requests.openWorkspace = [host](SettingsSection section) {
        if (!host)
            return;
        office::showSettings(host->state(), section);
        Q_EMIT host->changed();
    };
    requests.askDirector = [host](const QString& text) {
        if (!host)
            return;
        host->state().prepareDirectorDraft(text);
        Q_EMIT host->changed();
    };
    requests.close = [host] {
        if (!host)
            return;
        host->state().showPage(OfficePage{OfficePage::Kind::floor});
        Q_EMIT host->changed();
    };
    settings_ = new SettingsView(context.store(), *office, std::move(requests), this);
    connect(settings_, &SettingsView::sectionChosen, this, [this](SettingsSection section) {
        context_.state().settingsSection = section;
        Q_EMIT context_.changed();
    });
    column->addWidget(settings_);
    refresh();
}

void SettingsPage::refresh()
{
    if (!settings_)
        return;
    // The agent first, so that a section made now is made for it.
    settings_->setMacPermissionAgentID(context_.state().macPermissionAgentID);
    settings_->setSection(context_.state().settingsSection);
    settings_->refresh();
}

void FeatureViewPage::setView(QWidget* view)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(view);
    view_ = view;
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_OfficePages.cpp"
