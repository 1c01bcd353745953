#include "lifecycle/views/LifecycleSettingsView.h"

#include "ReleaseCheck.h"
#include "accounts/AccountChecks.h"
#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "accounts/views/AccountCard.h"
#include "lifecycle/AppLifecycle.h"
#include "lifecycle/Updates.h"
#include "model/EngineTypes.h"
#include "platform/InstallLayout.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/Disclosure.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/LaterPlaceholder.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// How many of the backups the recent list shows.
constexpr qsizetype recentShown = 8;

QLabel* note(const QString& name, const QString& text, qreal points, const QColor& colour, QWidget* parent)
{
    return kit::textLabel(name, text, OfficeFonts::system(points), colour, parent, true);
}

// The muted 11-point explanation of a card, its lines a little apart.
SpacedLabel* explanation(const QString& text, QWidget* parent)
{
    auto* label = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 3, parent);
    label->setText(text);
    return label;
}

QHBoxLayout* row(QVBoxLayout* column)
{
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    column->addLayout(line);
    return line;
}

QCheckBox* toggle(const QString& name, const QString& title, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(name);
    box->setFont(OfficeFonts::system(13));
    // The card gives its text one light colour in every state; a switch that cannot be used says
    // so in the muted one.
    QPalette palette = box->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, OfficeColors::muted());
    box->setPalette(palette);
    return box;
}

const QString updatesDetail = u"Updates are built into Lanternhall. Check for a new version here and choose when to install "
                              u"it."_s;
const QString automaticUpdatesText = u"Automatic checks run every six hours while the app is open. Every download is "
                                     u"verified. You choose when to install and relaunch; your team must be idle and a "
                                     u"backup is created first."_s;
const QString automaticUpdatesNeedAFeed = u"Automatic checks and downloads need an update feed, which this build does not "
                                          u"have."_s;

QString dateAndTime(const Date& date)
{
    return kit::abbreviatedDate(date) + u" at "_s + kit::timeOfDay(QLocale(), date);
}

// Removes every row of `rows`; a row may be the sender of the change that brought this, so it
// goes once that is over.
void clearRows(QVBoxLayout* rows)
{
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void setChecked(QCheckBox* box, bool on)
{
    const QSignalBlocker blocker(box);
    box->setChecked(on);
}

// A confirmation in the form of the page's other alerts: the question as title and text, the
// explanation under it, and the page's window kept behind it.
QMessageBox* alert(const QString& name, const QString& title, const QString& message, QWidget* parent)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
    box->setObjectName(name);
    box->setInformativeText(message);
    if (auto* text = box->findChild<QLabel*>(u"qt_msgbox_informativelabel"_s))
        text->setMinimumWidth(340);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

} // namespace

LifecycleSettingsView::Panels LifecycleSettingsView::standardPanels()
{
    const auto pick = [](const FolderPicker::Pick& pick) {
        return [pick](QWidget* parent) -> std::optional<QString> {
            const QStringList chosen = FolderPicker::choose(pick, parent);
            if (chosen.isEmpty())
                return std::nullopt;
            return chosen.first();
        };
    };
    return {
        .chooseExportFolder = pick({.kind = FolderPicker::Kind::backups, .accept = u"Export here"_s}),
        .chooseBackup = pick({.kind = FolderPicker::Kind::backups, .accept = u"Choose backup"_s}),
        .chooseUpdate = pick({.kind = FolderPicker::Kind::release,
                              .choice = FolderPicker::Choice::file,
                              .nameFilter = u"Lanternhall release (*.tar.xz)"_s}),
    };
}

QString LifecycleSettingsView::loginStatusText(LoginItemStatus status)
{
    switch (status) {
    case LoginItemStatus::notRegistered:
        return u"Off"_s;
    case LoginItemStatus::enabled:
        return u"Enabled"_s;
    case LoginItemStatus::requiresApproval:
        return u"Approve Lanternhall's autostart entry in system settings"_s;
    case LoginItemStatus::notFound:
        return u"Install the app first"_s;
    }
    return u"Status unavailable"_s;
}

