#include "model/OfficeState.h"

#include "model/Job.h"
#include "platform/ComputerName.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <utility>

namespace lnh {

namespace {

template <class List, class Id>
auto findByID(List& list, const Id& id) -> decltype(&list.first())
{
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& item) { return item.id == id; });
    return it == list.end() ? nullptr : &*it;
}

const QString coordinatorRole = QStringLiteral("Lead the office, hire suitable agents and delegate tasks.");

// Labels under which earlier versions named a second subscription "<label> · Abo <n>".
QString subscriptionLabel(const QString& provider)
{
    if (provider == u"codex")
        return QStringLiteral("Codex");
    if (provider == u"claude")
        return QStringLiteral("Claude Code");
    return {};
}

bool isWholeNumber(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return false;
    bool ok = false;
    text.toLongLong(&ok);
    return ok;
}

} // namespace

OfficeState::OfficeState() = default;
OfficeState::OfficeState(const OfficeState&) = default;
OfficeState::OfficeState(OfficeState&&) noexcept = default;
OfficeState& OfficeState::operator=(const OfficeState&) = default;
OfficeState& OfficeState::operator=(OfficeState&&) noexcept = default;
OfficeState::~OfficeState() = default;
bool OfficeState::operator==(const OfficeState&) const = default;

OfficeState OfficeState::initial()
{
    return initial(platform::localizedComputerName());
}

OfficeState OfficeState::initial(const QString& computerName)
{
    Office office;
    office.name = computerName.isEmpty() ? QStringLiteral("My computer") : computerName;
    office.driver = Office::localDriver;
    office.paused = false;

    OfficeState state;
    state.version = currentVersion;
    state.desks = {coordinator(office.id)};
    state.offices = {std::move(office)};
    state.onboardingRequired = true;
    state.codexPrimaryIsolationVersion = 1;
    return state;
}

Desk OfficeState::coordinator(const QUuid& officeID)
{
    Desk desk;
    desk.officeID = officeID;
    desk.name = QStringLiteral("Orchestrator");
    desk.provider = QStringLiteral("codex");
    desk.model = QString();
    desk.role = coordinatorRole;
    desk.access = Access::review;
    desk.kind = DeskKind::coordinator;
    return desk;
}

void OfficeState::migrate()
{
    // Defaults of the first, German-language builds become their English forms, once per document.
    OfficePreferences prefs = preferences.value_or(OfficePreferences{});
    if (prefs.englishDefaultsMigrated != true) {
        if (prefs.displayName == u"Du")
            prefs.displayName = QStringLiteral("You");
        if (prefs.responseStyle
            == u"Antworte auf Deutsch, klar und knapp. Nenne bestätigte Ergebnisse und offene Punkte.")
            prefs.responseStyle = OfficePreferences::defaultResponseStyle;
        prefs.englishDefaultsMigrated = true;
        preferences = prefs;

        for (Desk& desk : desks) {
            if (desk.isCoordinator() && desk.role == u"Führe das Office, stelle passende Agenten ein und verteile Aufträge.")
                desk.role = coordinatorRole;
        }
        if (accounts) {
            for (AccountProfile& account : *accounts) {
                const QString label = subscriptionLabel(account.provider);
                if (label.isEmpty())
                    continue;
                const QString prefix = label + QStringLiteral(" · Abo ");
                if (!account.name.startsWith(prefix))
                    continue;
                const QString rest = account.name.mid(prefix.size());
                if (isWholeNumber(rest))
                    account.name = label + QStringLiteral(" · Subscription ") + rest;
            }
        }
    }

    // Version 1 had no managing director desks. An office that somehow already has one keeps it
    // alone, since a second coordinator would split the office's lead.
    if (version == 1) {
        for (const Office& office : offices) {
            if (!office.isLocal())
                continue;
            const bool hasCoordinator = std::any_of(desks.begin(), desks.end(), [&](const Desk& desk) {
                return desk.officeID == office.id && desk.isCoordinator();
            });
            if (!hasCoordinator)
                desks.append(coordinator(office.id));
        }
        version = currentVersion;
    }
}

