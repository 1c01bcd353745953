#pragma once

// Internet date-times as agents send them: a full date, "T", a time with whole seconds, and "Z" or a
// numeric offset, such as 2026-12-14T09:00:00+01:00. Nothing else is read: no fractional seconds, no
// missing seconds, no lower-case separators, no leap second.

#include "model/Date.h"

#include <QStringView>

#include <optional>

namespace lnh {

std::optional<Date> dateFromInternetTime(QStringView text);

} // namespace lnh