QString LifecycleSettingsView::versionText(const QString& install)
{
    QFile file(install + u'/' + release::manifestPath);
    QString version;
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonValue value = QJsonDocument::fromJson(file.readAll()).object().value("version"_L1);
        if (value.isString())
            version = value.toString();
    }
    // A copy that was not installed has no release of its own; it is still the version it was
    // built as.
    if (version.isEmpty())
        version = QCoreApplication::applicationVersion();
    return u"Version "_s + (version.isEmpty() ? u"Development"_s : version);
}

LifecycleSettingsView::LifecycleSettingsView(OfficeStore& store, AppLifecycle& lifecycle, QWidget* parent)
    : LifecycleSettingsView(store, lifecycle, LifecycleUpdater::runningInstall(), parent)
{
}

LifecycleSettingsView::LifecycleSettingsView(OfficeStore& store, AppLifecycle& lifecycle, QString install, QWidget* parent)
    : QWidget(parent), store_(&store), lifecycle_(&lifecycle), install_(std::move(install)), panels_(standardPanels())
{
    setObjectName(u"lifecycleSettings"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    issue_ = kit::symbolLine(u"lifecycleIssue"_s, u"exclamationmark.triangle"_s, OfficeColors::orange(), 12, issueText_,
                             this);
    column->addWidget(issue_);
    notice_ = kit::symbolLine(u"lifecycleNotice"_s, u"info.circle"_s, OfficeColors::mint(), 12, noticeText_, this);
    column->addWidget(notice_);
    column->addWidget(makeLoginCard());
    column->addWidget(makeBackupsCard());
    column->addWidget(makeUpdatesCard());
    column->addWidget(makeHealthCard());

    connect(&lifecycle, &AppLifecycle::changed, this, &LifecycleSettingsView::refresh);
    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        // Running work and sign-ins gate restore and install; the rest is the health card's.
        switch (property) {
        case OfficeStore::Property::state:
            refresh();
            break;
        case OfficeStore::Property::saveIssue:
        case OfficeStore::Property::runtimeSleeping:
            refreshHealth();
            break;
        default:
            break;
        }
    });
    using Account = AccountStatus::Property;
    whenChanged(accounts::status(store), this, {Account::loginFlows}, [this] { refresh(); });
    whenChanged(accounts::status(store), this, {Account::login}, [this] { refreshHealth(); });

    refresh();
}

QCheckBox* LifecycleSettingsView::preferenceToggle(const QString& name, const QString& title, QWidget* parent,
                                                   std::function<void(LifecyclePreferences&, bool)> write)
{
    QCheckBox* box = toggle(name, title, parent);
    connect(box, &QCheckBox::clicked, this, [this, write = std::move(write)](bool on) {
        if (lifecycle_)
            lifecycle_->updatePreferences([&](LifecyclePreferences& preferences) { write(preferences, on); });
        // A change that could not be saved shows the stored value again.
        refresh();
    });
    return box;
}

QWidget* LifecycleSettingsView::makeLoginCard()
{
    auto* card = new SettingCard(u"Ready when you sign in"_s,
                                 u"Start Lanternhall after you sign in to this computer. Closing the window can keep your "
                                 u"team available in the tray."_s,
                                 this);
    card->setObjectName(u"loginCard"_s);
    QVBoxLayout* content = card->setColumnContent(10);
    QWidget* body = card->content();
    openAtLogin_ = toggle(u"openAtLogin"_s, u"Open at login"_s, body);
    connect(openAtLogin_, &QCheckBox::clicked, this, [this](bool on) {
        if (lifecycle_)
            lifecycle_->login().setLogin(on);
        // The switch follows what the controller read back, not the click.
        refresh();
    });
    content->addWidget(openAtLogin_);
    QHBoxLayout* line = row(content);
    loginStatus_ = note(u"loginStatus"_s, QString(), 11, OfficeColors::muted(), body);
    loginStatus_->setWordWrap(false);
    line->addWidget(loginStatus_);
    line->addStretch(1);
    // The desktop starts what the autostart folder holds; the button opens it, made first if need be.
    auto* settings = new OfficeQuietButton(u"Open autostart folder"_s, false, body);
    settings->setObjectName(u"loginItemsSettings"_s);
    connect(settings, &QAbstractButton::clicked, this, [this] {
        if (lifecycle_)
            lifecycle_->login().openLoginItemsSettings();
    });
    line->addWidget(settings);
    return card;
}

