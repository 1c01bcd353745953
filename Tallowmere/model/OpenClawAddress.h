#pragma once

// The address rule of an OpenClaw gateway. The extension centre applies the same rule to the
// endpoints of REST connections and HTTP MCP servers.

#include "model/RunFailure.h"

#include <QString>
#include <QUrl>

namespace lnh::openclaw {

// The gateway address written in `text` (white space and line breaks around it ignored): http or
// https with a host and without user, password, query or fragment; plain http only to this
// computer (localhost, 127.0.0.1, ::1). Otherwise a RunFailure (execution) that says what to fix.
Expected<QUrl> baseURL(const QString& text);

} // namespace lnh::openclaw
