#include "lifecycle/AppLifecycle.h"

#include "lifecycle/LifecycleFiles.h"
#include "platform/BootTimer.h"
#include "platform/PrivateFile.h"
#include "store/OfficeStore.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

namespace lnh {

using namespace Qt::StringLiterals;

AppLifecycle::AppLifecycle(OfficeStore& store, QString root, LifecycleSetup setup, QObject* parent)
    : QObject(parent),
      root_(std::move(root)),
      store_(&store),
      login_(std::make_unique<LifecycleLogin>(*this, LoginItem(std::move(setup.autostartFolder),
                                                                std::move(setup.installedExecutable)))),
      backups_(std::make_unique<LifecycleBackups>(*this)),
      updates_(std::make_unique<LifecycleUpdates>(*this, std::move(setup.updateServices), std::move(setup.runningInstall),
                                                  std::move(setup.installLayout), std::move(setup.terminateForVerifiedUpdate)))
{
    loadPreferences();
}

AppLifecycle::~AppLifecycle() = default;

QString AppLifecycle::preferencesFile() const
{
    return root_ + u'/' + preferencesFileName;
}

void AppLifecycle::loadPreferences()
{
    const std::optional<QString>& officialFeed = updates_->officialUpdateFeed();
    LifecyclePreferences loaded = LifecyclePreferences::defaults(officialFeed.value_or(QString()));
    QFile file(preferencesFile());
    if (file.open(QIODevice::ReadOnly)) {
        if (const auto decoded = LifecyclePreferences::decode(file.readAll()))
            loaded = *decoded;
        else
            unreadablePreferences_ = true;
    } else if (file.exists()) {
        unreadablePreferences_ = true;
    }
    // A feed the installation carries replaces the stored one, and is written at once.
    const bool feedReplaced = officialFeed && *officialFeed != loaded.updateFeed;
    if (feedReplaced) {
        loaded.updateFeed = *officialFeed;
        loaded.lastUpdateCheckAt.reset();
    }
    preferences_ = std::move(loaded);
    if (feedReplaced) {
        if (const auto written = persistPreferences(preferences_); !written)
            issue_ = written.error();
    }
}

void AppLifecycle::start()
{
    if (timer_)
        return;
    if (!preferences_.installationID)
        updatePreferences([](LifecyclePreferences& preferences) { preferences.installationID = newID(); });
    backups_->refreshBackups();
    login_->setLoginStatus(login_->readLoginStatus());
    timerEpoch_ = newID();
    timer_ = std::make_unique<BootTimer>([this, epoch = timerEpoch_] { maintenanceTick(epoch); });
    armMaintenance();
    updates_->scheduleAutomaticUpdateCheck();
}

void AppLifecycle::stop()
{
    updates_->invalidateUpdateRequest();
    if (timer_) {
        timer_->stop();
        // The timer may be the caller: it goes once its callback has returned.
        BootTimer* timer = timer_.release();
        QMetaObject::invokeMethod(this, [timer] { delete timer; }, Qt::QueuedConnection);
    }
    timerEpoch_ = QUuid();
}

void AppLifecycle::armMaintenance()
{
    if (timer_)
        timer_->start(maintenanceInterval);
}

QCoro::Task<> AppLifecycle::maintenanceTick(QUuid epoch)
{
    QPointer<AppLifecycle> self(this);
    // Ticks never overlap: the next one is armed only after this one's backup has finished.
    if (backups_->backupDue(Date::now()))
        co_await backups_->backup();
    if (!self || self->timerEpoch_ != epoch)
        co_return;
    self->updates_->scheduleAutomaticUpdateCheck();
    self->armMaintenance();
}

std::expected<void, QString> AppLifecycle::persistPreferences(const LifecyclePreferences& preferences)
{
    if (const auto made = lifecycle::makeFolder(root_); !made)
        return std::unexpected(u"Could not save the app settings: "_s + fileReason(made.error()) + u'.');
    const QString file = preferencesFile();
    // A file this app could not read may be another version's: it is kept, never overwritten.
    if (unreadablePreferences_) {
        const QString aside = file + u".unreadable-"_s + lifecycle::timeStamp();
        if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) != 0 && errno != ENOENT)
            return std::unexpected(u"Could not save the app settings: "_s + fileReason(errno) + u'.');
        unreadablePreferences_ = false;
    }
    const auto temporary = platform::writeTemporaryFile(file + u'.', u".tmp"_s, preferences.encoded(), std::nullopt);
    if (!temporary)
        return std::unexpected(u"Could not save the app settings: "_s + fileReason(temporary.error()) + u'.');
    if (const auto replaced = platform::replaceWith(*temporary, file); !replaced)
        return std::unexpected(u"Could not save the app settings: "_s + fileReason(replaced.error()) + u'.');
    return {};
}

void AppLifecycle::updatePreferences(FunctionRef<void(LifecyclePreferences&)> change)
{
    LifecyclePreferences working = preferences_;
    change(working);
    const std::optional<QString>& officialFeed = updates_->officialUpdateFeed();
    working.updateFeed = officialFeed ? *officialFeed : working.updateFeed.trimmed();
    const bool feedChanged = working.updateFeed != preferences_.updateFeed;
    if (feedChanged)
        working.lastUpdateCheckAt.reset();
    const bool updateSettingsChanged = feedChanged
        || working.automaticUpdateChecks != preferences_.automaticUpdateChecks
        || working.automaticUpdateDownloads != preferences_.automaticUpdateDownloads;
    working.clamp();
    if (const auto written = persistPreferences(working); !written) {
        setIssue(written.error());
        return;
    }
    assign(preferences_, std::move(working), Property::preferences);
    if (updateSettingsChanged)
        updates_->followPreferences(feedChanged);
}

void lifecycle::install(OfficeStore& store, LifecycleSetup setup)
{
    store.setControllerFactory<Lifecycle>([setup = std::move(setup)](OfficeStore& owner, const QString& root) {
        return std::make_unique<AppLifecycle>(owner, root, setup);
    });
}

AppLifecycle* lifecycle::controller(OfficeStore& store)
{
    return dynamic_cast<AppLifecycle*>(store.controller<Lifecycle>());
}

} // namespace lnh
