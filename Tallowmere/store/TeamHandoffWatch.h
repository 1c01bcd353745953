#pragma once

// Whether team handoffs sent for some jobs still wait for their answer or its report: the one
// question about the cloud office that the parts below it ask (an outside channel holds its
// result until then). The cloud office installs the answer as a controller of the store; a store
// without one has nothing outstanding.

#include <QSet>
#include <QUuid>

namespace lnh {

class TeamHandoffWatch {
public:
    virtual ~TeamHandoffWatch() = default;
    // True while a team handoff dispatched for one of these jobs is still outstanding.
    virtual bool hasOutstandingTeamHandoffs(const QSet<QUuid>& jobIDs) const = 0;
};

} // namespace lnh
