#include "automations/views/MorningWakeView.h"

#include "automations/MorningWake.h"
#include "automations/views/AutomationViewParts.h"
#include "model/AccountRecords.h"
#include "model/Date.h"
#include "model/OfficeState.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/BusyIndicators.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/RoundedFill.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

const WakePlan MorningWakeSettings::defaultDraft {8, 25, WakeDays::everyDay};

namespace {

const QString readyExplanation = u"Wake times can now be changed here without another admin password. The helper can only "
                                 "manage this computer\u2019s repeating wake schedule."_s;
// Setting the helper up is a step as root that the owner runs; enabling shows its commands.
const QString setupExplanation = u"Enable the system helper once. It is a one-time step as root: an administrator runs the "
                                 "commands shown here. Afterwards, changing wake times needs no repeated password entry."_s;

// The 11-point monospaced face of what the owner reads as a computer wrote it.
QFont monospace()
{
    QFont mono = OfficeFonts::system(11);
    mono.setStyleHint(QFont::Monospace);
    mono.setFamilies({u"DejaVu Sans Mono"_s, u"Noto Sans Mono"_s, u"monospace"_s});
    return mono;
}

QLabel* note(const QString& name, const QString& text, QWidget* parent)
{
    return kit::textLabel(name, text, OfficeFonts::system(11), OfficeColors::muted(), parent, true);
}

SpacedLabel* paragraph(const QString& name, const QString& text, QWidget* parent)
{
    return automationviews::spacedText(name, text, OfficeFonts::system(11), OfficeColors::muted(), 3, parent);
}

QWidget* holder(QWidget* parent, QBoxLayout* layout, int spacing)
{
    auto* widget = new QWidget(parent);
    widget->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

QWidget* pickerColumn(const QString& caption, OfficeSelect* select, QWidget* parent)
{
    auto* column = new QVBoxLayout;
    QWidget* widget = holder(parent, column, 6);
    column->addWidget(kit::textLabel(select->objectName() + u"Caption"_s, caption, OfficeFonts::system(11),
                                     OfficeColors::muted(), widget));
    select->setParent(widget);
    column->addWidget(select);
    return widget;
}

// Starts a task of an owner that may go away meanwhile; the task is neither kept nor awaited.
template <class Owner, class Operation>
void start(const QPointer<Owner>& owner, Operation operation)
{
    if (owner)
        operation(*owner);
}

} // namespace

MorningWakeSettings::MorningWakeSettings(OfficeStore& store, QWidget* parent, WakeHelperClient* client)
    : QWidget(parent), store_(store), client_(client ? client : &WakeHelperClient::shared())
{
    setObjectName(u"morningWake"_s);
    // The store makes its one controller on first use; a store set up without the live wake
    // services gets them here.
    if (!store_.controller<MorningWakeController>())
        morningwake::install(store_);
    controller_ = store_.controller<MorningWakeController>();
    build();
    connect(controller_.data(), &MorningWakeController::changed, this, &MorningWakeSettings::refresh);
    connect(client_.data(), &WakeHelperClient::changed, this, &MorningWakeSettings::refresh);
    connect(&store_, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refresh();
    });
    // An owner who set the helper up in a terminal sees it on return to the application.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible())
            start(client_, [](WakeHelperClient& client) { client.refresh(); });
    });
    refresh();
}

MorningWakeSettings::~MorningWakeSettings() = default;

std::optional<QString> MorningWakeSettings::helperActionTitle(WakeRegistration registration, bool needsUpdate)
{
    if (registration == WakeRegistration::enabled && !needsUpdate)
        return std::nullopt;
    // Enabling reads the setup again and, while it is still missing, says what to run as root;
    // it is also the step for a helper that waits for the owner's approval.
    return needsUpdate ? u"Update wake control"_s : u"Enable wake control"_s;
}

void MorningWakeSettings::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new SettingCard(u"Morning wake"_s, u"Let this computer wake from sleep before your team\u2019s first assignments."_s,
                            this);
    outer->addWidget(card_);
    QVBoxLayout* column = card_->setColumnContent(14);
    QWidget* content = column->parentWidget();

    buildSummary(column, content);
    buildHelper(column, content);
    buildPickers(column, content);
    buildCoverage(column, content);
    buildScheduleActions(column, content);
    buildOutcome(column, content);
    buildLimits(column, content);
}

