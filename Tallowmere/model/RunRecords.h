#pragma once

// Records of a run that the office document keeps on offices, desks and jobs.

#include "model/Json.h"

namespace lnh {

// Token accounting and guardrails of an office or an agent.
struct RunControlPolicy {
    bool enabled = true;
    qint64 repeatedToolLimit = 8;
    qint64 consecutiveErrorLimit = 5;
    qint64 tokensPerMinute = 100000;
    qint64 tokensPerRun = 0;
    qint64 dailyTokens = 0;
    qint64 holdAtQuotaPercent = 100;
    qint64 compactContextPercent = 80;
    std::optional<bool> automaticContextMaintenance;
    std::optional<qint64> contextMaintenanceMinutes;
    bool operator==(const RunControlPolicy&) const = default;
};
LNH_RECORD(RunControlPolicy, enabled, repeatedToolLimit, consecutiveErrorLimit, tokensPerMinute, tokensPerRun,
           dailyTokens, holdAtQuotaPercent, compactContextPercent, automaticContextMaintenance,
           contextMaintenanceMinutes)

struct RunTokenUsage {
    qint64 input = 0;
    qint64 cachedInput = 0;
    qint64 output = 0;
    std::optional<qint64> contextTokens;
    std::optional<qint64> contextWindow;
    Date measuredAt = Date::now();
    bool operator==(const RunTokenUsage&) const = default;

    // The run's usage from a Codex token-usage object ("total", "last", "modelContextWindow"):
    // the totals less `baseline` (the counts from before the run), never below zero.
    static RunTokenUsage codex(const QJsonObject& tokenUsage, const QJsonObject& baseline);
    // This usage with `earlier` counts added: input, cached input and output are summed; the
    // context size, window and time stay this usage's. Unchanged without `earlier`.
    RunTokenUsage adding(const std::optional<RunTokenUsage>& earlier) const;
    // How full the context is: contextTokens / contextWindow within 0...1; nothing without both
    // or with a window below 1.
    std::optional<double> contextFraction() const;
};
LNH_RECORD(RunTokenUsage, input, cachedInput, output, contextTokens, contextWindow, measuredAt)

// Token totals of one office, agent, provider and day.
struct UsageLedgerEntry {
    QUuid officeID;
    QUuid agentID;
    QString providerID;
    Date day;
    qint64 input = 0;
    qint64 cachedInput = 0;
    qint64 output = 0;
    bool operator==(const UsageLedgerEntry&) const = default;
};
LNH_RECORD(UsageLedgerEntry, officeID, agentID, providerID, day, input, cachedInput, output)

struct RunStep {
    QUuid id = newID();
    Date date = Date::now();
    QString title;
    QString detail;
    bool failed = false;
    bool operator==(const RunStep&) const = default;
};
LNH_RECORD(RunStep, id, date, title, detail, failed)

struct RunPlanStep {
    qint64 id = 0; // position in the plan, from zero
    QString title;
    QString status; // "pending", "inProgress" or "completed" in practice
    bool operator==(const RunPlanStep&) const = default;
};
LNH_RECORD(RunPlanStep, id, title, status)

struct RunPlan {
    using Step = RunPlanStep;
    std::optional<QString> explanation;
    QList<Step> steps;
    Date updated = Date::now();
    bool operator==(const RunPlan&) const = default;
};
LNH_RECORD(RunPlan, explanation, steps, updated)

struct RunFileChange {
    QString itemID;
    QString path;
    QString kind;
    QString diff;
    QString status;
    bool operator==(const RunFileChange&) const = default;
};
LNH_RECORD(RunFileChange, itemID, path, kind, diff, status)

// Plan, changes and diff of one earlier turn, kept by the turn's id.
struct RunWorkSnapshot {
    QString id;
    std::optional<RunPlan> plan;
    std::optional<QList<RunFileChange>> changes;
    std::optional<QString> diff;
    bool operator==(const RunWorkSnapshot&) const = default;
};
LNH_RECORD(RunWorkSnapshot, id, plan, changes, diff)

struct RunResourceReference {
    QString kind;
    QString identity;
    QString title;
    bool operator==(const RunResourceReference&) const = default;
};
LNH_RECORD(RunResourceReference, kind, identity, title)

// One tool call of a run, as the run controls watch it; never stored.
struct RunToolEvent {
    QString name;
    QString fingerprint;
    bool completed = false;
    bool failed = false;
    QString detail;
    bool operator==(const RunToolEvent&) const = default;
};

// A process that a run left running in the background; never stored.
struct RunBackgroundProcess {
    QString id;
    QString command;
    QString folder;
    bool operator==(const RunBackgroundProcess&) const = default;
};

// Repetition, error and token tracking of one run, for its guardrails.
struct RunGuardrailTracker {
    QString lastFingerprint;
    qint64 repetitions = 0;
    qint64 errors = 0;
    qint64 reportedTokenTotal = 0;
    QList<std::pair<Date, qint64>> tokenDeltas;
    bool operator==(const RunGuardrailTracker&) const = default;
};

struct JobAttachment {
    // How many files one message or task may carry.
    static constexpr qsizetype perTaskLimit = 12;

    QUuid id = newID();
    QString path;
    QString name;
    std::optional<QString> kind; // "image" or "file"

    // Whether the file is a picture: by its kind ("image", or a media type such as "image/png"),
    // else by the extension of its copy. Older records carry no kind.
    bool isImage() const;
    // Whether an imported file with this extension (lower case, without the dot) is kept as an
    // image: a picture engines take as one. A BMP file counts as a picture, but not as such an image.
    static bool importsAsImage(const QString& extension);

    bool operator==(const JobAttachment&) const = default;
};
LNH_RECORD(JobAttachment, id, path, name, kind)

LNH_ENUM(TaskPriority, low, normal, high, urgent)

} // namespace lnh
