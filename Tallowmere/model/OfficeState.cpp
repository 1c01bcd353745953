#include "model/OfficeState.h"

#include "model/Job.h"
#include "platform/ComputerName.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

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

namespace {

// The document's own list of tasks, and how deep its tasks lie: in the list, in the document.
constexpr std::string_view tasksKey = "jobs";
constexpr std::size_t taskDepth = 2;
// Less than this is read faster on one thread than split.
constexpr qsizetype smallestPart = 4 * 1024 * 1024;
constexpr int mostParts = 4;

// The tasks read from one part's start on: up to the first task that begins at or past the next
// part's start, or up to the list's end.
struct TaskPart {
    qsizetype start = 0;
    qsizetype next = -1; // none for the last part
    QList<Job> jobs;
    std::optional<json::Reader> reader;
    // Where the reading stopped, a task's start or the list's closing bracket; -1 when it failed.
    qsizetype end = -1;
    bool closesList = false;
};

void readPart(QByteArrayView bytes, TaskPart& part, const std::atomic<bool>& abandoned)
{
    try {
        json::Reader& r = part.reader.emplace(bytes, json::RepeatedKeys::refused, part.start, taskDepth);
        do {
            if (abandoned.load(std::memory_order_relaxed))
                return;
            part.jobs.append(json::Coder<Job>::read(r));
            if (!r.nextElement()) {
                part.closesList = true;
                part.end = r.offset() - 1;
                return;
            }
        } while (part.next < 0 || r.offset() < part.next);
        part.end = r.offset();
    } catch (...) {
        // The reader from the document's start reads this part itself, and meets what failed here
        // with the words and the place of a whole reading.
        part.jobs.clear();
    }
}

// The tasks of the list that `r` is at, taking those of each part whose start it reaches as the
// start of a task: the reading up to there proves that a task begins there, and the part's
// reading from a task's start is the same as its own would be. A part that failed, or whose start
// it passes, it reads itself.
QList<Job> readTasks(json::Reader& r, std::vector<TaskPart>& parts, std::vector<std::future<void>>& running)
{
    QList<Job> jobs;
    r.beginArray();
    std::size_t next = 0;
    qsizetype index = 0;
    bool more = r.nextElement();
    while (more) {
        const qsizetype at = r.offset();
        while (next < parts.size() && parts[next].start < at)
            ++next;
        if (next < running.size() && parts[next].start == at) {
            TaskPart& part = parts[next];
            running[next].wait();
            ++next;
            if (part.end >= 0) {
                const qsizetype count = part.jobs.size();
                r.takeElements(*part.reader, count, part.end);
                jobs.append(std::move(part.jobs));
                index += count;
                more = part.closesList ? r.nextElement() : true;
                continue;
            }
        }
        try {
            jobs.append(json::Coder<Job>::read(r));
        } catch (json::DecodeError& e) {
            e.prependIndex(index);
            throw;
        }
        ++index;
        more = r.nextElement();
    }
    return jobs;
}

bool opensArray(QByteArrayView bytes, qsizetype at)
{
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r'))
        ++at;
    return at < bytes.size() && bytes[at] == '[';
}

// Where tasks may begin for `parts` even parts of the text from the list's key on: the first task
// that the writer's layout shows after each share, a task's first key and identifier and then its
// second key.
QList<qsizetype> guessedTaskStarts(QByteArrayView bytes, int parts)
{
    using Codec = json::RecordCodec<Job>;
    static_assert(std::is_same_v<Codec::Member<0>, QUuid>, "a task's first key holds its identifier");
    const auto key = [](QLatin1StringView name) { return QByteArray(name.data(), name.size()); };
    const QByteArray head = "{\"" + key(Codec::field<0>().key) + "\":\"";
    const QByteArray tail = "\",\"" + key(Codec::field<1>().key) + "\":";
    constexpr qsizetype identifier = 36;
    const QByteArray opening = "\"" + QByteArray(tasksKey.data(), qsizetype(tasksKey.size())) + "\":[";
    const qsizetype list = bytes.indexOf(opening);
    QList<qsizetype> starts;
    if (list < 0)
        return starts;
    for (int part = 1; part < parts; ++part) {
        qsizetype at = list + (bytes.size() - list) / parts * part;
        for (;; ++at) {
            at = bytes.indexOf(head, at);
            if (at < 0)
                return starts;
            const qsizetype after = at + head.size() + identifier;
            if (bytes[at - 1] == ',' && after <= bytes.size() && bytes.sliced(after).startsWith(tail))
                break;
        }
        if (starts.isEmpty() || at > starts.last())
            starts.append(at);
    }
    return starts;
}

} // namespace

std::expected<OfficeState, json::DecodeError> decodeOfficeDocument(QByteArrayView bytes, DocumentNotes* notes)
{
    const int parts = int(std::min<qsizetype>(std::min(QThread::idealThreadCount(), mostParts), bytes.size() / smallestPart));
    if (parts <= 1)
        return decodeDocument<OfficeState>(bytes, notes);
    return decodeOfficeDocument(bytes, notes, guessedTaskStarts(bytes, parts));
}

std::expected<OfficeState, json::DecodeError> decodeOfficeDocument(QByteArrayView bytes, DocumentNotes* notes,
                                                                   QList<qsizetype> starts)
{
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    starts.removeIf([&](qsizetype start) { return start <= 0 || start >= bytes.size(); });
    if (starts.isEmpty())
        return decodeDocument<OfficeState>(bytes, notes);
    std::vector<TaskPart> parts(std::size_t(starts.size()));
    for (std::size_t at = 0; at < parts.size(); ++at) {
        parts[at].start = starts[qsizetype(at)];
        if (at + 1 < parts.size())
            parts[at].next = starts[qsizetype(at + 1)];
    }
    std::atomic<bool> abandoned = false;
    std::vector<std::future<void>> running;
    // Whatever the reading comes to, no part is still being read when the parts go.
    const auto joined = qScopeGuard([&] {
        abandoned = true;
        for (std::future<void>& part : running)
            part.wait();
    });
    for (TaskPart& part : parts) {
        try {
            running.push_back(std::async(std::launch::async, [bytes, &part, &abandoned] { readPart(bytes, part, abandoned); }));
        } catch (const std::system_error&) {
            break; // no thread to be had: the parts after are read in sequence
        }
    }
    const std::size_t tasksField = json::RecordCodec<OfficeState>::keys().find(tasksKey);
    const auto readTasksInParts = [&](std::size_t field, json::Reader& r, OfficeState& state) {
        if (field != tasksField || !opensArray(bytes, r.offset()))
            return false;
        state.jobs = readTasks(r, parts, running);
        abandoned = true;
        return true;
    };
    return json::decodeText<OfficeState>(bytes, json::RepeatedKeys::refused, notes, readTasksInParts);
}

template QByteArray encodeJson(const OfficeState&);
template QByteArray encodeDocument(const OfficeState&);
template std::expected<OfficeState, json::DecodeError> decodeJson(QByteArrayView);
template std::expected<OfficeState, json::DecodeError> decodeDocument(QByteArrayView, DocumentNotes*);

} // namespace lnh
