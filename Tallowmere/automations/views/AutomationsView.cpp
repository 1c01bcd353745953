#include "automations/views/AutomationsView.h"

#include "automations/AutomationPlanner.h"
#include "automations/views/AutomationViewParts.h"
#include "automations/views/EventAutomationView.h"
#include "viewblocks/kit/CardRowButton.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// A rounded surface with an optional one-pixel border, painted in the colours of the theme each
// time, for the notice, the empty state, the rows and the symbol tiles.
class RoundedSurface : public QWidget {
public:
    using Fill = QColor (*)();

    RoundedSurface(Fill fill, qreal opacity, qreal radius, bool border, QWidget* parent)
        : QWidget(parent), fill_(fill), opacity_(opacity), radius_(radius), border_(border)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(frame, radius_, radius_);
        painter.fillPath(path, OfficeColors::withAlpha(fill_(), opacity_));
        if (border_) {
            painter.setPen(QPen(OfficeColors::line(), 1));
            painter.drawPath(path);
        }
    }

private:
    Fill fill_;
    qreal opacity_;
    qreal radius_;
    bool border_;
};

QColor white()
{
    return Qt::white;
}

// A symbol centred on a square tile.
QWidget* symbolTile(const QString& name, const QColor& colour, qreal points, int side, RoundedSurface::Fill fill,
                    qreal opacity, qreal radius, QWidget* parent)
{
    auto* tile = new RoundedSurface(fill, opacity, radius, false, parent);
    tile->setObjectName(u"symbolTile"_s);
    tile->setFixedSize(side, side);
    auto* centre = new QVBoxLayout(tile);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(automationviews::symbol(name, u"symbol"_s, colour, points, tile), 0, Qt::AlignCenter);
    return tile;
}

QString kindSymbol(AutomationTiming::Kind kind)
{
    switch (kind) {
    case AutomationTiming::Kind::once:
        return u"calendar"_s;
    case AutomationTiming::Kind::interval:
        return u"timer"_s;
    case AutomationTiming::Kind::daily:
        return u"sun.max"_s;
    case AutomationTiming::Kind::weekly:
        return u"calendar.badge.clock"_s;
    }
    return u"calendar"_s;
}

// The left part of a row: the whole area opens the automation; its children are the label.
class RowButton : public CardRowButton {
public:
    explicit RowButton(QWidget* parent) : CardRowButton(12, parent, 0) {}
    using CardRowButton::finishLabel;
};

} // namespace

QList<Desk> automations::localAgents(const Office& office, const QList<Desk>& agents)
{
    QList<Desk> local;
    for (const Desk& desk : agents) {
        if (desk.officeID == office.id && !desk.archived.value_or(false))
            local.append(desk);
    }
    return local;
}

QList<OfficeAutomation> automations::pageItems(const Office& office, const QList<OfficeAutomation>& schedules)
{
    QList<OfficeAutomation> items;
    for (const OfficeAutomation& automation : schedules) {
        if (automation.officeID == office.id)
            items.append(automation);
    }
    std::ranges::stable_sort(items, {}, &OfficeAutomation::createdAt);
    return items;
}

QString automations::rowStatus(const OfficeAutomation& automation, const Office& office, const std::optional<Desk>& agent,
                               Date now)
{
    if (!automation.enabled)
        return u"Disabled"_s;
    if (office.paused || (agent && agent->paused.value_or(false)))
        return u"Held while paused"_s;
    // Due times at or before the evaluated instant have been dealt with; before the first
    // evaluation a due time exactly at the creation counts as still to come.
    const Date base = automation.evaluatedThrough.value_or(automation.createdAt.addingSeconds(-0.001));
    const Date reference = base >= now ? base : now;
    if (const std::optional<Date> next = AutomationPlanner::nextOccurrence(automation, reference))
        return u"Next · "_s + automation.formatted(*next);
    return u"No future runs"_s;
}

std::optional<OfficeAutomation> automations::newDraft(const Office& office, const QList<Desk>& localAgents, Date now)
{
    if (localAgents.isEmpty())
        return std::nullopt;
    const auto director = std::ranges::find_if(localAgents, &Desk::isCoordinator);
    const Desk& target = director != localAgents.end() ? *director : localAgents.first();
    OfficeAutomation draft;
    draft.id = newID();
    draft.officeID = office.id;
    draft.agentID = target.id;
    draft.timing = AutomationTiming::daily(9, 0);
    draft.timeZoneID = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    draft.missedRunPolicy = AutomationMissedRunPolicy::skip;
    draft.enabled = true;
    draft.createdAt = now;
    return draft;
}

