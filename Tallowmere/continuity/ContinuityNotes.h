#pragma once

// The rules of continuity notes that every producer and reader shares: which notes a run sees
// (its scope), which of them is current, and how a note is added with its job's link and run step
// in one saved change.

#include "base/Async.h"
#include "model/OfficeState.h"
#include "model/RunFailure.h"
#include "model/WorkRecords.h"

#include <functional>
#include <optional>

namespace lnh {

class OfficeStore;

namespace continuity {

// The notes a run of one agent sees: its office, the agent, the job's project (both absent is
// equal), the desk's account and the canonical path of the run's folder, compared exactly.
struct NoteScope {
    QUuid officeID;
    QUuid agentID;
    std::optional<QUuid> projectID;
    QString provider;
    QString workspacePath;

    // The scope of a run of `desk` for a job of `projectID` in `folder`, whose path is made
    // canonical here.
    static NoteScope of(const Desk& desk, const std::optional<QUuid>& projectID, const QString& folder);
    bool contains(const ConversationHandoff& note) const;
    // A new note of this scope, made now.
    ConversationHandoff note(const QString& sourceSessionID, const QString& body, bool taskCompletion) const;
};

// The notes of the scope in stored order; none when the document has no list.
QList<ConversationHandoff> notesIn(const OfficeState& state, const NoteScope& scope);
// The current note of the scope among those `accepted` lets through (every note when unset): the
// latest `created`, the first stored of equal dates.
std::optional<ConversationHandoff> currentNote(const OfficeState& state, const NoteScope& scope,
                                               const std::function<bool(const ConversationHandoff&)>& accepted = {});
// The current note that is no completion note: the latest checkpoint or maintenance note.
std::optional<ConversationHandoff> currentCheckpoint(const OfficeState& state, const NoteScope& scope);

// Stores `note` at the end of the document's notes, links it to the job as its context note and
// appends `step` to the job's run steps, in one change that is saved at once; the result comes
// when the write has ended, and when it failed, nothing of the change stays and the failure is
// returned. A job that is gone by then fails the change with `whenJobGone` when one is given; else
// the note is kept without a link.
Completion<Expected<void>> addNote(OfficeStore& store, const ConversationHandoff& note, const QUuid& jobID, RunStep step,
                                   const std::optional<RunFailure>& whenJobGone = std::nullopt);

} // namespace continuity

} // namespace lnh
