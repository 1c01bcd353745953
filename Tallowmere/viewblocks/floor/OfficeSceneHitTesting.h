#pragma once

// What the floor scene needs to find the agent under the pointer and to make agents clickable:
// per agent a few screen rectangles with a depth, the rule that picks the agent under a point,
// the rectangle of an agent's name plate, the clickable shape of a button laid over an agent, and
// how the frames of agents with an open conversation are handed to the host view.
//
// Rectangles are in the scene's screen coordinates (top-left origin, y downwards) and hold their
// minimum edges but not their maximum ones.

#include <QFont>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace lnh {

// Measures the width of a line of text set in a font. The scene takes one so that the geometry
// that depends on text can be checked without any installed font; an empty function measures
// with the font's own metrics.
using OfficeSceneTextMeasure = std::function<qreal(const QString& text, const QFont& font)>;

// The width of `text` in `font` through `measure`, or through the font's metrics when `measure`
// is empty.
qreal measureSceneText(const OfficeSceneTextMeasure& measure, const QString& text, const QFont& font);

// The text cut to its first `keep` user-perceived characters followed by "…" when it has `limit`
// or more of them; otherwise the text itself.
QString truncatedSceneText(const QString& text, qsizetype limit, qsizetype keep);

// The depth of a thing on the floor, for drawing and hit order alike: its base (x + y of where it
// stands) plus a tie-break below 0.0001 from the FNV-1a hash of its identifier text ("desk-" or
// "person-" and the agent's identifier, or a prop's id), so that things at equal depth always come
// out in the same order.
struct OfficeSceneDepth {
    static double key(qreal base, const QString& id);
};

struct OfficeSceneHitArea {
    QList<QRectF> rectangles;

    bool operator==(const OfficeSceneHitArea&) const = default;

    // Whether any of the rectangles holds the point.
    bool contains(QPointF point) const;

    // The name as a plate shows it: 23 characters or more are cut to 21 and "…".
    static QString nameplateText(const QString& name);
    // The plate's type: the system font at 11, semibold.
    static QFont nameplateFont();
    // The plate of an agent whose figure stands at `anchor`: 16 wider than the name's text,
    // 22 high, centred on the anchor horizontally with its top 7 below it. On a floor shown at
    // `scale` below 1 the plate grows by 1 / `scale`, so that on screen its name keeps its type
    // size while the floor shrinks.
    static QRectF nameplate(QPointF anchor, const QString& name, const OfficeSceneTextMeasure& measure = {},
                            qreal scale = 1);
    // What the plate grows by on a floor shown at `scale`: 1 / `scale` below 1, else 1.
    static qreal nameplateGrowth(qreal scale);
};

struct OfficeSceneHitTarget {
    QUuid agentID;
    double order = 0; // depth: greater lies nearer the viewer and wins
    OfficeSceneHitArea area;

    bool operator==(const OfficeSceneHitTarget&) const = default;

    // The agent of the nearest target that holds the point; among equal orders the earlier
    // target in the list. None without a point or when no target holds it.
    static std::optional<QUuid> agent(const std::optional<QPointF>& point, const QList<OfficeSceneHitTarget>& targets);
};

// The clickable shape of a button laid over an agent: the area's rectangles, moved so that the
// shape matches them when the button's frame is the union of the rectangles.
struct OfficeSceneHitShape {
    OfficeSceneHitArea area;

    // The union of the area's rectangles; a null rectangle for an empty area.
    QRectF bounds() const;
    // One rectangle per entry, relative to `bounds()`; empty for an empty area.
    QPainterPath path() const;
};

// How the scene tells its host where the agent of an open conversation stands: a map from agent
// to that agent's frame. Maps from several sources merge, the later entry winning.
struct OfficeConversationAnchorKey {
    using Value = QHash<QUuid, QRectF>;

    static Value defaultValue() { return {}; }
    static void reduce(Value& value, const Value& nextValue);
};

} // namespace lnh
