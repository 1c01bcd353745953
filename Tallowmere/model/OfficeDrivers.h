#pragma once

// The drivers of remote offices, as `Office::driver` holds them (an office on this computer has
// `Office::localDriver`). Stored files carry these values, so they never change.

#include <QString>

namespace lnh::officeDriver {

// An existing agent gateway.
inline const QString openClaw = QStringLiteral("openclaw");
// A company's Tessik server.
inline const QString tessik = QStringLiteral("tessik");

} // namespace lnh::officeDriver
