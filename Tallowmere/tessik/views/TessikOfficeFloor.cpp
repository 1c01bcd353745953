#include "tessik/views/TessikOfficeFloor.h"

#include "model/OfficeStyle.h"
#include "tessik/views/TessikWorkspaceFreshness.h"
#include "ui/floor/AgentGlyph.h"
#include "ui/floor/FloorView.h"
#include "ui/kit/OfficeButtons.h"
#include "ui/kit/OfficeColors.h"
#include "ui/kit/OfficeFonts.h"
#include "ui/kit/SpacedLabel.h"
#include "ui/kit/SymbolViews.h"
#include "ui/icons/OfficeIcons.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString unknownStatus = u"Unknown"_s;

// The card's drop shadow: black at 20 %, blurred 12 and dropped 4.
constexpr qreal shadowBlur = 12;
constexpr qreal shadowDrop = 4;
constexpr qreal shadowOpacity = 0.2;
constexpr int cardPadding = 18;
constexpr int cardBodyWidth = 300;
constexpr qreal cardRadius = 15;
// How many of an agent's conversations its card offers to open.
constexpr qsizetype sessionButtons = 4;

QMargins cardShadowMargins()
{
    const int blur = int(shadowBlur);
    const int drop = int(shadowDrop);
    return {blur, blur - drop, blur, blur + drop};
}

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
        detail_ = panels::textLabel(u"tessikAgentSessionDetail"_s, detail, OfficeFonts::system(10),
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

// ---- The agent list ---------------------------------------------------------------------------

// The rows beside the floor. Rows are painted, not built, so a workspace of many agents costs
// nothing until its rows scroll into view.
class TessikOfficeFloor::AgentModel : public QAbstractListModel {
public:
    enum Role { deskIDRole = Qt::UserRole + 1, modelRole, lineRole, selectedRole };

    explicit AgentModel(TessikOfficeFloor& view) : QAbstractListModel(&view), view_(view) {}

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(view_.agents_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const TessikOfficeScene::Agent* agent = at(index.row());
        if (!index.isValid() || !agent)
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return agent->desk.name;
        case deskIDRole:
            return agent->desk.id;
        case modelRole:
            return agent->desk.model;
        case lineRole:
            return view_.rowStatus(*agent);
        case selectedRole:
            return view_.selected_ == agent->desk.id;
        default:
            return {};
        }
    }

    const TessikOfficeScene::Agent* at(int row) const
    {
        return row >= 0 && row < view_.agents_.size() ? &view_.agents_.at(row) : nullptr;
    }

    // The view's agents changed: a different list of desks resets the rows, the same desks repaint.
    void follow(const QList<QUuid>& before)
    {
        QList<QUuid> now;
        now.reserve(view_.agents_.size());
        for (const TessikOfficeScene::Agent& agent : view_.agents_)
            now.append(agent.desk.id);
        if (now != before) {
            beginResetModel();
            endResetModel();
            return;
        }
        if (!now.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(now.size()) - 1));
    }

    // Same rows, other looks (the selection).
    void repaint()
    {
        if (!view_.agents_.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(view_.agents_.size()) - 1));
    }

private:
    TessikOfficeFloor& view_;
};

// One row: the agent's figure in the accent colour, its name, its model and "kind · status".
class TessikOfficeFloor::AgentRowDelegate : public QStyledItemDelegate {
public:
    static constexpr int padding = 12;
    static constexpr int gap = 10;
    static constexpr int glyphSize = 30;
    static constexpr int lineGap = 5;
    static constexpr int rowGap = 8;
    static constexpr qreal radius = 10;