AutomationsView::AutomationsView(const Office& office, const QList<Desk>& agents,
                                 const QList<OfficeAutomation>& schedules, AutomationSave save, AutomationRemove remove,
                                 OfficeStore* store, QWidget* parent)
    : QWidget(parent), office_(office), agents_(agents), schedules_(schedules), save_(std::move(save)),
      remove_(std::move(remove)), store_(store)
{
    setObjectName(u"automationsView"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"automationsScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    OfficeColors::fillBackground(scroll->viewport(), OfficeColors::panel());
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    OfficeColors::fillBackground(page, OfficeColors::panel());
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(30, 30, 30, 30);
    auto* content = new QWidget(page);
    content->setMaximumWidth(960);
    pageRow->addWidget(content, 1, Qt::AlignTop);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(25);

    auto* header = new QHBoxLayout;
    header->setSpacing(18);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(8);
    titles->addWidget(kit::textLabel(u"pageTitle"_s, u"Automations"_s,
                                     automationviews::spaced(OfficeFonts::system(28, QFont::DemiBold), -0.7), Qt::white,
                                     content));
    titles->addWidget(kit::textLabel(u"pageSubtitle"_s, u"The right task, at the right time."_s, OfficeFonts::system(13),
                                     OfficeColors::muted(), content));
    header->addLayout(titles);
    header->addStretch(1);
    if (office_.isLocal()) {
        newButton_ = new OfficePrimaryButton(u"New automation"_s, content);
        newButton_->setObjectName(u"newAutomation"_s);
        newButton_->setSymbol(u"plus"_s);
        newButton_->setAutoDefault(false);
        connect(newButton_, &QAbstractButton::clicked, this, &AutomationsView::makeDraft);
        header->addWidget(newButton_, 0, Qt::AlignTop);
    }
    column_->addLayout(header);
    column_->addStretch(1);
    scroll->setWidget(page);
    redraw();
}

AutomationsView::~AutomationsView()
{
    // Sheets live on the window; they go with the page.
    delete editor_.data();
    delete question_.data();
}

void AutomationsView::setInputs(const Office& office, const QList<Desk>& agents, const QList<OfficeAutomation>& schedules)
{
    if (office == office_ && agents == agents_ && schedules == schedules_)
        return;
    office_ = office;
    agents_ = agents;
    schedules_ = schedules;
    redraw();
}

QList<QWidget*> AutomationsView::rows() const
{
    QList<QWidget*> found;
    if (body_) {
        for (QWidget* child : body_->findChildren<QWidget*>(u"automationRow"_s))
            found.append(child);
    }
    return found;
}

void AutomationsView::redraw()
{
    // The old part may hold the switch whose signal is being handled; it goes after the event.
    if (QWidget* old = body_) {
        old->hide();
        old->deleteLater();
    }
    auto* body = new QWidget(column_->parentWidget());
    body->setObjectName(u"automationsBody"_s);
    body_ = body;
    auto* parts = new QVBoxLayout(body);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(25);

    const QList<Desk> agents = localAgents();
    if (newButton_)
        kit::setEnabledOr(newButton_, agents.isEmpty() ? u"Hire an agent in this office first."_s : QString());

    if (!office_.isLocal()) {
        parts->addWidget(remoteCard(body));
    } else {
        parts->addWidget(notice(body));
        const QList<OfficeAutomation> list = items();
        if (list.isEmpty()) {
            parts->addWidget(emptyState(body));
        } else {
            auto* listPart = new QWidget(body);
            listPart->setObjectName(u"schedules"_s);
            auto* listColumn = new QVBoxLayout(listPart);
            listColumn->setContentsMargins(0, 0, 0, 0);
            listColumn->setSpacing(12);
            auto* heading = new QHBoxLayout;
            heading->addWidget(kit::textLabel(u"listTitle"_s, u"YOUR SCHEDULES"_s,
                                              automationviews::spaced(OfficeFonts::system(10, QFont::DemiBold), 1.2),
                                              OfficeColors::muted(), listPart));
            heading->addStretch(1);
            const auto enabled = std::ranges::count_if(list, &OfficeAutomation::enabled);
            heading->addWidget(kit::textLabel(u"listCount"_s,
                                              QString::number(enabled) + u" enabled · "_s + QString::number(list.size()) + u" total"_s,
                                              OfficeFonts::system(11), OfficeColors::muted(), listPart));
            listColumn->addLayout(heading);
            for (const OfficeAutomation& automation : list)
                listColumn->addWidget(row(automation, listPart));
            parts->addWidget(listPart);
        }
        if (issue_)
            parts->addWidget(automationviews::issueLine(*issue_, body));
        if (store_) {
            auto* events = new QWidget(body);
            events->setObjectName(u"eventRules"_s);
            auto* eventsColumn = new QVBoxLayout(events);
            eventsColumn->setContentsMargins(0, 0, 0, 0);
            eventsColumn->setSpacing(12);
            eventsColumn->addWidget(new Divider(events));
            eventsColumn->addSpacing(0);
            // The section keeps its open sheets and its last refusal while the page redraws for
            // the same office: it moves from the old part into the new one.
            EventAutomationView* section = nullptr;
            for (EventAutomationView* kept : column_->parentWidget()->findChildren<EventAutomationView*>()) {
                if (!body->isAncestorOf(kept) && kept->office().id == office_.id)
                    section = kept;
            }
            if (section) {
                section->setParent(events);
                section->setVisible(true);
            } else {
                section = new EventAutomationView(office_, *store_, events);
            }
            eventsColumn->addWidget(section);
            parts->addWidget(events);
        }
    }
    column_->insertWidget(1, body);
}

QWidget* AutomationsView::notice(QWidget* parent) const
{
    const bool paused = office_.paused;
    auto* box = new RoundedSurface(OfficeColors::mint, 0.045, 10, true, parent);
    box->setObjectName(u"notice"_s);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(16, 16, 16, 16);
    line->setSpacing(12);
    line->addWidget(automationviews::symbol(paused ? u"pause.circle"_s : u"desktopcomputer"_s, u"symbol"_s,
                                            paused ? OfficeColors::orange() : OfficeColors::mint(), 17, box),
                    0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(kit::textLabel(u"noticeTitle"_s,
                                    paused ? u"This office is paused"_s : u"Runs through your existing team"_s,
                                    OfficeFonts::system(12, QFont::DemiBold), Qt::white, box));
    texts->addWidget(automationviews::spacedText(
        u"noticeDetail"_s,
        paused ? u"Scheduled work is held. When you resume, each automation follows its missed-run policy."_s
               : u"Lanternhall must be open and this computer awake. Assignments use the agent’s fixed "
                 u"model, access and normal work queue."_s,
        OfficeFonts::system(11), OfficeColors::muted(), 3, box));
    if (!paused) {
        texts->addWidget(kit::textLabel(u"noticeHint"_s,
                                        u"Set a morning wake time in Settings → General to prepare this computer for "
                                        u"scheduled work."_s,
                                        OfficeFonts::system(11), OfficeColors::muted(), box, true));
    }
    line->addLayout(texts, 1);
    return box;
}

QWidget* AutomationsView::emptyState(QWidget* parent)
{
    const bool noAgents = localAgents().isEmpty();
    auto* box = new RoundedSurface(OfficeColors::desk, 1, 14, true, parent);
    box->setObjectName(u"emptyState"_s);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(20, 46, 20, 46);
    column->setSpacing(15);
    column->addWidget(symbolTile(u"calendar.badge.clock"_s, OfficeColors::mint(), 36, 82, OfficeColors::mint, 0.07, 22, box), 0,
                      Qt::AlignHCenter);
    QLabel* title = kit::textLabel(u"emptyTitle"_s, u"Make room for the recurring work"_s,
                                   automationviews::spaced(OfficeFonts::system(19, QFont::DemiBold), -0.3), Qt::white,
                                   box);
    column->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* detail = kit::textLabel(u"emptyDetail"_s,
                                    u"A morning briefing, a weekly review or a one-time follow-up.\nChoose a teammate and "
                                    u"write the assignment once."_s,
                                    OfficeFonts::system(12), OfficeColors::muted(), box);
    // Two lines as written, each centred.
    detail->setAlignment(Qt::AlignHCenter);
    column->addWidget(detail, 0, Qt::AlignHCenter);
    auto* create = new OfficePrimaryButton(u"Create your first automation"_s, box);
    create->setObjectName(u"createFirst"_s);
    create->setAutoDefault(false);
    kit::setEnabledOr(create, noAgents ? u"Hire an agent in this office first."_s : QString());
    connect(create, &QAbstractButton::clicked, this, &AutomationsView::makeDraft);
    column->addWidget(create, 0, Qt::AlignHCenter);
    if (noAgents) {
        column->addWidget(kit::textLabel(u"noAgents"_s, u"Add a local director or agent first."_s, OfficeFonts::system(11),
                                         OfficeColors::muted(), box),
                          0, Qt::AlignHCenter);
    }
    return box;
}

QWidget* AutomationsView::row(const OfficeAutomation& automation, QWidget* parent)
{
    const QList<Desk> agents = localAgents();
    std::optional<Desk> agent;
    if (const auto found = std::ranges::find(agents, automation.agentID, &Desk::id); found != agents.end())
        agent = *found;

    auto* card = new RoundedSurface(OfficeColors::desk, 1, 12, true, parent);
    card->setObjectName(u"automationRow"_s);
    card->setProperty("automationID", automation.id);
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(18, 18, 18, 18);
    line->setSpacing(16);

    auto* open = new RowButton(card);
    open->setObjectName(u"openAutomation"_s);
    open->setAccessibleName(automation.title);
    auto* label = new QHBoxLayout(open);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(15);
    label->addWidget(symbolTile(kindSymbol(automation.timing.kind()),
                                automation.enabled ? OfficeColors::mint() : OfficeColors::muted(), 19, 43, white, 0.035, 10,
                                open),
                     0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    texts->addWidget(kit::textLabel(u"rowTitle"_s, automation.title, OfficeFonts::system(14, QFont::DemiBold), Qt::white, open));
    texts->addWidget(kit::textLabel(u"rowAgent"_s,
                                    (agent ? agent->name : u"Agent unavailable"_s) + u" · "_s + automation.timingDescription(),
                                    OfficeFonts::system(11), OfficeColors::muted(), open, true));
    SpacedLabel* prompt = automationviews::spacedText(u"rowPrompt"_s, automation.prompt, OfficeFonts::system(12),
                                                      OfficeColors::withAlpha(Qt::white, 0.7), 3, open);
    prompt->setMaximumLines(2);
    texts->addWidget(prompt);
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(6);
    statusLine->addWidget(automationviews::symbol(u"clock"_s, u"symbol"_s, OfficeColors::muted(), 10, open));
    statusLine->addWidget(kit::textLabel(u"rowStatus"_s, automations::rowStatus(automation, office_, agent, Date::now()),
                                         OfficeFonts::system(10), OfficeColors::muted(), open));
    statusLine->addWidget(kit::textLabel(u"rowZone"_s, u"· "_s + automation.timeZoneID, OfficeFonts::system(10),
                                         OfficeColors::muted(), open));
    statusLine->addStretch(1);
    texts->addLayout(statusLine);
    if (automation.lastRunAt) {
        texts->addWidget(kit::textLabel(u"rowLastRun"_s, u"Last delivered · "_s + automation.formatted(*automation.lastRunAt),
                                        OfficeFonts::system(10), OfficeColors::muted(), open));
    }
    label->addLayout(texts, 1);
    open->finishLabel();
    connect(open, &QAbstractButton::clicked, this, [this, automation] { edit(automation); });
    line->addWidget(open, 1);

    auto* controls = new QVBoxLayout;
    controls->setSpacing(14);
    auto* toggle = new QCheckBox(card);
    toggle->setObjectName(u"enabledSwitch"_s);
    toggle->setAccessibleName(u"Enabled"_s);
    toggle->setChecked(automation.enabled);
    toggle->setToolTip(automation.enabled ? u"Disable automation"_s : u"Enable automation"_s);
    connect(toggle, &QCheckBox::clicked, this, [this, automation](bool on) { switchAutomation(automation, on); });
    controls->addWidget(toggle, 0, Qt::AlignRight);
    auto* menu = new OfficeActionMenu(u"Options"_s, true, card);
    menu->setObjectName(u"automationOptions"_s);
    menu->setFixedSize(95, 30);
    menu->setToolTip(u"Automation options"_s);
    menu->setActions({{u"Edit automation"_s, u"pencil"_s, true, [this, automation] { edit(automation); }},
                      {u"Delete automation"_s, u"trash"_s, true, [this, automation] { askDelete(automation); }}});
    controls->addWidget(menu, 0, Qt::AlignRight);
    controls->addStretch(1);
    line->addLayout(controls);
    return card;
}

QWidget* AutomationsView::remoteCard(QWidget* parent) const
{
    auto* card = new SettingCard(u"Coordinate from your local office"_s,
                                 u"Automations are delivered by this computer. Create a schedule for your local director or an "
                                 u"authorized liaison and ask them to contact this office’s lead."_s,
                                 parent);
    card->setObjectName(u"remoteCard"_s);
    auto* content = new QWidget(card);
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(automationviews::symbol(u"building.2"_s, u"symbol"_s, OfficeColors::muted(), 12, content));
    line->addWidget(kit::textLabel(u"remoteNote"_s, u"Remote teams keep their own schedules and permissions."_s,
                                   OfficeFonts::system(12), OfficeColors::muted(), content, true),
                    1);
    card->setContent(content);
    return card;
}

void AutomationsView::makeDraft()
{
    if (const std::optional<OfficeAutomation> draft = automations::newDraft(office_, localAgents(), Date::now()))
        edit(*draft);
}

void AutomationsView::edit(const OfficeAutomation& automation)
{
    if (editor_ || !office_.isLocal())
        return;
    editing_ = automation;
    const QList<OfficeAutomation> list = items();
    const bool isNew = std::ranges::none_of(list, [&](const OfficeAutomation& item) { return item.id == automation.id; });
    auto* sheet = new AutomationEditor(automation, localAgents(), isNew, save_, [this] { closeEditor(); }, window());
    editor_ = sheet;
    sheet->open();
}

void AutomationsView::closeEditor()
{
    editing_.reset();
    automationviews::dismiss(editor_);
}

void AutomationsView::askDelete(const OfficeAutomation& automation)
{
    if (question_ || !office_.isLocal())
        return;
    deleting_ = automation;
    auto* question = new QMessageBox(QMessageBox::Warning, u"Delete this automation?"_s, u"Delete this automation?"_s,
                                     QMessageBox::NoButton, window());
    question->setObjectName(u"deleteQuestion"_s);
    question->setInformativeText(u"Future deliveries stop. Existing tasks and their results stay in your office."_s);
    question->addButton(u"Cancel"_s, QMessageBox::RejectRole)->setObjectName(u"cancelDelete"_s);
    QPushButton* remove = question->addButton(u"Delete automation"_s, QMessageBox::DestructiveRole);
    remove->setObjectName(u"confirmDelete"_s);
    question->setWindowModality(Qt::WindowModal);
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::finished, this, [this, question, remove] {
        const bool confirmed = question->clickedButton() == remove;
        question_ = nullptr;
        if (confirmed)
            confirmDelete();
        else
            deleting_.reset();
    });
    question_ = question;
    question->open();
}

void AutomationsView::confirmDelete()
{
    if (!deleting_)
        return;
    const OfficeAutomation removing = *std::exchange(deleting_, std::nullopt);
    if (remove_)
        settleWhenWritten(remove_(removing.id));
    else
        settle({});
}

void AutomationsView::switchAutomation(const OfficeAutomation& automation, bool enabled)
{
    OfficeAutomation changed = automation;
    changed.enabled = enabled;
    if (save_)
        settleWhenWritten(save_(changed));
    else
        settle({});
}

void AutomationsView::settleWhenWritten(QCoro::Task<std::expected<void, AutomationFailure>> writing)
{
    whenFinished(this, std::move(writing), [](AutomationsView& view, const std::expected<void, AutomationFailure>& result) {
        view.settle(result);
    });
}

void AutomationsView::settle(const std::expected<void, AutomationFailure>& result)
{
    if (result)
        issue_.reset();
    else
        issue_ = result.error().description();
    // Drawn from the inputs again: a refused switch shows the stored value once more.
    redraw();
}

} // namespace lnh
