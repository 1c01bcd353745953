#pragma once

#include <QLoggingCategory>

namespace lnh {

// The engines subsystem's messages in the journal ("lanternhall.engines"). Never a secret or a prompt.
Q_DECLARE_LOGGING_CATEGORY(lcEngines)

} // namespace lnh
