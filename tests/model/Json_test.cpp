#include "model/Job.h"
#include "model/Json.h"
#include "model/OfficeState.h"
#include "support/Fixtures.h"
#include "support/ManualClock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include <sys/mman.h>
#include <unistd.h>

namespace lnh {

namespace {
enum class Shade { light, dark };
} // namespace
LNH_ENUM_NAMES(Shade, light, dark)

namespace {

struct Sample {
    QUuid id;
    QString name;
    qint64 count = 0;
    Shade shade = Shade::light;
    std::optional<QString> note;
    std::optional<Date> when;
    std::optional<QList<Shade>> history;
    bool operator==(const Sample&) const = default;
};
} // namespace
LNH_RECORD(Sample, id, name, count, shade, note, when, history)

namespace {

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

std::string decodeError(const QByteArray& bytes)
{
    auto decoded = decodeDocument<Sample>(bytes);
    if (decoded)
        return "decoded";
    return decoded.error().text().toStdString();
}

} // namespace

TEST(Json, OptionalFieldsAreWrittenOnlyWhenPresent)
{
    Sample sample{QUuid::fromString(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8")), QStringLiteral("a"), 1};
    EXPECT_EQ(json::encodeRecord(sample).keys(), (QStringList{"count", "id", "name", "shade"}));
    sample.note = QString();
    EXPECT_TRUE(json::encodeRecord(sample).contains(QStringLiteral("note")));
}

TEST(Json, NullAndMissingOptionalsReadAsAbsentAndUnknownKeysAreIgnored)
{
    const Sample sample = json::decodeRecord<Sample>(object(
        R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","count":2,"shade":"dark","note":null,"later":{"x":1}})"));
    EXPECT_EQ(sample.name, QStringLiteral("a"));
    EXPECT_EQ(sample.shade, Shade::dark);
    EXPECT_FALSE(sample.note);
    EXPECT_FALSE(sample.when);
}

TEST(Json, DecodeErrorsNameThePath)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"({"name":"a","count":1,"shade":"light"})", "id: required key is missing"},
        {R"({"id":null,"name":"a","count":1,"shade":"light"})", "id: required value is null"},
        {R"({"id":"not-a-uuid","name":"a","count":1,"shade":"light"})", "id: invalid UUID \"not-a-uuid\""},
        {R"({"id":"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}","name":"a","count":1,"shade":"light"})",
         "id: invalid UUID \"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}\""},
        {R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":3,"count":1,"shade":"light"})", "name: expected a string"},
        {R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","count":1.5,"shade":"light"})",
         "count: expected an integer"},
        {R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","count":"1","shade":"light"})",
         "count: expected an integer"},
        {R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","count":1,"shade":"Dark"})",
         "shade: unknown value \"Dark\""},
        {R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","count":1,"shade":"light","when":"today"})",
         "when: expected a number"},
        {R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","count":1,"shade":"light","history":["dark","dim"]})",
         "history[1]: unknown value \"dim\""},
        {R"([1,2])", "expected an object"},
    };
    for (const auto& [json, expected] : cases)
        EXPECT_EQ(decodeError(json), expected) << json;
    EXPECT_NE(decodeError("{\"id\":"), "decoded");
}

TEST(Json, NestedPathsReachIntoTheDocument)
{
    QJsonObject document = json::encodeRecord(OfficeState::initial(QStringLiteral("Desk")));
    QJsonArray jobs;
    for (int i = 0; i < 13; ++i) {
        Job job;
        job.title = QStringLiteral("t");
        jobs.append(json::encodeRecord(job));
    }
    QJsonObject twelfth = jobs[12].toObject();
    twelfth[QStringLiteral("status")] = QStringLiteral("paused");
    jobs[12] = twelfth;
    document[QStringLiteral("jobs")] = jobs;
    const auto decoded = decodeDocument<OfficeState>(json::serialize(document));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text(), QStringLiteral("jobs[12].status: unknown value \"paused\""));
}

