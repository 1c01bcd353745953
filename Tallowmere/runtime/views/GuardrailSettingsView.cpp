#include "runtime/views/GuardrailSettingsView.h"

#include "model/Job.h"
#include "model/OfficeState.h"
#include "model/Text.h"
#include "runtime/RunControls.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/RoundedFill.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace lnh {

namespace {

const QColor textColour(232, 230, 224);

// Only whole numbers in the current locale's notation, group separators allowed; anything else
// leaves the edited value as it was.
std::optional<qint64> parseInteger(const QString& text)
{
    bool ok = false;
    const qint64 value = QLocale().toLongLong(text.trimmed(), &ok);
    return ok ? std::optional(value) : std::nullopt;
}

QString formatInteger(qint64 value)
{
    return QLocale().toString(value);
}

// Counted tokens and number of runs of every desk whose jobs reported usage, over all time.
struct Consumption {
    qint64 tokens = 0;
    qint64 runs = 0;
};

QHash<QUuid, Consumption> consumptionByDesk(const OfficeState& state)
{
    QHash<QUuid, Consumption> result;
    for (const Job& job : state.jobs) {
        if (!job.tokenUsage)
            continue;
        Consumption& entry = result[job.deskID];
        entry.tokens = saturatingAdd(entry.tokens, countedTokens(*job.tokenUsage));
        entry.runs += 1;
    }
    return result;
}

QString summary(const std::optional<Consumption>& consumption)
{
    if (!consumption)
        return GuardrailSettingsView::tr("Not reported yet");
    return GuardrailSettingsView::tr("%1 %2 · %3 %4")
        .arg(formatInteger(consumption->tokens), text::noun(consumption->tokens, u"token", u"tokens"),
             formatInteger(consumption->runs), text::noun(consumption->runs, u"run", u"runs"));
}

// The check mark before "Saved", in the accent colour.
class Checkmark : public QWidget {
public:
    explicit Checkmark(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(12, 12); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(OfficeColors::mint(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath check;
        check.moveTo(2, 6.5);
        check.lineTo(5, 9.5);
        check.lineTo(10.5, 3);
        painter.drawPath(check);
    }
};

// A plain text field without its own frame, for a surface that draws the field's body.
QLineEdit* plainField(const QString& name, const QString& title)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setFrame(false);
    edit->setPlaceholderText(title);
    edit->setAccessibleName(title);
    edit->setFont(OfficeFonts::system(13));
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, textColour);
    edit->setPalette(palette);
    return edit;
}

} // namespace

GuardrailSettingsView::GuardrailSettingsView(const Office& office, OfficeStore& store, QWidget* parent)
    : QWidget(parent), officeID_(office.id), store_(&store)
{
    setObjectName(QStringLiteral("guardrailSettings"));

    // The card is dark whatever the desktop's palette, so the platform controls inside it are too.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, textColour);
    palette.setColor(QPalette::Text, textColour);
    palette.setColor(QPalette::ButtonText, textColour);
    palette.setColor(QPalette::Button, QColor(41, 41, 42));
    palette.setColor(QPalette::Base, QColor(32, 32, 33));
    palette.setColor(QPalette::AlternateBase, QColor(36, 36, 34));
    palette.setColor(QPalette::Window, QColor(32, 32, 33));
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignTop);
    buildHeading(column);
    buildPicker(column);
    buildLimits(column);
    buildMaintenance(column);
    buildActions(column);
    buildConsumption(column);

    applyColours();
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] {
        applyColours();
        update();
    });
    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            storeChanged();
    });

    refreshAgents();
    refreshConsumption();
    showDraft();
    showOutcome();
}

void GuardrailSettingsView::buildHeading(QVBoxLayout* column)
{
    title_ = kit::textLabel(QStringLiteral("title"), tr("Run protection & consumption"),
                            OfficeFonts::system(17, QFont::DemiBold), QColor(), nullptr);
    column->addWidget(title_);

    auto* subtitle = kit::textLabel(
        QStringLiteral("subtitle"),
        tr("Pause repeated failures and runaway work. Models and subscriptions stay fixed to their agents."),
        OfficeFonts::system(12), QColor(), nullptr, true);
    mutedLabels_ << subtitle;
    column->addWidget(subtitle);
}

