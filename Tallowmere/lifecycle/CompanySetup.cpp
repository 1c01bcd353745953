#include "lifecycle/CompanySetup.h"

#include "accounts/AccountChecks.h"
#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "lifecycle/Backups.h"
#include "model/AgentNaming.h"
#include "model/Job.h"
#include "model/Text.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"

#include <QFileInfo>

#include <algorithm>

namespace lnh::lifecycle {

namespace {

const QString openingPrompt = QStringLiteral(
    "Open the office, assess its current context and take the useful next steps within the work and permissions "
    "already authorized by the user.");

RunFailure refused(const QString& text)
{
    return RunFailure::blocked(text);
}

const Office* localOffice(const OfficeState& state, const QUuid& officeID)
{
    const Office* office = state.office(officeID);
    return office && office->isLocal() ? office : nullptr;
}

const Office* firstLocalOffice(const OfficeState& state)
{
    const auto it = std::find_if(state.offices.begin(), state.offices.end(), [](const Office& o) { return o.isLocal(); });
    return it == state.offices.end() ? nullptr : &*it;
}

// Names match when they read the same to a person: apart from surrounding space, case and accents.
bool sameName(const QString& a, const QString& b)
{
    return text::folded(text::trimmed(a)) == text::folded(text::trimmed(b));
}

// Only an absolute path names one folder; a relative one would follow whatever folder the app
// happens to run in.
bool isAccessibleFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isAbsolute() && info.isDir();
}

bool isDirectorAccountUsable(const OfficeStore& store, const QString& accountID)
{
    return store.registry[accountID]
        && accounts::status(store).login().value(accountID, AccountStatus::LoginBadge::missing)
        == AccountStatus::LoginBadge::signedIn
        && accounts::executableFor(store, accountID);
}

// The setup applies to the office of the setup in progress: that of the saved draft, or the first
// local office; the director then opens the office with an assessment of its own.
bool isBootstrap(const OfficeState& state, const QUuid& officeID)
{
    if (state.onboardingRequired != true)
        return false;
    if (state.setupDraft)
        return state.setupDraft->officeID == officeID;
    const Office* first = firstLocalOffice(state);
    return first && first->id == officeID;
}

} // namespace

bool needsWelcome(const OfficeStore& store)
{
    return store::needsWelcome(store);
}

bool canConfigureCompany(const OfficeStore& store)
{
    if (store.hasActiveJobs())
        return false;
    const QList<Job>& jobs = store.state().jobs;
    return std::none_of(jobs.begin(), jobs.end(), [](const Job& job) { return job.status == JobStatus::queued; });
}

const Desk* coordinator(const OfficeStore& store, const QUuid& officeID)
{
    const QList<Desk>& desks = store.state().desks;
    const auto it = std::find_if(desks.begin(), desks.end(),
                                 [&](const Desk& desk) { return desk.officeID == officeID && desk.isCoordinator(); });
    return it == desks.end() ? nullptr : &*it;
}

bool isOpeningInstruction(const Job& job)
{
    return job.setupBootstrap == true && job.prompt == openingPrompt;
}

