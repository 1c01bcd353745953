#include "model/OfficeFurnishing.h"

#include <algorithm>

namespace lnh {

namespace {

qint64 limitedCount(qint64 count)
{
    return std::clamp<qint64>(count, 0, OfficeFurnishing::maximumDecorCount);
}

// The four decor items, each from `counts` when it holds the item, else from `fallback` (0 when
// that lacks it too), limited to 0...3.
QMap<OfficeDecorItem, qint64> completeDecor(const QMap<OfficeDecorItem, qint64>& counts,
                                            const QMap<OfficeDecorItem, qint64>& fallback = {})
{
    QMap<OfficeDecorItem, qint64> decor;
    for (OfficeDecorItem item : allCases<OfficeDecorItem>())
        decor.insert(item, limitedCount(counts.value(item, fallback.value(item, 0))));
    return decor;
}

OfficeFurnishing furnishing(OfficeRoomTemplate roomTemplate, OfficeWallFinish walls, OfficeFloorFinish floor,
                            OfficeDeskFinish desks, OfficeSpaceDensity density, qint64 plants, qint64 bookcases,
                            qint64 lounge, qint64 coffeeBar)
{
    return OfficeFurnishing{roomTemplate,
                            walls,
                            floor,
                            desks,
                            {{OfficeDecorItem::plants, plants},
                             {OfficeDecorItem::bookcases, bookcases},
                             {OfficeDecorItem::lounge, lounge},
                             {OfficeDecorItem::coffeeBar, coffeeBar}},
                            density};
}

// The enumeration value named by a JSON string; nothing for a missing, null, non-string or
// unknown value.
template <class E>
std::optional<E> lenientEnum(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return enumFromRaw<E>(value.toString());
}

} // namespace

OfficeFurnishing OfficeFurnishing::normalized() const
{
    OfficeFurnishing result = *this;
    result.decor = completeDecor(decor);
    return result;
}

OfficeFurnishing OfficeFurnishing::defaultFor(OfficeStyle style)
{
    switch (style) {
    case OfficeStyle::automatic:
    case OfficeStyle::executive: // the executive style keeps the studio room, not the executive suite
        return defaults(OfficeRoomTemplate::studio);
    case OfficeStyle::atelier:
        return defaults(OfficeRoomTemplate::workshop);
    case OfficeStyle::garden:
        return defaults(OfficeRoomTemplate::conservatory);
    }
    return defaults(OfficeRoomTemplate::studio);
}

OfficeFurnishing defaults(OfficeRoomTemplate roomTemplate)
{
    using T = OfficeRoomTemplate;
    using W = OfficeWallFinish;
    using F = OfficeFloorFinish;
    using D = OfficeDeskFinish;
    using S = OfficeSpaceDensity;
    switch (roomTemplate) {
    case T::studio:
        return furnishing(T::studio, W::teal, F::oak, D::oak, S::balanced, 2, 1, 1, 1);
    case T::library:
        return furnishing(T::library, W::ivory, F::walnut, D::walnut, S::spacious, 1, 3, 2, 1);
    case T::workshop:
        return furnishing(T::workshop, W::brick, F::concrete, D::graphite, S::compact, 1, 1, 0, 1);
    case T::conservatory:
        return furnishing(T::conservatory, W::sage, F::limestone, D::oak, S::spacious, 3, 1, 1, 1);
    case T::executive:
        return furnishing(T::executive, W::midnight, F::walnut, D::walnut, S::spacious, 1, 2, 2, 1);
    case T::loft:
        return furnishing(T::loft, W::clay, F::oak, D::white, S::compact, 2, 1, 3, 1);
    }
    return furnishing(T::studio, W::teal, F::oak, D::oak, S::balanced, 2, 1, 1, 1);
}

QString title(OfficeRoomTemplate roomTemplate)
{
    switch (roomTemplate) {
    case OfficeRoomTemplate::studio:
        return QStringLiteral("Night studio");
    case OfficeRoomTemplate::library:
        return QStringLiteral("The reading room");
    case OfficeRoomTemplate::workshop:
        return QStringLiteral("Motor atelier");
    case OfficeRoomTemplate::conservatory:
        return QStringLiteral("The conservatory");
    case OfficeRoomTemplate::executive:
        return QStringLiteral("Executive suite");
    case OfficeRoomTemplate::loft:
        return QStringLiteral("Creative loft");
    }
    return {};
}

QString summary(OfficeRoomTemplate roomTemplate)
{
    switch (roomTemplate) {
    case OfficeRoomTemplate::studio:
        return QStringLiteral("Oak desks, deep teal walls and a place to gather.");
    case OfficeRoomTemplate::library:
        return QStringLiteral("Walnut worktables, book-lined walls and quiet corners.");
    case OfficeRoomTemplate::workshop:
        return QStringLiteral("Brick, concrete and practical workshop benches.");
    case OfficeRoomTemplate::conservatory:
        return QStringLiteral("Pale stone, fresh greenery and open research islands.");
    case OfficeRoomTemplate::executive:
        return QStringLiteral("Midnight walls, dark timber and generous private space.");
    case OfficeRoomTemplate::loft:
        return QStringLiteral("Warm clay, light worktables and a relaxed shared lounge.");
    }
    return {};
}

QString title(OfficeDecorItem item)
{
    switch (item) {
    case OfficeDecorItem::plants:
        return QStringLiteral("Plants");
    case OfficeDecorItem::bookcases:
        return QStringLiteral("Bookcases");
    case OfficeDecorItem::lounge:
        return QStringLiteral("Lounge seating");
    case OfficeDecorItem::coffeeBar:
        return QStringLiteral("Coffee stations");
    }
    return {};
}

qint64 workstationsPerFloor(OfficeSpaceDensity density)
{
    switch (density) {
    case OfficeSpaceDensity::spacious:
        return 6;
    case OfficeSpaceDensity::balanced:
        return 9;
    case OfficeSpaceDensity::compact:
        return 13;
    }
    return 13;
}

namespace json {

void Coder<OfficeFurnishing>::write(Writer& w, const OfficeFurnishing& v)
{
    w.beginObject();
    w.key(QLatin1StringView("template"));
    w.string(rawValue(v.roomTemplate));
    w.key(QLatin1StringView("walls"));
    w.string(rawValue(v.walls));
    w.key(QLatin1StringView("floor"));
    w.string(rawValue(v.floor));
    w.key(QLatin1StringView("desks"));
    w.string(rawValue(v.desks));
    w.key(QLatin1StringView("density"));
    w.string(rawValue(v.density));
    w.key(QLatin1StringView("decor"));
    w.beginObject();
    const QMap<OfficeDecorItem, qint64> decor = completeDecor(v.decor);
    for (auto it = decor.cbegin(); it != decor.cend(); ++it) {
        w.key(rawValue(it.key()));
        w.integer(it.value());
    }
    w.endObject();
    w.endObject();
}

OfficeFurnishing Coder<OfficeFurnishing>::read(Reader& r)
{
    // Small enough to take whole; the lenient rules are simpler on an object than on a stream.
    const QJsonObject object = r.readObjectValue();
    const OfficeRoomTemplate roomTemplate =
        lenientEnum<OfficeRoomTemplate>(object, QLatin1StringView("template")).value_or(OfficeRoomTemplate::studio);
    const OfficeFurnishing fallback = defaults(roomTemplate);

    QMap<OfficeDecorItem, qint64> counts;
    const QJsonValue decor = object.value(QLatin1StringView("decor"));
    if (!decor.isUndefined() && !decor.isNull()) {
        QMap<QString, qint64> stored;
        try {
            stored = fromJson<QMap<QString, qint64>>(decor);
        } catch (DecodeError& e) {
            e.prependKey(QStringLiteral("decor"));
            throw;
        }
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            if (const auto item = enumFromRaw<OfficeDecorItem>(it.key()))
                counts.insert(*item, it.value());
        }
    }

    return OfficeFurnishing{
        roomTemplate,
        lenientEnum<OfficeWallFinish>(object, QLatin1StringView("walls")).value_or(fallback.walls),
        lenientEnum<OfficeFloorFinish>(object, QLatin1StringView("floor")).value_or(fallback.floor),
        lenientEnum<OfficeDeskFinish>(object, QLatin1StringView("desks")).value_or(fallback.desks),
        completeDecor(counts, fallback.decor),
        lenientEnum<OfficeSpaceDensity>(object, QLatin1StringView("density")).value_or(fallback.density),
    };
}

} // namespace json

} // namespace lnh
