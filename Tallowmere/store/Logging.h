#pragma once

#include <QLoggingCategory>

namespace lnh {

// The store subsystem's messages in the journal ("lanternhall.store"). Never a secret or a prompt.
Q_DECLARE_LOGGING_CATEGORY(lcStore)

} // namespace lnh
