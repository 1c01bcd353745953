#include "window/settings/GeneralSettings.h"

#include "accounts/AccountStatus.h"
#include "app/InterfaceControls.h"
#include "automations/views/MorningWakeView.h"
#include "lifecycle/CompanySetup.h"
#include "lifecycle/views/WorkspaceResetView.h"
#include "model/OfficeState.h"
#include "model/Text.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/panels/OfficeFeedback.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString defaultCompanyName = u"Your company"_s;

OfficePreferences preferences(const OfficeStore& store)
{
    return store.state().preferences.value_or(OfficePreferences{});
}

QString shownCompanyName(const OfficeStore& store)
{
    return preferences(store).companyName.value_or(defaultCompanyName);
}

// The header's rounded surface in the window's darkest colour.
class HeaderSurface : public QWidget {
public:
    explicit HeaderSurface(QWidget* parent) : QWidget(parent)
    {
        setObjectName(u"generalHeader"_s);
        OfficeColors::setTextColour(this, QColor(232, 230, 224));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath body;
        body.addRoundedRect(QRectF(rect()), 11, 11);
        painter.fillPath(body, OfficeColors::desk());
    }
};

// The company's initial on a faint accent tile.
class Monogram : public QLabel {
public:
    explicit Monogram(QWidget* parent) : QLabel(parent)
    {
        setObjectName(u"monogram"_s);
        setFixedSize(62, 62);
        setAlignment(Qt::AlignCenter);
        QFont face = OfficeFonts::system(34, QFont::Bold);
        face.setStyleHint(QFont::Serif);
        face.setFamilies({u"DejaVu Serif"_s, u"Noto Serif"_s, u"serif"_s});
        setFont(face);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath tile;
            tile.addRoundedRect(QRectF(rect()), 12, 12);
            painter.fillPath(tile, OfficeColors::withAlpha(OfficeColors::mint(), 0.07));
        }
        OfficeColors::setTextColour(this, OfficeColors::mint());
        QLabel::paintEvent(event);
    }
};

QLabel* note(const QString& name, const QString& text, QWidget* parent)
{
    return kit::textLabel(name, text, OfficeFonts::system(11), OfficeColors::muted(), parent, true);
}

QWidget* column(QWidget* parent, int spacing, QVBoxLayout** layout)
{
    auto* holder = new QWidget(parent);
    *layout = new QVBoxLayout(holder);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return holder;
}

// A switch of this section: its title beside it, the preference read and written whole.
QWidget* preferenceSwitch(OfficeStore& store, const QString& title, std::function<bool(const OfficePreferences&)> read,
                          std::function<void(OfficePreferences&, bool)> write, QWidget* parent)
{
    return settingToggle(store, title, QString(), std::move(read), std::move(write), parent);
}

} // namespace

GeneralSettings::GeneralSettings(SettingsPageContext& context, QWidget* parent, OfficeFeedback* feedback)
    : QWidget(parent), context_(context), feedback_(feedback ? *feedback : OfficeFeedback::shared())
{
    setObjectName(u"generalSettings"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(28);
    layout->addWidget(buildHeader());
    layout->addWidget(buildCompanyName());
    layout->addWidget(buildCompanySetup());
    layout->addWidget(buildDisplayName());
    layout->addWidget(buildOfficeName());
    layout->addWidget(buildProjectFolder());
    layout->addWidget(buildAvailability());
    layout->addWidget(new MorningWakeSettings(context_.store(), this));
    layout->addWidget(buildCommunication());
    resetView_ = new WorkspaceResetView(context_.store(), context_.current(), this);
    layout->addWidget(resetView_);

    refresh();
    connect(&context_.store(), &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refresh();
    });
    whenChanged(accounts::status(context_.store()), this, {AccountStatus::Property::identities}, [this] { refresh(); });
}

QList<QPair<qint64, QString>> GeneralSettings::idleSleepChoices()
{
    return {{0, tr("Never")},         {15, tr("15 minutes")}, {30, tr("30 minutes")},
            {60, tr("1 hour")},       {120, tr("2 hours")},   {240, tr("4 hours")}};
}

