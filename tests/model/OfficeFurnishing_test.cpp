#include "model/OfficeFurnishing.h"
#include "model/OfficeState.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace lnh {

void PrintTo(const OfficeFurnishing& furnishing, std::ostream* out)
{
    // The written form normalizes; print the map as held so that a difference in it shows.
    *out << encodeJson(furnishing).toStdString() << " decor held:";
    for (auto it = furnishing.decor.cbegin(); it != furnishing.decor.cend(); ++it)
        *out << ' ' << rawValue(it.key()).data() << '=' << it.value();
}

namespace {

using Decor = QMap<OfficeDecorItem, qint64>;

Decor decor(qint64 plants, qint64 bookcases, qint64 lounge, qint64 coffeeBar)
{
    return {{OfficeDecorItem::plants, plants},
            {OfficeDecorItem::bookcases, bookcases},
            {OfficeDecorItem::lounge, lounge},
            {OfficeDecorItem::coffeeBar, coffeeBar}};
}

OfficeFurnishing withDecor(OfficeFurnishing furnishing, Decor counts)
{
    furnishing.decor = std::move(counts);
    return furnishing;
}

std::expected<OfficeFurnishing, json::DecodeError> readFurnishing(const char* text)
{
    return decodeJson<OfficeFurnishing>(QByteArrayView(text));
}

} // namespace

TEST(OfficeFurnishing, TemplatesAndStylesStartFromTheirDefaults)
{
    struct Case {
        OfficeRoomTemplate roomTemplate;
        OfficeWallFinish walls;
        OfficeFloorFinish floor;
        OfficeDeskFinish desks;
        OfficeSpaceDensity density;
        Decor decor;
    };
    using T = OfficeRoomTemplate;
    using W = OfficeWallFinish;
    using F = OfficeFloorFinish;
    using D = OfficeDeskFinish;
    using S = OfficeSpaceDensity;
    const Case cases[] = {
        {T::studio, W::teal, F::oak, D::oak, S::balanced, decor(2, 1, 1, 1)},
        {T::library, W::ivory, F::walnut, D::walnut, S::spacious, decor(1, 3, 2, 1)},
        {T::workshop, W::brick, F::concrete, D::graphite, S::compact, decor(1, 1, 0, 1)},
        {T::conservatory, W::sage, F::limestone, D::oak, S::spacious, decor(3, 1, 1, 1)},
        {T::executive, W::midnight, F::walnut, D::walnut, S::spacious, decor(1, 2, 2, 1)},
        {T::loft, W::clay, F::oak, D::white, S::compact, decor(2, 1, 3, 1)},
    };
    for (const Case& c : cases) {
        const OfficeFurnishing expected{c.roomTemplate, c.walls, c.floor, c.desks, c.decor, c.density};
        EXPECT_EQ(defaults(c.roomTemplate), expected) << rawValue(c.roomTemplate).data();
        EXPECT_EQ(defaults(c.roomTemplate).normalized(), expected) << rawValue(c.roomTemplate).data();
    }

    struct Style {
        OfficeStyle style;
        OfficeRoomTemplate roomTemplate;
    };
    const Style styles[] = {
        {OfficeStyle::automatic, T::studio},
        {OfficeStyle::executive, T::studio}, // not the executive suite
        {OfficeStyle::atelier, T::workshop},
        {OfficeStyle::garden, T::conservatory},
    };
    for (const Style& s : styles)
        EXPECT_EQ(OfficeFurnishing::defaultFor(s.style), defaults(s.roomTemplate)) << rawValue(s.style).data();
}