// What is scheduled.
void MorningWakeSettings::buildSummary(QVBoxLayout* column, QWidget* content)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* tile = new RoundedFill(OfficeColors::mint, 10, content, 0.08);
    tile->setObjectName(u"sunriseTile"_s);
    tile->setFixedSize(42, 42);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(kit::symbolLabel(u"sunrise.fill"_s, OfficeColors::mint(), 23, tile), 0, Qt::AlignCenter);
    header->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    status_ = kit::textLabel(u"wakeStatus"_s, QString(), OfficeFonts::system(13, QFont::DemiBold), QColor(), content, true);
    texts->addWidget(status_);
    nextWake_ = note(u"nextWake"_s, QString(), content);
    texts->addWidget(nextWake_);
    zone_ = note(u"timeZone"_s, QString(), content);
    texts->addWidget(zone_);
    texts->addStretch(1);
    header->addLayout(texts, 1);
    busy_ = new TurningArc(14, OfficeColors::muted(), content);
    busy_->setObjectName(u"wakeBusy"_s);
    header->addWidget(busy_, 0, Qt::AlignTop);
    column->addLayout(header);
}

// The wake helper.
void MorningWakeSettings::buildHelper(QVBoxLayout* column, QWidget* content)
{
    auto* helper = new RoundedFill(OfficeColors::mint, 12, content, 0.04);
    helper->setObjectName(u"wakeHelper"_s);
    auto* helperColumn = new QVBoxLayout(helper);
    helperColumn->setContentsMargins(14, 14, 14, 14);
    helperColumn->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    helperSymbol_ = kit::symbolLabel(u"helperSymbol"_s, helper);
    titleRow->addWidget(helperSymbol_, 0, Qt::AlignVCenter);
    helperTitle_ = kit::textLabel(u"helperTitle"_s, QString(), OfficeFonts::system(12, QFont::DemiBold), QColor(), helper);
    titleRow->addWidget(helperTitle_, 1, Qt::AlignVCenter);
    helperColumn->addLayout(titleRow);
    helperExplanation_ = paragraph(u"helperExplanation"_s, QString(), helper);
    helperColumn->addWidget(helperExplanation_);
    buildSetupCommands(helperColumn, helper);

    auto* buttons = new QHBoxLayout;
    helperButtons_ = holder(helper, buttons, 10);
    helperButtons_->setObjectName(u"helperButtons"_s);
    helperAction_ = new OfficePrimaryButton(QString(), helperButtons_);
    helperAction_->setObjectName(u"helperAction"_s);
    helperAction_->setAutoDefault(false);
    connect(helperAction_, &QAbstractButton::clicked, this, [this] {
        start(client_, [](WakeHelperClient& client) { client.enable(); });
    });
    buttons->addWidget(helperAction_, 0, Qt::AlignVCenter);
    checkHelper_ = new OfficeQuietButton(u"Check wake control"_s, false, helperButtons_);
    checkHelper_->setObjectName(u"checkHelper"_s);
    checkHelper_->setAutoDefault(false);
    connect(checkHelper_, &QAbstractButton::clicked, this, [this] {
        start(client_, [](WakeHelperClient& client) { client.refresh(); });
    });
    buttons->addWidget(checkHelper_, 0, Qt::AlignVCenter);
    moreActions_ = new QToolButton(helperButtons_);
    moreActions_->setObjectName(u"helperMoreActions"_s);
    moreActions_->setFixedSize(24, 24);
    moreActions_->setAutoRaise(true);
    moreActions_->setPopupMode(QToolButton::InstantPopup);
    // Borderless, the symbol alone: no frame and no menu arrow.
    moreActions_->setStyleSheet(u"QToolButton { border: none; background: transparent; }"
                                " QToolButton::menu-indicator { image: none; width: 0; }"_s);
    moreActions_->setIcon(QIcon(OfficeIcons::pixmap(u"ellipsis"_s, OfficeColors::muted(), 14, devicePixelRatioF())));
    moreActions_->setIconSize(QSize(14, 14));
    moreActions_->setToolTip(u"Removing the helper leaves the existing wake time scheduled with the system."_s);
    moreActions_->setAccessibleName(u"More wake control actions"_s);
    auto* menu = new QMenu(moreActions_);
    QAction* remove = menu->addAction(u"Remove wake control"_s);
    remove->setObjectName(u"removeHelper"_s);
    connect(remove, &QAction::triggered, this, [this] {
        start(client_, [](WakeHelperClient& client) { client.remove(); });
    });
    moreActions_->setMenu(menu);
    buttons->addWidget(moreActions_, 0, Qt::AlignVCenter);
    helperBusy_ = new TurningArc(14, OfficeColors::muted(), helperButtons_);
    helperBusy_->setObjectName(u"helperBusy"_s);
    buttons->addWidget(helperBusy_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    helperColumn->addWidget(helperButtons_);
    helperIssueRow_ = kit::symbolLine(u"helperIssue"_s, u"exclamationmark.circle"_s, OfficeColors::orange(), 11, helperIssue_, helper, true);
    helperColumn->addWidget(helperIssueRow_);
    column->addWidget(helper);
}

// The commands as root that the explanation speaks of, to copy into a terminal.
void MorningWakeSettings::buildSetupCommands(QVBoxLayout* column, QWidget* helper)
{
    auto* commands = new QVBoxLayout;
    setupCommands_ = holder(helper, commands, 6);
    setupCommands_->setObjectName(u"setupCommands"_s);
    auto* box = new RoundedFill(OfficeColors::desk, 8, setupCommands_, 0.6);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(10, 8, 6, 8);
    line->setSpacing(8);
    commandLines_ = kit::textLabel(u"setupCommandLines"_s, QString(), monospace(), QColor(), box, true);
    commandLines_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(commandLines_, 1, Qt::AlignVCenter);
    auto* copy = new OfficeQuietButton(QString(), false, box);
    copy->setObjectName(u"copySetupCommands"_s);
    copy->setSymbol(u"doc.on.doc"_s);
    copy->setAccessibleName(u"Copy commands"_s);
    copy->setToolTip(u"Copy commands"_s);
    copy->setAutoDefault(false);
    connect(copy, &QAbstractButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(commandLines_->text()); });
    line->addWidget(copy, 0, Qt::AlignTop);
    commands->addWidget(box);
    column->addWidget(setupCommands_);
    // Where the units are not installed, what the commands are for instead, or why there are none.
    installNote_ = note(u"installNote"_s, QString(), helper);
    installNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(installNote_);
}

