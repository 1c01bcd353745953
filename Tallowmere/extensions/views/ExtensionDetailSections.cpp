#include "extensions/views/ExtensionDetailSections.h"

#include "accounts/Providers.h"
#include "extensions/ExtensionCenter.h"
#include "extensions/views/ExtensionControls.h"
#include "extensions/views/ExtensionDetailState.h"
#include "store/OfficeStore.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/kit/DisclosureToggle.h"
#include "viewblocks/kit/KeyedRows.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The property under which a row keeps the key of its record, so that a test or a refresh finds
// the row of one agent, tool or entry.
constexpr char rowKey[] = "rowKey";

QVBoxLayout* column(QWidget* owner, int spacing, const QMargins& margins = {})
{
    auto* box = new QVBoxLayout(owner);
    box->setContentsMargins(margins);
    box->setSpacing(spacing);
    return box;
}

SpacedLabel* note(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 3, parent);
    label->setObjectName(name);
    label->setText(text);
    return label;
}

// The title row of a folding group: 12 points semibold with a chevron room to match.
DisclosureToggle* groupToggle(const QString& name, QWidget* parent)
{
    const QFont font = OfficeFonts::system(12, QFont::DemiBold);
    const qreal room = std::ceil(QFontMetricsF(font).height() * 0.8);
    auto* toggle = new DisclosureToggle(QString(), DisclosureToggle::Title::plain, {room, room * 0.8, 6, 4}, parent);
    toggle->setObjectName(name);
    toggle->setFont(font);
    toggle->setCursor(Qt::PointingHandCursor);
    return toggle;
}

void setToggleTitle(DisclosureToggle* toggle, const QString& title)
{
    if (toggle->text() == title)
        return;
    toggle->setText(title);
    toggle->setAccessibleName(title);
    toggle->updateGeometry();
}

void showChecked(QCheckBox* control, bool checked, bool enabled)
{
    const QSignalBlocker quiet(control);
    control->setChecked(checked);
    control->setEnabled(enabled);
}

void setTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

QWidget* rowWithKey(const QList<QWidget*>& rows, const QString& key)
{
    const auto found = std::find_if(rows.cbegin(), rows.cend(),
                                    [&](const QWidget* row) { return row->property(rowKey).toString() == key; });
    return found == rows.cend() ? nullptr : *found;
}

// One agent: its figure, name and account, and the switch of its grant.
class GrantRow : public QWidget {
public:
    explicit GrantRow(QWidget* parent) : QWidget(parent)
    {
        setObjectName(u"grantRow"_s);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins({});
        row->setSpacing(9);
        glyph = new AgentGlyph(28, std::nullopt, this);
        glyph->setObjectName(u"agentGlyph"_s);
        row->addWidget(glyph, 0, Qt::AlignVCenter);
        auto* names = new QVBoxLayout;
        names->setSpacing(3);
        name = kit::textLabel(u"agentName"_s, QString(), OfficeFonts::system(12, QFont::Medium), QColor(), this);
        provider = kit::textLabel(u"agentProvider"_s, QString(), OfficeFonts::system(10.5), OfficeColors::muted(), this);
        names->addWidget(name);
        names->addWidget(provider);
        row->addLayout(names, 1);
        control = new QCheckBox(this);
        control->setObjectName(u"grantSwitch"_s);
        row->addWidget(control, 0, Qt::AlignVCenter);
    }

    Desk desk;
    AgentGlyph* glyph;
    QLabel* name;
    QLabel* provider;
    QCheckBox* control;
};

// One tool the check found: name, the server's hint, its description and the owner's mark.
class ToolCard : public ExtensionSurface {
public:
    explicit ToolCard(QWidget* parent) : ExtensionSurface(parent)
    {
        setObjectName(u"toolCard"_s);
        QVBoxLayout* stack = column(this, 8, {12, 12, 12, 12});
        auto* top = new QHBoxLayout;
        top->setSpacing(0);
        name = kit::textLabel(u"toolName"_s, QString(), OfficeFonts::system(12, QFont::Medium), QColor(), this, true);
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A tool name is one long word at times: it breaks where it must rather than widen the card.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        top->addWidget(name, 1, Qt::AlignTop);
        top->addSpacing(8);
        hint = new ExtensionBadge(QString(), OfficeColors::muted(), this);
        hint->setObjectName(u"toolHint"_s);
        top->addWidget(hint, 0, Qt::AlignTop);
        stack->addLayout(top);
        description =
            kit::textLabel(u"toolDescription"_s, QString(), OfficeFonts::system(11), OfficeColors::muted(), this, true);
        description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        stack->addWidget(description);
        control = new QCheckBox(u"Allow as read-only"_s, this);
        control->setObjectName(u"readOnlySwitch"_s);
        control->setFont(OfficeFonts::system(11));
        stack->addWidget(control, 0, Qt::AlignLeft);
    }

