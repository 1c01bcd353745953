#pragma once

// The extension centre's four agent tools in the runs of the office: lnh_capabilities,
// lnh_skill_read, lnh_mcp_call and lnh_integration_request, installed by name into the runtime's
// tool table, and the instruction block each run carries for them. Every call reaches the centre
// with the caller's context built afresh from the run.

#include "extensions/ExtensionRecords.h"
#include "runtime/RunServices.h"

namespace lnh {

class OfficeStore;

namespace tools {

// What the extension tools know of one call: the desk's office, id and name, whether it is the
// office's director, whether the run edits, its folder and job, the office's agents that are not
// archived (stored order), and the owner's approval through the run.
ExtensionAgentContext extensionContext(const OfficeStore& store, const ToolCallContext& call);

// Installs the four tools and the runs' extension instructions when the store has an extension
// centre; hands the centre the role-template lookup that lnh_capabilities offers.
void installExtensionTools(OfficeStore& store);

} // namespace tools

} // namespace lnh
