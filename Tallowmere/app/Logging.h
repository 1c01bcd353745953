#pragma once

#include <QLoggingCategory>

namespace lnh {

// The app subsystem's messages in the journal ("lanternhall.app"). Never a secret or a prompt.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

} // namespace lnh