// The agent (or none, for the office defaults) whose limits are edited.
void GuardrailSettingsView::buildPicker(QVBoxLayout* column)
{
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(10);
    auto* pickerLabel =
        kit::textLabel(QStringLiteral("applyToLabel"), tr("Apply to"), OfficeFonts::system(13), QColor(), nullptr);
    applyTo_ = new QComboBox;
    applyTo_->setObjectName(QStringLiteral("applyTo"));
    applyTo_->setAccessibleName(tr("Apply to"));
    applyTo_->setFont(OfficeFonts::system(13));
    applyTo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pickerLabel->setBuddy(applyTo_);
    pickerRow->addWidget(pickerLabel);
    pickerRow->addWidget(applyTo_, 1);
    column->addLayout(pickerRow);
    connect(applyTo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant data = applyTo_->itemData(index);
        setAgentID(data.isValid() && !data.isNull() ? std::optional(data.toUuid()) : std::nullopt);
    });
}

void GuardrailSettingsView::buildLimits(QVBoxLayout* column)
{
    enabled_ = new QCheckBox(tr("Protect against repeated tools and failures"));
    enabled_->setObjectName(QStringLiteral("protectionEnabled"));
    enabled_->setFont(OfficeFonts::system(13));
    column->addWidget(enabled_);
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { draft_.enabled = on; });

    const auto row = [&](std::initializer_list<QWidget*> fields) {
        auto* layout = new QHBoxLayout;
        layout->setSpacing(12);
        for (QWidget* field : fields)
            layout->addWidget(field, 1);
        column->addLayout(layout);
    };
    row({numberField(tr("Identical requests"), &RunControlPolicy::repeatedToolLimit),
         numberField(tr("Consecutive errors"), &RunControlPolicy::consecutiveErrorLimit)});
    row({numberField(tr("Tokens / minute"), &RunControlPolicy::tokensPerMinute),
         numberField(tr("Tokens / run"), &RunControlPolicy::tokensPerRun),
         numberField(tr("Tokens / day"), &RunControlPolicy::dailyTokens)});
    row({numberField(tr("Hold at quota %"), &RunControlPolicy::holdAtQuotaPercent),
         numberField(tr("Compact before next run at context %"), &RunControlPolicy::compactContextPercent)});
}

void GuardrailSettingsView::buildMaintenance(QVBoxLayout* column)
{
    // Once switched, the owner's choice holds; until then it follows whether compaction is on.
    maintenance_ = new QCheckBox(tr("Automatic context maintenance"));
    maintenance_->setObjectName(QStringLiteral("automaticContextMaintenance"));
    maintenance_->setFont(OfficeFonts::system(13));
    column->addWidget(maintenance_);
    connect(maintenance_, &QCheckBox::toggled, this, [this](bool on) { draft_.automaticContextMaintenance = on; });

    auto* minutesRow = new QHBoxLayout;
    minutesRow->setSpacing(10);
    auto* minutesLabel = kit::textLabel(QStringLiteral("contextMaintenanceMinutesLabel"),
                                        tr("Fallback interval (minutes)"), OfficeFonts::system(13), QColor(),
                                        nullptr);
    minutes_ = new QLineEdit;
    minutes_->setObjectName(QStringLiteral("contextMaintenanceMinutes"));
    minutes_->setPlaceholderText(QStringLiteral("60"));
    minutes_->setAccessibleName(tr("Fallback interval (minutes)"));
    minutes_->setFont(OfficeFonts::system(13));
    minutes_->setFixedWidth(90);
    minutesLabel->setBuddy(minutes_);
    minutesRow->addWidget(minutesLabel);
    minutesRow->addWidget(minutes_);
    minutesRow->addStretch(1);
    column->addLayout(minutesRow);
    connect(minutes_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const auto value = parseInteger(text))
            draft_.contextMaintenanceMinutes = *value;
    });
    connect(minutes_, &QLineEdit::editingFinished, this,
            [this] { minutes_->setText(formatInteger(contextMaintenanceMinutes(draft_))); });

    auto* maintenanceNote = kit::textLabel(
        QStringLiteral("maintenanceExplanation"),
        tr("Runs at a safe boundary before the next assignment, never interrupts active work. Codex uses native "
           "compaction; Claude preserves its conversation before starting fresh. Antigravity, Gemini, Grok and API "
           "agents use fresh task sessions with saved continuity. The timer is the fallback when context size is "
           "unavailable. Original messages and saved project knowledge remain available. Summaries use the agent’s "
           "fixed model and count toward usage."),
        OfficeFonts::system(11), QColor(), nullptr, true);
    auto* limitsNote = kit::textLabel(
        QStringLiteral("limitsExplanation"),
        tr("Zero disables a token/quota/context limit. Token caps are local LNH protections, separate from "
           "subscription quotas. They count uncached input plus output when reported by the provider. Office daily "
           "limits also cap the whole team. Before a Codex assignment, the context percentage applies to both the "
           "model's context window and the enabled per-minute cap, leaving room for a new message even if the "
           "provider's cache expires. Saved messages remain available."),
        OfficeFonts::system(11), QColor(), nullptr, true);
    mutedLabels_ << maintenanceNote << limitsNote;
    column->addWidget(maintenanceNote);
    column->addWidget(limitsNote);
}