TEST(Json, ScalarsKeepTheirExactValues)
{
    const qint64 big = 9007199254740993; // not representable as a double
    const qint64 values[] = {0, 1, -1, big, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    for (qint64 value : values) {
        const QByteArray bytes = json::serialize(QJsonObject{{"n", toJson(value)}});
        EXPECT_EQ(fromJson<qint64>(json::parseObject(bytes).value("n")), value) << bytes.toStdString();
    }
    for (double seconds : {0.0, 787000000.0, 787000000.123456789, -1.5e9}) {
        const QByteArray bytes = json::serialize(QJsonObject{{"d", toJson(Date{seconds})}});
        EXPECT_EQ(fromJson<Date>(json::parseObject(bytes).value("d")).seconds, seconds) << bytes.toStdString();
    }
}

TEST(Json, UuidsAreWrittenUpperCaseAndReadInEitherCase)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
    EXPECT_EQ(toJson(id).toString(), QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
    EXPECT_EQ(fromJson<QUuid>(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8")), id);
    EXPECT_EQ(fromJson<QUuid>(QStringLiteral("00000000-0000-0000-0000-000000000000")), QUuid());
}

TEST(Json, SlashesAreEscapedInOutputAndAcceptedInBothForms)
{
    const QJsonObject value{{"path", "/usr/bin/a\\/b"}, {"text", "ä \" \n"}};
    const QByteArray bytes = json::serialize(value);
    EXPECT_EQ(bytes, QByteArray(R"({"path":"\/usr\/bin\/a\\\/b","text":"ä \" \n"})"));
    EXPECT_EQ(json::parseObject(bytes), value);
    EXPECT_EQ(json::parseObject(R"({"path":"/usr/bin/a\\/b","text":"ä \" \n"})"), value);
}

TEST(Json, EnumerationsListTheirCasesAndMatchRawValuesExactly)
{
    EXPECT_EQ(allCases<JobStatus>().size(), 7u);
    EXPECT_EQ(rawValue(JobStatus::approval), QLatin1StringView("approval"));
    EXPECT_EQ(enumFromRaw<Access>(u"edit"), Access::edit);
    EXPECT_FALSE(enumFromRaw<Access>(u"Edit"));
    EXPECT_FALSE(enumFromRaw<Department>(u"Research"));
}

TEST(Json, InterfaceThemeReadsUnknownTextsAsTheStandardTheme)
{
    EXPECT_EQ(fromJson<InterfaceTheme>(QStringLiteral("classicGold")), InterfaceTheme::classicGold);
    EXPECT_EQ(fromJson<InterfaceTheme>(QStringLiteral("voq")), InterfaceTheme::voq);
    EXPECT_EQ(fromJson<InterfaceTheme>(QStringLiteral("aurora")), InterfaceTheme::voq);
    EXPECT_THROW(fromJson<InterfaceTheme>(QJsonValue(1)), json::DecodeError);
}

} // namespace lnh

namespace lnh {

TEST(Json, MalformedTextIsRefusedWithItsOffset)
{
    const char* texts[] = {
        R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","count":1,"shade":"light",})",
        R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","count":1,"shade":"light"} x)",
        R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8" "name":"a"})",
        R"({"name":"a)",
        "{\"name\":\"a\nb\"}",
        R"({"name":"\q"})",
        R"({"count":01})",
        R"({"count":-})",
        R"({"history":["dark",]})",
        R"({"note":nul})",
        R"({,"name":"a"})",
        "",
    };
    for (const char* text : texts) {
        const std::string error = decodeError(text);
        EXPECT_NE(error.find("not valid JSON at offset"), std::string::npos) << text << " -> " << error;
    }
}

TEST(Json, DeepNestingIsRefusedInsteadOfExhaustingTheStack)
{
    const QByteArray deep = "{\"later\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    const std::string error = decodeError(deep);
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

TEST(Json, EscapesAreReadAndWrittenAsTheAppAlwaysHas)
{
    const QByteArray text = R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"tab\tquote\" slash\/ \u00e4 \ud83d\ude00 \ud800 end","count":1,"shade":"light"})";
    const auto sample = decodeDocument<Sample>(text);
    ASSERT_TRUE(sample) << sample.error().text().toStdString();
    EXPECT_EQ(sample->name, QString::fromUtf8("tab\tquote\" slash/ ä 😀 \xEF\xBF\xBD end"));
    // Keys come in declaration order.
    EXPECT_EQ(encodeDocument(*sample),
              QByteArray(R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"tab\tquote\" slash\/ )")
                  + "ä 😀 \xEF\xBF\xBD end\",\"count\":1,\"shade\":\"light\"}");

    Sample control;
    control.name = QString(QChar(0x01)) + QChar(0x1f);
    EXPECT_TRUE(encodeDocument(control).contains(R"("name":"\u0001\u001f")"));
}

TEST(Json, WholeNumbersServeIntegerFields)
{
    const auto sample = decodeDocument<Sample>(
        R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"b","count":2e3,"shade":"light"})");
    ASSERT_TRUE(sample) << sample.error().text().toStdString();
    EXPECT_EQ(sample->name, QStringLiteral("b"));
    EXPECT_EQ(sample->count, 2000);
    EXPECT_EQ(decodeError(R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","count":1e300,"shade":"light"})"),
              "count: expected an integer");
}

