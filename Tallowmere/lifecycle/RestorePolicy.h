#pragma once

// Makes a restored office document safe to open before it replaces the running one: nothing
// resumes by itself and no provider session is reused; from another installation, nothing that
// only made sense on the other computer (signed-in accounts, local folders, permissions, remote
// recovery) comes back silently.

#include "model/OfficeState.h"

#include <QString>

namespace lnh::BackupRestorePolicy {

// `root` is the folder of the state file, where recreated accounts get their homes.
void prepare(OfficeState& state, bool sameInstallation, const QString& root);

} // namespace lnh::BackupRestorePolicy
