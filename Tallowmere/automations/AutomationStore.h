#pragma once

// The office's timed automations as the rest of the application changes them: saving and removing
// one (the owner's editor and page, the director's tool) and the pass of the runtime's tick that
// turns a due time into one ordinary queued job. Saving never dispatches; the next tick evaluates a
// saved automation first.

#include "model/Date.h"
#include "model/WorkRecords.h"

#include <QCoro/QCoroTask>
#include <QUuid>

#include <expected>

namespace lnh {

class OfficeStore;

namespace automations {

inline constexpr int automationsPerOffice = 50;

// Stores a new automation or replaces the one with the same id, and writes the document. Keeps the
// stored record's bookkeeping; a changed schedule, zone or a switch from off to on counts from `now`.
QCoro::Task<std::expected<void, AutomationFailure>> saveAutomation(OfficeStore& store, OfficeAutomation automation, Date now);
// Deletes every automation with this id and writes the document; the jobs it made stay.
QCoro::Task<std::expected<void, AutomationFailure>> removeAutomation(OfficeStore& store, QUuid id);
// One pass at the tick time `now`: at most one job per automation, each step written before the
// next, then a scheduling pass. A step that cannot be written is taken back and ends the pass.
QCoro::Task<> dispatchAutomations(OfficeStore& store, Date now);

} // namespace automations
} // namespace lnh