CompanySetupDraft companySetupDraft(const OfficeStore& store, const std::optional<QUuid>& officeID)
{
    const OfficeState& state = store.state();
    const bool welcome = needsWelcome(store);
    const OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});

    if (const auto& saved = state.setupDraft;
        saved && (!officeID || *officeID == saved->officeID) && localOffice(state, saved->officeID)) {
        CompanySetupDraft draft = *saved;
        const qint64 step = std::clamp<qint64>(draft.step, 0, 4);
        if (!draft.flowVersion || *draft.flowVersion == 1) {
            // Drafts saved before the pages were reordered: the page each former page became.
            static constexpr qint64 fromFormerOrder[] = {1, 0, 3, 3, 4};
            draft.step = fromFormerOrder[step];
            draft.flowVersion = 2;
        } else {
            draft.step = step;
        }
        if (welcome && !draft.explainSimply)
            draft.explainSimply = preferences.explainSimply.value_or(true);
        return draft;
    }

    CompanySetupDraft draft; // the defaults of a fresh draft
    const Office* office = nullptr;
    if (officeID) {
        office = localOffice(state, *officeID);
        if (!office) {
            draft.officeID = *officeID;
            return draft;
        }
    } else {
        office = firstLocalOffice(state);
        if (!office && !state.offices.isEmpty())
            office = &state.offices.first();
        if (!office)
            return draft; // a document without offices has nothing to describe
    }

    const Desk* director = coordinator(store, office->id);
    draft.officeID = office->id;
    draft.company = preferences.companyName.value_or(QString());
    draft.owner = preferences.displayName == u"You" ? QString() : preferences.displayName;
    draft.explainSimply = preferences.explainSimply.value_or(welcome);
    draft.purpose = office->purpose.value_or(QString());
    if (director) {
        if (AgentNaming::isPersonal(director->name))
            draft.leadName = director->name;
        draft.provider = director->provider;
        draft.model = director->model;
        draft.reasoningEffort = director->reasoningEffort;
        // The standard role of a newly made director is not the owner's brief.
        if (director->role != OfficeState::coordinator(office->id).role)
            draft.mandate = director->role;
    }
    draft.folder = office->folder;
    draft.officeStyle = office->officeStyle;
    draft.workerAccess = office->workerAccess.value_or(welcome ? Access::review : Access::edit);
    draft.rounds = office->maxRounds();
    draft.workers = office->effectiveWorkerLimit();
    draft.hiring = office->hiringEnabled.value_or(true);
    return draft;
}

Completion<bool> saveSetupDraft(OfficeStore& store, const CompanySetupDraft& draft)
{
    store.editOutsideTasks([&](OfficeState& state) { state.setupDraft = draft; });
    return store.saveNow(); // a failure shows through saveIssue
}