QWidget* GeneralSettings::buildHeader()
{
    auto* header = new HeaderSurface(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(15);
    monogram_ = new Monogram(header);
    row->addWidget(monogram_, 0, Qt::AlignVCenter);
    QVBoxLayout* texts = nullptr;
    row->addWidget(column(header, 6, &texts), 0, Qt::AlignVCenter);
    companyTitle_ = kit::textLabel(u"companyTitle"_s, QString(), OfficeFonts::system(16, QFont::DemiBold), QColor(), header);
    texts->addWidget(companyTitle_);
    counts_ = kit::textLabel(u"companyCounts"_s, OfficeFonts::system(12), OfficeColors::muted(), header);
    texts->addWidget(counts_);
    row->addStretch(1);
    QFont brand = OfficeFonts::system(9, QFont::DemiBold);
    brand.setStyleHint(QFont::Monospace);
    brand.setFamilies({u"DejaVu Sans Mono"_s, u"monospace"_s});
    brand.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    row->addWidget(kit::textLabel(u"brand"_s, u"LANTERNHALL"_s, brand, OfficeColors::muted(), header), 0,
                   Qt::AlignVCenter);
    return header;
}

QWidget* GeneralSettings::fieldRow(const QString& name, const QString& placeholder, const QString& text,
                                   QLineEdit** field, QPushButton** save)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    *field = new QLineEdit(text);
    (*field)->setObjectName(name);
    (*field)->setPlaceholderText(placeholder);
    (*field)->setAccessibleName(placeholder);
    layout->addWidget(new OfficeFieldSurface(*field, row), 1);
    *save = new OfficePrimaryButton(tr("Save"), row);
    (*save)->setObjectName(name + u"Save"_s);
    layout->addWidget(*save, 0, Qt::AlignVCenter);
    connect(*field, &QLineEdit::textChanged, this, &GeneralSettings::refresh);
    return row;
}

QWidget* GeneralSettings::buildCompanyName()
{
    auto* card = new SettingCard(tr("Company name"),
                                 tr("The name shown for your team, in the sidebar and on the office sign."), this);
    card->setContent(fieldRow(u"companyName"_s, defaultCompanyName, context_.state().companyName, &companyField_,
                              &companySave_));
    connect(companySave_, &QPushButton::clicked, this, [this] {
        OfficePreferences changed = preferences(context_.store());
        changed.companyName = companyField_->text();
        context_.state().companyName = companyField_->text();
        store::setPreferences(context_.store(), changed);
    });
    return card;
}

QWidget* GeneralSettings::buildCompanySetup()
{
    auto* card = new SettingCard(tr("Company setup"),
                                 tr("Choose your managing director, connect accounts and set the working rules. "
                                    "Existing offices, people and conversations are preserved."),
                                 this);
    QVBoxLayout* layout = nullptr;
    QWidget* content = column(nullptr, 8, &layout);
    setupButton_ = new OfficePrimaryButton(QString(), content);
    setupButton_->setObjectName(u"companySetup"_s);
    connect(setupButton_, &QPushButton::clicked, this, [this] { context_.reviewSetup(); });
    layout->addWidget(setupButton_, 0, Qt::AlignLeft);
    setupCaption_ = note(u"setupCaption"_s, tr("Finish or stop pending tasks before changing the company setup."),
                         content);
    layout->addWidget(setupCaption_);
    card->setContent(content);
    return card;
}

QWidget* GeneralSettings::buildDisplayName()
{
    auto* card = new SettingCard(tr("Your name"), tr("Shown next to your messages in the office."), this);
    card->setContent(
        fieldRow(u"displayName"_s, tr("Your name"), context_.state().displayName, &displayField_, &displaySave_));
    connect(displaySave_, &QPushButton::clicked, this, [this] {
        OfficePreferences changed = preferences(context_.store());
        changed.displayName = displayField_->text();
        context_.state().displayName = displayField_->text();
        store::setPreferences(context_.store(), changed);
    });
    return card;
}

QWidget* GeneralSettings::buildOfficeName()
{
    auto* card = new SettingCard(tr("Office name"), tr("Each office keeps its own agents, tasks and rules."), this);
    card->setContent(
        fieldRow(u"officeName"_s, tr("Office name"), context_.state().officeName, &officeField_, &officeSave_));
    connect(officeSave_, &QPushButton::clicked, this, [this] {
        context_.state().officeName = officeField_->text();
        store::renameOffice(context_.store(), context_.office().id, officeField_->text());
    });
    return card;
}