// The wake time being edited; nothing is saved until a button is used.
void MorningWakeSettings::buildPickers(QVBoxLayout* column, QWidget* content)
{
    auto* pickers = new QHBoxLayout;
    pickers_ = holder(content, pickers, 12);
    pickers_->setObjectName(u"wakePickers"_s);
    days_ = automationviews::select(u"Morning wake days"_s, u"wakeDays"_s, nullptr);
    QList<OfficeSelectOption> dayOptions;
    for (const WakeDays days : WakeDays::allCases())
        dayOptions.append({days.id(), days.title()});
    days_->setOptions(dayOptions);
    connect(days_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        WakePlan changed = draft_;
        if (const std::optional<WakeDays> days = WakeDays::fromId(value.toString())) {
            changed.days = *days;
            setDraft(changed);
        }
    });
    pickers->addWidget(pickerColumn(u"Days"_s, days_, pickers_), 1, Qt::AlignBottom);
    hour_ = automationviews::select(u"Morning wake hour"_s, u"wakeHour"_s, nullptr);
    hour_->setOptions(automationviews::numberOptions(24));
    connect(hour_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        WakePlan changed = draft_;
        changed.hour = value.toLongLong();
        setDraft(changed);
    });
    QWidget* hourColumn = pickerColumn(u"Hour"_s, hour_, pickers_);
    hourColumn->setFixedWidth(88);
    pickers->addWidget(hourColumn, 0, Qt::AlignBottom);
    minute_ = automationviews::select(u"Morning wake minute"_s, u"wakeMinute"_s, nullptr);
    minute_->setOptions(automationviews::numberOptions(60));
    connect(minute_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        WakePlan changed = draft_;
        changed.minute = value.toLongLong();
        setDraft(changed);
    });
    QWidget* minuteColumn = pickerColumn(u"Minute"_s, minute_, pickers_);
    minuteColumn->setFixedWidth(88);
    pickers->addWidget(minuteColumn, 0, Qt::AlignBottom);
    column->addWidget(pickers_);
}

// What the wake covers, and the switches above that make it useful.
void MorningWakeSettings::buildCoverage(QVBoxLayout* column, QWidget* content)
{
    column->addWidget(paragraph(u"wakeWindow"_s,
                                u"Choose a time up to ten minutes before the first task. After a matching morning wake, the "
                                "app keeps the computer awake for that ten-minute window; Keep computer awake while working "
                                "covers the tasks that follow."_s,
                                content));
    QLabel* hintText = nullptr;
    preferencesHint_ = kit::symbolLine(u"preferencesHint"_s, u"info.circle"_s, OfficeColors::orange(), 11, hintText, content, false);
    hintText->setText(u"Enable background work and Keep computer awake while working above for reliable morning runs."_s);
    column->addWidget(preferencesHint_);
}