// "Save limits", "Use office defaults" and the outcome of the last save.
void GuardrailSettingsView::buildActions(QVBoxLayout* column)
{
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    saveButton_ = new OfficePrimaryButton(tr("Save limits"));
    saveButton_->setObjectName(QStringLiteral("saveLimits"));
    resetButton_ = new OfficeQuietButton(tr("Use office defaults"));
    resetButton_->setObjectName(QStringLiteral("useOfficeDefaults"));
    resetButton_->setVisible(false);
    savedLabel_ = new QWidget;
    savedLabel_->setObjectName(QStringLiteral("saved"));
    auto* savedLayout = new QHBoxLayout(savedLabel_);
    savedLayout->setContentsMargins(0, 0, 0, 0);
    savedLayout->setSpacing(4);
    savedLayout->addWidget(new Checkmark);
    savedLayout->addWidget(kit::textLabel(QStringLiteral("savedText"), tr("Saved"), OfficeFonts::system(10),
                                          OfficeColors::mint(), nullptr));
    savedLabel_->setVisible(false);
    actions->addWidget(saveButton_);
    actions->addWidget(resetButton_);
    actions->addWidget(savedLabel_);
    actions->addStretch(1);
    column->addLayout(actions);
    connect(saveButton_, &QPushButton::clicked, this, &GuardrailSettingsView::save);
    connect(resetButton_, &QPushButton::clicked, this, &GuardrailSettingsView::useOfficeDefaults);

    issueLabel_ =
        kit::textLabel(QStringLiteral("issue"), {}, OfficeFonts::system(10), OfficeColors::orange(), nullptr, true);
    issueLabel_->setVisible(false);
    column->addWidget(issueLabel_);
}

void GuardrailSettingsView::buildConsumption(QVBoxLayout* column)
{
    auto* divider = new Divider;
    divider->setObjectName(QStringLiteral("divider"));
    column->addWidget(divider);

    column->addWidget(kit::textLabel(QStringLiteral("consumptionHeading"), tr("Recorded consumption"),
                                     OfficeFonts::system(13, QFont::DemiBold), QColor(), nullptr));
    consumptionRows_ = new QVBoxLayout;
    consumptionRows_->setSpacing(8);
    column->addLayout(consumptionRows_);
}