QWidget* LifecycleSettingsView::makeBackupsCard()
{
    auto* card = new SettingCard(u"Company backups"_s,
                                 u"Back up your offices, people, projects, results, rules and available message attachments. "
                                 u"Provider login files and system keyring secrets are not copied. Restoring keeps offices "
                                 u"paused."_s,
                                 this);
    card->setObjectName(u"backupsCard"_s);
    QVBoxLayout* content = card->setColumnContent(10);
    QWidget* body = card->content();

    automaticBackups_ = preferenceToggle(u"automaticBackups"_s, u"Make automatic backups"_s, body,
                                         [](LifecyclePreferences& preferences, bool on) { preferences.automaticBackups = on; });
    content->addWidget(automaticBackups_);

    QHBoxLayout* selects = row(content);
    frequency_ = new OfficeSelect(u"Frequency"_s, false, body);
    frequency_->setObjectName(u"backupFrequency"_s);
    frequency_->setPlaceholder(u"Choose an option"_s);
    frequency_->setOptions({{6, u"Every 6 hours"_s}, {12, u"Every 12 hours"_s}, {24, u"Daily"_s}, {168, u"Weekly"_s}});
    connect(frequency_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        const qint64 hours = value.toLongLong();
        if (lifecycle_)
            lifecycle_->updatePreferences([hours](LifecyclePreferences& preferences) { preferences.backupHours = hours; });
        refresh();
    });
    selects->addWidget(frequency_, 1);
    retention_ = new OfficeSelect(u"Keep"_s, false, body);
    retention_->setObjectName(u"backupRetention"_s);
    retention_->setPlaceholder(u"Choose an option"_s);
    retention_->setOptions({{7, u"Keep 7 backups"_s}, {14, u"Keep 14 backups"_s}, {30, u"Keep 30 backups"_s}});
    connect(retention_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        const qint64 count = value.toLongLong();
        if (lifecycle_)
            lifecycle_->updatePreferences([count](LifecyclePreferences& preferences) { preferences.retentionCount = count; });
        refresh();
    });
    selects->addWidget(retention_, 1);

    includeResults_ = preferenceToggle(u"includeResultFiles"_s, u"Include local result files"_s, body,
                                       [](LifecyclePreferences& preferences, bool on) { preferences.includeResultFiles = on; });
    content->addWidget(includeResults_);
    content->addWidget(explanation(u"Copies referenced result files from approved folders: up to 50 MB each and 512 MB per "
                                   u"backup. Links and larger files stay references; skipped files are listed in the "
                                   u"backup manifest. Backups run while the app is open."_s,
                                   body));
    lastBackup_ = note(u"lastBackup"_s, QString(), 11, OfficeColors::muted(), body);
    content->addWidget(lastBackup_);

    backupActions_ = new QWidget(body);
    backupActions_->setObjectName(u"backupActions"_s);
    auto* actions = new QHBoxLayout(backupActions_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    backUpNow_ = new OfficePrimaryButton(u"Back up now"_s, backupActions_);
    backUpNow_->setObjectName(u"backUpNow"_s);
    connect(backUpNow_, &QAbstractButton::clicked, this, [this] {
        if (lifecycle_)
            lifecycle_->backups().backup();
    });
    actions->addWidget(backUpNow_);
    auto* exportBackup = new OfficeQuietButton(u"Export to folder\u2026"_s, false, backupActions_);
    exportBackup->setObjectName(u"exportBackup"_s);
    connect(exportBackup, &QAbstractButton::clicked, this, [this] {
        if (!panels_.chooseExportFolder)
            return;
        const std::optional<QString> folder = panels_.chooseExportFolder(this);
        if (folder && lifecycle_)
            lifecycle_->backups().backup(*folder);
    });
    actions->addWidget(exportBackup);
    restoreBackup_ = new OfficeQuietButton(u"Restore backup\u2026"_s, false, backupActions_);
    restoreBackup_->setObjectName(u"restoreBackup"_s);
    connect(restoreBackup_, &QAbstractButton::clicked, this, [this] {
        if (!panels_.chooseBackup)
            return;
        if (std::optional<QString> folder = panels_.chooseBackup(this))
            setRestoreURL(std::move(*folder));
    });
    actions->addWidget(restoreBackup_);
    actions->addStretch(1);
    content->addWidget(backupActions_);

    recent_ = new Disclosure(QString(), OfficeFonts::system(12), DisclosureToggle::Title::plain, body);
    recent_->setObjectName(u"recentBackups"_s);
    content->addWidget(recent_);
    return card;
}