// A reader keeps one of two values under one key, and the next write drops the other: such a
// document is not read at all, wherever the key sits.
TEST(Json, AKeyThatOneObjectHoldsTwiceMakesTheDocumentUnreadable)
{
    const QByteArray head = R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","count":1,"shade":"light",)";
    const std::pair<QByteArray, const char*> cases[] = {
        {head + R"("name":"a","name":"b"})", "name: duplicate key"},
        {head + R"("name":"a","n\u0061me":"b"})", "name: duplicate key"},
        {head + R"("name":"a","later":{"x":1,"y":{},"x":2}})", "later.x: duplicate key"},
        {head + R"("name":"a","later":[{"x":1},[],{"y":1,"y":1}]})", "later[2].y: duplicate key"},
        {head + R"("name":"a","later":[[{"k\/":1,"k/":2}]]})", "later[0][0].k/: duplicate key"},
        // Not duplicates: other case, other objects, other depths.
        {head + R"("name":"a","Name":"b"})", "decoded"},
        {head + R"("name":"a","later":[{"x":1},{"x":2}],"other":{"x":{"x":3}}})", "decoded"},
        {head + R"("name":"a","later":{"name":"b","id":"c"}})", "decoded"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(decodeError(text), expected) << text.toStdString();

    // The office document names the place, down to the record that holds the key twice.
    QByteArray document = test::readFixture(QStringLiteral("model/document-minimal.json"));
    ASSERT_TRUE(decodeDocument<OfficeState>(document));
    QByteArray appended = document;
    appended.insert(appended.lastIndexOf('}'), R"(,"jobs":[])");
    QByteArray nested = document;
    nested.replace(R"("title":"Plan")", R"("title":"Plan","title":"Plan")");
    for (const auto& [text, expected] : {std::pair{appended, "jobs: duplicate key"}, std::pair{nested, "jobs[0].title: duplicate key"}}) {
        const auto decoded = decodeDocument<OfficeState>(text);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().text().toStdString(), expected);
    }
}

// Reading follows the document's rules (unknown keys ignored, broken text repaired); the notes
// tell the store when writing the result back would lose part of what the file held.
TEST(Json, DocumentNotesTellWhatARewriteWouldNotKeep)
{
    struct Case {
        QByteArray tail;
        bool unknownMembers;
        bool repairedText;
    };
    const Case cases[] = {
        {R"("name":"a"})", false, false},
        {R"("name":"a","note":null})", false, false}, // null is absent either way
        {R"("name":"a\/b \ud83d\ude00 \u00e4"})", false, false},
        {R"("name":"a","later":{"x":[1,2]}})", true, false},
        {R"("name":"a","later":null})", true, false},
        {"\"name\":\"a\xff\"}", false, true},
        {"\"name\":\"\xed\xa0\x80\"}", false, true}, // a surrogate written as UTF-8
        {R"("name":"\ud800"})", false, true},
        {R"("name":"\udc00 \ud83d"})", false, true},
        {R"("name":"\ud83d\u0041"})", false, true},
        {R"("name":"a","later":"\ud800"})", true, true},
    };
    for (const Case& c : cases) {
        const QByteArray text = R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","count":1,"shade":"light",)" + c.tail;
        DocumentNotes notes;
        const auto sample = decodeDocument<Sample>(text, &notes);
        ASSERT_TRUE(sample) << text.toStdString() << " -> " << sample.error().text().toStdString();
        EXPECT_EQ(notes.unknownMembers, c.unknownMembers) << text.toStdString();
        EXPECT_EQ(notes.repairedText, c.repairedText) << text.toStdString();
    }

    // Members inside the office's records count as much as those at the top.
    QByteArray document = test::readFixture(QStringLiteral("model/document-minimal.json"));
    document.replace(R"("title":"Plan")", R"("title":"Plan","estimate":{"hours":3})");
    DocumentNotes notes;
    ASSERT_TRUE(decodeDocument<OfficeState>(document, &notes));
    EXPECT_TRUE(notes.unknownMembers);
}

namespace {

// Text that ends where readable memory ends: reading one byte past it faults, so a reader that
// looks ahead of the text it was given crashes the test instead of reading what lies beyond.
class TextAtTheEdge {
public:
    explicit TextAtTheEdge(const QByteArray& text)
    {
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        size_ = (std::size_t(text.size()) / page + 2) * page;
        void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            ADD_FAILURE() << "could not map memory";
            return;
        }
        base_ = static_cast<char*>(mapped);
        char* const guard = base_ + size_ - page;
        if (mprotect(guard, page, PROT_NONE) != 0)
            ADD_FAILURE() << "could not protect the page after the text";
        data_ = guard - text.size();
        std::memcpy(data_, text.constData(), std::size_t(text.size()));
        length_ = text.size();
    }
    ~TextAtTheEdge()
    {
        if (base_)
            munmap(base_, size_);
    }
    TextAtTheEdge(const TextAtTheEdge&) = delete;
    TextAtTheEdge& operator=(const TextAtTheEdge&) = delete;

    QByteArrayView bytes() const { return {data_, length_}; }

private:
    char* base_ = nullptr;
    std::size_t size_ = 0;
    char* data_ = nullptr;
    qsizetype length_ = 0;
};

std::string decodedAtTheEdge(const QByteArray& text)
{
    const TextAtTheEdge edge(text);
    const auto decoded = decodeDocument<Sample>(edge.bytes());
    return decoded ? "decoded" : decoded.error().text().toStdString();
}

struct Holder {
    std::optional<QMap<QString, qint64>> tallies;
    std::optional<QJsonObject> extra;
    std::optional<QList<Sample>> samples;
};

// Keys that share their length with another, or their first and last eight bytes.
struct NearKeys {
    qint64 x = 0;
    qint64 xy = 0;
    qint64 yx = 0;
    qint64 xyz = 0;
    qint64 headWordsAAAAtailWord = 0;
    qint64 headWordsBBBBtailWord = 0;
};

// Read by a coder of its own, which makes a fresh identifier and takes the time for each.
struct Minted {
    QUuid id;
    Date at;
};

struct MintedHolder {
    QList<Minted> minted;
    Sample sample;
};

} // namespace
LNH_RECORD(Holder, tallies, extra, samples)
LNH_RECORD(MintedHolder, minted, sample)