    QLabel* name;
    ExtensionBadge* hint;
    QLabel* description;
    QCheckBox* control;
};

// One audit entry: what happened and when on the first line, who did it to what under it.
class EntryRow : public QWidget {
public:
    explicit EntryRow(QWidget* parent) : QWidget(parent)
    {
        setObjectName(u"activityEntry"_s);
        QVBoxLayout* stack = column(this, 4);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        action = kit::textLabel(u"activityAction"_s, QString(), OfficeFonts::system(11, QFont::Medium), QColor(), this,
                                true);
        action->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        top->addWidget(action, 1, Qt::AlignTop);
        time = kit::textLabel(u"activityTime"_s, QString(), OfficeFonts::system(11), OfficeColors::muted(), this);
        top->addWidget(time, 0, Qt::AlignTop);
        stack->addLayout(top);
        line = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 0, this);
        line->setObjectName(u"activityLine"_s);
        line->setMaximumLines(4);
        stack->addWidget(line);
    }

    QLabel* action;
    QLabel* time;
    SpacedLabel* line;
};

} // namespace

QString extensionAgentProvider(const OfficeStore& store, const Desk& desk)
{
    return accounts::accountLabel(store, desk.provider);
}

QList<ExtensionEvent> extensionActivity(const QList<ExtensionEvent>& events, const QUuid& officeID, const QString& id)
{
    QList<ExtensionEvent> entries;
    for (const ExtensionEvent& event : events) {
        if (event.officeID == officeID && event.extensionID == id)
            entries.append(event);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ExtensionEvent& a, const ExtensionEvent& b) { return b.date < a.date; });
    return entries;
}

// ---- Agent access -------------------------------------------------------------------------------

ExtensionGrantsSection::ExtensionGrantsSection(ExtensionDetailState& state, QWidget* parent)
    : QWidget(parent), state_(state)
{
    setObjectName(u"extensionGrants"_s);
    QVBoxLayout* stack = column(this, 12);
    stack->addWidget(kit::textLabel(u"grantsTitle"_s, u"Agent access"_s, OfficeFonts::system(13, QFont::DemiBold),
                                    QColor(), this));
    stack->addWidget(note(u"grantsNote"_s,
                          u"Only selected agents may use this capability. Their existing task and file permissions "
                          u"still apply."_s,
                          this));
    noAgents_ = kit::textLabel(u"noAgents"_s, u"No local agents in this office."_s, OfficeFonts::system(12),
                               OfficeColors::muted(), this, true);
    noAgents_->hide();
    stack->addWidget(noAgents_);
    auto* rows = new QWidget(this);
    rows->setObjectName(u"grantRows"_s);
    rows_ = column(rows, 12);
    stack->addWidget(rows);
    keyed_ = std::make_unique<KeyedWidgets>(rows_);
}

ExtensionGrantsSection::~ExtensionGrantsSection() = default;

