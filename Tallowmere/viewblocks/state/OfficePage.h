#pragma once

#include <QUuid>

namespace lnh {

// A page of an office; two agent pages are equal when they show the same desk.
struct OfficePage {
    // `count` ends the list: the number of kinds, no page itself.
    enum class Kind { floor, overview, projects, results, board, inbox, memory, capabilities, integrations, automations, settings, agent, count };
    Kind kind = Kind::floor;
    QUuid agentID; // for an agent page

    static OfficePage agent(const QUuid& deskID) { return {Kind::agent, deskID}; }
    bool operator==(const OfficePage& other) const
    {
        return kind == other.kind && (kind != Kind::agent || agentID == other.agentID);
    }
};

} // namespace lnh
