#pragma once

// When an automation falls due: the latest due time at or before an instant and the first one after
// it, and the key that keeps one due time from producing two jobs. Pure arithmetic on the timing, the
// zone and the instant; nothing is cached between calls.

#include "model/WorkRecords.h"

#include <optional>

namespace lnh {

// One due time of one automation.
struct AutomationOccurrence {
    QUuid automationID;
    Date scheduledAt;
    bool operator==(const AutomationOccurrence&) const = default;

    // The lower-case id, a colon and the due time in whole milliseconds since 1970 (a half
    // millisecond rounds away from zero), as the job it creates stores it.
    QString key() const;
};

// What evaluating one automation at one instant gives: the automation as it is to be stored after
// the evaluation, and the due time to run now, if any.
struct AutomationPlan {
    OfficeAutomation automation;
    std::optional<AutomationOccurrence> occurrence;
    bool operator==(const AutomationPlan&) const = default;
};

namespace AutomationPlanner {

// Nothing when the automation is not valid or the instant is not a date the calendar can name.
std::optional<Date> latestOccurrence(const OfficeAutomation& automation, Date onOrBefore);
std::optional<Date> nextOccurrence(const OfficeAutomation& automation, Date after);

} // namespace AutomationPlanner

} // namespace lnh
