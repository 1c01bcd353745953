#pragma once

// What a piece of floor art draws, recorded call by call: the art runs with a fresh ink on a
// PaintRecorder and the shapes come back in painting order.

#include "base/FunctionRef.h"
#include "viewblocks/floor-art/IsoInk.h"
#include "viewblocks/floor-art/PaintRecorder.h"

#include <QPainter>

#include <optional>

namespace lnh {

inline QList<PaintedShape> recordedInk(const OfficeProjection& projection,
                                       FunctionRef<void(const IsoInk&)> draw,
                                       const std::optional<OfficeFurnishing>& furnishing = std::nullopt)
{
    PaintRecorder device;
    QPainter painter(&device);
    {
        const IsoInk ink(painter, projection, furnishing);
        draw(ink);
    }
    painter.end();
    return device.shapes();
}

} // namespace lnh