namespace json {
template <>
struct Coder<Minted> {
    static void write(Writer& w, const Minted&) { w.null(); }
    static Minted read(Reader& r)
    {
        r.skipValue();
        return Minted{newID(), Date::now()};
    }
};
} // namespace json
LNH_RECORD(NearKeys, x, xy, yx, xyz, headWordsAAAAtailWord, headWordsBBBBtailWord)

// The reader skips the fresh identifiers and dates of the empty records it fills, and only those:
// a coder that a record's field is read with, and any record made after reading, draws them.
TEST(Json, FreshDefaultsAreSkippedOnlyForTheRecordsBeingFilled)
{
    const test::ManualClock clock(Date{700000000});
    const auto read = decodeDocument<MintedHolder>(
        R"({"minted":[null,null],"sample":{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","count":1,"shade":"light"}})");
    ASSERT_TRUE(read) << read.error().text().toStdString();
    ASSERT_EQ(read->minted.size(), 2);
    for (const Minted& minted : read->minted) {
        EXPECT_FALSE(minted.id.isNull());
        EXPECT_EQ(minted.at, Date{700000000});
    }
    EXPECT_NE(read->minted[0].id, read->minted[1].id);

    // After a text read whole, and after one refused while a field was read.
    for (const QByteArray& text : {QByteArray(R"({"minted":[],"sample":{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","count":1,"shade":"light"}})"),
                                   QByteArray(R"({"minted":[],"sample":{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":7}})")}) {
        (void)decodeDocument<MintedHolder>(text);
        const Job job;
        EXPECT_FALSE(job.id.isNull()) << text.toStdString();
        EXPECT_EQ(job.created, Date{700000000}) << text.toStdString();
        EXPECT_FALSE(newID().isNull());
    }
}