TEST(OfficeFurnishing, ReadingFallsBackFieldByFieldToTheTemplateDefaults)
{
    using T = OfficeRoomTemplate;
    struct Case {
        const char* json;
        OfficeFurnishing expected;
    };
    OfficeFurnishing loftSageWalls = defaults(T::loft);
    loftSageWalls.walls = OfficeWallFinish::sage;
    OfficeFurnishing executiveCompact = defaults(T::executive);
    executiveCompact.density = OfficeSpaceDensity::compact;
    OfficeFurnishing libraryGraphite = defaults(T::library);
    libraryGraphite.desks = OfficeDeskFinish::graphite;
    const Case cases[] = {
        {"{}", defaults(T::studio)},
        {R"({"template":"library"})", defaults(T::library)},
        // A template this build does not know reads as the studio, with the studio's fields.
        {R"({"template":"libary","walls":"ivory"})", [] {
             OfficeFurnishing f = defaults(T::studio);
             f.walls = OfficeWallFinish::ivory;
             return f;
         }()},
        {R"({"template":"Library"})", defaults(T::studio)},
        {R"({"template":4})", defaults(T::studio)},
        {R"({"template":null})", defaults(T::studio)},
        // Each other field falls back on its own.
        {R"({"template":"loft","walls":"purple"})", defaults(T::loft)},
        {R"({"template":"loft","density":"roomy"})", defaults(T::loft)},
        {R"({"template":"loft","walls":"Sage","floor":null,"desks":["white"],"density":2})", defaults(T::loft)},
        {R"({"template":"loft","walls":"sage"})", loftSageWalls},
        // Keys in any order; unknown keys ignored.
        {R"({"density":"compact","colour":"red","template":"executive"})", executiveCompact},
        {R"({"desks":"graphite","template":"library","decor":{}})", libraryGraphite},
        // Decor: stored counts limited to 0...3, missing items from the template, unknown items dropped.
        {R"({"template":"workshop","decor":{"plants":7,"lounge":-2,"fountain":1}})",
         withDecor(defaults(T::workshop), decor(3, 1, 0, 1))},
        {R"({"template":"library","decor":null})", defaults(T::library)},
        {R"({"template":"library","decor":{"bookcases":0,"coffeeBar":2.0}})", withDecor(defaults(T::library), decor(1, 0, 2, 2))},
        {R"({"decor":{"plants":9223372036854775807,"bookcases":-9223372036854775807}})",
         withDecor(defaults(T::studio), decor(3, 0, 1, 1))},
    };
    for (const Case& c : cases) {
        const auto furnishing = readFurnishing(c.json);
        ASSERT_TRUE(furnishing) << c.json << ": " << furnishing.error().text().toStdString();
        EXPECT_EQ(*furnishing, c.expected) << c.json;
    }
}

TEST(OfficeFurnishing, ADecorOfTheWrongShapeFailsTheReadingWithItsPath)
{
    struct Case {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"decor":[1,2]})", "decor: expected an object"},
        {R"({"decor":"plenty"})", "decor: expected an object"},
        {R"({"decor":{"plants":1.5}})", "decor.plants: expected an integer"},
        {R"({"decor":{"plants":"2"}})", "decor.plants: expected an integer"},
        // Every value must be a count, also under a key that names no decor item.
        {R"({"decor":{"fountain":true}})", "decor.fountain: expected an integer"},
        {R"({"decor":{"plants":null}})", "decor.plants: expected an integer"},
        {R"("studio")", "expected an object"},
        {"[]", "expected an object"},
    };
    for (const Case& c : cases) {
        const auto furnishing = readFurnishing(c.json);
        ASSERT_FALSE(furnishing) << c.json;
        EXPECT_EQ(furnishing.error().text().toStdString(), c.error) << c.json;
    }

    // The failure reaches the reader of the office that holds the furnishing, with the whole path.
    Office office;
    office.name = QStringLiteral("Studio");
    office.driver = Office::localDriver;
    office.furnishing = defaults(OfficeRoomTemplate::studio);
    OfficeState state;
    state.offices = {office};
    QByteArray document = encodeDocument(state);
    document.replace(R"("decor":{"plants":2,"bookcases":1,"lounge":1,"coffeeBar":1})", R"("decor":[])");
    const auto decoded = decodeDocument<OfficeState>(document);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text().toStdString(), "offices[0].furnishing.decor: expected an object");
}

