#include "runtime/views/AutonomySettings.h"

#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "lifecycle/views/SetupDirectorPage.h"
#include "model/OfficeState.h"
#include "runtime/AgentOperations.h"
#include "runtime/views/GuardrailSettingsView.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int runTimeMinuteChoices[] = {5, 15, 30, 60, 120, 240};

} // namespace

AutonomySettings::AutonomySettings(SettingsPageContext& context, QWidget* parent)
    : QWidget(parent), context_(context), store_(context.store())
{
    setObjectName(u"autonomySettings"_s);
    // The switch and stepper labels take the section's type.
    setFont(OfficeFonts::system(12));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(26);

    // No agent is chosen in it, so it edits the office's defaults.
    guardrails_ = new GuardrailSettingsView(context_.current(), store_, this);
    column->addWidget(guardrails_);
    buildHiring(column);
    buildRunTime(column);
    buildTaskLimits(column);
    buildUsage(column);
    buildArchived(column);
    column->addStretch(1);

    connect(&store_, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refresh();
    });
    using Account = AccountStatus::Property;
    whenChanged(accounts::status(store_), this, {Account::usage, Account::limits, Account::identities},
                [this] { refresh(); });

    refresh();
}

QWidget* AutonomySettings::remoteOffice(SettingsPageContext&, QWidget* parent)
{
    auto* card = new SettingCard(u"Managed by OpenClaw"_s,
                                 u"This office executes assignments with the autonomy and budgets configured on its own instance."_s,
                                 parent);
    card->setObjectName(u"remoteAutonomy"_s);
    auto* text = new SpacedLabel(OfficeFonts::system(12), OfficeColors::muted(), 0, card);
    text->setText(u"Local hiring, concurrency and run time settings apply to local offices. Ask this office\u2019s lead to "
                  u"inspect its remote configuration."_s);
    card->setContent(text);
    return card;
}

QList<OfficeSelectOption> AutonomySettings::runTimeOptions()
{
    QList<OfficeSelectOption> options{{qint64(0), tr("No time limit")}};
    for (const int minutes : runTimeMinuteChoices)
        options.append({qint64(minutes), QString::number(minutes) + u" minutes"_s});
    return options;
}

QString AutonomySettings::usageText(const OfficeStore& store, const QString& accountID)
{
    const auto usage = accounts::status(store).usage().constFind(accountID);
    if (usage != accounts::status(store).usage().constEnd()) {
        if (const std::optional<UsageWindow> window = usage->highest())
            return window->label + u": "_s + QString::number(window->used) + u"% used"_s;
    }
    const auto limit = accounts::status(store).limits().constFind(accountID);
    if (limit != accounts::status(store).limits().constEnd())
        return *limit;
    return tr("No usage data reported yet");
}

void AutonomySettings::buildHiring(QVBoxLayout* column)
{
    auto* card = new SettingCard(tr("Hiring agents"), tr("New team members and assignments appear in the inbox."), this);
    card->setObjectName(u"hiringCard"_s);
    hiring_ = new QCheckBox(tr("Allow the orchestrator to hire agents"), card);
    hiring_->setObjectName(u"hiring"_s);
    card->setContent(hiring_);
    connect(hiring_, &QCheckBox::toggled, this,
            [this](bool on) { store::setHiring(store_, on, context_.office().id); });
    column->addWidget(card);
}

void AutonomySettings::buildRunTime(QVBoxLayout* column)
{
    auto* card = new SettingCard(
        tr("Run time budget"),
        tr("Stops a local provider run when the wall-clock limit is reached, including time waiting for approval. Zero "
           "means no limit. Applies to future runs; remote offices keep their own limits."),
        this);
    card->setObjectName(u"runTimeCard"_s);
    runTime_ = new OfficeSelect(tr("Maximum per run"), false, card);
    runTime_->setObjectName(u"runTimeLimit"_s);
    runTime_->setOptions(runTimeOptions());
    runTime_->setPlaceholder(tr("Choose an option"));
    card->setContent(runTime_);
    connect(runTime_, &OfficeSelect::chosen, this, [this](const QVariant& minutes) {
        store::setRunTimeLimit(store_, minutes.toLongLong(), context_.office().id);
    });
    column->addWidget(card);
}

