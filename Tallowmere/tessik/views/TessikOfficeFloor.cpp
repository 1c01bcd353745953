#include "tessik/views/TessikOfficeFloor.h"

#include "tessik/views/TessikWorkspaceFreshness.h"
#include "viewblocks/floor/FloorView.h"
#include "viewblocks/floor/RemoteOfficeFloor.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/RoundedFill.h"
#include "viewblocks/kit/SoftShadow.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString unknownStatus = u"Unknown"_s;

// The card's drop shadow: black at 20 %, blurred 12 and dropped 4.
constexpr SoftShadow cardShadow{12, 4, 0.2};
constexpr int cardPadding = 18;
constexpr int cardBodyWidth = 300;
constexpr qreal cardRadius = 15;
// How many of an agent's conversations its card offers to open.
constexpr qsizetype sessionButtons = 4;

// What a conversation is doing, as the card writes it after its model.
QString conversationState(const TessikWorkspaceSession& session, bool live)
{
    if (!live)
        return u"Last known"_s;
    if (session.awaitingInput)
        return u"Needs input"_s;
    if (session.working)
        return u"Working"_s;
    if (session.failed)
        return u"Failed"_s;
    return u"Idle"_s;
}

// One conversation of the stored workspace: the first with that id.
const TessikWorkspaceSession* storedSession(const Office& office, const QString& id)
{
    if (!office.tessik || !office.tessik->workspace)
        return nullptr;
    for (const TessikWorkspaceSession& session : office.tessik->workspace->sessions) {
        if (session.id == id)
            return &session;
    }
    return nullptr;
}

// A quiet button whose label is a column: the conversation's title and a muted line under it.
class SessionButton : public OfficeQuietButton {
public:
    SessionButton(const QString& id, const QString& title, const QString& detail, QWidget* parent)
        : OfficeQuietButton(QString(), true, parent)
    {
        setObjectName(u"tessikAgentSession"_s);
        setProperty("sessionID", id);
        setAccessibleName(title);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(11, 7, 11, 7);
        column->setSpacing(4);
        title_ = new SpacedLabel(OfficeFonts::system(11.5, QFont::Medium), Qt::white, 0, this);
        title_->setObjectName(u"tessikAgentSessionTitle"_s);
        title_->setMaximumLines(2);
        title_->setText(title);
        column->addWidget(title_);
        detail_ = kit::textLabel(u"tessikAgentSessionDetail"_s, detail, OfficeFonts::system(10),
                                 OfficeColors::muted(), this);
        column->addWidget(detail_);
        for (QWidget* child : {static_cast<QWidget*>(title_), static_cast<QWidget*>(detail_)})
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QString title() const { return title_->text(); }
    QString detail() const { return detail_->text(); }

    QSize sizeHint() const override { return layout()->totalSizeHint(); }
    QSize minimumSizeHint() const override { return layout()->totalMinimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

private:
    SpacedLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
};

} // namespace

// ---- The agent card ---------------------------------------------------------------------------

// What the floor shows beside the selected agent's figure: read-only facts about the agent and
// buttons that open its conversations in the browser.
class TessikOfficeFloor::AgentCard : public QWidget {
public:
    explicit AgentCard(TessikOfficeFloor& view) : QWidget(&view), view_(view)
    {
        setObjectName(u"tessikAgentCard"_s);
        OfficeColors::setTextColour(this, Qt::white);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(cardShadow.margins() + QMargins(cardPadding, cardPadding, cardPadding, cardPadding));
        column->setSpacing(12);

        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(5);
        name_ = new SpacedLabel(OfficeFonts::system(15, QFont::DemiBold), Qt::white, 0, this);
        name_->setObjectName(u"tessikAgentName"_s);
        name_->setMaximumLines(3);
        titles->addWidget(name_);
        kind_ = kit::textLabel(u"tessikAgentKind"_s, QString(), OfficeFonts::system(10), OfficeColors::muted(), this);
        titles->addWidget(kind_);
        head->addLayout(titles, 1);
        auto* close = new OfficeSymbolButton(u"xmark"_s, 11, QSize(22, 22), this);
        close->setObjectName(u"tessikAgentCardClose"_s);
        close->setHelp(u"Close agent details"_s);
        connect(close, &QAbstractButton::clicked, &view_, &TessikOfficeFloor::closeCard);
        head->addWidget(close, 0, Qt::AlignTop);
        column->addLayout(head);

        auto* modelBlock = new QVBoxLayout;
        modelBlock->setSpacing(4);
        model_ = kit::textLabel(u"tessikAgentModel"_s, QString(), OfficeFonts::system(12, QFont::Medium), Qt::white,
                                this, true);
        model_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        modelBlock->addWidget(model_);
        modelSource_ = kit::textLabel(u"tessikAgentModelSource"_s, QString(), OfficeFonts::system(10),
                                      OfficeColors::muted(), this);
        modelBlock->addWidget(modelSource_);
        column->addLayout(modelBlock);

        modelIssue_ = new SpacedLabel(OfficeFonts::system(10), OfficeColors::orange(), 0, this);
        modelIssue_->setObjectName(u"tessikAgentModelIssue"_s);
        modelIssue_->setMaximumLines(4);
        column->addWidget(modelIssue_);

        status_ = kit::textLabel(u"tessikAgentStatus"_s, QString(), OfficeFonts::system(11, QFont::DemiBold),
                                 QColor(), this);
        column->addWidget(status_);

        activity_ = new SpacedLabel(OfficeFonts::system(12), Qt::white, 3, this);
        activity_->setObjectName(u"tessikAgentActivity"_s);
        activity_->setMaximumLines(5);
        column->addWidget(activity_);

        role_ = new SpacedLabel(OfficeFonts::system(10.5), OfficeColors::muted(), 0, this);
        role_->setObjectName(u"tessikAgentRole"_s);
        role_->setMaximumLines(3);
        column->addWidget(role_);

        sessions_ = new QWidget(this);
        sessions_->setObjectName(u"tessikAgentSessions"_s);
        sessionColumn_ = new QVBoxLayout(sessions_);
        sessionColumn_->setContentsMargins(0, 0, 0, 0);
        sessionColumn_->setSpacing(8);
        column->addWidget(sessions_);

        column->addWidget(kit::textLabel(u"tessikAgentManaged"_s, u"Managed in Tessik · Read-only in LNH"_s,
                                         OfficeFonts::system(10), OfficeColors::muted(), this));
    }

