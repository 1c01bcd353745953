#pragma once

// The runtime that runs the extension centre's MCP servers and REST connections on this computer.

#include "extensions/ExtensionRuntime.h"

#include <memory>

namespace lnh::extensions {

// The runtime of the application: clients of the entries installed under `root` (the office's
// Extensions folder).
std::shared_ptr<ExtensionRuntime> localRuntime(QString root);

} // namespace lnh::extensions
