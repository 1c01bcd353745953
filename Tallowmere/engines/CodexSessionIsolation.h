#pragma once

// The office's primary Codex account runs in a private Codex home of the app's own. Documents from
// before that arrangement recorded Codex sessions that lived in the owner's own Codex profile; they
// are moved over once: the state file is copied aside, those sessions are dropped, and the agents
// that lost one are marked so that their next run starts with a recap of their recent work.
//
// The recaps stand in for a lost provider session. They are prompt text for an agent and present
// earlier results as quoted data, bounded in size whatever the history.

#include "model/AccountRecords.h"
#include "model/Desk.h"
#include "model/Job.h"
#include "model/OfficeState.h"

#include <QList>
#include <QString>

#include <expected>
#include <optional>

namespace lnh::CodexSessionIsolation {

// The value of OfficeState.codexPrimaryIsolationVersion once the move has been made.
inline constexpr qint64 isolatedVersion = 1;

// The primary Codex account in the home `home`: id "codex", provider "codex", name "Codex".
AccountProfile primaryProfile(const QString& home);

// Creates a Codex profile home when missing (intermediate folders too), keeps it 0700, and writes
// a config.toml that keeps the tool's sign-in in that folder (0600) when there is none. A sign-in
// file the tool left there is kept 0600. Fails with a sentence naming what could not be done.
std::expected<void, QString> prepareProfileHome(const QString& home);

// Prepares the primary home on every call; then, unless `state` is already isolated, copies the
// state file (when there is one) to Backups/before-codex-profile-isolation-<UUID>.json beside it
// (folder 0700, copy 0600), drops the session of every Codex desk and marks it for a recap, and
// records the isolation. On failure `state` is unchanged. Writing the document is the caller's.
std::expected<void, QString> prepareAndMigrate(OfficeState& state, const QString& stateFile, const QString& home);

// The recap of the desk's last three finished tasks of the project (without one: of those outside
// any project), for a desk whose session was reset and not replaced since; nothing otherwise, or
// when it has no such task. `jobs` are the candidates.
std::optional<QString> recap(const Desk& desk, const QList<Job>& jobs, const std::optional<QUuid>& projectID);

// The text stored on a task retried with fresh provider context: the retry instructions, then the
// task itself and the desk's two latest finished tasks of the same project (and, in a project, of
// the same folder), with their progress.
QString freshContextRecap(const Desk& desk, const Job& task, const QList<Job>& jobs);

} // namespace lnh::CodexSessionIsolation
