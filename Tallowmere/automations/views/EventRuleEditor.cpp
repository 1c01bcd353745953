#include "automations/views/EventRuleEditor.h"

#include "automations/EventRuleStore.h"
#include "automations/views/AutomationViewParts.h"
#include "model/Desk.h"
#include "model/PortfolioRecords.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeDialog.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/OfficeSheetFrame.h"
#include "viewblocks/kit/RoundedFill.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SheetSizing.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace lnh {

// Named apart from the sibling views' helpers, which may share a translation unit.
namespace ruleeditor {

constexpr int sheetWidth = 650;
constexpr int preferredHeight = 800;

QString trimmed(const QString& text)
{
    return text.trimmed();
}

} // namespace ruleeditor


EventRuleEditor::EventRuleEditor(const OfficeEventRule& rule, OfficeStore& store, std::function<void()> close,
                                 QWidget* parent)
    : QDialog(parent), rule_(rule), store_(store), close_(std::move(close))
{
    setObjectName(u"eventRuleEditor"_s);
    OfficeSheetFrame::dress(*this, u"Event rule"_s, ruleeditor::sheetWidth);
    setFixedSize(ruleeditor::sheetWidth, SheetSizing::height(ruleeditor::preferredHeight));

    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(0);

    // The heading says whether the rule is stored yet; it is made again when that changes.
    headingHolder_ = new QWidget(this);
    auto* headingBox = new QVBoxLayout(headingHolder_);
    headingBox->setContentsMargins(27, 27, 27, 27);
    sheet->addWidget(headingHolder_);
    sheet->addWidget(new Divider(this));
    buildForm(sheet);
    sheet->addWidget(new Divider(this));
    buildButtons(sheet);
    connectChanges();
    refresh();
}

void EventRuleEditor::buildForm(QVBoxLayout* sheet)
{
    QScrollArea* scroll = automationviews::formScroll(this);
    auto* form = new QWidget(scroll);
    form->setAutoFillBackground(false);
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(27, 27, 27, 27);
    fields->setSpacing(20);

    addNameField(fields, form);
    addTriggerField(fields, form);
    addScopeAndRecipient(fields, form);
    addAssignmentField(fields, form);
    addLimitFields(fields, form);
    addEnableRow(fields, form);

    fields->addWidget(automationviews::spacedText(
        u"explanation"_s,
        u"Events recorded before this rule was created are ignored. Duplicate events and work caused "
        u"by event rules are excluded from new triggers. OpenClaw records remain connected to their "
        u"source office."_s,
        OfficeFonts::system(11), OfficeColors::muted(), 4, form));

    issueLine_ = kit::symbolLine(u"issueLine"_s, u"exclamationmark.circle"_s, OfficeColors::orange(), 12, issueText_, form,
                                 true);
    issueLine_->hide();
    fields->addWidget(issueLine_);
    fields->addStretch(1);
    scroll->setWidget(form);
    sheet->addWidget(scroll, 1);
}

void EventRuleEditor::addNameField(QVBoxLayout* fields, QWidget* form)
{
    name_ = new QLineEdit(rule_.title, form);
    name_->setObjectName(u"nameField"_s);
    name_->setPlaceholderText(u"For example: Review new project results"_s);
    name_->setAccessibleName(u"Rule name"_s);
    fields->addWidget(new OfficeDialogField(u"Rule name"_s, new OfficeFieldSurface(name_, form), form));
}

void EventRuleEditor::addTriggerField(QVBoxLayout* fields, QWidget* form)
{
    kind_ = automationviews::select(u"Trigger"_s, u"kindSelect"_s, form);
    QList<OfficeSelectOption> kinds;
    for (const OfficeEventKind kind : {OfficeEventKind::resultPublished, OfficeEventKind::taskCompleted,
                                       OfficeEventKind::taskFailed, OfficeEventKind::projectChanged,
                                       OfficeEventKind::deadlineApproaching})
        kinds.append({QString(rawValue(kind)), label(kind)});
    kind_->setOptions(kinds);
    fields->addWidget(new OfficeDialogField(u"When this happens"_s, kind_, form));
}

void EventRuleEditor::addScopeAndRecipient(QVBoxLayout* fields, QWidget* form)
{
    auto* pair = new QHBoxLayout;
    pair->setSpacing(14);
    project_ = automationviews::select(u"Project scope"_s, u"projectSelect"_s, form);
    pair->addWidget(new OfficeDialogField(u"Project scope"_s, project_, form), 1, Qt::AlignTop);
    agent_ = automationviews::select(u"Recipient"_s, u"agentSelect"_s, form);
    auto* assignTo = new OfficeDialogField(u"Assign to"_s, agent_, form);
    assignTo->setFixedWidth(190);
    pair->addWidget(assignTo, 0, Qt::AlignTop);
    fields->addLayout(pair);
}

