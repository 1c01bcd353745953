#pragma once

// The potted plants of the office floor, drawn as pixel art: a plant works on a grid whose unit
// is two canvas points, snaps every point to that grid and draws its lines as runs of grid
// squares, all filled hard-edged so the squares stay crisp. Each look has a small plant (for a
// `plant` prop) and a large one (for a `planter`); `automatic` shares the executive's.
//
// Plant coordinates are grid units with x to the right and y downwards, the origin at the pot's
// floor point, so a plant grows towards negative y. Nothing here is random or animated: the same
// look and size always give the same picture.

#include "model/WorkRecords.h"

#include <QPointF>

#include <initializer_list>
#include <span>

class QPainter;

namespace lnh {

class OfficeBotanicalArt {
public:
    OfficeBotanicalArt() = delete;

    // The colours of one look's plants and pots, as 0xRRGGBB.
    struct Palette {
        quint32 leafEdge = 0;
        quint32 leafShade = 0;
        quint32 leafBody = 0;
        quint32 leafLight = 0;
        quint32 leafGlow = 0;
        quint32 stem = 0;
        quint32 stemLight = 0;
        quint32 potShade = 0;
        quint32 potBody = 0;
        quint32 potLight = 0;
        quint32 potOutline = 0;

        // `automatic` is given the executive's colours.
        static Palette of(OfficeStyle style);

        bool operator==(const Palette&) const = default;
    };

    // The outline of a leaf, from its stalk to its tip.
    enum class LeafKind { oval, heart, split, slender };

    // The pen of one plant: draws grid shapes into a painter that is already moved to the pot and
    // scaled to the grid. It sets the painter's brush, pen and smoothing as it goes and puts
    // nothing back; `draw` hands it a copy of the caller's state.
    class Ink {
    public:
        explicit Ink(QPainter& context) : context(context) {}

        QPainter& context;

        // Fills the closed polygon through the points, each snapped to the nearest whole grid
        // unit (halves away from zero). No points, nothing drawn.
        void poly(std::span<const QPointF> points, quint32 colour, qreal opacity = 1) const;
        void poly(std::initializer_list<QPointF> points, quint32 colour, qreal opacity = 1) const
        {
            poly(std::span<const QPointF>(points.begin(), points.size()), colour, opacity);
        }

        // Walks each segment between consecutive points, its ends snapped to whole units, cell by
        // cell (both ends included), and fills at every cell the `width` × `width` square whose
        // top-left corner is that cell.
        void line(std::span<const QPointF> points, quint32 colour, int width) const;
        void line(std::initializer_list<QPointF> points, quint32 colour, int width) const
        {
            line(std::span<const QPointF>(points.begin(), points.size()), colour, width);
        }
    };

    // Draws one potted plant, the pot's floor point at `at` on the canvas; the large plant when
    // `large`. A point that is not finite draws nothing. The painter is left as it was found.
    static void draw(QPainter& context, QPointF at, bool large, OfficeStyle style);

    // One leaf from its stalk `from` to its tip `to`, `width` its half-width and `bend` how far
    // its middle bows sideways (when positive, to the right of the way from stalk to tip as seen
    // on the canvas). A lit leaf is painted a step lighter. Leaves longer than 12 units get
    // side veins, except slender ones.
    static void leaf(const Ink& ink, QPointF from, QPointF to, qreal width, const Palette& palette, LeafKind kind,
                     bool lit, qreal bend);

    // The pot, its soil and its shadows; the front lip goes over the stems afterwards.
    static void pot(const Ink& ink, bool large, const Palette& palette);

    // The small plants.
    static void philodendron(const Ink& ink, const Palette& palette);
    static void snakePlant(const Ink& ink, const Palette& palette);
    static void fern(const Ink& ink, const Palette& palette);

    // The large plants.
    static void ficus(const Ink& ink, const Palette& palette);
    static void rubberTree(const Ink& ink, const Palette& palette);
    static void monstera(const Ink& ink, const Palette& palette);
};

} // namespace lnh