    AgentRowDelegate(AgentModel& model, QListView& list)
        : QStyledItemDelegate(&list), model_(model), list_(list), glyph_(new AgentGlyph(glyphSize, std::nullopt, &list))
    {
        glyph_->setAttribute(Qt::WA_DontShowOnScreen);
        glyph_->hide();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const TessikOfficeScene::Agent* agent = model_.at(index.row());
        const int width = list_.viewport()->width();
        if (!agent)
            return {width, 0};
        const Lines lines = linesOf(*agent, index, textWidth(width));
        return {width, padding + std::max(glyphSize, int(std::ceil(textHeight(lines)))) + padding + rowGap};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const TessikOfficeScene::Agent* agent = model_.at(index.row());
        if (!agent)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(0, 0, 0, -rowGap);
        if (index.data(AgentModel::selectedRole).toBool()) {
            QPainterPath path;
            path.addRoundedRect(row, radius, radius);
            painter->fillPath(path, OfficeColors::withAlpha(OfficeColors::mint(), 0.08));
        }
        const QRectF content = row.adjusted(padding, padding, -padding, -padding);

        glyph_->setAgent(agent->desk, OfficeColors::mint());
        glyph_->resize(glyphSize, glyphSize);
        painter->save();
        painter->translate(QPointF(content.left(), content.center().y() - glyphSize / 2.0));
        glyph_->render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter->restore();

        const qreal left = content.left() + glyphSize + gap;
        const qreal width = textWidth(option.rect.width());
        const Lines lines = linesOf(*agent, index, width);
        qreal y = content.center().y() - textHeight(lines) / 2;
        const auto draw = [&](const QStringList& texts, const QFont& font, const QColor& colour) {
            const qreal step = QFontMetricsF(font).lineSpacing();
            painter->setFont(font);
            painter->setPen(colour);
            for (const QString& text : texts) {
                painter->drawText(QRectF(left, y, width, step), Qt::AlignLeft | Qt::AlignVCenter, text);
                y += step;
            }
            y += lineGap;
        };
        draw(lines.name, nameFont(), option.palette.color(QPalette::WindowText));
        draw(lines.model, detailFont(), OfficeColors::muted());
        draw(lines.status, detailFont(), OfficeColors::muted());
        painter->restore();
    }

private:
    struct Lines {
        QStringList name;
        QStringList model;
        QStringList status;
    };

    static QFont nameFont() { return OfficeFonts::system(12, QFont::DemiBold); }
    static QFont detailFont() { return OfficeFonts::system(10); }
    static qreal textWidth(int rowWidth) { return std::max(20, rowWidth - 2 * padding - glyphSize - gap); }

    static Lines linesOf(const TessikOfficeScene::Agent& agent, const QModelIndex& index, qreal width)
    {
        return {panels::wrappedLines(agent.desk.name, nameFont(), width, 2),
                panels::wrappedLines(agent.desk.model, detailFont(), width, 2),
                panels::wrappedLines(index.data(AgentModel::lineRole).toString(), detailFont(), width, 1)};
    }

    static qreal textHeight(const Lines& lines)
    {
        const qreal name = QFontMetricsF(nameFont()).lineSpacing();
        const qreal detail = QFontMetricsF(detailFont()).lineSpacing();
        return lines.name.size() * name + (lines.model.size() + lines.status.size()) * detail + 2 * lineGap;
    }

