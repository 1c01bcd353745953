#include "viewblocks/floor/OfficeSceneHitTesting.h"

#include "viewblocks/floor-art/FloorMath.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

namespace lnh {

qreal measureSceneText(const OfficeSceneTextMeasure& measure, const QString& text, const QFont& font)
{
    if (measure)
        return measure(text, font);
    return QFontMetricsF(font).horizontalAdvance(text);
}

QString truncatedSceneText(const QString& text, qsizetype limit, qsizetype keep)
{
    // Cheap way out first: a text with fewer code units than the limit has fewer characters too.
    if (text.size() < limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    qsizetype keepEnd = 0;
    while (finder.toNextBoundary() != -1) {
        ++characters;
        if (characters == keep)
            keepEnd = finder.position();
    }
    if (characters < limit)
        return text;
    return text.left(keepEnd) + QChar(0x2026);
}

double OfficeSceneDepth::key(qreal base, const QString& id)
{
    return double(base) + double(fnv1a(id)) / 4294967295.0 * 0.0001;
}

bool OfficeSceneHitArea::contains(QPointF point) const
{
    for (const QRectF& rect : rectangles) {
        if (containsHalfOpen(rect, point))
            return true;
    }
    return false;
}

QString OfficeSceneHitArea::nameplateText(const QString& name)
{
    return truncatedSceneText(name, 23, 21);
}

QFont OfficeSceneHitArea::nameplateFont()
{
    return OfficeFonts::system(11, QFont::DemiBold);
}

qreal OfficeSceneHitArea::nameplateGrowth(qreal scale)
{
    return scale > 0 && scale < 1 ? 1 / scale : 1;
}

QRectF OfficeSceneHitArea::nameplate(QPointF anchor, const QString& name, const OfficeSceneTextMeasure& measure,
                                     qreal scale)
{
    const qreal growth = nameplateGrowth(scale);
    const qreal width = (measureSceneText(measure, nameplateText(name), nameplateFont()) + 16) * growth;
    return {anchor.x() - width / 2, anchor.y() + 7, width, 22 * growth};
}

std::optional<QUuid> OfficeSceneHitTarget::agent(const std::optional<QPointF>& point,
                                                 const QList<OfficeSceneHitTarget>& targets)
{
    if (!point)
        return std::nullopt;
    const OfficeSceneHitTarget* best = nullptr;
    for (const OfficeSceneHitTarget& target : targets) {
        // Strictly greater: of equal depths the earlier target keeps the point.
        if (target.area.contains(*point) && (!best || target.order > best->order))
            best = &target;
    }
    if (!best)
        return std::nullopt;
    return best->agentID;
}

QRectF OfficeSceneHitShape::bounds() const
{
    QRectF united;
    for (const QRectF& rect : area.rectangles)
        united = united.isNull() ? rect : united.united(rect);
    return united;
}

QPainterPath OfficeSceneHitShape::path() const
{
    QPainterPath path;
    if (area.rectangles.isEmpty())
        return path;
    const QPointF origin = bounds().topLeft();
    for (const QRectF& rect : area.rectangles)
        path.addRect(rect.translated(-origin));
    return path;
}

void OfficeConversationAnchorKey::reduce(Value& value, const Value& nextValue)
{
    for (auto it = nextValue.cbegin(); it != nextValue.cend(); ++it)
        value.insert(it.key(), it.value());
}

} // namespace lnh
