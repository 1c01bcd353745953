#pragma once

#include <QString>

namespace lnh::platform {

// The name the owner gave this computer: the pretty host name when one is set, else the host
// name; empty when the system reports none.
QString localizedComputerName();

} // namespace lnh::platform