void ExtensionGrantsSection::refresh()
{
    const std::optional<ManagedExtension> item = state_.item();
    const QList<Desk> agents = item ? state_.agents() : QList<Desk>{};
    noAgents_->setVisible(item && agents.isEmpty());

    QList<QUuid> keys;
    for (const Desk& desk : agents)
        keys.append(desk.id);
    QWidget* parent = rows_->parentWidget();
    shown_ = keyed_->update(keys, [this, parent](const QUuid& key) {
        auto* row = new GrantRow(parent);
        row->setProperty(rowKey, key.toString(QUuid::WithoutBraces));
        connect(row->control, &QCheckBox::clicked, this, [this, row](bool on) { grant(row->desk, on); });
        return row;
    });
    if (!item)
        return;

    const bool usable = item->enabled && item->approved && item->status == ExtensionStatus::ready;
    const bool busy = state_.busy();
    for (qsizetype index = 0; index < agents.size(); ++index) {
        const Desk& desk = agents.at(index);
        auto* row = static_cast<GrantRow*>(shown_.at(index));
        row->desk = desk;
        row->glyph->setAgent(desk, OfficeColors::mint());
        setTextIfChanged(row->name, desk.name);
        setTextIfChanged(row->provider, extensionAgentProvider(state_.store(), desk));
        const bool granted = item->grants.contains(desk.id);
        // A grant held can always be taken back; a new one only goes to an extension that works.
        showChecked(row->control, granted, !busy && (usable || granted));
        row->control->setAccessibleName(u"Allow "_s + desk.name + u" to use "_s + item->name);
    }
}

QCheckBox* ExtensionGrantsSection::grantSwitch(const QUuid& deskID) const
{
    QWidget* row = rowWithKey(shown_, deskID.toString(QUuid::WithoutBraces));
    return row ? static_cast<GrantRow*>(row)->control : nullptr;
}

void ExtensionGrantsSection::grant(Desk desk, bool enabled)
{
    state_.setIssue(std::nullopt);
    const ExtensionExpected<void> granted = state_.center().grant(state_.id(), desk, enabled, ExtensionCenter::owner);
    if (!granted)
        state_.setIssue(granted.error().localizedDescription());
    // The switch shows what the centre holds, whether or not anything changed.
    refresh();
}

// ---- Tool marks ---------------------------------------------------------------------------------

ExtensionToolMarksSection::ExtensionToolMarksSection(ExtensionDetailState& state, QWidget* parent)
    : QWidget(parent), state_(state)
{
    setObjectName(u"extensionToolMarks"_s);
    QVBoxLayout* stack = column(this, 0);
    toggle_ = groupToggle(u"toolsToggle"_s, this);
    stack->addWidget(toggle_);
    content_ = new QWidget(this);
    content_->setObjectName(u"toolsContent"_s);
    QVBoxLayout* inside = column(content_, 15, {0, 12, 0, 0});
    waiting_ = new ExtensionMessage(QString(), false, content_);
    waiting_->setObjectName(u"waitingTools"_s);
    waiting_->hide();
    inside->addWidget(waiting_);
    inside->addWidget(note(u"toolsNote"_s,
                           u"Only mark tools you trust not to change data. Server descriptions are not verified."_s,
                           content_));
    auto* cards = new QWidget(content_);
    cards->setObjectName(u"toolCards"_s);
    cards_ = column(cards, 15);
    inside->addWidget(cards);
    inside->addWidget(note(u"toolsFooter"_s,
                           u"Unmarked tools require an editing agent, mutation access on this connection and approval "
                           u"for each action."_s,
                           content_));
    stack->addWidget(content_);
    keyed_ = std::make_unique<KeyedWidgets>(cards_);

    connect(toggle_, &QAbstractButton::clicked, this, [this](bool open) {
        content_->setVisible(open);
        state_.setToolsExpanded(open);
    });
}

ExtensionToolMarksSection::~ExtensionToolMarksSection() = default;

void ExtensionToolMarksSection::refresh()
{
    const std::optional<ManagedExtension> item = state_.item();
    const QList<ExtensionTool> tools = item ? item->tools : QList<ExtensionTool>{};
    setToggleTitle(toggle_, u"Tool access · "_s + QString::number(tools.size()));
    {
        const QSignalBlocker quiet(toggle_);
        toggle_->setChecked(state_.toolsExpanded());
    }
    content_->setVisible(state_.toolsExpanded());

    const QStringList waiting = item ? item->waitingTools.value_or(QStringList{}) : QStringList{};
    if (!waiting.isEmpty())
        waiting_->setMessage(u"A waiting assignment needs access to: "_s + waiting.join(u", "_s) +
                                 u". Review these tools before the director can continue."_s,
                             false);
    waiting_->setVisible(!waiting.isEmpty());

    QStringList keys;
    for (const ExtensionTool& tool : tools)
        keys.append(tool.name);
    QWidget* parent = cards_->parentWidget();
    shown_ = keyed_->update(keys, [this, parent](const QString& key) {
        auto* card = new ToolCard(parent);
        card->setProperty(rowKey, key);
        connect(card->control, &QCheckBox::clicked, this, [this, key](bool on) { mark(key, on); });
        return card;
    });
    if (!item)
        return;

    const QStringList marked = item->readOnlyTools.value_or(QStringList{});
    const bool enabled = !state_.busy() && item->approved;
    for (qsizetype index = 0; index < tools.size(); ++index) {
        const ExtensionTool& tool = tools.at(index);
        auto* card = static_cast<ToolCard*>(shown_.at(index));
        setTextIfChanged(card->name, tool.name);
        // The server's hint informs the owner; only the owner's mark counts.
        card->hint->setLook(tool.readOnly ? u"Server hint: read-only"_s : u"No read-only hint"_s, OfficeColors::muted());
        setTextIfChanged(card->description, tool.description);
        card->description->setVisible(!tool.description.isEmpty());
        showChecked(card->control, marked.contains(tool.name), enabled);
        card->control->setAccessibleName(u"Allow "_s + tool.name + u" as read-only"_s);
    }
}

