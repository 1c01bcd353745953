#pragma once

// Records of other parts of the office that the document carries: the company setup draft, task
// workspaces, project sessions and folder grants, continuity notes, knowledge records; the timed
// automations with their validation and the texts that describe their schedules; and the event
// rules with their receipts and the events they fire on.

#include "model/Access.h"
#include "model/Date.h"
#include "model/Json.h"
#include "model/RunFailure.h"

#include <expected>
#include <variant>

namespace lnh {

LNH_ENUM(OfficeStyle, automatic, executive, atelier, garden)

LNH_ENUM(StaffingWorkKind, operations, research, engineering, design, quality, general)

struct CompanySetupDraft {
    static inline const QString defaultMandate = QStringLiteral(
        "Lead the company, hire and name the right people, delegate concrete assignments, review their work and "
        "consolidate verified results.");

    QUuid id = newID();
    QUuid officeID;
    qint64 step = 0;
    std::optional<qint64> flowVersion = 2;
    QString company;
    QString owner;
    std::optional<bool> explainSimply;
    QString purpose;
    QString leadName;
    QString provider = QStringLiteral("codex");
    QString model;
    std::optional<QString> reasoningEffort;
    QString mandate = defaultMandate;
    std::optional<QString> folder;
    std::optional<OfficeStyle> officeStyle;
    Access workerAccess = Access::review;
    qint64 rounds = 3;
    qint64 workers = 3;
    bool hiring = true;
    QString firstAssignment;
    bool operator==(const CompanySetupDraft&) const = default;

    // The first thing the owner must correct before the setup can be applied, as the sentence the
    // setup pages show; nothing when the draft is complete. Lengths count characters.
    std::optional<QString> validationIssue() const;
};
LNH_RECORD(CompanySetupDraft, id, officeID, step, flowVersion, company, owner, explainSimply, purpose, leadName,
           provider, model, reasoningEffort, mandate, folder, officeStyle, workerAccess, rounds, workers, hiring,
           firstAssignment)

// What applying a setup made: the office, its managing director and, when one was queued, the
// director's opening job.
struct CompanySetupCompletion {
    QUuid officeID;
    QUuid directorID;
    std::optional<QUuid> jobID;
    bool operator==(const CompanySetupCompletion&) const = default;
};
LNH_RECORD(CompanySetupCompletion, officeID, directorID, jobID)

LNH_ENUM(TaskWorkspaceState, active, integrated, removed)

// The isolated Git worktree of one editing task, on the task's job and, as its ownership record,
// beside the worktrees. Read strictly: only the two optional fields may be absent. The state only
// moves forward: active, then integrated, then removed.
struct TaskWorkspace {
    QUuid id = newID();
    QUuid jobID;
    QUuid projectID;
    QString originalPath; // the project folder, standardised with its links resolved
    QString path;         // the worktree folder
    QString branch;       // "lnh/" and the job id in lower case
    QString baseCommit;   // the project's HEAD when the worktree was made
    TaskWorkspaceState state = TaskWorkspaceState::active;
    Date createdAt = Date::now();
    std::optional<QString> integratedCommit; // the original's HEAD right after the fast-forward
    std::optional<QString> testNote;         // the owner's notes on the tests that were run
    bool operator==(const TaskWorkspace&) const = default;
};
LNH_RECORD(TaskWorkspace, id, jobID, projectID, originalPath, path, branch, baseCommit, state, createdAt,
           integratedCommit, testNote)

// A provider session of an agent in a project.
struct ProjectSession {
    QUuid agentID;
    QUuid projectID;
    QString workspacePath;
    QString sessionID;
    Date updatedAt = Date::now();
    std::optional<QString> provider;
    std::optional<QString> model;
    std::optional<QString> reasoningEffort;
    std::optional<qint64> managedToolsVersion;
    std::optional<qint64> codexContextVersion;
    std::optional<bool> needsContextSeed;
    bool operator==(const ProjectSession&) const = default;
};
LNH_RECORD(ProjectSession, agentID, projectID, workspacePath, sessionID, updatedAt, provider, model, reasoningEffort,
           managedToolsVersion, codexContextVersion, needsContextSeed)

LNH_ENUM(ProviderProjectSource, codex, claude)

struct ProviderProjectFolderGrant {
    QString path;
    QString resolvedPath;
    Access access = Access::review;
    bool operator==(const ProviderProjectFolderGrant&) const = default;
};
LNH_RECORD(ProviderProjectFolderGrant, path, resolvedPath, access)

struct ProviderProjectSourceAccess {
    ProviderProjectSource source = ProviderProjectSource::codex;
    bool enabled = false;
    QList<ProviderProjectFolderGrant> folders;
    bool operator==(const ProviderProjectSourceAccess&) const = default;
};
LNH_RECORD(ProviderProjectSourceAccess, source, enabled, folders)

// How the work that an outside channel (WhatsApp, a teammate's mail) started has ended.
LNH_ENUM(WhatsAppExternalOutcome, done, failed, interrupted)

struct WhatsAppExternalResult {
    WhatsAppExternalOutcome outcome = WhatsAppExternalOutcome::done;
    QString text;
    bool operator==(const WhatsAppExternalResult&) const = default;
};
LNH_RECORD(WhatsAppExternalResult, outcome, text)

// What happens to a due time found late: `skip` runs it only when at most 90 seconds late,
// `runOnce` runs the latest one when at most 24 hours late.
LNH_ENUM(AutomationMissedRunPolicy, skip, runOnce)

// The bare kinds of schedule, for choosing one before its values are filled in.
LNH_ENUM(AutomationTimingKind, once, interval, daily, weekly)

// When an automation falls due. Interval due times count from `start` in absolute time; daily and
// weekly ones are wall times in the automation's zone. Weekdays count from 1 = Sunday to 7 = Saturday.
struct AutomationTiming {
    struct Once {
        Date at;
        bool operator==(const Once&) const = default;
    };
    struct Interval {
        qint64 minutes = 60;
        Date start;
        bool operator==(const Interval&) const = default;
    };
    struct Daily {
        qint64 hour = 9;
        qint64 minute = 0;
        bool operator==(const Daily&) const = default;
    };
    struct Weekly {
        qint64 weekday = 2;
        qint64 hour = 9;
        qint64 minute = 0;
        bool operator==(const Weekly&) const = default;
    };
    using Kind = AutomationTimingKind;