// The last byte of a text may be the last readable one: reading stops at the text's end, whatever
// is cut off there.
TEST(Json, TextIsReadUpToItsLastByteAndNoFurther)
{
    const QByteArray head = R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","count":1,"shade":"light","name":")";
    const std::pair<QByteArray, const char*> cases[] = {
        {head + R"(a long name that fills more than one block of sixteen bytes"})", "decoded"},
        {head + R"(a\/b\u00e4 and then plain text for a while longer"}   )", "decoded"},
        {head + "a long name that is cut off before its closing quote", "unterminated string"},
        {head + R"(escaped text cut off in an escape \)", "unterminated string"},
        {head + R"(escaped text cut off in \u00)", "invalid escape"},
        {head + R"(escaped text cut off after \ud83d)", "unterminated string"},
        {head + R"(a"})", "decoded"},
        {head + R"(a")", "unexpected end"},
        {R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","shade":"light","count":12)", "unexpected end"},
        {R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","shade":"light","count":1.)", "invalid number"},
        {R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","shade":"light","count":1e)", "invalid number"},
        {"  \n\t\r ", "unexpected end"},
    };
    for (const auto& [text, expected] : cases) {
        const std::string result = decodedAtTheEdge(text);
        EXPECT_NE(result.find(expected), std::string::npos) << text.toStdString() << " -> " << result;
    }

    // A value that is nothing but a number, or a string, ends the text.
    for (const auto& [text, expected] : {std::pair{QByteArray("-1234567890123"), qint64(-1234567890123)}, std::pair{QByteArray("7"), qint64(7)}}) {
        const TextAtTheEdge edge(text);
        const auto number = decodeJson<qint64>(edge.bytes());
        ASSERT_TRUE(number) << text.toStdString() << " -> " << number.error().text().toStdString();
        EXPECT_EQ(*number, expected);
    }
    const TextAtTheEdge fraction("2.5e-3");
    EXPECT_EQ(decodeJson<double>(fraction.bytes()).value_or(0), 2.5e-3);
    const TextAtTheEdge text(R"("ends with an escape \u00e4")");
    EXPECT_EQ(decodeJson<QString>(text.bytes()).value_or(QString()), QString::fromUtf8("ends with an escape ä"));
}