QWidget* LifecycleSettingsView::makeUpdatesCard()
{
    auto* card = new SettingCard(u"App updates"_s, updatesDetail, this);
    card->setObjectName(u"updatesCard"_s);
    updatesCard_ = card;
    QVBoxLayout* content = card->setColumnContent(10);
    QWidget* body = card->content();

    QHBoxLayout* heading = row(content);
    heading->setSpacing(6);
    heading->addWidget(kit::symbolLabel(u"arrow.triangle.2.circlepath"_s, Qt::white, 13, body));
    heading->addWidget(kit::textLabel(u"appName"_s, u"Lanternhall"_s, OfficeFonts::system(13, QFont::DemiBold),
                                      QColor(), body));
    heading->addStretch(1);
    heading->addWidget(kit::textLabel(u"appVersion"_s, versionText(install_), OfficeFonts::system(12),
                                      OfficeColors::muted(), body));

    QHBoxLayout* buttons = row(content);
    checkUpdates_ = new OfficePrimaryButton(u"Check for updates"_s, body);
    checkUpdates_->setObjectName(u"checkForUpdates"_s);
    connect(checkUpdates_, &QAbstractButton::clicked, this, [this] {
        if (lifecycle_)
            lifecycle_->updates().performUpdateCheck(false);
    });
    buttons->addWidget(checkUpdates_);
    download_ = new OfficeQuietButton(u"Download & verify"_s, false, body);
    download_->setObjectName(u"downloadUpdate"_s);
    connect(download_, &QAbstractButton::clicked, this, [this] {
        if (lifecycle_)
            lifecycle_->updates().downloadUpdate();
    });
    buttons->addWidget(download_);
    prepared_ = new QWidget(body);
    prepared_->setObjectName(u"preparedUpdate"_s);
    auto* preparedLine = new QHBoxLayout(prepared_);
    preparedLine->setContentsMargins(0, 0, 0, 0);
    preparedLine->setSpacing(10);
    preparedText_ = note(u"preparedVersion"_s, QString(), 11, OfficeColors::green(), prepared_);
    preparedText_->setWordWrap(false);
    preparedLine->addWidget(preparedText_);
    preparedLine->addStretch(1);
    installUpdate_ = new OfficePrimaryButton(u"Install & relaunch"_s, prepared_);
    installUpdate_->setObjectName(u"installUpdate"_s);
    connect(installUpdate_, &QAbstractButton::clicked, this, [this] { setConfirmInstall(true); });
    preparedLine->addWidget(installUpdate_);
    buttons->addWidget(prepared_, 1);
    buttons->addStretch(0);

    // What installs a build that was never installed, which the card's detail speaks of.
    updateInstallCommand_ = kit::commandLabel(u"updateInstallCommand"_s, QString(), body);
    content->addWidget(updateInstallCommand_);
    lastCheck_ = note(u"lastUpdateCheck"_s, QString(), 11, OfficeColors::muted(), body);
    content->addWidget(lastCheck_);
    updateStatus_ = note(u"updateStatus"_s, QString(), 12, OfficeColors::mint(), body);
    content->addWidget(updateStatus_);
    updateIssue_ = kit::symbolLine(u"updateIssue"_s, u"exclamationmark.triangle"_s, OfficeColors::orange(), 12,
                                   updateIssueText_, body, true);
    content->addWidget(updateIssue_);
    notes_ = note(u"releaseNotes"_s, QString(), 12, QColor(), body);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content->addWidget(notes_);

    auto* divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(u"background: %1; border: none;"_s.arg(OfficeColors::line().name(QColor::HexArgb)));
    content->addWidget(divider);

    automaticChecks_ = preferenceToggle(u"automaticUpdateChecks"_s, u"Check for updates automatically"_s, body,
                                        [](LifecyclePreferences& preferences, bool on) { preferences.automaticUpdateChecks = on; });
    content->addWidget(automaticChecks_);
    automaticDownloads_ = preferenceToggle(
        u"automaticUpdateDownloads"_s, u"Download verified updates in the background"_s, body,
        [](LifecyclePreferences& preferences, bool on) { preferences.automaticUpdateDownloads = on; });
    content->addWidget(automaticDownloads_);
    automaticExplanation_ = explanation(automaticUpdatesText, body);
    automaticExplanation_->setObjectName(u"automaticUpdatesExplanation"_s);
    content->addWidget(automaticExplanation_);

    auto* fromFile = new Disclosure(u"Install from a file"_s, OfficeFonts::system(12),
                                    DisclosureToggle::Title::plain, body);
    fromFile->setObjectName(u"installFromFile"_s);
    fromFile->content()->addSpacing(8);
    chooseUpdate_ = new OfficeQuietButton(u"Choose release archive\u2026"_s, false, body);
    chooseUpdate_->setObjectName(u"chooseUpdate"_s);
    connect(chooseUpdate_, &QAbstractButton::clicked, this, [this] {
        if (!panels_.chooseUpdate)
            return;
        const std::optional<QString> file = panels_.chooseUpdate(this);
        if (file && lifecycle_)
            lifecycle_->updates().prepareUpdate(*file);
    });
    auto* chooseLine = new QHBoxLayout;
    chooseLine->addWidget(chooseUpdate_);
    chooseLine->addStretch(1);
    fromFile->content()->addLayout(chooseLine);
    content->addWidget(fromFile);
    return card;
}

