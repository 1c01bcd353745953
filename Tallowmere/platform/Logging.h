#pragma once

#include <QLoggingCategory>

namespace lnh {

// The platform subsystem's messages in the journal ("lanternhall.platform"). Never a secret or a prompt.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

} // namespace lnh
