#pragma once

// The pen all room-shell and furniture art draws with, and the finish colours it shades with.
// The look of the floor comes from a few rules kept here: corners snap to whole canvas points,
// faces are filled flat and hard-edged (no smoothing), a block shows three faces (left, right,
// top, painted in that order) and details carry a thin smoothed outline.
//
// Art colours are 0xRRGGBB, always opaque.

#include "model/OfficeFurnishing.h"
#include "viewblocks/floor-art/OfficeProjection.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <initializer_list>
#include <optional>
#include <span>

class QPainter;

namespace lnh {

// The eight finish colours of one office: the room shell paints the floor top, the slab's sides
// and the two walls with the first four; furniture paints tops with `desk`, their left faces with
// `deskShade` and upholstery with the fabric pair.
struct IsoPalette {
    // Without furnishing every colour follows the style; with one the floor, wall and desk
    // finishes decide their pairs and only the fabric still follows the style. `automatic` is
    // taken as `executive`.
    explicit IsoPalette(OfficeStyle style, const std::optional<OfficeFurnishing>& furnishing = std::nullopt);

    quint32 floor = 0;
    quint32 floorSide = 0;
    quint32 leftWall = 0;  // the wall along the y axis (x = 0), on the left of the picture
    quint32 rightWall = 0; // the wall along the x axis (y = 0)
    quint32 desk = 0;
    quint32 deskShade = 0;
    quint32 fabric = 0;
    quint32 fabricShade = 0;

    bool operator==(const IsoPalette&) const = default;
};

// Made for one drawing call (one prop, or the room shell) and bound to its painter: it saves the
// painter's state when made and restores it when it goes, so nothing it sets leaks to the caller.
// The primitives take floor coordinates (x, y on the floor, z height above it) and keep no state.
//
// Faces of a block over [x0, x1] × [y0, y1] × [z0, z1]: the left face is the one at y = y1, the
// right face the one at x = x1 and the top the one at z = z1; the faces at x0 and y0 are hidden.
class IsoInk {
public:
    IsoInk(QPainter& context, OfficeProjection projection, std::optional<OfficeFurnishing> furnishing = std::nullopt);
    ~IsoInk();
    IsoInk(const IsoInk&) = delete;
    IsoInk& operator=(const IsoInk&) = delete;

    QPainter& context;
    const OfficeProjection projection;
    const std::optional<OfficeFurnishing> furnishing; // none for an office without one, and for the shell

    // The canvas point of a floor point at height z.
    QPointF point(qreal x, qreal y, qreal z) const { return projection.point(x, y, z); }

    // Fills the closed polygon of canvas points, each first snapped to whole points (halves away
    // from zero), without smoothing; then, when an outline colour is given, strokes the same
    // corners 1.5 wide with smoothing.
    void polygon(std::span<const QPointF> corners, quint32 fill, std::optional<quint32> outline = std::nullopt) const;
    void polygon(std::initializer_list<QPointF> corners, quint32 fill, std::optional<quint32> outline = std::nullopt) const
    {
        polygon(std::span<const QPointF>(corners.begin(), corners.size()), fill, outline);
    }

    // A solid block over the floor rectangle from `bottom` up by `height`, without outlines.
    void box(const QRectF& rect, qreal bottom, qreal height, quint32 top, quint32 left, quint32 right) const;

    // A block with softened edges, for upholstery and jars: a plinth and a cap inset by 1 around
    // the full body, and a thin highlight along the cap's front left edge. Never lower than 4.
    void softBox(const QRectF& rect, qreal bottom, qreal height, quint32 top, quint32 left, quint32 right) const;

    // The mug several pieces share, standing at floor point `at` on a surface at height z.
    void mug(QPointF at, qreal z) const;

    // A flat patch of the floor rectangle at the given opacity, lifted a little over the floor so
    // that it never fights the slab's top. Its corners stay where they fall (no snapping).
    void floor(const QRectF& rect, quint32 color, qreal opacity = 1) const;

    // A rug over the floor rectangle: a soft shadow, a trim border, the body and a fringe of
    // short tassels along its back and front edges.
    void rug(const QRectF& rect, quint32 color, quint32 trim) const;

    // Flat upright panels on the walls, outlined #263637 as all wall pieces are: one standing on
    // the plane x = `x` from y0 to y1, and one standing on the plane y = `y` from x0 to x1, each
    // from height z0 to z1.
    void leftPanel(qreal x, qreal y0, qreal y1, qreal z0, qreal z1, quint32 fill) const;
    void rearPanel(qreal y, qreal x0, qreal x1, qreal z0, qreal z1, quint32 fill) const;

    // Wall fixtures, each a stack of thin panels a few units in front of its wall, later panels
    // further out. Rear-wall fixtures run along x from `start` to `start + width`, left-wall
    // fixtures along y.

    // A city window with a skyline behind it (rear wall); pale and green in the garden look.
    void window(qreal start, qreal width, OfficeStyle style) const;
    // A board of pinned cards joined by two threads (rear wall).
    void evidenceBoard(qreal start, qreal width) const;
    // A window onto foliage (left wall).
    void gardenWindow(qreal start, qreal width) const;
    // A framed board with four notes (left wall).
    void pinboard(qreal start, qreal width, OfficeStyle style) const;
    // A clock centred at x = `centre` on the rear wall; it looks the same in every style and its
    // hands never move.
    void clock(qreal centre, OfficeStyle style) const;
    // A plaque with the text upper-cased in a bold monospaced face, its lines sloping along the
    // rear wall; the type shrinks to fit longer texts.
    void sign(const QString& text, qreal start, qreal width, OfficeStyle style) const;

private:
    void faces(qreal x0, qreal x1, qreal y0, qreal y1, qreal z0, qreal z1, quint32 top, quint32 left,
               quint32 right) const;
};

} // namespace lnh