// Text is read in blocks of bytes; an escape, a byte beyond ASCII or a control character reads
// the same wherever it falls against the blocks' edges.
TEST(Json, StringsReadTheSameWhereverTheirEscapesFall)
{
    struct Piece {
        QByteArray written;
        QString read;
    };
    const Piece pieces[] = {
        {R"(\n)", QStringLiteral("\n")},
        {R"(\/)", QStringLiteral("/")},
        {R"(\")", QStringLiteral("\"")},
        {R"(\\)", QStringLiteral("\\")},
        {R"(\u00e4)", QString::fromUtf8("ä")},
        {R"(\ud83d\ude00)", QString::fromUtf8("😀")},
        {"\xc3\xa4", QString::fromUtf8("ä")},
        {"\xe2\x82\xac", QString::fromUtf8("€")},
        {"\xef\xbb\xbf", QString(QChar(0xfeff))},
        {R"(\u0000\u007f\u0080\uFFFF)", QString(QChar(0)) + QChar(0x7f) + QChar(0x80) + QChar(0xffff)},
        {R"(\b\f\r\t)", QStringLiteral("\b\f\r\t")},
        {R"(\ud83d)", QString(QChar(0xfffd))},
        {R"(\ude00)", QString(QChar(0xfffd))},
        {R"(\ud83d\u0041)", QString(QChar(0xfffd)) + u'A'},
    };
    // Each piece also after an escape: text with escapes is read another way until it meets
    // something beyond ASCII.
    for (const auto& [lead, leadRead] : {std::pair{QByteArray(), QString()}, std::pair{QByteArray(R"(x\")"), QStringLiteral("x\"")}}) {
        for (const Piece& piece : pieces) {
            for (int before = 0; before <= 70; ++before) {
                for (const int after : {0, 1, 17, 40}) {
                    const QByteArray text = '"' + lead + QByteArray(before, 'a') + piece.written + QByteArray(after, 'b') + R"(\/c")";
                    // A byte order mark that opens a string is dropped, as it always was.
                    const bool dropped = piece.read == QChar(0xfeff) && lead.isEmpty() && before == 0;
                    const QString expected = leadRead + QString(before, u'a') + (dropped ? QString() : piece.read) + QString(after, u'b')
                        + QStringLiteral("/c");
                    const auto read = decodeJson<QString>(text);
                    ASSERT_TRUE(read) << text.toStdString() << " -> " << read.error().text().toStdString();
                    EXPECT_EQ(*read, expected) << text.toStdString();
                    // In a list, the string ends where it should: the value after it reads as itself.
                    const auto pair = decodeJson<QList<QString>>(QByteArray('[' + text + ",\"plain\"]"));
                    ASSERT_TRUE(pair) << text.toStdString();
                    EXPECT_EQ(pair->value(1), QStringLiteral("plain")) << text.toStdString();
                }
            }
        }
    }

    // Broken text is repaired and noted, and a control character or a wrong escape refused with
    // the offset of the byte that is wrong, at every place, after an escape too.
    const QByteArray head = R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","count":1,"shade":"light","name":")";
    for (const auto& [lead, leadRead] : {std::pair{QByteArray(), QString()}, std::pair{QByteArray(R"(\n)"), QStringLiteral("\n")}}) {
        for (int before = 0; before <= 40; ++before) {
            for (const QByteArray& tail : {QByteArray(), QByteArray(R"(\/x)")}) {
                const QByteArray start = head + lead + QByteArray(before, 'a');
                const QByteArray broken = start + "\xff" + tail + R"("})";
                DocumentNotes notes;
                const auto sample = decodeDocument<Sample>(broken, &notes);
                ASSERT_TRUE(sample) << broken.toStdString();
                EXPECT_EQ(sample->name, QString(leadRead + QString(before, u'a') + QChar(0xFFFD) + (tail.isEmpty() ? QString() : QStringLiteral("/x"))));
                EXPECT_TRUE(notes.repairedText) << broken.toStdString();

                const QByteArray plain = start + tail + R"(", "note":")" + "\xc3\xa4" + R"("})";
                ASSERT_TRUE(decodeDocument<Sample>(plain, &notes)) << plain.toStdString();
                EXPECT_FALSE(notes.repairedText) << plain.toStdString();

                const QByteArray control = start + tail + '\x01' + R"("})";
                EXPECT_EQ(decodeError(control), QStringLiteral("name: not valid JSON at offset %1 (control character in string)")
                                                    .arg(control.indexOf('\x01'))
                                                    .toStdString());
                const QByteArray escape = start + tail + R"(\q"})";
                EXPECT_EQ(decodeError(escape),
                          QStringLiteral("name: not valid JSON at offset %1 (invalid escape)").arg(escape.indexOf("\\q") + 1).toStdString());
                const QByteArray unit = start + tail + R"(\u00g0"})";
                EXPECT_NE(decodeError(unit).find("(invalid escape)"), std::string::npos) << unit.toStdString();
            }
        }
    }
}

// Text is written in runs of plain units; an escape, a unit beyond ASCII, a pair or a lone half of
// one is written the same wherever it falls against the runs' edges.
TEST(Json, StringsAreWrittenTheSameWhereverTheirEscapesFall)
{
    struct Piece {
        QString text;
        QByteArray written;
    };
    const Piece pieces[] = {
        {QStringLiteral("\n"), R"(\n)"},
        {QStringLiteral("/"), R"(\/)"},
        {QStringLiteral("\""), R"(\")"},
        {QStringLiteral("\\"), R"(\\)"},
        {QString(QChar(0x01)), R"(\u0001)"},
        {QString(QChar(0x7f)), "\x7f"},
        {QString::fromUtf8("ä"), "\xc3\xa4"},
        {QString::fromUtf8("€"), "\xe2\x82\xac"},
        {QString::fromUtf8("😀"), "\xf0\x9f\x98\x80"},
        {QString(QChar(0xd800)), "\xef\xbf\xbd"},
        {QString(QChar(0xffff)), "\xef\xbf\xbf"},
    };
    for (const Piece& piece : pieces) {
        for (int before = 0; before <= 20; ++before) {
            for (const int after : {0, 1, 7, 8, 9, 23}) {
                const QString text = QString(before, u'a') + piece.text + QString(after, u'b');
                const QByteArray expected = '"' + QByteArray(before, 'a') + piece.written + QByteArray(after, 'b') + '"';
                EXPECT_EQ(encodeJson(text), expected) << expected.toStdString();
                EXPECT_EQ(decodeJson<QString>(encodeJson(text)).value_or(QString()),
                          piece.text.front().isSurrogate() && piece.text.size() == 1
                              ? QString(before, u'a') + QChar(0xFFFD) + QString(after, u'b')
                              : text);
            }
        }
    }
}