QCoro::Task<Expected<CompanySetupCompletion>> finishCompanySetup(OfficeStore& store, CompanySetupDraft draft)
{
    const OfficeState& state = store.state();
    if (state.completedSetupID == draft.id)
        co_return std::unexpected(refused(QStringLiteral("This setup has already been applied.")));
    if (!canConfigureCompany(store) || accounts::hasLoginInProgress(store))
        co_return std::unexpected(refused(QStringLiteral("Finish pending tasks and sign-ins before applying setup.")));
    if (const auto issue = draft.validationIssue())
        co_return std::unexpected(refused(*issue));
    if (!isDirectorAccountUsable(store, draft.provider))
        co_return std::unexpected(refused(QStringLiteral("Connect the selected managing director’s account before starting.")));
    const Office* office = localOffice(state, draft.officeID);
    const Desk* director = office ? coordinator(store, draft.officeID) : nullptr;
    if (!office || !director)
        co_return std::unexpected(refused(QStringLiteral("The local office is unavailable.")));
    const bool nameTaken = std::any_of(state.desks.begin(), state.desks.end(), [&](const Desk& desk) {
        return desk.officeID == draft.officeID && !desk.isCoordinator() && sameName(desk.name, draft.leadName);
    });
    if (nameTaken)
        co_return std::unexpected(refused(QStringLiteral("Another person in this office already has that name.")));
    if (draft.folder && !isAccessibleFolder(*draft.folder))
        co_return std::unexpected(refused(QStringLiteral("Choose an accessible project folder or use the office workspace.")));
    const auto configuration = accounts::directorConfiguration(store, draft.provider, draft.model, draft.reasoningEffort);
    if (!configuration)
        co_return std::unexpected(configuration.error());

    const QUuid directorID = director->id;
    const bool bootstrap = isBootstrap(state, draft.officeID);
    if (!needsWelcome(store)) {
        if (auto backup = backupWorkspace(store); !backup)
            co_return std::unexpected(backup.error());
    }

    // Everything is applied to a copy that replaces the document only once it is complete, so a
    // late refusal or a failed write leaves the document as it was.
    const OfficeState rollback = store.state();
    OfficeState next = rollback;

    OfficePreferences preferences = next.preferences.value_or(OfficePreferences{});
    preferences.companyName = text::trimmed(draft.company);
    const QString owner = text::trimmed(draft.owner);
    preferences.displayName = owner.isEmpty() ? QStringLiteral("You") : owner;
    if (draft.explainSimply)
        preferences.explainSimply = draft.explainSimply;
    next.preferences = preferences;

    Office& applied = *next.office(draft.officeID);
    const bool folderUnchanged = applied.folder == draft.folder;
    applied.folder = draft.folder;
    applied.purpose = text::trimmed(draft.purpose);
    if (draft.officeStyle)
        applied.officeStyle = draft.officeStyle;
    applied.workerAccess = draft.workerAccess;
    applied.coordinationLimit = draft.rounds;
    applied.workerLimit = draft.workers;
    applied.hiringEnabled = draft.hiring;

    // Provider sessions remember the folder they worked in.
    if (!folderUnchanged) {
        for (Desk& desk : next.desks) {
            if (desk.officeID == draft.officeID) {
                desk.sessionID.reset();
                desk.needsSessionRecap = true;
            }
        }
    }

    Desk& lead = *next.desk(directorID);
    const Desk& earlier = *rollback.desk(directorID);
    lead.name = text::trimmed(draft.leadName);
    lead.provider = draft.provider;
    lead.model = configuration->model;
    lead.reasoningEffort = configuration->reasoningEffort;
    lead.modelReason = configuration->reason;
    const QString mandate = text::trimmed(draft.mandate);
    lead.role = mandate.isEmpty() ? CompanySetupDraft::defaultMandate : mandate;
    // A director who is someone else now, or works elsewhere, starts a new conversation.
    const bool sameDirector = folderUnchanged && lead.name == earlier.name && lead.provider == earlier.provider
        && lead.model == earlier.model && lead.reasoningEffort == earlier.reasoningEffort && lead.role == earlier.role;
    if (!sameDirector) {
        lead.sessionID.reset();
        lead.needsSessionRecap = true;
    }

    next.setupVersion = 1;
    next.completedSetupID = draft.id;
    next.onboardingRequired = false;
    next.setupDraft.reset();

    std::optional<QUuid> jobID;
    const QString assignment = text::trimmed(draft.firstAssignment);
    if (!assignment.isEmpty() || bootstrap) {
        if (applied.paused || lead.paused == true || lead.archived == true)
            co_return std::unexpected(refused(
                bootstrap ? QStringLiteral("Resume the managing director and office before opening the new office.")
                          : QStringLiteral("Resume the managing director and office, or leave the first assignment empty.")));
        Job job;
        job.deskID = directorID;
        job.officeID = draft.officeID;
        job.title = assignment.isEmpty() ? QStringLiteral("Open office · ") + lead.name
                                         : text::prefixCharacters(assignment, 96);
        job.prompt = assignment.isEmpty() ? openingPrompt : assignment;
        job.created = Date::now();
        job.status = JobStatus::queued;
        if (bootstrap)
            job.setupBootstrap = true;
        jobID = job.id;
        next.jobs.append(std::move(job));
    }

    store.setState(std::move(next));
    const QPointer<OfficeStore> guard(&store);
    const Completion<bool> saved = store.saveChangesSinceOrUndo(rollback);
    const bool written = co_await saved;
    if (!guard)
        co_return std::unexpected(RunFailure::execution(QStringLiteral("Could not save setup.")));
    if (!written)
        co_return std::unexpected(RunFailure::execution(guard->saveIssue().value_or(QStringLiteral("Could not save setup."))));
    guard->schedule();
    co_return CompanySetupCompletion{draft.officeID, directorID, jobID};
}

} // namespace lnh::lifecycle
