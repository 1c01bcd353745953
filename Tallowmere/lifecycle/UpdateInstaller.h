#pragma once

// Installing a verified update. The running app cannot replace its own folder, so the work is
// split: the app copies the staged release beside its install folder under a hidden name, checks
// that copy again, writes the installation script and starts it as a process of its own, then
// quits; the script waits for the app's process to end, checks the copy, swaps the two folders,
// checks the result in place and starts the app again, putting the old folder back and starting
// it when anything fails.

#include "lifecycle/Updates.h"

namespace lnh::LifecycleUpdater {

// The fixed script. Arguments: the install folder, the hidden copy, the name the old folder moves
// to, the app's process id, the requirement text, and the update verifier to check with.
extern const char installationScript[];

// Refuses with "Move the app to a writable folder before updating." an install under /usr, one
// that belongs to another user (a root install), one whose folder cannot be changed and one that
// holds more than its own release. `canInstall` is asked once, just before the script starts;
// `terminate` quits the app for the update and normally does not come back.
QCoro::Task<LifecycleResult<void>> install(VerifiedUpdate update, QString current, QString root,
                                           std::function<bool()> canInstall,
                                           std::function<QCoro::Task<LifecycleResult<void>>()> terminate);

} // namespace lnh::LifecycleUpdater
