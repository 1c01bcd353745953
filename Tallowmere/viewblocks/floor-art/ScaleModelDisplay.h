#pragma once

// The display table with a scale-model car and a plaque on its front. Unlike the block
// furniture its body is free-form polygons, its wheels are round and its plaque carries text in
// the plane of the table's front. Fixed colours; the prop's shadow is the caller's.

#include "viewblocks/floor-art/IsoInk.h"

#include <QPointF>
#include <QString>

namespace lnh::IsoFurniture {

// The plaque's words, translated where a translation exists.
QString scaleModelPlaque();

void car(const IsoInk& ink, QPointF at);

} // namespace lnh::IsoFurniture
