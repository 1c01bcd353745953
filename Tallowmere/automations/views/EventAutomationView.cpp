#include "automations/views/EventAutomationView.h"

#include "automations/EventRuleStore.h"
#include "automations/views/AutomationViewParts.h"
#include "automations/views/EventRuleEditor.h"
#include "model/PortfolioRecords.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/CardRowButton.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/JobInspectorSizing.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/RelativeDate.h"
#include "viewblocks/kit/RoundedFill.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SheetSizing.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"
#include "viewblocks/panels/TaskSheet.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace lnh {

// Named apart from the sibling views' helpers, which may share a translation unit.
namespace eventsection {

constexpr qsizetype shownArrivals = 15;

struct StatusMark {
    QString symbol;
    QColor colour;
    QString text;
};

// How an arrival shows the state of the task it queued; a task that is gone reads as archived.
StatusMark statusMark(const std::optional<JobStatus>& status)
{
    if (!status)
        return {u"archivebox"_s, OfficeColors::muted(), u"Archived"_s};
    switch (*status) {
    case JobStatus::queued:
        return {u"clock"_s, OfficeColors::muted(), u"Queued"_s};
    case JobStatus::running:
        return {u"bolt.fill"_s, OfficeColors::teal(), u"Working"_s};
    case JobStatus::approval:
        return {u"hand.raised"_s, OfficeColors::orange(), u"Approval required"_s};
    case JobStatus::done:
        return {u"checkmark.circle.fill"_s, OfficeColors::green(), u"Done"_s};
    case JobStatus::blocked:
        return {u"pause.circle"_s, OfficeColors::orange(), u"Blocked"_s};
    case JobStatus::failed:
        return {u"exclamationmark.circle"_s, OfficeColors::red(), u"Failed"_s};
    case JobStatus::stopped:
        return {u"stop.circle"_s, OfficeColors::muted(), u"Interrupted"_s};
    }
    return {u"archivebox"_s, OfficeColors::muted(), u"Archived"_s};
}

QString dayAndTime(Date date)
{
    return kit::abbreviatedDate(date) + u" at "_s + kit::timeOfDay(QLocale(), date);
}

// One arrival: the whole row opens the task; its children are the label.
class ArrivalButton : public CardRowButton {
public:
    explicit ArrivalButton(QWidget* parent) : CardRowButton(0, parent, 0) {}
    using CardRowButton::finishLabel;
};

} // namespace eventsection

EventAutomationView::EventAutomationView(const Office& office, OfficeStore& store, QWidget* parent)
    : QWidget(parent), office_(office), store_(store), clock_([] { return Date::now(); })
{
    setObjectName(u"eventAutomationView"_s);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    storeChanged_ = connect(&store_, &OfficeStore::changed, this, [this] {
        // Live state changes often; only a new document is drawn again.
        if (store_.revision() != shownRevision_)
            redraw();
    });
    redraw();
}

EventAutomationView::~EventAutomationView()
{
    disconnect(storeChanged_);
    // Sheets live on the window; they go with the section.
    delete editor_.data();
    delete inspector_.data();
}

EventRuleEditor* EventAutomationView::editor() const
{
    return editor_;
}

QDialog* EventAutomationView::inspector() const
{
    return inspector_;
}

void EventAutomationView::setClock(std::function<Date()> clock)
{
    clock_ = std::move(clock);
    redraw();
}

std::optional<Desk> EventAutomationView::director() const
{
    for (const Desk& desk : store_.state().desks) {
        if (desk.officeID == office_.id && desk.isCoordinator() && !desk.paused.value_or(false)
            && !desk.archived.value_or(false))
            return desk;
    }
    return std::nullopt;
}

QList<OfficeEventRule> EventAutomationView::rules() const
{
    QList<OfficeEventRule> shown;
    for (const OfficeEventRule& rule : store_.state().eventRules.value_or(QList<OfficeEventRule>{})) {
        if (rule.officeID == office_.id)
            shown.append(rule);
    }
    return shown;
}

QList<OfficeEventReceipt> EventAutomationView::receipts() const
{
    QSet<QUuid> ruleIDs;
    for (const OfficeEventRule& rule : rules())
        ruleIDs.insert(rule.id);
    QList<OfficeEventReceipt> shown;
    const QList<OfficeEventReceipt> stored = store_.state().eventReceipts.value_or(QList<OfficeEventReceipt>{});
    for (auto receipt = stored.crbegin(); receipt != stored.crend() && shown.size() < eventsection::shownArrivals; ++receipt) {
        if (ruleIDs.contains(receipt->ruleID))
            shown.append(*receipt);
    }
    return shown;
}

