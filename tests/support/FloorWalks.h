#pragma once

// Moves an office floor's agents on through the test's clock, frame by frame as the floor draws
// them, and says where the conversation card would stand beside its agent.

#include "support/ManualClock.h"
#include "viewblocks/floor/FloorView.h"
#include "viewblocks/floor/OfficeFloorScene.h"

#include <QScrollArea>

#include <optional>

namespace lnh::test {

// Draws the floor as it stands `seconds` later on the clock. The card follows its agent in that
// frame, as it does on screen.
inline void walkOn(ManualClock& clock, FloorView& floor, double seconds)
{
    clock.advance(seconds);
    floor.scene()->repaint();
}

// The frame of the card's agent in the stage's viewport; none while the agent is not shown.
inline std::optional<QRectF> agentFrame(const FloorView& floor)
{
    const std::optional<QRectF> anchor = floor.scene()->conversationAnchor();
    if (!anchor)
        return std::nullopt;
    return anchor->translated(floor.scene()->mapTo(floor.stage()->viewport(), QPoint(0, 0)));
}

// Moves the clock on until the card's agent is on its way somewhere: its frame moved in the last
// quarter of a second. False when it never sets out.
inline bool untilWalking(ManualClock& clock, FloorView& floor)
{
    // An idle agent sets out within a few seconds of the floor's time; ten minutes is ample.
    for (double waited = 0; waited < 600; waited += 0.25) {
        const std::optional<QRectF> before = agentFrame(floor);
        walkOn(clock, floor, 0.25);
        if (before && agentFrame(floor) != before)
            return true;
    }
    return false;
}

// The centre of a card of the shown card's size that stands beside its agent now.
inline QPointF besideAgent(const FloorView& floor)
{
    const std::optional<QRectF> agent = agentFrame(floor);
    if (!agent)
        return {};
    return OfficeConversationPlacement::position(*agent, floor.cardRect().size(),
                                                 QSizeF(floor.stage()->viewport()->size()));
}

} // namespace lnh::test
