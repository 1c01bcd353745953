#include "viewblocks/floor-art/WalkRoutes.h"

#include "viewblocks/floor-art/FloorMath.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace lnh {

namespace {

qreal distanceBetween(QPointF a, QPointF b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

} // namespace

bool isIdleStatus(const QString& status)
{
    return status == QLatin1String("Idle") || status == QLatin1String("Ready");
}

qreal OfficeWalkRoute::length() const
{
    qreal total = 0;
    for (qsizetype k = 1; k < points.size(); ++k)
        total += distanceBetween(points[k - 1], points[k]);
    return total;
}

QPointF OfficeWalkRoute::pointAt(qreal distance) const
{
    if (points.isEmpty())
        return {};
    qreal d = std::max<qreal>(distance, 0);
    for (qsizetype k = 0; k + 1 < points.size(); ++k) {
        const QPointF a = points[k];
        const QPointF b = points[k + 1];
        const qreal s = distanceBetween(a, b);
        if (d <= s && s > 0)
            return a + (b - a) * d / s;
        d -= s;
    }
    return points.last();
}

qreal OfficeWalkRoute::idleDistance(double elapsed, qint64 seed) const
{
    const qreal total = length();
    const double wait = double(seed % 9 + 3);
    const double dwell = double(seed % 7 + 10);
    const double pause = double(seed % 4 + 5);

    // A stop at the very start is the seat itself, and one at the end is covered by the dwell.
    QList<qreal> kept;
    for (const Stop& stop : stops) {
        if (stop.distance > 0 && stop.distance < total - 1)
            kept.append(stop.distance);
    }
    const double cycle = 2 * total / walkingSpeed + wait + dwell + pause * double(kept.size());

    double t = std::fmod(std::max(elapsed, 0.0), cycle);
    if (t < wait)
        return 0;
    t -= wait;
    qreal position = 0;
    for (const qreal stop : kept) {
        const double travel = (stop - position) / walkingSpeed;
        if (t < travel)
            return position + walkingSpeed * t;
        t -= travel;
        if (t < pause)
            return stop;
        t -= pause;
        position = stop;
    }
    const double travel = (total - position) / walkingSpeed;
    if (t < travel)
        return position + walkingSpeed * t;
    t -= travel;
    if (t < dwell)
        return total;
    // The walk back follows the route backwards without pausing and reaches the seat exactly as
    // the cycle ends.
    return std::max<qreal>(0, total - walkingSpeed * (t - dwell));
}

qreal OfficeMotionClock::distance(const OfficeWalkRoute& route, qint64 seed, Date now) const
{
    const qreal back = std::max<qreal>(0, returnDistance - returnSpeed * now.secondsSince(returnSince));
    if (back > 0 || !isIdleStatus(status))
        return back;
    return route.idleDistance(now.secondsSince(idleSince), seed);
}

void OfficeMotionClock::observe(const QString& newStatus, const OfficeWalkRoute& route, qint64 seed, Date now)
{
    if (newStatus == status)
        return;
    returnDistance = distance(route, seed, now);
    returnSince = now;
    status = newStatus;
    idleSince = now.addingSeconds(returnDistance / returnSpeed);
}

bool OfficeNavigation::clearSegment(QPointF a, QPointF b) const
{
    const QPointF delta = b - a;
    const qreal span = std::hypot(delta.x(), delta.y());
    if (!std::isfinite(span))
        return false;
    const qint64 n = std::max<qint64>(1, qint64(std::ceil(span / 3)));
    const auto sampleAt = [&](qint64 i) { return a + delta * qreal(i) / qreal(n); };
    // The samples run monotonically from the first to the last, so only an obstacle that reaches
    // their box can hold one of them (a rectangle holds its minimum edges, not its maximum ones).
    const QPointF first = sampleAt(0);
    const QPointF last = sampleAt(n);
    const qreal left = std::min(first.x(), last.x());
    const qreal right = std::max(first.x(), last.x());
    const qreal top = std::min(first.y(), last.y());
    const qreal bottom = std::max(first.y(), last.y());
    QVarLengthArray<QRectF, 8> near;
    for (const QRectF& obstacle : obstacles) {
        const QRectF r = obstacle.normalized();
        if (r.left() <= right && r.right() > left && r.top() <= bottom && r.bottom() > top)
            near.append(r);
    }
    for (qint64 i = 0; i <= n; ++i) {
        const QPointF sample = sampleAt(i);
        if (!containsHalfOpen(bounds, sample))
            return false;
        for (const QRectF& obstacle : near) {
            if (containsHalfOpen(obstacle, sample))
                return false;
        }
    }
    return true;
}

OfficeClearSteps::OfficeClearSteps(OfficeNavigation wider) : wider_(std::move(wider))
{
    if (wider_.cellSize > 0) {
        const qreal cells = (std::floor(wider_.bounds.width() / wider_.cellSize) + 1)
            * (std::floor(wider_.bounds.height() / wider_.cellSize) + 1);
        // A grid too large to keep a note for every step is tested step by step, as without this.
        if (std::isfinite(cells) && cells > 0 && cells <= 1'000'000)
            known_.assign(std::size_t(cells) * 4, unknown);
    }
}

bool OfficeClearSteps::serves(const OfficeNavigation& navigation) const
{
    // Exactly the same grid: QRectF's own comparison is fuzzy.
    const QRectF& a = navigation.bounds;
    const QRectF& b = wider_.bounds;
    return !known_.empty() && a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height()
        && navigation.cellSize == wider_.cellSize;
}

bool OfficeClearSteps::clear(int point, int direction, QPointF from, QPointF to)
{
    qint8& known = known_[std::size_t(point) * 4 + std::size_t(direction)];
    if (known == unknown)
        known = wider_.clearSegment(from, to) ? 1 : 0;
    return known == 1;
}

OfficeWalkRoute OfficeNavigation::route(QPointF from, QPointF to) const
{
    const OfficeWalkRoute stay{{from}, {}};
    const auto walkable = [&](QPointF p) {
        if (!containsHalfOpen(bounds, p))
            return false;
        return std::none_of(obstacles.begin(), obstacles.end(),
                            [&](const QRectF& obstacle) { return containsHalfOpen(obstacle, p); });
    };
    // A grid needs a positive spacing; without one there is nowhere to walk.
    if (!(cellSize > 0) || !walkable(from))
        return stay;

    OfficeClearSteps* const steps = clearSteps && clearSteps->serves(*this) ? clearSteps : nullptr;
    const int columns = int(bounds.width() / cellSize) + 1;
    const int rows = int(bounds.height() / cellSize) + 1;
    const auto pointOf = [&](int index) {
        return QPointF(bounds.left() + cellSize * (index % columns), bounds.top() + cellSize * (index / columns));
    };

    // The grid point nearest to `p` within four cells of it; the first in row order wins a tie.
    const auto closest = [&](QPointF p, bool connected) -> std::optional<int> {
        const qint64 centreColumn = qint64(std::round((p.x() - bounds.left()) / cellSize));
        const qint64 centreRow = qint64(std::round((p.y() - bounds.top()) / cellSize));
        std::optional<int> best;
        qreal bestDistance = 0;
        for (qint64 dr = -4; dr <= 4; ++dr) {
            for (qint64 dc = -4; dc <= 4; ++dc) {
                const qint64 column = centreColumn + dc;
                const qint64 row = centreRow + dr;
                if (column < 0 || column >= columns || row < 0 || row >= rows)
                    continue;
                const int index = int(column + columns * row);
                const QPointF point = pointOf(index);
                if (!walkable(point) || (connected && !clearSegment(p, point)))
                    continue;
                const qreal d = distanceBetween(p, point);
                if (!best || d < bestDistance) {
                    best = index;
                    bestDistance = d;
                }
            }
        }
        return best;
    };

    const std::optional<int> start = closest(from, true);
    const std::optional<int> goal = closest(to, false);
    if (!start || !goal)
        return stay;

    const QPointF goalPoint = pointOf(*goal);
    const auto estimate = [&](QPointF p) { return std::abs(p.x() - goalPoint.x()) + std::abs(p.y() - goalPoint.y()); };

    const qreal infinity = std::numeric_limits<qreal>::infinity();
    const std::size_t cellCount = std::size_t(columns) * std::size_t(rows);
    std::vector<qreal> cost(cellCount, infinity);
    std::vector<qreal> score(cellCount, infinity);
    std::vector<int> cameFrom(cellCount, -1);
    std::vector<bool> closed(cellCount, false);
    // Ordered by estimate, then by index: equal estimates take the lowest index.
    std::set<std::pair<qreal, int>> open;

    cost[std::size_t(*start)] = 0;
    score[std::size_t(*start)] = estimate(pointOf(*start));
    open.emplace(score[std::size_t(*start)], *start);

    bool reached = false;
    while (!open.empty()) {
        const int current = open.begin()->second;
        if (current == *goal) {
            reached = true;
            break;
        }
        open.erase(open.begin());
        closed[std::size_t(current)] = true;

        const int column = current % columns;
        const int row = current / columns;
        const QPointF currentPoint = pointOf(current);
        const std::pair<int, int> neighbours[] = {{column - 1, row}, {column + 1, row}, {column, row - 1}, {column, row + 1}};
        for (int direction = 0; direction < 4; ++direction) {
            const auto [nc, nr] = neighbours[direction];
            if (nc < 0 || nc >= columns || nr < 0 || nr >= rows)
                continue;
            const int next = nc + columns * nr;
            const std::size_t slot = std::size_t(next);
            if (closed[slot])
                continue;
            const QPointF nextPoint = pointOf(next);
            if (!(steps && steps->clear(current, direction, currentPoint, nextPoint)) && !clearSegment(currentPoint, nextPoint))
                continue;
            const qreal tentative = cost[std::size_t(current)] + cellSize;
            if (cost[slot] <= tentative)
                continue;
            if (score[slot] != infinity)
                open.erase({score[slot], next});
            cameFrom[slot] = current;
            cost[slot] = tentative;
            score[slot] = tentative + estimate(nextPoint);
            open.emplace(score[slot], next);
        }
    }
    if (!reached)
        return stay;

    QList<int> cells;
    for (int index = *goal; index != -1; index = cameFrom[std::size_t(index)])
        cells.prepend(index);

    QList<QPointF> raw{from};
    for (const int index : cells)
        raw.append(pointOf(index));
    if (clearSegment(goalPoint, to))
        raw.append(to);

    // Straight runs keep only their ends; the steps of a staircase stay.
    QList<QPointF> points;
    for (const QPointF& point : raw) {
        // Exact comparison: QPointF's own is fuzzy.
        if (!points.isEmpty() && points.last().x() == point.x() && points.last().y() == point.y())
            continue;
        if (points.size() >= 2) {
            const QPointF last = points[points.size() - 1];
            const QPointF before = points[points.size() - 2];
            if ((point.x() == last.x() && last.x() == before.x()) || (point.y() == last.y() && last.y() == before.y()))
                points.removeLast();
        }
        points.append(point);
    }
    return {points, {}};
}

} // namespace lnh
