#pragma once

// What an event rule fires on: the recent events of the office read from the document, the one
// event a rule fires on now, and whether a job was caused by a rule, so that work done for a rule
// never fires another. Pure functions over one snapshot of the document.

#include "model/OfficeState.h"

#include <QList>

#include <optional>

namespace lnh::EventAutomationPlanner {

// Every recent event, oldest first.
QList<OfficeTriggerEvent> candidates(const OfficeState& state, Date now);
// The event `rule` fires on now, or none. `receipts` is the document's whole receipt list.
std::optional<OfficeTriggerEvent> next(const OfficeEventRule& rule, const QList<OfficeTriggerEvent>& events,
                                       const QList<OfficeEventReceipt>& receipts, Date now);
// Whether the job, or one it descends from, was queued by an event rule.
bool eventCaused(const std::optional<QUuid>& jobID, const OfficeState& state);

} // namespace lnh::EventAutomationPlanner
