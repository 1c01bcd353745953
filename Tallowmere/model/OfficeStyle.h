#pragma once

// Which look an office interior takes. An office or a setup draft may leave its style to the
// system ("automatic"); before anything is drawn or a default furnishing picked, the style is
// resolved from the words of the office's and the company's names.

#include "model/WorkRecords.h"

namespace lnh::officeStyle {

// The concrete style to draw with; never `automatic`. An unset style counts as automatic.
OfficeStyle resolved(const std::optional<OfficeStyle>& style, const QString& officeName, const QString& companyName);

} // namespace lnh::officeStyle