void EventAutomationView::makeDraft()
{
    const std::optional<Desk> lead = director();
    if (!lead)
        return;
    OfficeEventRule rule;
    rule.id = newID();
    rule.officeID = office_.id;
    rule.agentID = lead->id;
    rule.kind = OfficeEventKind::resultPublished;
    rule.projectID.reset();
    rule.enabled = false;
    rule.createdAt = Date::now();
    rule.cooldownMinutes = 15;
    rule.dailyLimit = 10;
    edit(rule);
}

void EventAutomationView::edit(const OfficeEventRule& rule)
{
    if (editor_ || inspector_)
        return;
    draft_ = rule;
    auto* sheet = new EventRuleEditor(rule, store_, [this] { closeEditor(); }, window());
    sheet->setWindowModality(Qt::WindowModal);
    editor_ = sheet;
    sheet->open();
}

void EventAutomationView::closeEditor()
{
    draft_.reset();
    automationviews::dismiss(editor_);
}

void EventAutomationView::toggle(const OfficeEventRule& rule)
{
    OfficeEventRule changed = rule;
    changed.enabled = !rule.enabled;
    whenFinished(this, automations::saveEventRule(store_, changed), [](EventAutomationView& view, const Expected<void>& saved) {
        if (saved)
            view.issue_.reset();
        else
            view.issue_ = saved.error().message();
        view.redraw();
    });
}

void EventAutomationView::inspect(const Job& job)
{
    if (editor_ || inspector_)
        return;
    selectedJob_ = job;
    // The store's current record of the task; the sheet follows it and empties when it goes.
    const Job* stored = store_.job(job.id);
    std::optional<Desk> desk;
    if (const Desk* found = store_.desk((stored ? *stored : job).deskID))
        desk = *found;
    QDialog* sheet = taskSheet::make(store_, stored ? *stored : job, desk, [this] { closeInspector(); }, window());
    if (!sheet)
        return;
    sheet->setWindowModality(Qt::WindowModal);
    sheet->resize(JobInspectorSizing::width(), SheetSizing::height(760));
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (sheet == inspector_)
            closeInspector();
    });
    inspector_ = sheet;
    sheet->open();
}

void EventAutomationView::closeInspector()
{
    selectedJob_.reset();
    automationviews::dismiss(inspector_);
}

void EventAutomationView::redraw()
{
    // The old part may hold the button whose click is being handled; it goes after the event.
    if (QWidget* old = body_) {
        old->hide();
        old->deleteLater();
    }
    shownRevision_ = store_.revision();
    auto* body = new QWidget(this);
    body->setObjectName(u"eventSection"_s);
    body_ = body;
    auto* items = new QVBoxLayout(body);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(18);

    const std::optional<Desk> lead = director();
    const QList<OfficeEventRule> list = rules();
    items->addWidget(header(body));
    kit::setEnabledOr(newButton_, lead ? QString() : u"This office has no director to run event rules yet."_s);
    if (list.isEmpty())
        items->addWidget(emptyState(lead, body));
    for (const OfficeEventRule& rule : list)
        items->addWidget(ruleRow(rule, body));
    if (issue_)
        items->addWidget(automationviews::issueLine(*issue_, body));
    if (const QList<OfficeEventReceipt> shown = receipts(); !shown.isEmpty()) {
        auto* heading = new QWidget(body);
        heading->setObjectName(u"arrivalsHeader"_s);
        auto* line = new QHBoxLayout(heading);
        line->setContentsMargins(0, 8, 0, 0);
        line->addWidget(kit::textLabel(u"arrivalsTitle"_s, u"Recent arrivals"_s, OfficeFonts::system(14, QFont::DemiBold),
                                       Qt::white, heading));
        line->addStretch(1);
        line->addWidget(kit::textLabel(u"arrivalsHint"_s, u"Open an arrival to review its task"_s, OfficeFonts::system(10.5),
                                       OfficeColors::muted(), heading));
        items->addWidget(heading);
        items->addWidget(arrivals(shown, list, body));
    }
    column_->addWidget(body);
    // Shown at once, so that what the section shows is there when the caller's event ends.
    body->show();
}

