#pragma once

#include <QSet>
#include <QUuid>

namespace lnh {

// The cloud office centre as the office store uses it. The store creates it on first use and
// owns it for the rest of its life.
class CloudOffice {
public:
    virtual ~CloudOffice() = default;
    // True while a team handoff dispatched for one of these jobs is still outstanding.
    virtual bool hasOutstandingTeamHandoffs(const QSet<QUuid>& jobIDs) const = 0;
};

} // namespace lnh
