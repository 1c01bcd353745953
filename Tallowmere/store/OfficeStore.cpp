#include "store/OfficeStore.h"

#include "store/Scheduling.h"

#include "accounts/AccountLoginFlow.h"
#include "automations/MorningWake.h"
#include "cloud/CloudOffice.h"
#include "engines/CodexEngine.h"
#include "engines/CodexSessionIsolation.h"
#include "engines/EngineRun.h"
#include "extensions/ExtensionCenter.h"
#include "lifecycle/Lifecycle.h"
#include "platform/SystemPower.h"
#include "store/ExtensionRequests.h"
#include "store/Providers.h"
#include "whatsapp/WhatsAppChannel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace lnh {

namespace {
const QString defaultCompanyName = QStringLiteral("Quillon GmbH");
}

OfficeStore::OfficeStore(QString file, EngineRegistry registry, QObject* parent)
    : QObject(parent), registry(std::move(registry)), file_(std::move(file))
{
    workspaceGeneration_ = newID();
    runtimeDate_ = launchedAt;
    saveTimer_.setSingleShot(true);
    saveTimer_.setTimerType(Qt::PreciseTimer);
    saveTimer_.setInterval(350);
    connect(&saveTimer_, &QTimer::timeout, this, [this] { persist(); });
    installRuntimeServices(*this);
    load();
}

OfficeStore::~OfficeStore() = default;

QString OfficeStore::defaultFile()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Tallowmere/office.json");
}

bool OfficeStore::usesDefaultFile() const
{
    return QDir::cleanPath(QFileInfo(file_).absoluteFilePath()) == QDir::cleanPath(QFileInfo(defaultFile()).absoluteFilePath());
}

QString OfficeStore::folder() const
{
    return QFileInfo(file_).absolutePath();
}

void OfficeStore::load()
{
    QFile input(file_);
    if (!input.exists()) {
        state_ = OfficeState::initial();
    } else if (!input.open(QIODevice::ReadOnly)) {
        state_ = OfficeState::initial();
        diskReadable_ = false;
        saveIssue_ = QStringLiteral("Could not load saved data. ") + input.errorString();
    } else {
        auto decoded = decodeDocument<OfficeState>(input.readAll());
        if (!decoded) {
            state_ = OfficeState::initial();
            diskReadable_ = false;
            saveIssue_ = QStringLiteral("Could not load saved data. The saved data is not in the expected format (")
                + decoded.error().text() + QStringLiteral(").");
        } else if (decoded->version != 1 && decoded->version != 2) {
            state_ = OfficeState::initial();
            diskReadable_ = false;
            saveIssue_ = QStringLiteral("Could not load saved data. The saved data has format version %1, which this "
                                        "version of the app cannot read.")
                             .arg(decoded->version);
        } else {
            state_ = std::move(*decoded);
            state_.migrate();
            OfficePreferences preferences = state_.preferences.value_or(OfficePreferences{});
            if (!preferences.companyName && state_.onboardingRequired != true) {
                preferences.companyName = defaultCompanyName;
                state_.preferences = preferences;
            }
        }
    }
    if (usesDefaultFile()) {
        importLegacyCodexAccount();
        if (diskReadable_) {
            if (const auto prepared = CodexSessionIsolation::prepareAndMigrate(state_, file_, CodexEngine::primaryHome());
                !prepared) {
                diskReadable_ = false;
                saveIssue_ = QStringLiteral("Could not prepare the separate Codex profile. Existing app data has been "
                                            "preserved. ")
                    + prepared.error();
            }
        }
    }
    for (const AccountProfile& account : state_.accounts.value_or(QList<AccountProfile>{}))
        registry.registerProfile(account);
    interruptedRoots_ = state_.interruptedLiaisonRoots();
    state_.recoverInterruptedJobs();
    persist();
}

// Earlier versions kept a second Codex subscription in a fixed folder beside the state file; a
// document from before accounts existed gets it as its one account.
void OfficeStore::importLegacyCodexAccount()
{
    if (state_.accounts)
        return;
    state_.accounts = QList<AccountProfile>{};
    const QString home = folder() + QStringLiteral("/accounts/codex-secondary");
    if (QFileInfo::exists(home + QStringLiteral("/auth.json")))
        state_.accounts->append(AccountProfile{QStringLiteral("codex-secondary"), QStringLiteral("codex"),
                                               QStringLiteral("Codex · Subscription 2"), home, std::nullopt});
}

void OfficeStore::setState(OfficeState state)
{
    state_ = std::move(state);
    Q_EMIT changed(Property::state);
}