void EventRuleEditor::addAssignmentField(QVBoxLayout* fields, QWidget* form)
{
    auto* assignment = new QWidget(form);
    auto* assignmentColumn = new QVBoxLayout(assignment);
    assignmentColumn->setContentsMargins(0, 0, 0, 0);
    assignmentColumn->setSpacing(8);
    assignment_ = new QPlainTextEdit(assignment);
    assignment_->setObjectName(u"assignmentField"_s);
    assignment_->setAccessibleName(u"Event assignment"_s);
    assignment_->setPlainText(rule_.prompt);
    auto* assignmentSurface = new OfficeFieldSurface(assignment_, assignment);
    assignment_->setFont(OfficeFonts::system(13));
    assignment_->setFixedHeight(125);
    assignmentColumn->addWidget(assignmentSurface);
    assignmentColumn->addWidget(automationviews::spacedText(
        u"assignmentNote"_s,
        u"The agent receives this instruction together with the event’s project, source "
        u"and result details."_s,
        OfficeFonts::system(10.5), OfficeColors::muted(), 3, assignment));
    fields->addWidget(new OfficeDialogField(u"Assignment"_s, assignment, form));
}

void EventRuleEditor::addLimitFields(QVBoxLayout* fields, QWidget* form)
{
    auto* limits = new QHBoxLayout;
    limits->setSpacing(14);
    cooldown_ = numberField(u"cooldownField"_s, u"Cooldown in minutes"_s, &OfficeEventRule::cooldownMinutes);
    limits->addWidget(new OfficeDialogField(u"Minimum time between runs · minutes"_s, new OfficeFieldSurface(cooldown_, form),
                                            form),
                      1, Qt::AlignTop);
    dailyLimit_ = numberField(u"dailyLimitField"_s, u"Daily run limit"_s, &OfficeEventRule::dailyLimit);
    limits->addWidget(new OfficeDialogField(u"Maximum runs per day"_s, new OfficeFieldSurface(dailyLimit_, form), form), 1,
                      Qt::AlignTop);
    fields->addLayout(limits);
}

void EventRuleEditor::addEnableRow(QVBoxLayout* fields, QWidget* form)
{
    auto* enableRow = new RoundedFill(OfficeColors::desk, 10, form);
    enableRow->setObjectName(u"enableRow"_s);
    auto* enableLine = new QHBoxLayout(enableRow);
    enableLine->setContentsMargins(15, 15, 15, 15);
    enableLine->setSpacing(16);
    auto* enableTexts = new QVBoxLayout;
    enableTexts->setSpacing(5);
    enableTexts->addWidget(kit::textLabel(u"enableTitle"_s, u"Enable this rule"_s, OfficeFonts::system(12.5, QFont::DemiBold),
                                          Qt::white, enableRow));
    enableTexts->addWidget(kit::textLabel(u"enableDetail"_s, u"Runs while the app is open and the computer is awake."_s,
                                          OfficeFonts::system(11), OfficeColors::muted(), enableRow, true));
    enableLine->addLayout(enableTexts, 1);
    enable_ = new QCheckBox(enableRow);
    enable_->setObjectName(u"enableSwitch"_s);
    enable_->setAccessibleName(u"Enable this rule"_s);
    enable_->setChecked(rule_.enabled);
    enableLine->addWidget(enable_, 0, Qt::AlignVCenter);
    fields->addWidget(enableRow);
}

void EventRuleEditor::buildButtons(QVBoxLayout* sheet)
{
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 20, 20, 20);
    buttons->setSpacing(9);
    delete_ = new OfficeQuietButton(u"Delete rule"_s, false, this);
    delete_->setObjectName(u"deleteRule"_s);
    delete_->setAutoDefault(false);
    buttons->addWidget(delete_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    cancel_ = new OfficeQuietButton(u"Cancel"_s, false, this);
    cancel_->setObjectName(u"cancel"_s);
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_, 0, Qt::AlignVCenter);
    save_ = new OfficePrimaryButton(u"Save rule"_s, this);
    save_->setObjectName(u"saveRule"_s);
    // Return presses "Save rule" while it is enabled.
    save_->setDefault(true);
    buttons->addWidget(save_, 0, Qt::AlignVCenter);
    sheet->addLayout(buttons);
}

void EventRuleEditor::connectChanges()
{
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        rule_.title = text;
        refreshButtons();
    });
    connect(assignment_, &QPlainTextEdit::textChanged, this, [this] {
        rule_.prompt = assignment_->toPlainText();
        refreshButtons();
    });
    connect(kind_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        if (const std::optional<OfficeEventKind> kind = enumFromRaw<OfficeEventKind>(value.toString()))
            rule_.kind = *kind;
        refresh();
    });
    connect(project_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        rule_.projectID = optionalIDOf(value);
        refresh();
    });
    connect(agent_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        if (const std::optional<QUuid> id = optionalIDOf(value))
            rule_.agentID = *id;
        refresh();
    });
    connect(enable_, &QCheckBox::toggled, this, [this](bool on) { rule_.enabled = on; });
    connect(delete_, &QAbstractButton::clicked, this, &EventRuleEditor::remove);
    connect(cancel_, &QAbstractButton::clicked, this, &EventRuleEditor::reject);
    connect(save_, &QAbstractButton::clicked, this, &EventRuleEditor::save);
    storeChanged_ = connect(&store_, &OfficeStore::changed, this, [this] { refresh(); });
}

