#pragma once

// How a task's status looks wherever the window shows it: one symbol and one colour per status.

#include "model/JobStatus.h"

#include <QColor>
#include <QString>

namespace lnh::kit {

QString statusSymbol(JobStatus status);
QColor statusColour(JobStatus status);

} // namespace lnh::kit