QWidget* GuardrailSettingsView::numberField(const QString& label, qint64 RunControlPolicy::*value)
{
    auto* field = new QWidget;
    auto* layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* caption = kit::textLabel({}, label, OfficeFonts::system(10), QColor(), nullptr);
    mutedLabels_ << caption;
    layout->addWidget(caption);

    // A rounded surface in the raised panel colour behind the input.
    auto* surface = new RoundedFill(OfficeColors::panel, 8);
    auto* padding = new QHBoxLayout(surface);
    padding->setContentsMargins(10, 10, 10, 10);
    const QString name = [&] {
        if (value == &RunControlPolicy::repeatedToolLimit)
            return QStringLiteral("repeatedToolLimit");
        if (value == &RunControlPolicy::consecutiveErrorLimit)
            return QStringLiteral("consecutiveErrorLimit");
        if (value == &RunControlPolicy::tokensPerMinute)
            return QStringLiteral("tokensPerMinute");
        if (value == &RunControlPolicy::tokensPerRun)
            return QStringLiteral("tokensPerRun");
        if (value == &RunControlPolicy::dailyTokens)
            return QStringLiteral("dailyTokens");
        if (value == &RunControlPolicy::holdAtQuotaPercent)
            return QStringLiteral("holdAtQuotaPercent");
        return QStringLiteral("compactContextPercent");
    }();
    QLineEdit* edit = plainField(name, label);
    caption->setObjectName(name + QStringLiteral("Label"));
    caption->setBuddy(edit);
    padding->addWidget(edit);
    layout->addWidget(surface);
    // Wide enough to wrap under its own caption; the row shares the rest out evenly.
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Every parsable keystroke is taken as it is; ranges are only checked by saving. When editing
    // ends the field shows the value it holds in the locale's notation.
    connect(edit, &QLineEdit::textEdited, this, [this, value](const QString& text) {
        if (const auto parsed = parseInteger(text)) {
            draft_.*value = *parsed;
            if (value == &RunControlPolicy::compactContextPercent)
                showMaintenance();
        }
    });
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, value] { edit->setText(formatInteger(draft_.*value)); });
    numberEdits_.append({edit, value});
    return field;
}

void GuardrailSettingsView::setAgentID(const std::optional<QUuid>& agentID)
{
    if (agentID == agentID_)
        return;
    agentID_ = agentID;
    {
        const QSignalBlocker blocker(applyTo_);
        const int index = agentID ? applyTo_->findData(*agentID) : 0;
        applyTo_->setCurrentIndex(index);
    }
    resetButton_->setVisible(agentID_.has_value());
    load();
}

void GuardrailSettingsView::load()
{
    draft_ = RunControlPolicy{};
    if (store_) {
        const Desk* desk = agentID_ ? store_->desk(*agentID_) : nullptr;
        if (desk) {
            draft_ = runControls(store_->state(), *desk);
        } else if (const Office* office = store_->state().office(officeID_); office && office->runControls) {
            draft_ = *office->runControls;
        }
    }
    saved_ = false;
    issue_.reset();
    showDraft();
    showOutcome();
}

GuardrailSettingsView::~GuardrailSettingsView()
{
    // A field that has the focus loses it when the window closes as the view goes, and says its
    // editing finished: the view that would hear of it is gone by then.
    for (QLineEdit* field : findChildren<QLineEdit*>())
        field->disconnect(this);
}

void GuardrailSettingsView::save()
{
    if (!store_)
        return;
    const Expected<RunControlPolicy> policy = validatedPolicy(draft_);
    if (!policy) {
        issue_ = policy.error().localizedDescription();
        showOutcome();
        return;
    }
    whenFinished(this, runtime::saveRunControls(*store_, *policy, officeID_, agentID_),
                 [](GuardrailSettingsView& view, const Expected<void>& stored) {
                     if (!stored) {
                         view.issue_ = stored.error().localizedDescription();
                         view.showOutcome();
                         return;
                     }
                     if (view.store_)
                         view.store_->schedule();
                     view.saved_ = true;
                     view.issue_.reset();
                     view.showOutcome();
                 });
}

void GuardrailSettingsView::useOfficeDefaults()
{
    if (!store_ || !agentID_)
        return;
    whenFinished(this, runtime::saveRunControls(*store_, std::nullopt, officeID_, agentID_),
                 [](GuardrailSettingsView& view, const Expected<void>& removed) {
                     if (!removed) {
                         view.issue_ = removed.error().localizedDescription();
                         view.showOutcome();
                         return;
                     }
                     if (view.store_)
                         view.store_->schedule();
                     view.load();
                     view.saved_ = true;
                     view.showOutcome();
                 });
}

QList<const Desk*> GuardrailSettingsView::agents() const
{
    QList<const Desk*> result;
    if (!store_)
        return result;
    for (const Desk& desk : store_->state().desks) {
        if (desk.officeID == officeID_ && !desk.archived.value_or(false))
            result.append(&desk);
    }
    return result;
}