QWidget* LifecycleSettingsView::makeHealthCard()
{
    auto* card = new SettingCard(u"Connection health"_s,
                                 u"Check the services this local app depends on before starting unattended work."_s, this);
    card->setObjectName(u"healthCard"_s);
    QVBoxLayout* content = card->setColumnContent(10);
    QWidget* body = card->content();

    QHBoxLayout* summary = row(content);
    summary->setSpacing(6);
    savedSymbol_ = new QLabel(body);
    summary->addWidget(savedSymbol_);
    saved_ = kit::textLabel(u"companySaved"_s, QString(), OfficeFonts::system(12), QColor(), body);
    summary->addWidget(saved_);
    summary->addStretch(1);
    runtime_ = kit::textLabel(u"runtimeAvailability"_s, QString(), OfficeFonts::system(12), OfficeColors::muted(), body);
    summary->addWidget(runtime_);

    providerRows_ = new QVBoxLayout;
    providerRows_->setContentsMargins(0, 0, 0, 0);
    providerRows_->setSpacing(6);
    content->addLayout(providerRows_);

    auto* refreshButton = new OfficeQuietButton(u"Refresh health"_s, false, body);
    refreshButton->setObjectName(u"refreshHealth"_s);
    connect(refreshButton, &QAbstractButton::clicked, this, [this] {
        if (store_)
            accounts::refreshProviders(*store_);
        readLoginAndBackups();
    });
    auto* line = row(content);
    line->addWidget(refreshButton);
    line->addStretch(1);
    return card;
}

void LifecycleSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        readLoginAndBackups();
}

void LifecycleSettingsView::readLoginAndBackups()
{
    if (!lifecycle_)
        return;
    const LoginItemStatus status = lifecycle_->login().readLoginStatus();
    if (status != lifecycle_->login().loginStatus())
        lifecycle_->login().setLoginStatus(status);
    lifecycle_->backups().refreshBackups();
}

bool LifecycleSettingsView::workOrSignIn() const
{
    return store_ && (store_->hasActiveJobs() || accounts::hasLoginInProgress(*store_));
}

void LifecycleSettingsView::refresh()
{
    if (!lifecycle_)
        return;
    const AppLifecycle& lifecycle = *lifecycle_;
    const LifecyclePreferences& preferences = lifecycle.preferences();

    issue_->setVisible(lifecycle.issue().has_value());
    issueText_->setText(lifecycle.issue().value_or(QString()));
    notice_->setVisible(lifecycle.notice().has_value());
    noticeText_->setText(lifecycle.notice().value_or(QString()));

    const LoginItemStatus login = lifecycle.login().loginStatus();
    setChecked(openAtLogin_, login == LoginItemStatus::enabled || login == LoginItemStatus::requiresApproval);
    loginStatus_->setText(loginStatusText(login));

    setChecked(automaticBackups_, preferences.automaticBackups);
    frequency_->setSelection(QVariant(int(preferences.backupHours)));
    retention_->setSelection(QVariant(int(preferences.retentionCount)));
    setChecked(includeResults_, preferences.includeResultFiles);
    lastBackup_->setVisible(preferences.lastBackupAt.has_value());
    if (preferences.lastBackupAt)
        lastBackup_->setText(u"Last backup: "_s + dateAndTime(*preferences.lastBackupAt));
    const bool backupBusy = lifecycle.backups().backupBusy();
    const bool gated = workOrSignIn();
    const QString backingUp = backupBusy ? u"A backup is being made or restored."_s : QString();
    // Work under way or a sign-in would be cut off by a restore or an update.
    const QString held = !gated                      ? QString()
        : store_ && store_->hasActiveJobs()          ? u"Wait until the running tasks are finished."_s
                                                     : u"Finish or cancel the sign-in in progress first."_s;
    kit::setEnabledOr(backupActions_, backingUp);
    backUpNow_->setText(backupBusy ? u"Working\u2026"_s : u"Back up now"_s);
    kit::setEnabledOr(restoreBackup_, held);
    refreshRecentBackups();
    for (const QPointer<OfficeQuietButton>& button : std::as_const(recentRestores_))
        if (button)
            kit::setEnabledOr(button, !held.isEmpty() ? held : backingUp);

    const bool updateBusy = lifecycle.updates().updateBusy();
    checkUpdates_->setText(updateBusy ? u"Working\u2026"_s : u"Check for updates"_s);
    const QString updating = updateBusy ? u"An update is being checked, downloaded or installed."_s : QString();
    kit::setEnabledOr(checkUpdates_, updating);
    // Without a feed the check could only fail: the card says why instead of offering it, and the
    // automatic switches say why they cannot be used.
    const bool hasFeed = AutomaticUpdatePolicy::feedURL(preferences.updateFeed).has_value();
    checkUpdates_->setVisible(hasFeed);
    const platform::InstallLayout& layout = lifecycle.updates().installLayout();
    updatesCard_->setDetail(hasFeed ? updatesDetail : noUpdateFeedSentence(layout));
    const bool installFirst = !hasFeed && layout.kind == platform::InstallLayout::Kind::build;
    updateInstallCommand_->setText(installFirst ? platform::installCommand(layout.folder, platform::InstallOwner::user)
                                                : QString());
    updateInstallCommand_->setVisible(installFirst);
    automaticExplanation_->setText(hasFeed ? automaticUpdatesText : automaticUpdatesNeedAFeed);
    const auto& release = lifecycle.updates().availableRelease();
    const auto& prepared = lifecycle.updates().preparedUpdate();
    download_->setVisible(release && !prepared);
    kit::setEnabledOr(download_, updating);
    prepared_->setVisible(prepared.has_value());
    if (prepared)
        preparedText_->setText(u"Verified "_s + prepared->version + u" \u00B7 Build "_s + prepared->build);
    kit::setEnabledOr(installUpdate_, !updating.isEmpty() ? updating : held);
    lastCheck_->setVisible(preferences.lastUpdateCheckAt.has_value());
    if (preferences.lastUpdateCheckAt)
        lastCheck_->setText(u"Last check: "_s + dateAndTime(*preferences.lastUpdateCheckAt));
    updateStatus_->setVisible(lifecycle.updates().updateStatus().has_value());
    updateStatus_->setText(lifecycle.updates().updateStatus().value_or(QString()));
    updateIssue_->setVisible(lifecycle.updates().updateIssue().has_value());
    updateIssueText_->setText(lifecycle.updates().updateIssue().value_or(QString()));
    const bool hasNotes = release && release->notes && !release->notes->isEmpty();
    notes_->setVisible(hasNotes);
    notes_->setText(hasNotes ? *release->notes : QString());
    const bool checks = preferences.automaticUpdateChecks == true;
    setChecked(automaticChecks_, checks);
    setChecked(automaticDownloads_, preferences.automaticUpdateDownloads == true);
    kit::setEnabledOr(automaticChecks_, hasFeed ? QString() : automaticUpdatesNeedAFeed);
    kit::setEnabledOr(automaticDownloads_, !hasFeed ? automaticUpdatesNeedAFeed
                                           : !checks ? u"Turn on automatic checks first."_s
                                                     : QString());
    kit::setEnabledOr(chooseUpdate_, updating);

    refreshHealth();
}

