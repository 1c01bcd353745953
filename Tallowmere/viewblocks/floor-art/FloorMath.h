#pragma once

// Small exact helpers that the floor's geometry and art share, so that every part of the floor
// hashes identifiers and tests points the same way.

#include <QByteArrayView>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

namespace lnh {

// The 32-bit FNV-1a hash of the bytes.
constexpr quint32 fnv1a(QByteArrayView bytes)
{
    quint32 hash = 0x811C9DC5u;
    for (const char byte : bytes) {
        hash ^= quint32(quint8(byte));
        hash *= 0x01000193u;
    }
    return hash;
}

// The hash of the text's UTF-8 bytes, such as "desk-" followed by an identifier.
inline quint32 fnv1a(const QString& text)
{
    return fnv1a(QByteArrayView(text.toUtf8()));
}

// A literal's bytes: settles the choice between the two above.
constexpr quint32 fnv1a(const char* text)
{
    return fnv1a(QByteArrayView(text));
}

// The identifier's upper-case hyphenated text without braces, as the floor names an agent.
inline QString floorIDText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The hash of the identifier's upper-case hyphenated text: where an agent's variety comes from.
inline quint32 fnv1a(const QUuid& id)
{
    return fnv1a(floorIDText(id));
}

// Whether the point lies in the rectangle, counting its minimum edges and not its maximum ones,
// so that two rectangles that share an edge never both hold a point on it. (QRectF::contains
// counts the far edges too.) An empty rectangle holds no point.
inline bool containsHalfOpen(const QRectF& rect, QPointF point)
{
    const QRectF r = rect.normalized();
    return point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom();
}

} // namespace lnh
