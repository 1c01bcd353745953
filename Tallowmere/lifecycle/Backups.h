#pragma once

// Company backups, restoring one, and starting the company or one office over. Every change is
// refused while work or a sign-in runs, writes a backup first and is kept only when the document
// is written.

#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

namespace lnh {

class OfficeStore;

namespace lifecycle {

// Writes the whole document to Backups/Company-<UTC time>-<6 characters>.json beside the state
// file (folder 0700, file 0600) and returns its path.
Expected<QString> backupWorkspace(OfficeStore& store);
// Installs the company held in a JSON file; every restored office starts paused. Each of these
// three answers once the new document is written; a failed write takes it back.
QCoro::Task<Expected<void>> restoreWorkspace(OfficeStore& store, QString file);
// Starts the company over, keeping the accounts; returns the backup written first.
QCoro::Task<Expected<QString>> resetWorkspace(OfficeStore& store);
// Renews one local office and sends it through the company setup again; returns the backup.
QCoro::Task<Expected<QString>> resetLocalOffice(OfficeStore& store, QUuid officeID);

} // namespace lifecycle

} // namespace lnh
