#include "cloud/views/CloudServerExport.h"

namespace lnh::cloud {

ServerExportOutcome exportServerPackage(const ServerExportHooks& hooks)
{
    if (!hooks.chooseFolder || !hooks.chooseFolder())
        return {};
    return {std::nullopt, QStringLiteral("The server package is missing from this app. Install the complete release.")};
}

} // namespace lnh::cloud
