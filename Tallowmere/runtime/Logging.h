#pragma once

#include <QLoggingCategory>

namespace lnh {

// The runtime subsystem's messages in the journal ("lanternhall.runtime"). Never a secret or a prompt.
Q_DECLARE_LOGGING_CATEGORY(lcRuntime)

} // namespace lnh