QCheckBox* ExtensionToolMarksSection::markSwitch(const QString& tool) const
{
    QWidget* card = rowWithKey(shown_, tool);
    return card ? static_cast<ToolCard*>(card)->control : nullptr;
}

void ExtensionToolMarksSection::mark(const QString& tool, bool trusted)
{
    state_.setIssue(std::nullopt);
    const ExtensionExpected<void> marked = state_.center().setReadOnlyTool(state_.id(), tool, trusted);
    if (!marked)
        state_.setIssue(marked.error().localizedDescription());
    refresh();
}

// ---- Activity -----------------------------------------------------------------------------------

ExtensionActivitySection::ExtensionActivitySection(ExtensionDetailState& state, QWidget* parent)
    : QWidget(parent), state_(state)
{
    setObjectName(u"extensionActivity"_s);
    QVBoxLayout* stack = column(this, 0);
    toggle_ = groupToggle(u"activityToggle"_s, this);
    stack->addWidget(toggle_);
    content_ = new QWidget(this);
    content_->setObjectName(u"activityContent"_s);
    QVBoxLayout* inside = column(content_, 12, {0, 12, 0, 0});
    empty_ = kit::textLabel(u"noActivity"_s, u"No activity recorded yet."_s, OfficeFonts::system(11),
                            OfficeColors::muted(), content_);
    inside->addWidget(empty_);
    auto* entries = new QWidget(content_);
    entries->setObjectName(u"activityEntries"_s);
    entries_ = column(entries, 12);
    inside->addWidget(entries);
    stack->addWidget(content_);
    // The group starts folded with every detail; only the owner opens it.
    content_->hide();
    keyed_ = std::make_unique<KeyedWidgets>(entries_);

    connect(toggle_, &QAbstractButton::toggled, content_, &QWidget::setVisible);
}

ExtensionActivitySection::~ExtensionActivitySection() = default;

void ExtensionActivitySection::refresh()
{
    const QList<ExtensionEvent> all =
        state_.item() ? extensionActivity(state_.center().state().events, state_.office().id, state_.id())
                      : QList<ExtensionEvent>{};
    setToggleTitle(toggle_, u"Activity · "_s + QString::number(all.size()));
    empty_->setVisible(all.isEmpty());

    const QList<ExtensionEvent> listed = all.mid(0, shownEntries);
    QList<QUuid> keys;
    for (const ExtensionEvent& event : listed)
        keys.append(event.id);
    QWidget* parent = entries_->parentWidget();
    shown_ = keyed_->update(keys, [parent](const QUuid& key) {
        auto* row = new EntryRow(parent);
        row->setProperty(rowKey, key.toString(QUuid::WithoutBraces));
        return row;
    });
    for (qsizetype index = 0; index < listed.size(); ++index) {
        const ExtensionEvent& event = listed.at(index);
        auto* row = static_cast<EntryRow*>(shown_.at(index));
        setTextIfChanged(row->action, event.action);
        setTextIfChanged(row->time, kit::timeOfDay(row->locale(), event.date));
        row->line->setText(event.actor + u" · "_s + event.detail);
    }
}

QList<QWidget*> ExtensionActivitySection::entryRows() const
{
    return shown_;
}

} // namespace lnh