void MorningWakeSettings::buildScheduleActions(QVBoxLayout* column, QWidget* content)
{
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    schedule_ = new OfficePrimaryButton(QString(), content);
    schedule_->setObjectName(u"scheduleWake"_s);
    schedule_->setAutoDefault(false);
    connect(schedule_, &QAbstractButton::clicked, this, [this] {
        start(controller_, [plan = draft_](MorningWakeController& controller) { controller.apply(plan); });
    });
    actions->addWidget(schedule_, 0, Qt::AlignVCenter);
    checkSchedule_ = new OfficeQuietButton(u"Check schedule"_s, false, content);
    checkSchedule_->setObjectName(u"checkSchedule"_s);
    checkSchedule_->setAutoDefault(false);
    connect(checkSchedule_, &QAbstractButton::clicked, this, [this] {
        start(controller_, [](MorningWakeController& controller) { controller.refresh(); });
    });
    actions->addWidget(checkSchedule_, 0, Qt::AlignVCenter);
    turnOff_ = new OfficeQuietButton(u"Turn off"_s, false, content);
    turnOff_->setObjectName(u"turnOffWake"_s);
    turnOff_->setAutoDefault(false);
    connect(turnOff_, &QAbstractButton::clicked, this, [this] {
        start(controller_, [](MorningWakeController& controller) { controller.apply(std::nullopt); });
    });
    actions->addWidget(turnOff_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    column->addLayout(actions);
}

// The last outcome, and a schedule of someone else's.
void MorningWakeSettings::buildOutcome(QVBoxLayout* column, QWidget* content)
{
    issueRow_ = kit::symbolLine(u"wakeIssue"_s, u"exclamationmark.circle"_s, OfficeColors::orange(), 11, issue_, content, true);
    column->addWidget(issueRow_);
    noticeRow_ = kit::symbolLine(u"wakeNotice"_s, u"checkmark.circle"_s, OfficeColors::mint(), 11, notice_, content, false);
    column->addWidget(noticeRow_);
    auto* conflict = new QVBoxLayout;
    conflict_ = holder(content, conflict, 6);
    conflict_->setObjectName(u"wakeConflict"_s);
    conflictLines_ = kit::textLabel(u"conflictLines"_s, QString(), monospace(), QColor(), conflict_, true);
    conflictLines_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    conflict->addWidget(conflictLines_);
    conflict->addWidget(note(u"conflictExplanation"_s,
                             u"This computer already has a repeating power schedule. Lanternhall leaves it unchanged. "
                             "Resolve it in the system, then check again."_s,
                             conflict_));
    column->addWidget(conflict_);
}

void MorningWakeSettings::buildLimits(QVBoxLayout* column, QWidget* content)
{
    column->addWidget(new Divider(content));
    column->addWidget(paragraph(
        u"wakeLimits"_s,
        u"Administrator approval is only for enabling wake control. Lanternhall never stores that password. The saved "
        "wake schedule runs every day without a prompt. It wakes a sleeping computer; it does not start a shut-down "
        "computer, sign you in or reopen a fully quit app. Keep your session signed in and the app running. Checking "
        "the schedule verifies registration, not a physical sleep-and-wake test."_s,
        content));
}

MorningWakeController& MorningWakeSettings::controller() const
{
    return *controller_;
}

bool MorningWakeSettings::confirmed() const
{
    const MorningWakeController& wake = *controller_;
    const std::optional<WakePlan>& owned = wake.record().ownedPlan;
    return owned && wake.snapshot() && wake.snapshot()->matches(*owned);
}

bool MorningWakeSettings::changeable() const
{
    return !controller_->busy() && client_->ready() && !client_->busy() && !controller_->hasConflict();
}

QString MorningWakeSettings::changeRefusal() const
{
    if (controller_->busy() || client_->busy())
        return u"Wait until the current change is finished."_s;
    if (!client_->ready())
        return u"Set up the wake helper first."_s;
    if (controller_->hasConflict())
        return u"Another wake time is scheduled on this computer. Check the schedule first."_s;
    return {};
}

bool MorningWakeSettings::scheduleEnabled() const
{
    if (!changeable())
        return false;
    // A confirmed plan is saved again only when the draft differs from it.
    if (!confirmed())
        return true;
    return draft_ != *controller_->record().ownedPlan;
}

QString MorningWakeSettings::nextWakeText() const
{
    if (!confirmed())
        return {};
    const std::optional<QDateTime> next =
        controller_->record().ownedPlan->nextWake(now_(), QTimeZone::systemTimeZone());
    if (!next)
        return {};
    const Date date = Date::fromDateTime(*next);
    return u"Next wake \u00b7 "_s + kit::abbreviatedDate(date) + u", "_s + kit::timeOfDay(QLocale(), date);
}

void MorningWakeSettings::setClock(std::function<QDateTime()> now)
{
    now_ = std::move(now);
    refresh();
}

void MorningWakeSettings::setDraft(const WakePlan& plan)
{
    draft_ = plan;
    refresh();
}

void MorningWakeSettings::refresh()
{
    if (!controller_ || !client_)
        return;
    const MorningWakeController& wake = *controller_;
    const WakeHelperClient& helper = *client_;

    status_->setText(wake.status());
    const QString next = nextWakeText();
    nextWake_->setText(next);
    nextWake_->setVisible(!next.isEmpty());
    zone_->setText(u"Uses this computer\u2019s local time zone: "_s + QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    busy_->setVisible(wake.busy());

    const bool ready = helper.ready();
    const QColor titleColour = ready ? OfficeColors::mint() : card_->palette().color(QPalette::WindowText);
    helperSymbol_->setPixmap(OfficeIcons::pixmap(ready ? u"checkmark.shield.fill"_s : u"shield.lefthalf.filled"_s, titleColour,
                                                 12, devicePixelRatioF()));
    helperTitle_->setText(helper.title());
    OfficeColors::setTextColour(helperTitle_, titleColour);
    helperExplanation_->setText(ready ? readyExplanation : setupExplanation);
    const QString commands = helper.enableCommands();
    setupCommands_->setVisible(!ready && !commands.isEmpty());
    commandLines_->setText(commands);
    const std::optional<QString> installNote = helper.installationNote();
    installNote_->setText(installNote.value_or(QString()));
    installNote_->setVisible(!ready && installNote.has_value());
    const std::optional<QString> action = helperActionTitle(helper.registration(), helper.needsUpdate());
    helperAction_->setText(action.value_or(QString()));
    helperAction_->setVisible(action.has_value());
    moreActions_->setVisible(helper.registration() == WakeRegistration::enabled
                             || helper.registration() == WakeRegistration::requiresApproval);
    helperBusy_->setVisible(helper.busy());
    const QString working = helper.busy() || wake.busy() ? u"Wait until the current change is finished."_s : QString();
    kit::setEnabledOr(helperButtons_, working);
    helperIssue_->setText(helper.issue().value_or(QString()));
    helperIssueRow_->setVisible(helper.issue().has_value());

    kit::setEnabledOr(pickers_, wake.busy() ? working : QString());
    days_->setSelection(draft_.days.id());
    hour_->setSelection(QVariant::fromValue(draft_.hour));
    minute_->setSelection(QVariant::fromValue(draft_.minute));
    const OfficePreferences preferences = store_.state().preferences.value_or(OfficePreferences {});
    preferencesHint_->setVisible(!(preferences.runInBackground.value_or(true) && preferences.keepAwake));

    schedule_->setText(confirmed() ? u"Save wake time"_s : u"Schedule morning wake"_s);
    const QString unchangeable = changeRefusal();
    kit::setEnabledOr(schedule_, !unchangeable.isEmpty() ? unchangeable
                                 : scheduleEnabled()     ? QString()
                                                         : u"The wake time is saved as shown."_s);
    kit::setEnabledOr(checkSchedule_, wake.busy() ? working : QString());
    turnOff_->setVisible(wake.record().ownedPlan.has_value());
    kit::setEnabledOr(turnOff_, unchangeable);

    issue_->setText(wake.issue().value_or(QString()));
    issueRow_->setVisible(wake.issue().has_value());
    notice_->setText(wake.notice().value_or(QString()));
    noticeRow_->setVisible(wake.notice().has_value());
    const bool conflict = wake.hasConflict() && wake.snapshot();
    conflictLines_->setText(conflict ? wake.snapshot()->repeatingLines.join(u'\n') : QString());
    conflict_->setVisible(conflict);
}

void MorningWakeSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    appear();
}

void MorningWakeSettings::hideEvent(QHideEvent* event)
{
    ++appearance_;
    QWidget::hideEvent(event);
}

void MorningWakeSettings::appear()
{
    // Reads what the system shows, puts the installed plan (or the default) back in place of an
    // unsaved draft, then checks the helper. Leaving the screen ends it between the steps.
    [](QPointer<MorningWakeSettings> card, quint64 appearance) -> QCoro::Task<> {
        const auto current = [&] { return card && card->appearance_ == appearance && card->controller_ && card->client_; };
        if (!current())
            co_return;
        co_await card->controller_->refresh();
        if (!current())
            co_return;
        card->setDraft(card->controller_->record().ownedPlan.value_or(defaultDraft));
        co_await card->client_->refresh();
    }(QPointer<MorningWakeSettings>(this), ++appearance_);
}

} // namespace lnh