    AgentModel& model_;
    QListView& list_;
    AgentGlyph* glyph_;
};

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
        column->setContentsMargins(cardShadowMargins() + QMargins(cardPadding, cardPadding, cardPadding, cardPadding));
        column->setSpacing(12);

        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(5);
        name_ = new SpacedLabel(OfficeFonts::system(15, QFont::DemiBold), Qt::white, 0, this);
        name_->setObjectName(u"tessikAgentName"_s);
        name_->setMaximumLines(3);
        titles->addWidget(name_);
        kind_ = panels::textLabel(u"tessikAgentKind"_s, QString(), OfficeFonts::system(10), OfficeColors::muted(), this);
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
        model_ = panels::textLabel(u"tessikAgentModel"_s, QString(), OfficeFonts::system(12, QFont::Medium), Qt::white,
                                   this, true);
        model_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        modelBlock->addWidget(model_);
        modelSource_ = panels::textLabel(u"tessikAgentModelSource"_s, QString(), OfficeFonts::system(10),
                                         OfficeColors::muted(), this);
        modelBlock->addWidget(modelSource_);
        column->addLayout(modelBlock);

        modelIssue_ = new SpacedLabel(OfficeFonts::system(10), OfficeColors::orange(), 0, this);
        modelIssue_->setObjectName(u"tessikAgentModelIssue"_s);
        modelIssue_->setMaximumLines(4);
        column->addWidget(modelIssue_);

        status_ = panels::textLabel(u"tessikAgentStatus"_s, QString(), OfficeFonts::system(11, QFont::DemiBold),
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

        column->addWidget(panels::textLabel(u"tessikAgentManaged"_s, u"Managed in Tessik · Read-only in LNH"_s,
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
        const int width = cardBodyWidth + cardShadowMargins().left() + cardShadowMargins().right();
        return {width, layout()->totalHeightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body = QRectF(rect()).marginsRemoved(cardShadowMargins().toMarginsF());
        // A soft shadow: layers of the card's shape, each a pixel larger and fainter.
        painter.setPen(Qt::NoPen);
        painter.setBrush(OfficeColors::withAlpha(Qt::black, shadowOpacity / (2 * shadowBlur)));
        const QRectF dropped = body.translated(0, shadowDrop);
        for (qreal grow = shadowBlur; grow > -shadowBlur; grow -= 1) {
            const QRectF layer = dropped.adjusted(-grow, -grow, grow, grow);
            const qreal corner = std::max<qreal>(0, cardRadius + grow);
            if (layer.width() > 0 && layer.height() > 0)
                painter.drawRoundedRect(layer, corner, corner);
        }
        QPainterPath shape;
        shape.addRoundedRect(body, cardRadius, cardRadius);
        painter.fillPath(shape, OfficeColors::panel());
        // The border lies inside the shape.
        QPainterPath edge;
        edge.addRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), cardRadius - 0.5, cardRadius - 0.5);
        painter.setPen(QPen(OfficeColors::line(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(edge);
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
    row->addWidget(panels::symbolLabel(u"network"_s, OfficeColors::mint(), 16, header), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(panels::textLabel(u"tessikFloorTitle"_s, u"Tessik workspace"_s,
                                        OfficeFonts::system(12, QFont::DemiBold), QColor(), header));
    counts_ = panels::textLabel(u"tessikAgentCounts"_s, QString(), OfficeFonts::system(10.5), OfficeColors::muted(),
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
    notice_ = panels::textLabel(u"tessikFloorNotice"_s, QString(), OfficeFonts::system(12), OfficeColors::muted(),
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

    auto* floorRow = new QHBoxLayout;
    floorRow->setContentsMargins(0, 0, 0, 0);
    floorRow->setSpacing(0);
    floor_ = new FloorView(FloorViewInputs{}, this);
    floor_->setObjectName(u"tessikFloorView"_s);
    floor_->setMinimumHeight(330);
    floorRow->addWidget(floor_, 1);

    listPanel_ = new QWidget(this);
    listPanel_->setObjectName(u"tessikAgentPanel"_s);
    listPanel_->setFixedWidth(235);
    listPanel_->setAutoFillBackground(true);
    OfficeColors::fillBackground(listPanel_, OfficeColors::rail());
    auto* panel = new QVBoxLayout(listPanel_);
    panel->setContentsMargins(10, 10, 10, 10);
    list_ = new QListView(listPanel_);
    list_->setObjectName(u"tessikAgentList"_s);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setCursor(Qt::PointingHandCursor);
    model_ = new AgentModel(*this);
    list_->setModel(model_);
    list_->setItemDelegate(new AgentRowDelegate(*model_, *list_));
    const auto pick = [this](const QModelIndex& index) {
        if (const TessikOfficeScene::Agent* agent = model_->at(index.row()))
            toggle(agent->desk.id);
    };
    connect(list_, &QListView::clicked, this, pick);
    connect(list_, &QListView::activated, this, pick);
    panel->addWidget(list_);
    floorRow->addWidget(listPanel_);
    column->addLayout(floorRow, 1);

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
    model_->repaint();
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

// ---- Showing the state --------------------------------------------------------------------------

void TessikOfficeFloor::refresh()
{
    QList<QUuid> before;
    before.reserve(agents_.size());
    for (const TessikOfficeScene::Agent& agent : agents_)
        before.append(agent.desk.id);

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
    model_->follow(before);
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
    refresh_->setEnabled(!inputs_.syncing && connected());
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
    QHash<QUuid, QString> statuses;
    QHash<QUuid, QString> activities;
    QList<Desk> desks;
    desks.reserve(agents_.size());
    for (const TessikOfficeScene::Agent& agent : agents_) {
        desks.append(agent.desk);
        if (!statuses.contains(agent.desk.id)) {
            statuses.insert(agent.desk.id, agent.status);
            activities.insert(agent.desk.id, agent.activity);
        }
    }
    const bool live = live_;

    FloorViewInputs floor;
    floor.name = office.name;
    floor.companyName = office.tessik ? office.tessik->organization : office.name;
    floor.agents = desks;
    floor.status = [statuses, live](const Desk& desk) {
        return live ? statuses.value(desk.id, unknownStatus) : unknownStatus;
    };
    floor.color = [statuses, live](const Desk& desk) {
        return live ? TessikOfficeScene::color(statuses.value(desk.id, unknownStatus)) : OfficeColors::muted();
    };
    floor.activity = [activities](const Desk& desk) { return activities.value(desk.id); };
    floor.selected = selected_;
    floor.selectionRevision = 0;
    floor.animated = inputs_.animated && live;
    floor.showWorkActivity = inputs_.showWorkActivity;
    floor.interactionHint = u"Select an agent to inspect its model and work in Tessik"_s;
    floor.activityAvailable = live;
    floor.style = office.officeStyle.value_or(OfficeStyle::automatic);
    floor.furnishing = office.furnishing
                           ? office.furnishing->normalized()
                           : OfficeFurnishing::defaultFor(officeStyle::resolved(office.officeStyle, office.name, QString()));
    floor.conversationAgentID = selected_;
    refreshCard();
    if (card_) {
        floor.conversation = card_.data();
        floor.conversationMargins = cardShadowMargins();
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
