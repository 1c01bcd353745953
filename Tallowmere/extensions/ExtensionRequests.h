#pragma once

// Continuing a director's assignment that waited for the owner to set up an extension.

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace lnh {

class ExtensionCenter;
class ExtensionRuntime;
class OfficeStore;

namespace extensions {

// Turns every waiting extension request whose extension has become usable, and whose waiting
// assignment ended done or blocked, into one queued continuation for the requesting director:
// grants the requested access, saves the continuation, then, once it is written, clears the
// extension's waiting marks, one request after the other. One continuation per extension revision
// and waiting job, however often it runs; a call while one runs is served by one more walk after it.
// A refused grant or acknowledgement leaves an attention entry in the activity feed and the request
// waiting; a failed save takes the continuation out again, leaves that request and the ones after
// it waiting, and ends the walk. With `scheduleWork` it ends with a scheduling pass, unless a save
// failed. Without an extension centre only that pass runs.
QCoro::Task<> resumeExtensionRequests(OfficeStore& store, bool scheduleWork);
// The store's extension centre, made on first use; a centre made here resumes the waiting
// requests whenever an extension becomes ready.
ExtensionCenter* extensionCenter(OfficeStore& store);
// The runtime of the extension centre over the `Extensions` folder `root`.
using RuntimeFactory = std::function<std::shared_ptr<ExtensionRuntime>(const QString& root)>;
// Installs the factory of the store's extension centre: the database in the folder `Extensions`
// beside the state file, the public catalogue, and the runtime that `runtime` makes (the
// application hands in the one that runs servers and connections on this computer; without one,
// a runtime that cannot run them).
void install(OfficeStore& store, RuntimeFactory runtime = {});

} // namespace extensions

} // namespace lnh