    std::variant<Once, Interval, Daily, Weekly> value = Daily{};

    static AutomationTiming once(Date at) { return {Once{at}}; }
    static AutomationTiming interval(qint64 minutes, Date start) { return {Interval{minutes, start}}; }
    static AutomationTiming daily(qint64 hour, qint64 minute) { return {Daily{hour, minute}}; }
    static AutomationTiming weekly(qint64 weekday, qint64 hour, qint64 minute) { return {Weekly{weekday, hour, minute}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(const AutomationTiming&) const = default;
};
LNH_RECORD(AutomationTiming::Once, at)
LNH_RECORD(AutomationTiming::Interval, minutes, start)
LNH_RECORD(AutomationTiming::Daily, hour, minute)
LNH_RECORD(AutomationTiming::Weekly, weekday, hour, minute)

// Why an automation was refused; the message is what the owner or the director reads.
struct AutomationFailure {
    QString message;
    QString description() const { return message; }
    bool operator==(const AutomationFailure&) const = default;
};

// A saved assignment for one desk of a local office, due on a schedule in an IANA time zone.
struct OfficeAutomation {
    QUuid id = newID();
    QUuid officeID;
    QUuid agentID;
    QString title;
    QString prompt;
    AutomationTiming timing;
    QString timeZoneID;
    AutomationMissedRunPolicy missedRunPolicy = AutomationMissedRunPolicy::skip;
    bool enabled = false;
    Date createdAt;
    std::optional<Date> evaluatedThrough; // due times at or before it never create a job
    std::optional<Date> lastRunAt;
    std::optional<QUuid> lastJobID;
    bool operator==(const OfficeAutomation&) const = default;

    // Weekday names by number, 1 = Sunday.
    static QString weekdayName(qint64 weekday);

    // A copy with title and prompt trimmed, or the first rule it breaks. Looks at nothing outside
    // the record: not the office, the desk, the time or other automations.
    std::expected<OfficeAutomation, AutomationFailure> validated() const;
    // The schedule on one line, as lists, tool results and prompts show it.
    QString timingDescription() const;
    // A date as the owner reads it in this automation's zone (the system's when the stored one
    // names none).
    QString formatted(Date date) const;
};
LNH_RECORD(OfficeAutomation, id, officeID, agentID, title, prompt, timing, timeZoneID, missedRunPolicy, enabled,
           createdAt, evaluatedThrough, lastRunAt, lastJobID)

namespace json {
// The timing is an object with exactly one key, the kind, holding that kind's values.
template <>
struct Coder<AutomationTiming> {
    static void write(Writer& w, const AutomationTiming& timing);
    static AutomationTiming read(Reader& r);
};
} // namespace json

// What happens in a local office that an event rule can watch, in the order they are listed.
LNH_ENUM(OfficeEventKind, resultPublished, taskCompleted, taskFailed, projectChanged, deadlineApproaching)

// The owner's name of an event kind, alike in the tool's approval, the editor and the page.
QString label(OfficeEventKind kind);

// When something happens here, give that agent this assignment: a saved rule of one local office,
// limited by a cooldown and a number of firings per local calendar day.
struct OfficeEventRule {
    QUuid id = newID();
    QUuid officeID;
    QUuid agentID;
    QString title;
    OfficeEventKind kind = OfficeEventKind::taskCompleted;
    QString prompt;
    std::optional<QUuid> projectID; // absent: every project of the office, and events without one
    bool enabled = false;
    Date createdAt = Date::now(); // events before it never fire the rule; the store sets it
    qint64 cooldownMinutes = 15;
    qint64 dailyLimit = 10;
    std::optional<Date> lastFiredAt; // written only by the dispatch
    bool operator==(const OfficeEventRule&) const = default;

    // The rule unchanged when it is well formed (nothing trimmed or clamped), else the one refusal
    // that names every bound.
    Expected<OfficeEventRule> validated() const;
};
LNH_RECORD(OfficeEventRule, id, officeID, agentID, title, kind, prompt, projectID, enabled, createdAt, cooldownMinutes,
           dailyLimit, lastFiredAt)

// One firing of one rule on one event. `id` is the occurrence key: the rule's upper-case id, ":" and
// the event's key.
struct OfficeEventReceipt {
    QString id;
    QUuid ruleID;
    Date occurredAt;
    Date receivedAt;
    QString title;
    QUuid jobID;
    bool operator==(const OfficeEventReceipt&) const = default;

    static QString occurrenceKey(const QUuid& ruleID, const QString& eventKey);
};
LNH_RECORD(OfficeEventReceipt, id, ruleID, occurredAt, receivedAt, title, jobID)

// An event read from the document on a tick; never stored.
struct OfficeTriggerEvent {
    QString key; // the same on every tick for the same fact
    QUuid officeID;
    std::optional<QUuid> projectID;
    OfficeEventKind kind = OfficeEventKind::taskCompleted;
    Date occurredAt;
    QString title;
    QString detail; // given to the agent as the trigger context
    bool operator==(const OfficeTriggerEvent&) const = default;
};

LNH_ENUM(KnowledgeKind, fact, decision, convention, question, handoff)

// One knowledge record: something an office learnt, dated and attributed. It belongs to one local
// office and optionally to a project, to a single agent's private memory and to the remote office
// it came from. Who may read or write it is the knowledge owner's decision (knowledge/).
struct KnowledgeRecord {
    QUuid id = newID();
    QUuid officeID;
    std::optional<QUuid> projectID;
    std::optional<QUuid> agentID; // the one agent a private record belongs to; none means shared
    KnowledgeKind kind = KnowledgeKind::fact;
    QString title;
    QString body;
    QString source; // may be empty
    std::optional<QUuid> sourceJobID; // the task whose work produced the record
    std::optional<QUuid> remoteOfficeID; // the connected remote office the knowledge came from
    std::optional<QUuid> createdByAgentID; // none when the owner created it
    Date createdAt;
    Date updatedAt;
    std::optional<Date> reviewedAt; // set by the owner only, never later than updatedAt
    bool archived = false;
    qint64 revision = 0; // 1 once stored, one more with every save
    bool operator==(const KnowledgeRecord&) const = default;
};
LNH_RECORD(KnowledgeRecord, id, officeID, projectID, agentID, kind, title, body, source, sourceJobID, remoteOfficeID,
           createdByAgentID, createdAt, updatedAt, reviewedAt, archived, revision)

// A continuity note: a plain-text summary of an agent's conversation so far, written from one
// provider session or from the saved records of its earlier tasks, that a later run of the same
// agent in the same office, project, account and canonical workspace folder carries as context.
struct ConversationHandoff {
    QUuid id = newID();
    QUuid officeID;
    QUuid agentID;
    std::optional<QUuid> projectID;
    QString workspacePath; // canonical path of the run's folder
    QString provider;      // the desk's account profile id when the note was made
    QString sourceSessionID; // the provider session summarised, or "records-" and a job id
    QString body;
    Date created = Date::now();
    std::optional<bool> isTaskCompletionNote; // absent on notes stored before the flag existed
    bool operator==(const ConversationHandoff&) const = default;
};
LNH_RECORD(ConversationHandoff, id, officeID, agentID, projectID, workspacePath, provider, sourceSessionID, body,
           created, isTaskCompletionNote)

} // namespace lnh
