#pragma once

#include "model/JobStatus.h"
#include "model/ModelCatalogue.h"
#include "model/RemoteRecords.h"
#include "model/RunRecords.h"
#include "model/WorkRecords.h"

namespace lnh {

// One task or assignment with its whole life.
struct Job {
    // Made in Job.cpp alone: the record has some seventy members, and every file that copies,
    // moves, compares or destroys a task would otherwise compile all of that again.
    Job();
    Job(const Job&);
    Job(Job&&) noexcept;
    Job& operator=(const Job&);
    Job& operator=(Job&&) noexcept;
    ~Job();

    QUuid id = newID();
    QUuid deskID;
    QUuid officeID;
    QString title;
    QString prompt;
    std::optional<QUuid> parentID;
    std::optional<QUuid> reviewDeskID;
    Date created = Date::now();
    JobStatus status = JobStatus::queued;
    QString text;
    QString activity;
    qint64 attempts = 0;
    std::optional<QString> previousActivity;
    std::optional<QString> freshContextRecap;
    std::optional<QUuid> contextHandoffID;
    std::optional<RunTokenUsage> contextPreparationUsage;
    std::optional<bool> setupOrientation;
    std::optional<bool> setupBootstrap;
    std::optional<bool> routed;
    std::optional<qint64> reportRound;
    std::optional<QUuid> dependencyID;
    std::optional<QString> question;
    std::optional<QList<QString>> questionOptions;
    std::optional<QUuid> targetOfficeID;
    std::optional<QString> targetOfficeName;
    std::optional<OpenClawConnection> targetConnection;
    std::optional<TaskModelSelection> modelSelection;
    std::optional<QUuid> liaisonRootID;
    std::optional<bool> waitingForOffices;
    std::optional<QString> extensionContinuationKey;
    std::optional<QString> externalKey;
    std::optional<QList<CloudDelegation>> cloudDelegations;
    std::optional<bool> cloudRecoverySuppressed;
    std::optional<bool> externalDeliveryHeld;
    std::optional<QUuid> automationID;
    std::optional<QString> automationOccurrenceKey;
    std::optional<RemoteRunCorrelation> remoteRun;
    std::optional<bool> remoteRecoveryPending;
    std::optional<qint64> remoteRecoveryAttempts;
    std::optional<bool> remoteRecoverySuppressed;
    std::optional<QUuid> projectID;
    std::optional<QUuid> resultID;
    std::optional<StaffingWorkKind> workKind;
    std::optional<QString> staffingReason;
    std::optional<qint64> staffingRepairs;
    std::optional<QList<JobAttachment>> attachments;
    std::optional<TaskPriority> priority;
    std::optional<double> queueOrder;
    std::optional<Date> questionAnsweredAt;
    std::optional<QUuid> questionReplyID;
    std::optional<QList<QString>> steeringNotes;
    std::optional<TaskWorkspace> workspace;
    std::optional<QUuid> workspaceSourceJobID;
    std::optional<bool> workspaceReadOnly;
    std::optional<QString> executionPath;
    std::optional<RunTokenUsage> tokenUsage;
    std::optional<QList<RunStep>> runSteps;
    std::optional<QList<RunResourceReference>> resourceReferences;
    std::optional<QList<RunWorkSnapshot>> workHistory;
    std::optional<RunPlan> livePlan;
    std::optional<QList<RunFileChange>> fileChanges;
    std::optional<QString> turnDiff;
    std::optional<QString> runtimeThreadID;
    std::optional<QString> runtimeTurnID;
    std::optional<QString> runtimeContractVersion;
    std::optional<QString> runtimeContractIssue;
    std::optional<QUuid> eventRuleID;
    std::optional<QString> eventOccurrenceKey;
    std::optional<Date> completedAt;

    bool operator==(const Job&) const;

    // "Answer needed" while the task waits (approval) on an unanswered question, else the status's
    // own label. A task that ended with a question for the owner reads "Done"; its question waits
    // in the inbox.
    QString statusLabel() const;
    // Whether the task asked the owner a question (not blank) that is not answered yet.
    bool hasOpenQuestion() const;
    // Starts a new provider turn: the finished turn's plan, changes and diff go to workHistory.
    void beginRuntimeTurn(const QString& turnID);
};
LNH_RECORD(Job, id, deskID, officeID, title, prompt, parentID, reviewDeskID, created, status, text, activity, attempts,
           previousActivity, freshContextRecap, contextHandoffID, contextPreparationUsage, setupOrientation,
           setupBootstrap, routed, reportRound, dependencyID, question, questionOptions, targetOfficeID,
           targetOfficeName, targetConnection, modelSelection, liaisonRootID, waitingForOffices,
           extensionContinuationKey, externalKey, cloudDelegations, cloudRecoverySuppressed, externalDeliveryHeld,
           automationID, automationOccurrenceKey, remoteRun, remoteRecoveryPending, remoteRecoveryAttempts,
           remoteRecoverySuppressed, projectID, resultID, workKind, staffingReason, staffingRepairs, attachments,
           priority, queueOrder, questionAnsweredAt, questionReplyID, steeringNotes, workspace, workspaceSourceJobID,
           workspaceReadOnly, executionPath, tokenUsage, runSteps, resourceReferences, workHistory, livePlan,
           fileChanges, turnDiff, runtimeThreadID, runtimeTurnID, runtimeContractVersion, runtimeContractIssue,
           eventRuleID, eventOccurrenceKey, completedAt)

} // namespace lnh

// A task moves in memory as its bytes: each of its members does (Job.cpp checks that of every one).
// A list of tasks then grows without moving each task member by member, as reading an office of
// thousands of them does.
Q_DECLARE_TYPEINFO(lnh::Job, Q_RELOCATABLE_TYPE);

namespace lnh {

// Whether the director's task `parentID` collects the results of its delegated work in report
// rounds: one of its children carries a round.
bool collectsReportRounds(const QList<Job>& jobs, const QUuid& parentID);
// A finished task on the delegating director's desk, a copy of `delegating`'s place in the chain
// (desk, office, prompt, parent, round, project, result), that new work takes as its parent, so
// that the director's next report round sees the result of that work.
Job reportHandOver(const Job& delegating, QString title, QString text);

} // namespace lnh
