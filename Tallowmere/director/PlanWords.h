#pragma once

// What a routing desk's plan did, told in the owner's words: the plan's message, the colleagues it
// hired and the tasks it assigned. It is read from what carrying out the plan left in the office
// (the job's answer, the hiring entries of the feed and the job's assignments), never from the
// plan's own text, so that it reads the same whichever engine ran the director.

#include "model/OfficeState.h"

#include <QStringList>

namespace lnh::director {

// One sentence per line, for example "Hired Mara (Researcher)." and "Assigned “Survey” to Mara.";
// none for a job of a desk that does not route, or whose plan left nothing.
QStringList planSentences(const OfficeState& state, const Job& routingJob);

} // namespace lnh::director