QList<QUuid> OfficeState::interruptedLiaisonRoots() const
{
    QList<QUuid> roots;
    for (const Job& job : jobs) {
        const bool waiting = job.waitingForOffices == true;
        const bool activeRoot = job.liaisonRootID == job.id && isActive(job.status);
        if (waiting || activeRoot)
            roots.append(job.id);
    }
    return roots;
}

void OfficeState::recoverInterruptedJobs()
{
    QSet<QUuid> waitingRoots;
    for (const Job& job : std::as_const(jobs)) {
        if (job.waitingForOffices == true)
            waitingRoots.insert(job.id);
    }

    for (Office& office : offices) {
        if (!office.remoteMessages)
            continue;
        for (RemoteMessage& message : *office.remoteMessages) {
            if (!message.pending)
                continue;
            if (message.remoteRun && message.recoverySuppressed != true)
                message.recoveryPending = true;
            message.pending = false;
            message.failed = true;
            message.text += QStringLiteral("\nReceiving was interrupted. The task may still be running in OpenClaw.");
        }
    }

    // Looked at read-only first: a list shared with a copy of the document is copied only when a
    // task in it was interrupted, not for every start of an office with a long history.
    for (qsizetype at = 0; at < jobs.size(); ++at) {
        const Job& seen = std::as_const(jobs)[at];
        const bool interrupted = isActive(seen.status)
            || (seen.status == JobStatus::queued && seen.liaisonRootID && waitingRoots.contains(*seen.liaisonRootID));
        if (!interrupted)
            continue;
        Job& job = jobs[at];
        if (job.remoteRun && job.remoteRecoverySuppressed != true)
            job.remoteRecoveryPending = true;
        job.status = JobStatus::stopped;
        job.waitingForOffices.reset();
        job.activity = job.targetOfficeID
            ? QStringLiteral("The app was closed. The remote task may still be running. Check before retrying; it will "
                             "not be sent again automatically.")
            : QStringLiteral("The app was closed. Check for possible changes before running the task again.");
        if (Office* office = this->office(job.officeID))
            office->paused = true;
    }
}

Office* OfficeState::office(const QUuid& id) { return findByID(offices, id); }
const Office* OfficeState::office(const QUuid& id) const { return findByID(offices, id); }
Desk* OfficeState::desk(const QUuid& id) { return findByID(desks, id); }
const Desk* OfficeState::desk(const QUuid& id) const { return findByID(desks, id); }
Job* OfficeState::job(const QUuid& id) { return findByID(jobs, id); }
const Job* OfficeState::job(const QUuid& id) const { return findByID(jobs, id); }
const OfficeProject* OfficeState::project(const QUuid& id) const
{
    return projects ? findByID(*projects, id) : nullptr;
}
const ProjectResult* OfficeState::result(const QUuid& id) const
{
    return results ? findByID(*results, id) : nullptr;
}

void OfficeState::restartSessionsWithRecap(FunctionRef<bool(const Desk&)> which)
{
    QSet<QUuid> agents;
    for (Desk& desk : desks) {
        if (!which(desk))
            continue;
        desk.sessionID.reset();
        desk.needsSessionRecap = true;
        agents.insert(desk.id);
    }
    if (projectSessions)
        projectSessions->removeIf([&](const ProjectSession& session) { return agents.contains(session.agentID); });
}

template QByteArray encodeJson(const OfficeState&);
template QByteArray encodeDocument(const OfficeState&);
template std::expected<OfficeState, json::DecodeError> decodeJson(QByteArrayView);
template std::expected<OfficeState, json::DecodeError> decodeDocument(QByteArrayView, DocumentNotes*);

} // namespace lnh
