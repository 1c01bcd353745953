#pragma once

// The office's event rules as the rest of the application changes them: saving and removing one
// (the owner's editor and page, the director's tool) and the pass of the runtime's tick that turns
// an event a rule watches into one ordinary queued job with a receipt. Saving never dispatches.

#include "model/Date.h"
#include "model/RunFailure.h"
#include "model/WorkRecords.h"

#include <QCoro/QCoroTask>
#include <QUuid>

namespace lnh {

class OfficeStore;

namespace automations {

// Stores a new rule or replaces the one with the same id and writes the document. The stored rule
// differs from the argument only in `createdAt` and `lastFiredAt`.
QCoro::Task<Expected<void>> saveEventRule(OfficeStore& store, OfficeEventRule rule);
// Deletes every rule with this id and writes the document.
QCoro::Task<Expected<void>> removeEventRule(OfficeStore& store, QUuid id);
// One pass at the tick time `now`: at most one job per rule, each firing written on its own before
// the next. A firing that cannot be written is taken back and ends the pass.
QCoro::Task<> dispatchEventAutomations(OfficeStore& store, Date now);

} // namespace automations
} // namespace lnh