    void setAgent(const TessikOfficeScene::Agent& agent, const Office& office, bool live)
    {
        name_->setText(agent.desk.name);
        kind_->setText(agent.kind);
        model_->setText(agent.desk.model);
        modelSource_->setText(agent.modelSource);
        modelIssue_->setText(agent.modelIssue.value_or(QString()));
        modelIssue_->setVisible(agent.modelIssue.has_value());
        if (live) {
            status_->setText(agent.status);
            OfficeColors::setTextColour(status_, TessikOfficeScene::color(agent.status));
        } else {
            status_->setText(u"Last known data · Refresh needed"_s);
            OfficeColors::setTextColour(status_, OfficeColors::muted());
        }
        activity_->setText(agent.activity);
        const bool role = !agent.desk.role.isEmpty() && agent.desk.role != agent.activity;
        role_->setText(role ? agent.desk.role : QString());
        role_->setVisible(role);

        QList<Conversation> conversations;
        for (const QString& id : agent.sessions.first(std::min(agent.sessions.size(), sessionButtons))) {
            // A conversation missing from the stored workspace has nothing to open.
            const TessikWorkspaceSession* session = storedSession(office, id);
            if (!session)
                continue;
            conversations.append({id, session->title,
                                  session->model.value_or(u"Model not reported"_s) + u" · "_s
                                      + conversationState(*session, live)});
        }
        showConversations(conversations);
    }