void OfficeStore::editState(const std::function<void(OfficeState&)>& edit)
{
    edit(state_);
    Q_EMIT changed(Property::state);
}

QList<EngineInfo> OfficeStore::providers() const
{
    QList<EngineInfo> providers;
    for (const EngineInfo& info : registry.providers())
        providers.append(subscriptionInfo(*this, info));
    return providers;
}

bool OfficeStore::hasActiveJobs() const
{
    if (!active.isEmpty() || !remoteRuns.isEmpty() || !delegatedRuns.isEmpty() || !recoveryTasks.isEmpty())
        return true;
    for (const Job& job : state_.jobs) {
        if (job.remoteRecoveryPending == true)
            return true;
    }
    for (const Office& office : state_.offices) {
        for (const RemoteMessage& message : office.remoteMessages.value_or(QList<RemoteMessage>{})) {
            if (message.recoveryPending == true)
                return true;
        }
    }
    return false;
}

bool OfficeStore::hasLoginInProgress() const
{
    for (const QPointer<AccountLoginFlow>& flow : loginFlows_) {
        if (flow && flow->isInProgress())
            return true;
    }
    return false;
}

template <class Controller, class Factory>
static Controller* controller(std::unique_ptr<Controller>& slot, const Factory& factory, OfficeStore& store)
{
    if (!slot && factory)
        slot = factory(store, store.folder());
    return slot.get();
}

CloudOffice* OfficeStore::cloudCenter()
{
    return controller(cloudCenter_, factories_.cloudCenter, *this);
}

Lifecycle* OfficeStore::lifecycle()
{
    return controller(lifecycle_, factories_.lifecycle, *this);
}

MorningWake* OfficeStore::morningWake()
{
    return controller(morningWake_, factories_.morningWake, *this);
}

WhatsAppChannel* OfficeStore::whatsApp()
{
    return controller(whatsApp_, factories_.whatsApp, *this);
}

ExtensionCenter* OfficeStore::extensionCenter()
{
    const bool made = !extensionCenter_;
    ExtensionCenter* center = controller(extensionCenter_, factories_.extensionCenter, *this);
    // A centre that finds an extension ready lets a director's waiting request continue.
    if (made && center)
        center->onReady = [store = QPointer<OfficeStore>(this)] {
            if (store)
                resumeExtensionRequests(*store, true);
        };
    return center;
}

void OfficeStore::schedule()
{
    if (hooks.schedule) {
        hooks.schedule();
        return;
    }
    if (scheduling_) {
        scheduleAgain_ = true;
        return;
    }
    scheduling_ = true;
    do {
        scheduleAgain_ = false;
        schedulePass(*this);
    } while (scheduleAgain_);
    scheduling_ = false;
}

bool OfficeStore::persist()
{
    if (!diskReadable_)
        return false;
    const auto fail = [this](const QString& description) {
        writeFailed_ = true;
        setSaveIssue(QStringLiteral("Could not write local data. ") + description);
        return false;
    };
    if (!QDir().mkpath(folder()))
        return fail(QStringLiteral("The folder “%1” could not be created.").arg(folder()));
    QSaveFile output(file_);
    if (!output.open(QIODevice::WriteOnly))
        return fail(output.errorString());
    const QByteArray bytes = encodeDocument(state_);
    if (output.write(bytes) != bytes.size() || !output.commit())
        return fail(output.errorString());
    writeFailed_ = false;
    setSaveIssue(std::nullopt);
    return true;
}

void OfficeStore::queueSave()
{
    if (!saveTimer_.isActive())
        saveTimer_.start();
}

void OfficeStore::flushPendingSave()
{
    if (!saveTimer_.isActive())
        return;
    saveTimer_.stop();
    persist();
}

bool OfficeStore::retryFailedSave()
{
    if (!writeFailed_ || !diskReadable_)
        return false;
    return persist();
}

Expected<void> OfficeStore::mutatePortfolio(const std::function<Expected<void>(OfficeState&)>& edit)
{
    if (!diskReadable_)
        return std::unexpected(RunFailure::execution(saveIssue_.value_or(QStringLiteral("The company data cannot be read safely."))));
    OfficeState earlier = state_;
    OfficeState working = state_;
    if (auto result = edit(working); !result)
        return result;
    setState(std::move(working));
    if (!persist()) {
        setState(std::move(earlier));
        return std::unexpected(RunFailure::execution(saveIssue_.value_or(QStringLiteral("Could not save the project changes."))));
    }
    return {};
}

} // namespace lnh