void GuardrailSettingsView::storeChanged()
{
    refreshAgents();
    refreshConsumption();
}

void GuardrailSettingsView::refreshAgents()
{
    QList<QPair<QUuid, QString>> listed;
    for (const Desk* desk : agents())
        listed.append({desk->id, desk->name});
    if (listed == shownAgents_ && applyTo_->count() > 0)
        return;
    shownAgents_ = listed;

    const bool selectionGone = agentID_ && std::none_of(listed.begin(), listed.end(), [&](const auto& entry) {
                                   return entry.first == *agentID_;
                               });
    {
        const QSignalBlocker blocker(applyTo_);
        applyTo_->clear();
        applyTo_->addItem(tr("Office defaults"), QVariant());
        for (const auto& [id, name] : listed)
            applyTo_->addItem(name, id);
        applyTo_->setCurrentIndex(agentID_ && !selectionGone ? applyTo_->findData(*agentID_) : 0);
    }
    // An agent that was archived or removed while chosen cannot stay chosen; the card falls back
    // to the office defaults and shows their values.
    if (selectionGone)
        setAgentID(std::nullopt);
}

void GuardrailSettingsView::refreshConsumption()
{
    QList<QPair<QString, QString>> rows;
    if (store_) {
        const QHash<QUuid, Consumption> consumption = consumptionByDesk(store_->state());
        for (const Desk* desk : agents()) {
            const auto found = consumption.constFind(desk->id);
            rows.append({desk->name, summary(found == consumption.cend() ? std::nullopt : std::optional(*found))});
        }
    }
    if (rows == shownConsumption_ && consumptionRows_->count() == rows.size())
        return;
    shownConsumption_ = rows;

    while (QLayoutItem* item = consumptionRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& [name, text] : rows) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("consumptionRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        layout->addWidget(
            kit::textLabel(QStringLiteral("consumptionName"), name, OfficeFonts::system(12), QColor(), nullptr));
        layout->addStretch(1);
        layout->addWidget(kit::textLabel(QStringLiteral("consumptionSummary"), text, OfficeFonts::system(12),
                                         OfficeColors::muted(), nullptr));
        consumptionRows_->addWidget(row);
    }
}

void GuardrailSettingsView::showDraft()
{
    for (const auto& [edit, value] : numberEdits_)
        edit->setText(formatInteger(draft_.*value));
    {
        const QSignalBlocker blocker(enabled_);
        enabled_->setChecked(draft_.enabled);
    }
    minutes_->setText(formatInteger(contextMaintenanceMinutes(draft_)));
    showMaintenance();
}

void GuardrailSettingsView::showMaintenance()
{
    const QSignalBlocker blocker(maintenance_);
    maintenance_->setChecked(automaticContextMaintenance(draft_));
}

void GuardrailSettingsView::showOutcome()
{
    savedLabel_->setVisible(saved_);
    issueLabel_->setText(issue_.value_or(QString()));
    issueLabel_->setVisible(issue_.has_value());
}

void GuardrailSettingsView::applyColours()
{
    for (QLabel* label : std::as_const(mutedLabels_))
        OfficeColors::setTextColour(label, OfficeColors::muted());
    for (QWidget* row : findChildren<QWidget*>(QStringLiteral("consumptionRow"))) {
        if (auto* summaryLabel = row->findChild<QLabel*>(QStringLiteral("consumptionSummary")))
            OfficeColors::setTextColour(summaryLabel, OfficeColors::muted());
    }
    if (auto* savedText = findChild<QLabel*>(QStringLiteral("savedText")))
        OfficeColors::setTextColour(savedText, OfficeColors::mint());

    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, OfficeColors::mint());
    palette.setColor(QPalette::HighlightedText, OfficeColors::onAccent());
    palette.setColor(QPalette::PlaceholderText, OfficeColors::muted());
    setPalette(palette);
}

void GuardrailSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from being minimised is not a new appearance of the card.
    if (!event->spontaneous())
        load();
}

void GuardrailSettingsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(card, OfficeColors::desk());
}

} // namespace lnh