void LifecycleSettingsView::refreshRecentBackups()
{
    const QStringList& backups = lifecycle_->backups().backupURLs();
    recent_->setVisible(!backups.isEmpty());
    recent_->setTitle(u"Recent backups ("_s + QString::number(backups.size()) + u")"_s);
    const QStringList shown = backups.mid(0, recentShown);
    if (shown == shownBackups_)
        return;
    shownBackups_ = shown;
    QVBoxLayout* list = recent_->content();
    clearRows(list);
    recentRestores_.clear();
    for (const QString& folder : shown) {
        auto* entry = new QWidget;
        entry->setObjectName(u"recentBackup"_s);
        auto* line = new QHBoxLayout(entry);
        line->setContentsMargins(0, 5, 0, 5);
        line->setSpacing(10);
        auto* name = kit::textLabel(u"backupName"_s, QFileInfo(folder).completeBaseName(), OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10),
                                    QColor(), entry);
        name->setToolTip(folder);
        line->addWidget(name);
        line->addStretch(1);
        auto* show = new OfficeQuietButton(u"Show"_s, false, entry);
        show->setObjectName(u"showBackup"_s);
        connect(show, &QAbstractButton::clicked, this, [this, folder] {
            if (store_ && store_->hooks.revealFolder)
                store_->hooks.revealFolder(folder);
        });
        line->addWidget(show);
        auto* restore = new OfficeQuietButton(u"Restore"_s, false, entry);
        restore->setObjectName(u"restoreRecentBackup"_s);
        connect(restore, &QAbstractButton::clicked, this, [this, folder] { setRestoreURL(folder); });
        line->addWidget(restore);
        recentRestores_.append(restore);
        list->addWidget(entry);
    }
}

