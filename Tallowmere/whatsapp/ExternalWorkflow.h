#pragma once

#include "model/WorkRecords.h"

#include <QUuid>

#include <optional>

namespace lnh {

class OfficeStore;

namespace whatsapp {

// The outcome of work an outside channel started, once its whole tree of jobs has ended: every
// job, remote recovery, team handoff, cloud delegation and Tessik task of the tree finished.
std::optional<WhatsAppExternalResult> externalWorkflowResult(OfficeStore& store, const QUuid& jobID);

} // namespace whatsapp

} // namespace lnh
