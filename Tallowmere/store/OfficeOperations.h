#pragma once

// What the owner changes about an office: adding it, its name, project folder, working rules,
// memory, run time limit, furnishing and Mac access, and the owner's preferences. Each writes the
// document at once; an id that names no office changes nothing (only the furnishing says so).

#include "model/OfficeFurnishing.h"
#include "model/OfficeState.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>

namespace lnh {

class OfficeStore;

namespace store {

QUuid addOffice(OfficeStore& store, const QString& name, const QString& driver, const std::optional<QString>& folder);
void renameOffice(OfficeStore& store, const QUuid& officeID, const QString& name);
// Moves a local office without queued or running work to another project folder, or to none for a
// blank path; agents of the office start new provider sessions when the folder changes.
void setFolder(OfficeStore& store, const QString& folder, const QUuid& officeID);
void setHiring(OfficeStore& store, bool enabled, const QUuid& officeID);
void setLimits(OfficeStore& store, const QUuid& officeID, qint64 rounds, qint64 workers);
void setMemory(OfficeStore& store, const QString& memory, const QUuid& officeID);
void setRunTimeLimit(OfficeStore& store, qint64 minutes, const QUuid& officeID);
// Stores the furnishing normalized for an office of any driver. The room designer waits for the
// answer, so a write that fails puts the previous furnishing back and says why.
QCoro::Task<Expected<void>> setOfficeFurnishing(OfficeStore& store, OfficeFurnishing furnishing, QUuid officeID);
void setMacAccess(OfficeStore& store, const MacAccessPolicy& policy, const QUuid& officeID);
// Stores the preferences normalised; unless spoken reports are on, what is being spoken stops.
void setPreferences(OfficeStore& store, OfficePreferences preferences);
// The folder every run of the office works in: its project folder, or a folder of its own beside
// the state file, created when missing.
Expected<QString> workspace(const OfficeStore& store, const Office& office);
// Shows the working folder of a local office in the file manager, creating it first when the office
// has no project folder. Nothing happens, and nothing is reported, when that fails.
void revealProject(OfficeStore& store, const QUuid& officeID);
// Whether the office has queued, running or waiting work.
bool isBusy(const OfficeState& state, const QUuid& officeID);
// Whether the company's first setup must still be shown: the company has no name yet, or a reset
// asked for the setup again. Timed and event automations, team mail, held outside work and the
// owner's project assignments wait while it is true.
bool needsWelcome(const OfficeStore& store);
// Adds an entry to the document's activity feed, keeping its newest 800; writes nothing.
void appendActivity(OfficeState& state, const OfficeActivity& entry);

} // namespace store

} // namespace lnh