void AutonomySettings::buildTaskLimits(QVBoxLayout* column)
{
    auto* card = new SettingCard(tr("Task limits"),
                                 tr("Follow-up rounds limit revisions. Isolated project work can run in parallel; "
                                    "shared files and the desktop remain coordinated."),
                                 this);
    card->setObjectName(u"taskLimitsCard"_s);
    QVBoxLayout* limits = card->setColumnContent(8);
    rounds_ = new SetupStepper(tr("Follow-up rounds: "), 1, 8, card);
    rounds_->setObjectName(u"followUpRounds"_s);
    workers_ = new SetupStepper(tr("Concurrent read-only tasks: "), 1, 6, card);
    workers_->setObjectName(u"readOnlyTasks"_s);
    limits->addWidget(rounds_);
    limits->addWidget(new Divider(card));
    limits->addWidget(workers_);
    // Each stepper stores both limits, the other one as it is shown.
    connect(rounds_, &SetupStepper::stepped, this, [this](int rounds) { storeLimits(rounds, workers_->value()); });
    connect(workers_, &SetupStepper::stepped, this, [this](int workers) { storeLimits(rounds_->value(), workers); });
    column->addWidget(card);
}

void AutonomySettings::buildUsage(QVBoxLayout* column)
{
    auto* card = new SettingCard(
        tr("Subscription usage"),
        tr("The latest limits reported by the provider. Everyone using a subscription shares its allowance."), this);
    card->setObjectName(u"usageCard"_s);
    usageRows_ = card->setColumnContent(0);
    column->addWidget(card);
}

void AutonomySettings::buildArchived(QVBoxLayout* column)
{
    archivedCard_ = new SettingCard(tr("Archived agents"), tr("Bring back a team member with their previous role."), this);
    archivedCard_->setObjectName(u"archivedCard"_s);
    archivedRows_ = archivedCard_->setColumnContent(8);
    archived_ = std::make_unique<KeyedWidgets>(archivedRows_);
    column->addWidget(archivedCard_);
}

void AutonomySettings::refresh()
{
    const Office office = context_.current();
    {
        const QSignalBlocker blocker(hiring_);
        hiring_->setChecked(office.hiringEnabled.value_or(true));
    }
    runTime_->setSelection(office.runTimeLimitMinutes.value_or(0));
    rounds_->setValue(int(std::clamp<qint64>(office.coordinationLimit.value_or(defaultRounds), 1, 8)));
    workers_->setValue(int(std::clamp<qint64>(office.workerLimit.value_or(defaultWorkers), 1, 6)));
    refreshUsage();
    refreshArchived();
}

void AutonomySettings::refreshUsage()
{
    QList<QPair<QString, QString>> listed;
    for (const EngineInfo& account : accounts::providers(store_))
        listed.append({account.label, usageText(store_, account.id)});
    if (listed == shownUsage_ && usageRows_->count() > 0)
        return;
    shownUsage_ = listed;
    while (QLayoutItem* item = usageRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& [label, usage] : listed) {
        // Made inside the card, so that its labels take the card's light text from the start.
        auto* row = new QWidget(usageRows_->parentWidget());
        row->setObjectName(u"usageRow"_s);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 5, 0, 5);
        line->setSpacing(12);
        QLabel* name = kit::textLabel(u"account"_s, label, OfficeFonts::system(12, QFont::Medium), QColor(), row);
        line->addWidget(name, 0, Qt::AlignTop);
        line->addStretch(1);
        QLabel* text = kit::textLabel(u"usage"_s, usage, OfficeFonts::system(11), OfficeColors::muted(), row, true);
        text->setAlignment(Qt::AlignRight | Qt::AlignTop);
        line->addWidget(text, 1, Qt::AlignTop);
        usageRows_->addWidget(row);
    }
}

void AutonomySettings::refreshArchived()
{
    QList<QUuid> keys;
    QHash<QUuid, QString> names;
    for (const Desk& desk : store_.state().desks) {
        if (desk.officeID == context_.office().id && desk.archived.value_or(false)) {
            keys.append(desk.id);
            names.insert(desk.id, desk.name);
        }
    }
    const QList<QWidget*> rows = archived_->update(keys, [this](const QUuid& deskID) {
        auto* row = new QWidget(archivedRows_->parentWidget());
        row->setObjectName(u"archivedRow"_s);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(kit::textLabel(u"name"_s, QString(), OfficeFonts::system(12), QColor(), row), 0, Qt::AlignVCenter);
        line->addStretch(1);
        auto* restore = new OfficeQuietButton(tr("Restore"), false, row);
        restore->setObjectName(u"restore"_s);
        line->addWidget(restore, 0, Qt::AlignVCenter);
        // Refused for the director or while the agent has work pending; the row then stays.
        connect(restore, &QAbstractButton::clicked, this,
                [this, deskID] { runtime::archiveDesk(store_, deskID, false); });
        return row;
    });
    for (qsizetype index = 0; index < rows.size(); ++index)
        rows.at(index)->findChild<QLabel*>(u"name"_s)->setText(names.value(keys.at(index)));
    archivedCard_->setVisible(!keys.isEmpty());
}

void AutonomySettings::storeLimits(int rounds, int workers)
{
    store::setLimits(store_, context_.office().id, rounds, workers);
}

} // namespace lnh
