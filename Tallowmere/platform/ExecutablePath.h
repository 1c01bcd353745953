#pragma once

#include <QString>

namespace lnh::platform {

// The real path of the running executable, every symbolic link resolved; empty when the system
// cannot tell (the file was removed while it runs).
QString runningExecutablePath();

} // namespace lnh::platform