void LifecycleSettingsView::refreshHealth()
{
    if (!store_)
        return;
    OfficeStore& store = *store_;
    const bool saved = !store.saveIssue().has_value();
    saved_->setText(saved ? u"Company data saved"_s : u"Company data needs attention"_s);
    const QColor colour = saved ? OfficeColors::green() : OfficeColors::orange();
    savedSymbol_->setPixmap(
        OfficeIcons::pixmap(saved ? u"checkmark.circle"_s : u"exclamationmark.triangle"_s, colour, 12, devicePixelRatioF()));
    runtime_->setText(store.runtimeSleeping() ? u"Computer sleeping"_s : u"Runtime available"_s);

    const QList<EngineInfo> providers = accounts::providers(store);
    if (providers != shownProviders_) {
        clearRows(providerRows_);
        providerStatus_.clear();
        for (const EngineInfo& provider : providers) {
            auto* entry = new QWidget;
            entry->setObjectName(u"providerHealth"_s);
            auto* line = new QHBoxLayout(entry);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(kit::textLabel(u"providerLabel"_s, provider.label, OfficeFonts::system(11), QColor(), entry));
            line->addStretch(1);
            auto* status = kit::textLabel(u"providerStatus"_s, QString(), OfficeFonts::system(11), OfficeColors::muted(),
                                          entry);
            line->addWidget(status);
            providerStatus_.insert(provider.id, status);
            providerRows_->addWidget(entry);
        }
        shownProviders_ = providers;
    }
    const QMap<QString, AccountStatus::LoginBadge>& badges = accounts::status(store).login();
    for (auto entry = providerStatus_.cbegin(); entry != providerStatus_.cend(); ++entry) {
        const auto badge = badges.constFind(entry.key());
        entry.value()->setText(badge == badges.cend() ? u"Not checked"_s : accounts::badgeText(*badge));
    }
}

void LifecycleSettingsView::setRestoreURL(QString folder)
{
    restoreURL_ = std::move(folder);
    if (restoreAlert_)
        return;
    QMessageBox* box = alert(u"restoreConfirmation"_s, u"Restore this company backup?"_s,
                             u"The current company is backed up first. This replaces its saved state; restored offices "
                             u"remain paused and sessions start fresh. Backups from another installation require "
                             u"reconnecting accounts and choosing local folders and permissions."_s,
                             this);
    box->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    QPushButton* restore = box->addButton(u"Restore"_s, QMessageBox::DestructiveRole);
    connect(box, &QMessageBox::finished, this, [this, box, restore] {
        const std::optional<QString> folder = restoreURL_;
        restoreURL_.reset();
        if (box->clickedButton() == restore && folder && lifecycle_)
            lifecycle_->backups().restore(*folder);
    });
    restoreAlert_ = box;
    box->open();
}

void LifecycleSettingsView::setConfirmInstall(bool confirm)
{
    confirmInstall_ = confirm;
    if (!confirm || installAlert_)
        return;
    QMessageBox* box = alert(u"installConfirmation"_s, u"Install the verified update?"_s,
                             u"Lanternhall will close, replace its app folder and reopen. Your company data stays in "
                             u"place."_s,
                             this);
    box->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    // A push button reads a single ampersand as a mnemonic mark.
    QPushButton* install = box->addButton(u"Install && relaunch"_s, QMessageBox::AcceptRole);
    connect(box, &QMessageBox::finished, this, [this, box, install] {
        confirmInstall_ = false;
        if (box->clickedButton() == install && lifecycle_)
            lifecycle_->updates().installUpdate();
    });
    installAlert_ = box;
    box->open();
}

QWidget* lifecycle::maintenanceSection(const SectionMaking& making)
{
    if (AppLifecycle* lifecycle = lifecycle::controller(making.context.store()))
        return new LifecycleSettingsView(making.context.store(), *lifecycle, making.holder);
    return kit::laterPlaceholder(u"The updates and backups section"_s, making.holder);
}

} // namespace lnh
