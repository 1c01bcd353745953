#pragma once

// How a job ends, decided from the office document, the status and detail its run ended with and
// what its live run left behind. Nothing here changes the document or calls a service: `finish`
// (RunEvents) writes what the decision describes and performs its side effects.

#include "model/Date.h"
#include "model/Job.h"
#include "model/OfficeState.h"

#include <optional>

namespace lnh {

// What the job's live run left when it ends; all unset when the job had no live run.
struct RunEnding {
    std::optional<QString> guardrailReason; // why the run was stopped at its protection limits
    bool timedOut = false;                  // stopped at the office's run time limit
    std::optional<QString> sessionID;       // the provider conversation the run started or continued
    bool slept = false;                     // the computer went to sleep while it ran (known without a live run)
};

struct FinishDecision {
    // The outcome, after the store's own reasons for ending the run (protection limit, sleep, time
    // limit) won over the caller's status and detail.
    JobStatus outcome = JobStatus::done;
    // A liaison's root job stays running until its delegated offices have answered.
    bool waitsForOffices = false;
    // The job as it is written: status, completion time, office wait and activity.
    Job job;
    // Done, neither delegated nor part of a liaison chain, nothing asked and nothing delegated.
    bool complete = false;
    // When the desk was last active: the end of this run.
    Date endedAt;

    struct Notice {
        QString title;
        QString body;
        bool operator==(const Notice&) const = default;
    };
    // A desktop notification, when the owner wants them.
    std::optional<Notice> notice;
    // A text read aloud, when the owner wants spoken reports.
    std::optional<QString> spoken;

    struct FeedEntry {
        OfficeActivity::Kind kind;
        QString title;
        QString detail;
        bool operator==(const FeedEntry&) const = default;
    };
    std::optional<FeedEntry> feed;

    // The run's conversation, kept for the desk's next run: on the desk itself outside a project,
    // in the project session of the folder it worked in otherwise.
    struct KeptSession {
        QString sessionID;
        std::optional<QUuid> projectID;
        QString workspacePath; // for a project session
        bool operator==(const KeptSession&) const = default;
    };
    std::optional<KeptSession> keptSession;

    // A review of the finished work by the job's reviewing desk, queued.
    std::optional<Job> review;
    // Done in a project: the project's handoff is recorded.
    bool recordsHandoff = false;
};

namespace runtime {

// Decides how `jobID` ends at `now`. Nothing when the job is no longer in the document.
std::optional<FinishDecision> decideFinish(const OfficeState& state, const QUuid& jobID, JobStatus status,
                                           const QString& detail, const RunEnding& ending, Date now);

} // namespace runtime

} // namespace lnh
