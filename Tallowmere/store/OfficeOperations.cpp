#include "store/OfficeOperations.h"

#include "base/FunctionRef.h"
#include "model/Job.h"
#include "model/Text.h"
#include "store/OfficeStore.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace lnh::store {

namespace {

// The office with this id when it is local, for the operations that only local offices have.
Office* localOffice(OfficeState& state, const QUuid& officeID)
{
    Office* office = state.office(officeID);
    return office && office->isLocal() ? office : nullptr;
}

void editLocalOffice(OfficeStore& store, const QUuid& officeID, FunctionRef<void(Office&)> edit)
{
    if (!store.state().office(officeID) || !store.state().office(officeID)->isLocal())
        return;
    store.editOutsideTasks([&](OfficeState& state) { edit(*localOffice(state, officeID)); });
    store.saveNow();
}

} // namespace

bool isBusy(const OfficeState& state, const QUuid& officeID)
{
    return std::any_of(state.jobs.begin(), state.jobs.end(), [&](const Job& job) {
        return job.officeID == officeID && (job.status == JobStatus::queued || isActive(job.status));
    });
}

bool needsWelcome(const OfficeStore& store)
{
    const OfficeState& state = store.state();
    if (!state.preferences.value_or(OfficePreferences{}).companyName)
        return true;
    return state.onboardingRequired == true;
}

QUuid addOffice(OfficeStore& store, const QString& name, const QString& driver, const std::optional<QString>& folder)
{
    Office office;
    office.name = name;
    office.driver = driver;
    office.folder = folder;
    office.paused = false;
    store.editOutsideTasks([&](OfficeState& state) {
        state.offices.append(office);
        if (office.isLocal())
            state.desks.append(OfficeState::coordinator(office.id));
    });
    store.saveNow();
    return office.id;
}

void renameOffice(OfficeStore& store, const QUuid& officeID, const QString& name)
{
    const QString trimmed = text::prefixCharacters(text::trimmed(name), 100);
    if (trimmed.isEmpty() || !store.state().office(officeID))
        return;
    store.editOutsideTasks([&](OfficeState& state) { state.office(officeID)->name = trimmed; });
    store.saveNow();
}

void setFolder(OfficeStore& store, const QString& folder, const QUuid& officeID)
{
    const Office* office = store.state().office(officeID);
    if (!office || !office->isLocal() || isBusy(store.state(), officeID))
        return;
    // A blank path is no folder, never the app's own working directory: the office then works in
    // its own folder beside the state file.
    const std::optional<QString> path =
        text::isBlank(folder) ? std::nullopt : std::optional(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    const bool moved = office->projectFolder() != path;
    store.editOutsideTasks([&](OfficeState& state) {
        if (moved) {
            for (Desk& desk : state.desks) {
                if (desk.officeID == officeID)
                    desk.sessionID.reset();
            }
        }
        state.office(officeID)->folder = path;
    });
    store.saveNow();
    store.schedule();
}

void setHiring(OfficeStore& store, bool enabled, const QUuid& officeID)
{
    editLocalOffice(store, officeID, [&](Office& office) { office.hiringEnabled = enabled; });
}

void setLimits(OfficeStore& store, const QUuid& officeID, qint64 rounds, qint64 workers)
{
    const bool local = store.state().office(officeID) && store.state().office(officeID)->isLocal();
    editLocalOffice(store, officeID, [&](Office& office) {
        office.coordinationLimit = std::clamp<qint64>(rounds, 1, 8);
        office.workerLimit = std::clamp<qint64>(workers, 1, 6);
    });
    if (local)
        store.schedule();
}

void setMemory(OfficeStore& store, const QString& memory, const QUuid& officeID)
{
    editLocalOffice(store, officeID, [&](Office& office) { office.memory = text::prefixCharacters(memory, 6000); });
}

void setRunTimeLimit(OfficeStore& store, qint64 minutes, const QUuid& officeID)
{
    editLocalOffice(store, officeID, [&](Office& office) { office.runTimeLimitMinutes = std::clamp<qint64>(minutes, 0, 240); });
}

QCoro::Task<Expected<void>> setOfficeFurnishing(OfficeStore& store, OfficeFurnishing furnishing, QUuid officeID)
{
    if (!store.state().office(officeID))
        co_return std::unexpected(RunFailure::execution(QStringLiteral("This office is no longer available.")));
    const Completion<Expected<void>> saved = store.saveRefusableEditOrUndo(
        [&](OfficeState& state) -> Expected<void> {
            state.office(officeID)->furnishing = furnishing.normalized();
            return {};
        },
        QStringLiteral("The room could not be saved. Please try again."));
    co_return co_await saved;
}

void setMacAccess(OfficeStore& store, const MacAccessPolicy& policy, const QUuid& officeID)
{
    const Office* office = store.state().office(officeID);
    if (!office || !office->isLocal() || isBusy(store.state(), officeID))
        return;
    MacAccessPolicy stored{policy.mode, {}};
    for (const QString& folder : policy.folders) {
        if (folder.startsWith(u'/'))
            stored.folders.append(folder);
    }
    store.editOutsideTasks([&](OfficeState& state) {
        state.office(officeID)->macAccess = stored;
        // What the agents may touch changed: their conversations start over with a recap.
        state.restartSessionsWithRecap([&](const Desk& desk) { return desk.officeID == officeID; });
    });
    store.saveNow();
}

void setPreferences(OfficeStore& store, OfficePreferences preferences)
{
    preferences.responseStyle = text::prefixCharacters(preferences.responseStyle, 2000);
    if (preferences.companyName) {
        const QString name = text::prefixCharacters(text::trimmed(*preferences.companyName), 60);
        preferences.companyName = name.isEmpty() ? std::nullopt : std::optional(name);
    }
    preferences.displayName = text::prefixCharacters(preferences.displayName, 80);
    if (preferences.voiceRate)
        preferences.voiceRate = std::clamp(*preferences.voiceRate, 100.0, 260.0);
    if (preferences.speakReports != true && store.hooks.stopSpeaking)
        store.hooks.stopSpeaking();
    store.editOutsideTasks([&](OfficeState& state) {
        state.preferences = preferences;
        if (preferences.companyName && !state.setupDraft)
            state.onboardingRequired = false;
    });
    store.updateAwakeActivity();
    store.saveNow();
}

Expected<QString> workspace(const OfficeStore& store, const Office& office)
{
    if (const std::optional<QString> project = office.projectFolder()) {
        if (!QFileInfo(*project).isDir())
            return std::unexpected(RunFailure::blocked(QStringLiteral("The project folder has moved or cannot be accessed.")));
        return *project;
    }
    const QString folder = store.folder() + QStringLiteral("/Offices/") + json::uuidText(office.id);
    if (!QDir().mkpath(folder))
        return std::unexpected(RunFailure::execution(QStringLiteral("Could not create the office folder “%1”.").arg(folder)));
    return folder;
}

void revealProject(OfficeStore& store, const QUuid& officeID)
{
    const Office* office = store.state().office(officeID);
    if (!office || !office->isLocal())
        return;
    const Expected<QString> folder = workspace(store, *office);
    if (folder && store.hooks.revealFolder)
        store.hooks.revealFolder(*folder);
}

} // namespace lnh::store