QWidget* EventAutomationView::header(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(u"eventHeader"_s);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    texts->addWidget(kit::textLabel(u"eventTitle"_s, u"When something changes"_s,
                                    automationviews::spaced(OfficeFonts::system(21, QFont::DemiBold), -0.4), Qt::white,
                                    box));
    texts->addWidget(automationviews::spacedText(
        u"eventSubtitle"_s,
        u"Give your team a next step when a result arrives, a project changes or a deadline approaches."_s,
        OfficeFonts::system(12), OfficeColors::muted(), 4, box));
    row->addLayout(texts, 1);
    row->addSpacing(12);
    newButton_ = new OfficePrimaryButton(u"New event rule"_s, box);
    newButton_->setObjectName(u"newEventRule"_s);
    newButton_->setSymbol(u"plus"_s);
    newButton_->setAutoDefault(false);
    connect(newButton_, &QAbstractButton::clicked, this, &EventAutomationView::makeDraft);
    row->addWidget(newButton_, 0, Qt::AlignTop);
    return box;
}

QWidget* EventAutomationView::emptyState(const std::optional<Desk>& lead, QWidget* parent) const
{
    auto* box = new RoundedFill(OfficeColors::desk, 12, parent);
    box->setObjectName(u"eventEmptyState"_s);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(22, 22, 22, 22);
    row->setSpacing(14);
    QLabel* mark = automationviews::symbol(u"bolt.badge.clock"_s, u"emptySymbol"_s, OfficeColors::mint(), 26, box);
    mark->setFixedWidth(40);
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    texts->addWidget(kit::textLabel(u"emptyTitle"_s, u"A useful follow-up, at the right time"_s,
                                    OfficeFonts::system(14, QFont::DemiBold), Qt::white, box));
    const QString detail = lead ? u"Ask "_s + lead->name
                                      + u" to prepare an event rule, or create one here. You choose the trigger, the recipient "
                                        u"and how often it can run."_s
                                : u"Resume or set up your Managing Director to create an event rule."_s;
    texts->addWidget(
        automationviews::spacedText(u"emptyDetail"_s, detail, OfficeFonts::system(12), OfficeColors::muted(), 4, box));
    row->addLayout(texts, 1);
    return box;
}

