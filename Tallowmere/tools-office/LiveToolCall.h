#pragma once

// Whether an office tool's call still comes from a live run: the calling agent's desk as the store
// holds it now, not archived and still in its local office, and the job the run executes, which
// must be that desk's own and still running or awaiting approval.

#include "model/Desk.h"
#include "model/Job.h"
#include "model/Office.h"

#include <QUuid>

#include <optional>

namespace lnh {

class OfficeStore;

namespace tools {

struct LiveToolCall {
    Desk desk;
    Office office;
    Job job;
};

// The caller as the store holds it now; nothing when its run is no longer live in its office.
std::optional<LiveToolCall> liveToolCall(const OfficeStore& store, const Desk& agent, const QUuid& jobID);

} // namespace tools

} // namespace lnh