    QSize sizeHint() const override
    {
        const int width = cardBodyWidth + cardShadow.margins().left() + cardShadow.margins().right();
        return {width, layout()->totalHeightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body = QRectF(rect()).marginsRemoved(cardShadow.margins().toMarginsF());
        paintSoftShadow(painter, body, cardRadius, cardShadow);
        paintEdgedBody(painter, body, cardRadius, OfficeColors::panel(), OfficeColors::line());
    }

private:
    struct Conversation {
        QString id;
        QString title;
        QString detail;
        bool operator==(const Conversation&) const = default;
    };

    void showConversations(const QList<Conversation>& conversations)
    {
        if (conversations == conversations_)
            return;
        conversations_ = conversations;
        while (QLayoutItem* item = sessionColumn_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const Conversation& conversation : conversations) {
            auto* button = new SessionButton(conversation.id, conversation.title, conversation.detail, sessions_);
            connect(button, &QAbstractButton::clicked, &view_,
                    [view = &view_, id = conversation.id] { Q_EMIT view->openSessionRequested(id); });
            sessionColumn_->addWidget(button);
        }
        sessions_->setVisible(!conversations.isEmpty());
    }

    TessikOfficeFloor& view_;
    SpacedLabel* name_ = nullptr;
    QLabel* kind_ = nullptr;
    QLabel* model_ = nullptr;
    QLabel* modelSource_ = nullptr;
    SpacedLabel* modelIssue_ = nullptr;
    QLabel* status_ = nullptr;
    SpacedLabel* activity_ = nullptr;
    SpacedLabel* role_ = nullptr;
    QWidget* sessions_ = nullptr;
    QVBoxLayout* sessionColumn_ = nullptr;
    QList<Conversation> conversations_;
};

// ---- Building ---------------------------------------------------------------------------------

TessikOfficeFloor::TessikOfficeFloor(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"tessikOfficeFloor"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(u"tessikFloorHeader"_s);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(27, 15, 27, 15);
    row->setSpacing(13);
    row->addWidget(kit::symbolLabel(u"network"_s, OfficeColors::mint(), 16, header), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(kit::textLabel(u"tessikFloorTitle"_s, u"Tessik workspace"_s,
                                     OfficeFonts::system(12, QFont::DemiBold), QColor(), header));
    counts_ = kit::textLabel(u"tessikAgentCounts"_s, QString(), OfficeFonts::system(10.5), OfficeColors::muted(),
                             header);
    titles->addWidget(counts_);
    row->addLayout(titles);
    row->addSpacing(8);
    row->addStretch(1);
    review_ = new OfficeQuietButton(QString(), true, header);
    review_->setObjectName(u"tessikReviewHandoffs"_s);
    connect(review_, &QAbstractButton::clicked, this,
            [this] { Q_EMIT conversationRequested(summary_.task ? std::optional<QUuid>(summary_.task->id) : std::nullopt); });
    row->addWidget(review_, 0, Qt::AlignVCenter);
    refresh_ = new OfficeQuietButton(u"Refresh"_s, true, header);
    refresh_->setObjectName(u"tessikWorkspaceRefresh"_s);
    refresh_->setSymbol(u"arrow.clockwise"_s);
    connect(refresh_, &QAbstractButton::clicked, this, &TessikOfficeFloor::refreshRequested);
    row->addWidget(refresh_, 0, Qt::AlignVCenter);
    column->addWidget(header);

    auto* freshnessRow = new QWidget(this);
    auto* freshnessLayout = new QVBoxLayout(freshnessRow);
    freshnessLayout->setContentsMargins(27, 0, 27, 10);
    freshness_ = new TessikWorkspaceFreshness(freshnessRow);
    freshnessLayout->addWidget(freshness_);
    column->addWidget(freshnessRow);

    noticeSlot_ = new QWidget(this);
    noticeSlot_->setObjectName(u"tessikFloorNoticeSlot"_s);
    auto* slot = new QVBoxLayout(noticeSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    notice_ = kit::textLabel(u"tessikFloorNotice"_s, QString(), OfficeFonts::system(12), OfficeColors::muted(),
                             noticeSlot_, true);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setContentsMargins(18, 18, 18, 18);
    slot->addWidget(notice_);
    connect_ = new OfficePrimaryButton(u"Connect Tessik"_s, noticeSlot_);
    connect_->setObjectName(u"tessikConnect"_s);
    connect(connect_, &QAbstractButton::clicked, this, &TessikOfficeFloor::connectRequested);
    slot->addSpacing(12);
    slot->addWidget(connect_, 0, Qt::AlignHCenter);
    slot->addSpacing(12);
    column->addWidget(noticeSlot_);

    RemoteOfficeFloor::Parts parts;
    parts.floor = u"tessikFloorView"_s;
    parts.panel = u"tessikAgentPanel"_s;
    parts.list = u"tessikAgentList"_s;
    parts.panelWidth = 235;
    parts.panelMargins = QMargins(10, 10, 10, 10);
    parts.rows.padding = 12;
    parts.rows.gap = 10;
    parts.rows.rowGap = 8;
    parts.rows.radius = 10;
    parts.rows.nameWeight = QFont::DemiBold;
    parts.rows.lineGap = 5;
    // The model on up to two lines, then "kind · status".
    parts.rows.detailLines = {2, 1};
    auto* floorRow = new RemoteOfficeFloor(parts, [this](const Desk& desk, int row) { return this->row(desk, row); }, this);
    floorRow->setObjectName(u"tessikFloorRow"_s);
    floor_ = floorRow->floor();
    floor_->setMinimumHeight(330);
    listPanel_ = floorRow->panel();
    list_ = floorRow->list();
    connect(list_, &RemoteTeamList::picked, this, [this](const Desk& desk) { toggle(desk.id); });
    column->addWidget(floorRow, 1);

    refresh();
}

TessikOfficeFloor::~TessikOfficeFloor() = default;

// ---- Inputs and the selection ------------------------------------------------------------------

void TessikOfficeFloor::setInputs(const Inputs& inputs)
{
    inputs_ = inputs;
    refresh();
}

void TessikOfficeFloor::toggle(const QUuid& deskID)
{
    if (selected_ == deskID)
        selected_.reset();
    else if (agent(deskID))
        selected_ = deskID;
    else
        return;
    list_->setDesks(desks());
    refreshFloor();
}

void TessikOfficeFloor::closeCard()
{
    if (!selected_)
        return;
    toggle(*selected_);
}

bool TessikOfficeFloor::connected() const
{
    return inputs_.office.tessik && inputs_.office.tessik->connected;
}

QWidget* TessikOfficeFloor::agentCard() const
{
    return card_.data();
}

const TessikOfficeScene::Agent* TessikOfficeFloor::agent(const QUuid& deskID) const
{
    // Two agents with one seat: the first one speaks for it.
    const auto found = std::ranges::find_if(agents_, [&](const TessikOfficeScene::Agent& agent) {
        return agent.desk.id == deskID;
    });
    return found == agents_.cend() ? nullptr : &*found;
}

QString TessikOfficeFloor::rowStatus(const TessikOfficeScene::Agent& agent) const
{
    return agent.kind + u" · "_s + (live_ ? agent.status : u"Last known"_s);
}

QList<Desk> TessikOfficeFloor::desks() const
{
    QList<Desk> desks;
    desks.reserve(agents_.size());
    for (const TessikOfficeScene::Agent& agent : agents_)
        desks.append(agent.desk);
    return desks;
}

RemoteTeamRow TessikOfficeFloor::row(const Desk& desk, int row) const
{
    // The list's rows are the agents in order; the desk's id finds its agent otherwise.
    const bool inOrder = row >= 0 && row < agents_.size() && agents_.at(row).desk.id == desk.id;
    const TessikOfficeScene::Agent* shown = inOrder ? &agents_.at(row) : agent(desk.id);
    RemoteTeamRow line;
    line.figure = OfficeColors::mint();
    line.details = {desk.model, shown ? rowStatus(*shown) : QString()};
    line.selected = selected_ == desk.id;
    return line;
}

// ---- Showing the state --------------------------------------------------------------------------

void TessikOfficeFloor::refresh()
{
    const Office& office = inputs_.office;
    const Date now = Date::now();
    agents_ = TessikOfficeScene::agents(office, now);
    summary_ = TessikOfficeScene::snapshot(office, inputs_.issue);
    live_ = office.tessik && office.tessik->workspace && office.tessik->workspace->isCurrent(*office.tessik, now)
            && !inputs_.issue;
    // Seats come from the agents themselves, so a selection survives every refresh that keeps its
    // agent and goes with the agent otherwise.
    if (selected_ && !agent(*selected_))
        selected_.reset();

    refreshHeader();
    freshness_->setConnection(office.tessik, now);
    refreshNotice();
    list_->setDesks(desks());
    listPanel_->setVisible(!agents_.isEmpty());
    refreshFloor();
}

void TessikOfficeFloor::refreshHeader()
{
    const auto count = [this](const QString& kind) {
        return std::ranges::count_if(agents_, [&](const TessikOfficeScene::Agent& agent) { return agent.kind == kind; });
    };
    counts_->setText(QString::number(count(u"Persona"_s)) + u" personas · "_s + QString::number(count(u"Subagent"_s))
                     + u" subagents"_s);
    review_->setText(QString::number(summary_.reviewCount) + u" handoffs to review"_s);
    review_->setVisible(summary_.reviewCount >= 1);
    refresh_->setText(inputs_.syncing ? u"Refreshing…"_s : u"Refresh"_s);
    kit::setEnabledOr(refresh_, inputs_.syncing ? u"The workspace is being refreshed."_s
                                : !connected()  ? u"Sign in to Tessik first."_s
                                                : QString());
}

void TessikOfficeFloor::refreshNotice()
{
    if (!connected()) {
        notice_->hide();
        connect_->show();
        noticeSlot_->show();
        return;
    }
    connect_->hide();
    if (!agents_.isEmpty()) {
        noticeSlot_->hide();
        return;
    }
    notice_->setText(inputs_.syncing ? u"Reading agents from Tessik…"_s
                                     : u"No personas or subagents reported. Conversations and project activity are "
                                       u"available in Tasks & projects."_s);
    notice_->show();
    noticeSlot_->show();
}

void TessikOfficeFloor::refreshFloor()
{
    const Office& office = inputs_.office;
    const bool live = live_;
    QList<RemoteFloorMember> members;
    members.reserve(agents_.size());
    for (const TessikOfficeScene::Agent& agent : agents_) {
        members.append({agent.desk, live ? agent.status : unknownStatus,
                        live ? TessikOfficeScene::color(agent.status) : OfficeColors::muted(), agent.activity});
    }

    FloorViewInputs floor;
    floor.name = office.name;
    floor.companyName = office.tessik ? office.tessik->organization : office.name;
    seatMembers(floor, members, unknownStatus,
                live ? TessikOfficeScene::color(unknownStatus) : OfficeColors::muted());
    floor.selected = selected_;
    floor.selectionRevision = 0;
    floor.animated = inputs_.animated && live;
    floor.showWorkActivity = inputs_.showWorkActivity;
    floor.interactionHint = u"Select an agent to inspect its model and work in Tessik"_s;
    floor.activityAvailable = live;
    floor.style = office.officeStyle.value_or(OfficeStyle::automatic);
    floor.furnishing = furnishingOf(office);
    floor.conversationAgentID = selected_;
    refreshCard();
    if (card_) {
        floor.conversation = card_.data();
        floor.conversationMargins = cardShadow.margins();
    }
    QPointer<TessikOfficeFloor> view = this;
    floor.open = [view](const Desk& desk) {
        if (view)
            view->toggle(desk.id);
    };
    floor_->setInputs(floor);
}

void TessikOfficeFloor::refreshCard()
{
    const TessikOfficeScene::Agent* shown = selected_ ? agent(*selected_) : nullptr;
    if (!shown) {
        // Later, not now: the card's own close button may have asked for this.
        if (card_) {
            card_->hide();
            card_->deleteLater();
            card_ = nullptr;
        }
        return;
    }
    if (!card_) {
        // Hidden until the floor takes it in and shows it at the agent's figure.
        card_ = new AgentCard(*this);
        card_->hide();
    }
    card_->setAgent(*shown, inputs_.office, live_);
}

} // namespace lnh