QWidget* GeneralSettings::buildProjectFolder()
{
    auto* card = new SettingCard(tr("Project folder"),
                                 tr("Changing the folder starts new sessions for this office’s agents."), this);
    folderCard_ = card;
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(kit::symbolLabel(u"folder"_s, OfficeColors::muted(), 13, row), 0, Qt::AlignVCenter);
    folderPath_ = kit::textLabel(u"folderPath"_s, QString(), OfficeFonts::system(12), QColor(), row, true);
    folderPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folderPath_->setMaximumHeight(folderPath_->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(folderPath_, 1);
    changeFolder_ = new OfficeQuietButton(tr("Change …"), false, row);
    changeFolder_->setObjectName(u"changeFolder"_s);
    connect(changeFolder_, &QPushButton::clicked, this, [this] {
        const std::optional<QString> chosen = FolderPicker::choose(false, this);
        if (chosen)
            store::setFolder(context_.store(), *chosen, context_.office().id);
    });
    layout->addWidget(changeFolder_, 0, Qt::AlignVCenter);
    card->setContent(row);
    return card;
}

QWidget* GeneralSettings::buildAvailability()
{
    OfficeStore& store = context_.store();
    auto* card = new SettingCard(tr("Availability"),
                                 tr("The team can work with the window closed. Actual computer sleep pauses local "
                                    "work; interrupted actions require review before retrying."),
                                 this);
    QVBoxLayout* layout = nullptr;
    QWidget* content = column(nullptr, 12, &layout);
    layout->addWidget(preferenceSwitch(
        store, tr("Continue in the background"),
        [](const OfficePreferences& stored) { return stored.runInBackground.value_or(true); },
        [](OfficePreferences& stored, bool on) { stored.runInBackground = on; }, content));
    layout->addWidget(note(u"backgroundNote"_s,
                           tr("Reopen LNH to reconnect to the same resident runtime. Closing the interface keeps "
                              "active work, questions and schedules alive. Stop office ends local work; a runtime "
                              "crash or computer shutdown still interrupts it."),
                           content));
    runtime_ = kit::textLabel(u"runtimeDescription"_s, QString(), OfficeFonts::system(11, QFont::Medium), OfficeColors::mint(),
                              content, true);
    layout->addWidget(runtime_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* keepWorking = new OfficeQuietButton(tr("Close interface, keep working"), false, content);
    keepWorking->setObjectName(u"keepWorking"_s);
    connect(keepWorking, &QPushButton::clicked, this, [] { interfaceControls::continueInBackground(); });
    buttons->addWidget(keepWorking);
    auto* stop = new OfficeQuietButton(tr("Stop office …"), false, content);
    stop->setObjectName(u"stopOffice"_s);
    connect(stop, &QPushButton::clicked, this, [] { interfaceControls::stopOffice(); });
    buttons->addWidget(stop);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    layout->addWidget(preferenceSwitch(
        store, tr("Keep computer awake while working"),
        [](const OfficePreferences& stored) { return stored.keepAwake; },
        [](OfficePreferences& stored, bool on) { stored.keepAwake = on; }, content));
    layout->addWidget(note(u"awakeNote"_s,
                           tr("The display can turn off. This does not prevent manual sleep or shutdown."), content));

    auto* sleepRow = new QHBoxLayout;
    sleepRow->addWidget(
        kit::textLabel(u"idleSleepLabel"_s, tr("Agents sleep after"), OfficeFonts::system(12), QColor(), content));
    sleepRow->addStretch(1);
    idleSleep_ = new OfficeSelect(tr("Idle sleep"), false, content);
    idleSleep_->setObjectName(u"idleSleep"_s);
    idleSleep_->setFixedWidth(175);
    QList<OfficeSelectOption> options;
    for (const auto& [minutes, title] : idleSleepChoices())
        options.append({QVariant::fromValue(minutes), title});
    idleSleep_->setOptions(options);
    connect(idleSleep_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        OfficePreferences changed = preferences(context_.store());
        changed.idleSleepMinutes = value.toLongLong();
        store::setPreferences(context_.store(), changed);
    });
    sleepRow->addWidget(idleSleep_);
    layout->addLayout(sleepRow);
    layout->addWidget(note(u"idleNote"_s,
                           tr("The managing director stays available. Messages and scheduled assignments wake other "
                              "agents automatically. Idle figures do not use model tokens."),
                           content));
    card->setContent(content);
    return card;
}

QWidget* GeneralSettings::buildCommunication()
{
    OfficeStore& store = context_.store();
    auto* card = new SettingCard(tr("Communication"), tr("Applied to future tasks across your local team."), this);
    QVBoxLayout* layout = nullptr;
    QWidget* content = column(nullptr, 12, &layout);
    layout->addWidget(preferenceSwitch(
        store, tr("Explain things simply"),
        [](const OfficePreferences& stored) { return stored.explainSimply.value_or(false); },
        [](OfficePreferences& stored, bool on) { stored.explainSimply = on; }, content));
    // Switching notifications on stores nothing until the desktop has answered; the switch shows
    // the stored value meanwhile.
    layout->addWidget(preferenceSwitch(
        store, tr("Desktop notifications"),
        [](const OfficePreferences& stored) { return stored.desktopNotifications.value_or(false); },
        [this](OfficePreferences& stored, bool on) {
            if (on)
                setDesktopNotifications(true);
            else
                stored.desktopNotifications = false;
        },
        content));
    notificationLine_ = note(u"notificationStatus"_s, QString(), content);
    layout->addWidget(notificationLine_);
    connect(&feedback_, &OfficeFeedback::notificationStatusChanged, this, &GeneralSettings::refresh);

    auto* language = new QHBoxLayout;
    language->addWidget(
        kit::textLabel(u"languageLabel"_s, tr("Interface language"), OfficeFonts::system(12), QColor(), content));
    language->addStretch(1);
    language->addWidget(
        kit::textLabel(u"language"_s, u"English"_s, OfficeFonts::system(12), OfficeColors::muted(), content));
    layout->addLayout(language);
    card->setContent(content);
    return card;
}

// The desktop answers for notifications through its notification server; only the installed app
// asks it. The preferences are read again after the answer, so changes made meanwhile survive.
// The request outlives the page.
void GeneralSettings::setDesktopNotifications(bool on)
{
    if (!on)
        return;
    // Started from the event loop, so that the switch's own write of the unchanged preferences
    // comes first and the answer is the last word.
    QTimer::singleShot(0, &feedback_, [store = QPointer<OfficeStore>(&context_.store()), feedback = &feedback_] {
        [](QPointer<OfficeStore> store, OfficeFeedback* feedback) -> QCoro::Task<void> {
            co_await feedback->refreshNotifications();
            if (!store)
                co_return;
            OfficePreferences changed = preferences(*store);
            changed.desktopNotifications = feedback->notificationStatus() == OfficeFeedback::allowedStatus;
            store::setPreferences(*store, changed);
        }(store, feedback);
    });
}

void GeneralSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    [](OfficeFeedback* feedback) -> QCoro::Task<void> { co_await feedback->refreshNotifications(); }(&feedback_);
}