QWidget* EventAutomationView::ruleRow(const OfficeEventRule& rule, QWidget* parent)
{
    auto* card = new RoundedFill(OfficeColors::desk, 12, parent);
    card->setObjectName(u"eventRuleRow"_s);
    card->setProperty("ruleID", rule.id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(14);

    QLabel* state = automationviews::symbol(rule.enabled ? u"bolt.circle.fill"_s : u"pause.circle"_s, u"stateSymbol"_s,
                                            rule.enabled ? OfficeColors::mint() : OfficeColors::muted(), 24, card);
    state->setFixedWidth(32);
    state->setContentsMargins(0, 3, 0, 0);
    row->addWidget(state, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    SpacedLabel* title = automationviews::spacedText(u"ruleTitle"_s, rule.title, OfficeFonts::system(14, QFont::DemiBold),
                                                     Qt::white, 0, card);
    title->setMaximumLines(2);
    texts->addWidget(title);
    const Desk* agent = store_.desk(rule.agentID);
    texts->addWidget(kit::textLabel(u"ruleRoute"_s,
                                    label(rule.kind) + u" → "_s + (agent ? agent->name : u"Unavailable agent"_s),
                                    OfficeFonts::system(11.5), OfficeColors::muted(), card));
    auto* facts = new QHBoxLayout;
    facts->setSpacing(12);
    auto* scope = new QHBoxLayout;
    scope->setSpacing(5);
    scope->addWidget(automationviews::symbol(u"folder"_s, u"scopeSymbol"_s, OfficeColors::muted(), 10.5, card));
    // Any project with the id, archived or of another office; a project that is gone widens
    // nothing, the row only says so.
    const QList<OfficeProject> projects = store_.state().projects.value_or(QList<OfficeProject>{});
    const auto project = rule.projectID ? std::ranges::find(projects, *rule.projectID, &OfficeProject::id) : projects.end();
    scope->addWidget(kit::textLabel(u"ruleScope"_s, project != projects.end() ? project->name : u"All projects in this office"_s,
                                    OfficeFonts::system(10.5), OfficeColors::muted(), card));
    facts->addLayout(scope);
    facts->addWidget(kit::textLabel(u"ruleLimits"_s,
                                    u"At most "_s + QString::number(rule.dailyLimit) + u"/day · "_s
                                        + QString::number(rule.cooldownMinutes) + u" min apart"_s,
                                    OfficeFonts::system(10.5), OfficeColors::muted(), card));
    facts->addStretch(1);
    texts->addLayout(facts);
    if (rule.lastFiredAt) {
        texts->addWidget(kit::textLabel(u"ruleLastFired"_s, u"Last fired "_s + eventsection::dayAndTime(*rule.lastFiredAt),
                                        OfficeFonts::system(10), OfficeColors::muted(), card));
    }
    row->addLayout(texts, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(7);
    auto* flip = new OfficeQuietButton(rule.enabled ? u"Pause"_s : u"Enable"_s, true, card);
    flip->setObjectName(u"toggleRule"_s);
    flip->setSymbol(rule.enabled ? u"pause"_s : u"play"_s);
    flip->setAutoDefault(false);
    connect(flip, &QAbstractButton::clicked, this, [this, rule] { toggle(rule); });
    buttons->addWidget(flip);
    auto* pencil = new OfficeQuietButton(QString(), true, card);
    pencil->setObjectName(u"editRule"_s);
    pencil->setSymbol(u"pencil"_s);
    pencil->setAccessibleName(u"Edit "_s + rule.title);
    pencil->setToolTip(u"Edit event rule"_s);
    pencil->setAutoDefault(false);
    connect(pencil, &QAbstractButton::clicked, this, [this, rule] { edit(rule); });
    buttons->addWidget(pencil);
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignVCenter);
    return card;
}

QWidget* EventAutomationView::arrivals(const QList<OfficeEventReceipt>& shown, const QList<OfficeEventRule>& list,
                                       QWidget* parent)
{
    auto* box = new RoundedFill(OfficeColors::desk, 10, parent);
    box->setObjectName(u"arrivals"_s);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const Date now = clock_();
    for (const OfficeEventReceipt& receipt : shown) {
        const Job* task = store_.job(receipt.jobID);
        const std::optional<Job> found = task ? std::optional<Job>(*task) : std::nullopt;
        const eventsection::StatusMark mark = eventsection::statusMark(found ? std::optional(found->status) : std::nullopt);

        auto* entry = new eventsection::ArrivalButton(box);
        entry->setObjectName(u"arrival"_s);
        entry->setProperty("receiptID", receipt.id);
        entry->setAccessibleName(receipt.title);
        kit::setEnabledOr(entry, found ? QString() : u"The task this event started is no longer in the office."_s);
        auto* line = new QHBoxLayout(entry);
        line->setContentsMargins(13, 13, 13, 13);
        line->setSpacing(11);
        QLabel* status = automationviews::symbol(mark.symbol, u"arrivalSymbol"_s, mark.colour, 13, entry);
        status->setFixedWidth(20);
        line->addWidget(status);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        texts->addWidget(kit::textLabel(u"arrivalTitle"_s, receipt.title, OfficeFonts::system(12, QFont::Medium), Qt::white,
                                        entry));
        const auto rule = std::ranges::find(list, receipt.ruleID, &OfficeEventRule::id);
        texts->addWidget(kit::textLabel(u"arrivalRule"_s, rule != list.end() ? rule->title : u"Event rule"_s,
                                        OfficeFonts::system(10.5), OfficeColors::muted(), entry));
        line->addLayout(texts, 1);
        line->addSpacing(12);
        line->addWidget(kit::textLabel(u"arrivalStatus"_s, mark.text, OfficeFonts::system(10.5), OfficeColors::muted(), entry));
        line->addWidget(kit::textLabel(u"arrivalWhen"_s, workroom::relativeDate(receipt.receivedAt, now),
                                       OfficeFonts::system(10.5), OfficeColors::muted(), entry));
        line->addWidget(automationviews::symbol(u"chevron.right"_s, u"arrivalChevron"_s, OfficeColors::muted(), 9, entry));
        entry->finishLabel();
        if (found)
            connect(entry, &QAbstractButton::clicked, this, [this, job = *found] { inspect(job); });
        column->addWidget(entry);
        if (receipt.id != shown.last().id) {
            auto* gap = new QWidget(box);
            gap->setObjectName(u"arrivalDivider"_s);
            auto* pad = new QHBoxLayout(gap);
            pad->setContentsMargins(13, 0, 13, 0);
            pad->addWidget(new Divider(gap));
            column->addWidget(gap);
        }
    }
    return box;
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_EventAutomationView.cpp"