EventRuleEditor::~EventRuleEditor()
{
    disconnect(storeChanged_);
}

QLineEdit* EventRuleEditor::numberField(const QString& name, const QString& placeholder, qint64 OfficeEventRule::*field)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    edit->setFont(OfficeFonts::system(13));
    showNumber(edit, rule_.*field);
    // Text that does not read as a whole number leaves the value; leaving the field shows the
    // value again.
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
        if (const std::optional<qint64> value = automationviews::wholeNumber(text))
            rule_.*field = *value;
    });
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, field] { showNumber(edit, rule_.*field); });
    return edit;
}

void EventRuleEditor::showNumber(QLineEdit* field, qint64 value)
{
    const QString text = QLocale().toString(value);
    if (field->text() != text)
        field->setText(text);
}

bool EventRuleEditor::exists() const
{
    const QList<OfficeEventRule> stored = store_.state().eventRules.value_or(QList<OfficeEventRule>{});
    return std::ranges::any_of(stored, [this](const OfficeEventRule& rule) { return rule.id == rule_.id; });
}

QList<OfficeProject> EventRuleEditor::projects() const
{
    QList<OfficeProject> shown;
    for (const OfficeProject& project : store_.state().projects.value_or(QList<OfficeProject>{})) {
        if (project.officeID == rule_.officeID && !project.archived)
            shown.append(project);
    }
    // Plain string order: upper-case letters before lower-case ones.
    std::ranges::stable_sort(shown, [](const OfficeProject& a, const OfficeProject& b) {
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    });
    return shown;
}

QList<Desk> EventRuleEditor::agents() const
{
    QList<Desk> shown;
    for (const Desk& desk : store_.state().desks) {
        if (desk.officeID == rule_.officeID && !desk.archived.value_or(false))
            shown.append(desk);
    }
    return shown;
}

void EventRuleEditor::save()
{
    if (!save_->isEnabled() || writing_)
        return;
    writing_ = true;
    // The working copy stays as typed when the save fails, so that the owner can correct it or cancel.
    whenFinished(this, automations::saveEventRule(store_, rule_),
                 [](EventRuleEditor& editor, const Expected<void>& saved) { editor.written(saved); });
}

void EventRuleEditor::remove()
{
    if (writing_)
        return;
    writing_ = true;
    whenFinished(this, automations::removeEventRule(store_, rule_.id),
                 [](EventRuleEditor& editor, const Expected<void>& removed) { editor.written(removed); });
}

void EventRuleEditor::written(const Expected<void>& outcome)
{
    writing_ = false;
    if (!outcome) {
        issue_ = outcome.error().message();
        showIssue();
        return;
    }
    if (close_)
        close_();
}

void EventRuleEditor::reject()
{
    if (close_)
        close_();
    else
        QDialog::reject();
}

void EventRuleEditor::refresh()
{
    const bool stored = exists();
    const QString title = stored ? u"Edit event rule"_s : u"A new event rule"_s;
    if (!heading_ || heading_->title() != title) {
        delete heading_;
        heading_ = new OfficeDialogHeading(title, u"Choose what starts the work and who should handle it."_s,
                                           u"bolt.badge.clock"_s, headingHolder_);
        heading_->setObjectName(u"heading"_s);
        headingHolder_->layout()->addWidget(heading_);
        setWindowTitle(title);
    }
    delete_->setVisible(stored);

    kind_->setSelection(QString(rawValue(rule_.kind)));

    QList<OfficeSelectOption> projectOptions{{optionalIDValue(std::nullopt), u"All projects in this office"_s}};
    for (const OfficeProject& project : projects())
        projectOptions.append({optionalIDValue(project.id),
                               project.name + (project.remoteOfficeID ? u" · OpenClaw"_s : u" · Local"_s)});
    project_->setOptions(projectOptions);
    project_->setSelection(optionalIDValue(rule_.projectID));

    QList<OfficeSelectOption> agentOptions;
    for (const Desk& desk : agents())
        agentOptions.append({optionalIDValue(desk.id), desk.name + (desk.paused.value_or(false) ? u" · Paused"_s : QString())});
    agent_->setOptions(agentOptions);
    agent_->setSelection(optionalIDValue(rule_.agentID));
    refreshButtons();
}

void EventRuleEditor::refreshButtons()
{
    kit::setEnabledOr(save_, ruleeditor::trimmed(rule_.title).isEmpty()    ? u"Give the rule a title first."_s
                             : ruleeditor::trimmed(rule_.prompt).isEmpty() ? u"Write what the director should do first."_s
                                                                           : QString());
}

void EventRuleEditor::showIssue()
{
    issueLine_->setVisible(issue_.has_value());
    issueText_->setText(issue_.value_or(QString()));
}

} // namespace lnh