TEST(OfficeFurnishing, WritingIsCompleteOrderedAndLimited)
{
    OfficeFurnishing furnishing = defaults(OfficeRoomTemplate::conservatory);
    furnishing.decor = {{OfficeDecorItem::lounge, -4}, {OfficeDecorItem::plants, 9}, {OfficeDecorItem::bookcases, 2}};
    EXPECT_EQ(encodeJson(furnishing).toStdString(),
              R"({"template":"conservatory","walls":"sage","floor":"limestone","desks":"oak","density":"spacious",)"
              R"("decor":{"plants":3,"bookcases":2,"lounge":0,"coffeeBar":0}})");

    // Reading back gives the normalized value: what was written, not the template's counts.
    EXPECT_EQ(*decodeJson<OfficeFurnishing>(encodeJson(furnishing)), furnishing.normalized());
}

TEST(OfficeFurnishing, NormalizedKeepsTheFieldsAndCompletesTheDecorWithZeros)
{
    OfficeFurnishing library = defaults(OfficeRoomTemplate::library);
    library.walls = OfficeWallFinish::brick;
    library.decor = {{OfficeDecorItem::plants, 5}};
    OfficeFurnishing expected = library;
    expected.decor = decor(3, 0, 0, 0); // not the library's 3 bookcases
    EXPECT_EQ(library.normalized(), expected);
    EXPECT_EQ(library.normalized().normalized(), expected);

    const OfficeFurnishing empty = withDecor(defaults(OfficeRoomTemplate::studio), {});
    const OfficeFurnishing zeros = withDecor(defaults(OfficeRoomTemplate::studio), decor(0, 0, 0, 0));
    EXPECT_NE(empty, zeros);
    EXPECT_EQ(empty.normalized(), zeros.normalized());
    EXPECT_EQ(withDecor(zeros, decor(-1, 4, 0, 0)).normalized(), withDecor(zeros, decor(0, 3, 0, 0)));
}

TEST(OfficeFurnishing, EveryNormalizedValueSurvivesWritingAndReading)
{
    QList<OfficeFurnishing> values;
    for (OfficeRoomTemplate roomTemplate : allCases<OfficeRoomTemplate>())
        values.append(defaults(roomTemplate));
    // Every case of every field, away from its template's default so that a fallback would show.
    OfficeFurnishing base = defaults(OfficeRoomTemplate::executive);
    for (OfficeWallFinish walls : allCases<OfficeWallFinish>())
        values.append([&] { OfficeFurnishing f = base; f.walls = walls; return f; }());
    for (OfficeFloorFinish floor : allCases<OfficeFloorFinish>())
        values.append([&] { OfficeFurnishing f = base; f.floor = floor; return f; }());
    for (OfficeDeskFinish desks : allCases<OfficeDeskFinish>())
        values.append([&] { OfficeFurnishing f = base; f.desks = desks; return f; }());
    for (OfficeSpaceDensity density : allCases<OfficeSpaceDensity>())
        values.append([&] { OfficeFurnishing f = base; f.density = density; return f; }());
    for (qint64 count = 0; count <= OfficeFurnishing::maximumDecorCount; ++count)
        values.append(withDecor(base, decor(count, 3 - count, count, 0)));

    for (const OfficeFurnishing& value : values) {
        const QByteArray written = encodeJson(value);
        const auto back = decodeJson<OfficeFurnishing>(written);
        ASSERT_TRUE(back) << written.toStdString();
        EXPECT_EQ(*back, value) << written.toStdString();
    }
}

TEST(OfficeFurnishing, AnOfficeKeepsItsFurnishingThroughTheDocument)
{
    Office office;
    office.name = QStringLiteral("Atelier");
    office.driver = Office::localDriver;
    const auto bare = decodeJson<Office>(encodeJson(office));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->furnishing); // none stored stays none, not a default

    office.furnishing = withDecor(defaults(OfficeRoomTemplate::loft), decor(0, 2, 3, 1));
    const auto furnished = decodeJson<Office>(encodeJson(office));
    ASSERT_TRUE(furnished);
    EXPECT_EQ(furnished->furnishing, office.furnishing);
}

} // namespace lnh