void GeneralSettings::refresh()
{
    OfficeStore& store = context_.store();
    const OfficePreferences stored = preferences(store);
    const Office office = context_.current();
    const QString company = shownCompanyName(store);

    resetView_->setOffice(office);
    monogram_->setText(company.left(1).toUpper());
    companyTitle_->setText(company);
    if (office.isLocal()) {
        const auto signedIn = std::ranges::count_if(accounts::status(store).identities(),
                                                    [](const AccountIdentity& identity) { return identity.signedIn; });
        const qsizetype agents = context_.agents().size();
        counts_->setText(tr("%1 %2 · %3 connected %4")
                             .arg(agents)
                             .arg(text::noun(agents, u"agent", u"agents"))
                             .arg(signedIn)
                             .arg(text::noun(signedIn, u"subscription", u"subscriptions")));
    } else {
        counts_->setText(tr("Remote OpenClaw office · Own team and runtime"));
    }

    const QString companyText = companyField_->text();
    const QString unchanged = tr("Nothing has changed yet.");
    kit::setEnabledOr(companySave_, companyText.trimmed().isEmpty() ? tr("Enter the company's name first.")
                                    : companyText == company        ? unchanged
                                                                    : QString());

    setupButton_->setText(store.state().setupVersion ? tr("Review company setup …") : tr("Complete company setup …"));
    const bool canConfigure = lifecycle::canConfigureCompany(store);
    kit::setEnabledOr(setupButton_, canConfigure ? QString() : setupCaption_->text());
    setupCaption_->setVisible(!canConfigure);

    kit::setEnabledOr(displaySave_, displayField_->text().isEmpty()                ? tr("Enter your name first.")
                                    : displayField_->text() == stored.displayName ? unchanged
                                                                                  : QString());
    kit::setEnabledOr(officeSave_, officeField_->text().trimmed().isEmpty() ? tr("Enter the office's name first.")
                                   : officeField_->text() == office.name    ? unchanged
                                                                            : QString());

    folderCard_->setVisible(office.isLocal());
    folderPath_->setText(office.folder.value_or(tr("Office workspace folder")));
    kit::setEnabledOr(changeFolder_, context_.officeBusy() ? tr("Wait until the office's queued and running tasks are finished.")
                                                           : QString());

    runtime_->setText(interfaceControls::runtimeDescription());
    const qint64 minutes = std::clamp<qint64>(stored.idleSleepMinutes.value_or(60), 0, 240);
    idleSleep_->setSelection(QVariant::fromValue(minutes));
    notificationLine_->setText(tr("Get notified when a task finishes or needs your attention. ")
                               + feedback_.notificationStatus());
}

} // namespace lnh