// A key twice is named with its whole path wherever the reader meets it: in a map, in a JSON
// object that a record keeps as it is, in a record inside a list; a text read with decodeJson
// takes the later value instead.
TEST(Json, RepeatedKeysAreNamedInMapsAndKeptObjects)
{
    const QByteArray sample = R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","count":1,"shade":"light"})";
    const std::pair<QByteArray, const char*> cases[] = {
        {R"({"tallies":{"a":1,"b":2,"a":3}})", "tallies.a: duplicate key"},
        {R"({"extra":{"k":{"z":1,"z":2}}})", "extra.k.z: duplicate key"},
        {R"({"samples":[)" + sample + R"(,{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","count":1,"count":2,"shade":"light"}]})",
         "samples[1].count: duplicate key"},
        {R"({"samples":[)" + sample + R"(,{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"a","count":1,"shade":"light","old":1,"old":2}]})",
         "samples[1].old: duplicate key"},
        {R"({"tallies":{"a":1},"tallies":{"b":2}})", "tallies: duplicate key"},
    };
    for (const auto& [text, expected] : cases) {
        const auto decoded = decodeDocument<Holder>(text);
        ASSERT_FALSE(decoded) << text.toStdString();
        EXPECT_EQ(decoded.error().text().toStdString(), expected);

        EXPECT_TRUE(decodeJson<Holder>(text)) << text.toStdString();
    }
    const auto later = decodeJson<Holder>(R"({"tallies":{"a":1,"a":3}})");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->tallies, (QMap<QString, qint64>{{QStringLiteral("a"), 3}}));
}

// An identifier is read from fixed places; every one of them is checked and read.
TEST(Json, UuidsAreCheckedAndReadAtEveryPlace)
{
    const QByteArray text = "6bA7b810-9DaD-11d1-80B4-00c04Fd430C8";
    const auto quoted = [](const QByteArray& uuid) { return QByteArray('"' + uuid + '"'); };
    const auto read = decodeJson<QUuid>(quoted(text));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, QUuid::fromString(QLatin1StringView(text)));
    for (qsizetype at = 0; at < text.size(); ++at) {
        QByteArray changed = text;
        // The bytes next to the digits' ranges too.
        for (const char wrong : {'g', 'G', '/', ':', '@', '`', ' ', '\x80', '\xc6'}) {
            changed[at] = text[at] == '-' ? '0' : wrong;
            const auto refused = decodeJson<QUuid>(quoted(changed));
            ASSERT_FALSE(refused) << changed.toStdString();
            EXPECT_EQ(refused.error().text(), QStringLiteral("invalid UUID \"%1\"").arg(QString::fromUtf8(changed)));
        }
        // Each digit counts: another digit in its place is another identifier.
        if (text[at] != '-') {
            changed[at] = text[at] == '0' ? '1' : '0';
            EXPECT_NE(decodeJson<QUuid>(quoted(changed)).value_or(QUuid()), *read) << changed.toStdString();
        }
    }
    EXPECT_FALSE(decodeJson<QUuid>(quoted(text.chopped(1))));
    EXPECT_FALSE(decodeJson<QUuid>(quoted(text + '0')));
    // Written with an escape, it is the same identifier.
    EXPECT_EQ(decodeJson<QUuid>(quoted("\\u0036" + text.mid(1))).value_or(QUuid()), *read);
}

TEST(Json, RecordKeysAreToldApartByEveryByte)
{
    DocumentNotes notes;
    const auto keys = decodeDocument<NearKeys>(
        R"({"headWordsBBBBtailWord":6,"x":1,"xy":2,"yx":3,"xyz":4,"headWordsAAAAtailWord":5,"headWordsCCCCtailWord":7,"yxz":8})",
        &notes);
    ASSERT_TRUE(keys) << keys.error().text().toStdString();
    EXPECT_EQ((std::array{keys->x, keys->xy, keys->yx, keys->xyz, keys->headWordsAAAAtailWord, keys->headWordsBBBBtailWord}),
              (std::array<qint64, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(notes.unknownMembers);
    const auto missing = decodeDocument<NearKeys>(R"({"x":1,"xy":2,"yx":3,"xyz":4,"headWordsAAAAtailWord":5,"headWordsCCCCtailWord":7})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), QStringLiteral("headWordsBBBBtailWord: required key is missing"));
}

} // namespace lnh
