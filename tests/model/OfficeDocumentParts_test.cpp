#include "model/Job.h"
#include "model/OfficeState.h"
#include "support/Documents.h"

#include <gtest/gtest.h>

#include <optional>

namespace lnh {

namespace office_document_parts_test {

// What a reading came to, as a plain reading of the same text must come to it too.
struct Reading {
    std::optional<OfficeState> office;
    QString error;
    DocumentNotes notes;
};

Reading readingOf(const std::expected<OfficeState, json::DecodeError>& decoded, const DocumentNotes& notes)
{
    if (!decoded)
        return Reading{std::nullopt, decoded.error().text(), {}};
    return Reading{*decoded, QString(), notes};
}

Reading plainReading(const QByteArray& bytes)
{
    DocumentNotes notes;
    return readingOf(decodeDocument<OfficeState>(bytes, &notes), notes);
}

Reading readingInParts(const QByteArray& bytes, const QList<qsizetype>& starts)
{
    DocumentNotes notes;
    return readingOf(decodeOfficeDocument(bytes, &notes, starts), notes);
}

void expectSame(const Reading& parts, const Reading& plain, const std::string& where)
{
    EXPECT_EQ(parts.error, plain.error) << where;
    EXPECT_EQ(parts.office.has_value(), plain.office.has_value()) << where;
    if (parts.office && plain.office)
        EXPECT_TRUE(*parts.office == *plain.office) << where;
    EXPECT_EQ(parts.notes.unknownMembers, plain.notes.unknownMembers) << where;
    EXPECT_EQ(parts.notes.repairedText, plain.notes.repairedText) << where;
}

// An office of six tasks whose texts hold what looks like the start of a task, quotes, back
// slashes and escapes of every kind, and whose list is followed by more of the document.
OfficeState trickyOffice()
{
    OfficeState state = OfficeState::initial(QStringLiteral("Workshop"));
    const QUuid office = state.offices.first().id;
    const QUuid desk = state.desks.first().id;
    const QString lookalike = QStringLiteral("},{\"id\":\"%1\",\"deskID\":\"%2\"}").arg(json::uuidText(QUuid::createUuid()),
                                                                                     json::uuidText(desk));
    const QStringList titles{QStringLiteral("Plain"),
                             lookalike,
                             QStringLiteral("Quotes \" and \\ back \\\" slashes / and\ttabs\nlines"),
                             QStringLiteral("Controls \x01\x1f and ünïcödé 😀"),
                             QStringLiteral("],\"jobs\":[{"),
                             QStringLiteral("Last")};
    for (const QString& title : titles)
        test::addJobTo(state, desk, office, [&](Job& job) {
            job.title = title;
            job.text = lookalike + title;
        });
    state.activity = QList<OfficeActivity>{OfficeActivity{QUuid::createUuid(), office, OfficeActivity::Kind::result,
                                                          QStringLiteral("Task completed"), QStringLiteral("Plain"),
                                                          state.jobs.first().id, Date{1000}, false}};
    return state;
}

// Where each task of the office that the text holds begins: its opening brace.
QList<qsizetype> taskStarts(const QByteArray& bytes, const OfficeState& state)
{
    QList<qsizetype> starts;
    for (const Job& job : state.jobs)
        if (const qsizetype at = bytes.indexOf(QByteArray("{\"id\":\"" + json::uuidText(job.id).toUtf8() + "\",\"deskID\"")); at >= 0)
            starts.append(at);
    return starts;
}

// The text of the document with the task of `index` (its first key's place) changed by `edit`.
QByteArray withTask(const OfficeState& state, qsizetype index, const std::function<QByteArray(QByteArray)>& edit)
{
    const QByteArray bytes = encodeDocument(state);
    const qsizetype start = taskStarts(bytes, state)[index];
    const qsizetype end = index + 1 < state.jobs.size() ? taskStarts(bytes, state)[index + 1] - 1
                                                        : bytes.indexOf("],\"executableOverrides\"");
    return bytes.left(start) + edit(bytes.mid(start, end - start)) + bytes.mid(end);
}

QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// Whatever the places where the parts are said to begin (in a text that looks like a task's
// start, in an escape, on a task's real start, in a later part that fails or holds what the
// notes tell), the reading in parts comes to what the plain reading does: the office, the notes,
// and the error's words and place.
TEST(OfficeDocumentParts, ReadsAsThePlainReadingWhereverThePartsBegin)
{
    const OfficeState office = trickyOffice();
    const auto unknownIn = [](QByteArray task) { return task.insert(1, "\"later\":{\"id\":[1,{\"x\":2}]},"); };
    const struct {
        const char* name;
        QByteArray bytes;
        const char* error; // how the plain reading's error begins; none for a readable text
        bool everyPlace;   // each place in the text is tried as a part's start
    } cases[] = {
        {"valid", encodeDocument(office), nullptr, true},
        {"an unknown member only in a later task", withTask(office, 4, unknownIn), nullptr, false},
        {"a task that looks like one inside an unknown member",
         withTask(office, 3,
                  [&](QByteArray task) {
                      return task.insert(1, "\"copies\":[" + encodeJson(office.jobs[1]) + "," + encodeJson(office.jobs[2]) + "],");
                  }),
         nullptr, true},
        {"broken text only in a later task",
         withTask(office, 4, [](QByteArray task) { return task.replace("\"title\":\"]", "\"title\":\"\xff]"); }), nullptr,
         false},
        {"an unknown status in a later task",
         withTask(office, 4, [](QByteArray task) { return task.replace("\"status\":\"queued\"", "\"status\":\"paused\""); }),
         "jobs[4].status: unknown value", false},
        {"a key twice in a later task",
         withTask(office, 5, [](QByteArray task) { return task.insert(1, "\"title\":\"Again\","); }),
         "jobs[5].title: duplicate key", false},
        {"an unknown key twice in a later task",
         withTask(office, 5, [](QByteArray task) { return task.insert(1, "\"later\":1,\"later\":2,"); }),
         "jobs[5].later: duplicate key", false},
        {"a key twice in an unknown member of a later task",
         withTask(office, 4, [](QByteArray task) { return task.insert(1, "\"later\":{\"a\":1,\"a\":2},"); }),
         "jobs[4].later.a: duplicate key", false},
        {"broken syntax in a later task",
         withTask(office, 4, [](QByteArray task) { return task.replace("\"prompt\":", "\"prompt\""); }),
         "jobs[4]: not valid JSON at offset", false},
        {"a required key missing in a later task",
         withTask(office, 5, [](QByteArray task) { return task.replace("\"prompt\":", "\"promptly\":"); }),
         "jobs[5].prompt: required key is missing", false},
        // The document, its list, a task and this member: as deep as may be, and one deeper.
        {"a later task nested as deep as may be",
         withTask(office, 4, [](QByteArray task) { return task.insert(1, "\"later\":" + nested(509) + ","); }), nullptr,
         false},
        {"a later task nested too deeply",
         withTask(office, 4, [](QByteArray task) { return task.insert(1, "\"later\":" + nested(510) + ","); }),
         "jobs[4]: not valid JSON at offset", false},
        {"an empty list", encodeDocument([&] {
             OfficeState none = office;
             none.jobs.clear();
             return none;
         }()),
         nullptr, true},
        {"a list that is not one", encodeDocument(office).replace("\"jobs\":[", "\"jobs\":{\"x\":["), "jobs: expected an array",
         false},
    };
    for (const auto& c : cases) {
        const Reading plain = plainReading(c.bytes);
        if (c.error)
            EXPECT_TRUE(plain.error.startsWith(QLatin1StringView(c.error))) << c.name << ": " << plain.error.toStdString();
        else
            EXPECT_TRUE(plain.office) << c.name << ": " << plain.error.toStdString();
        const auto expectSameFrom = [&](const QList<qsizetype>& starts) {
            std::string where = std::string(c.name) + ", from";
            for (const qsizetype start : starts)
                where += " " + std::to_string(start);
            expectSame(readingInParts(c.bytes, starts), plain, where);
        };
        // Every task's start, beside it, and any two of them; each place in the text of some.
        const QList<qsizetype> real = taskStarts(c.bytes, office);
        for (const qsizetype first : real) {
            for (const qsizetype near : {first - 1, first + 1})
                expectSameFrom({near});
            for (const qsizetype second : real)
                expectSameFrom({first, second});
        }
        expectSameFrom(real);
        if (c.everyPlace)
            for (qsizetype start = 1; start < c.bytes.size(); ++start)
                expectSameFrom({start});
    }
}

// A document large enough to be read in parts reads as the plain reading does.
TEST(OfficeDocumentParts, LargeDocumentReadsAsThePlainReading)
{
    OfficeState state = trickyOffice();
    const QUuid office = state.offices.first().id;
    const QUuid desk = state.desks.first().id;
    for (int i = 0; i < 3000; ++i)
        test::addJobTo(state, desk, office, [&](Job& job) {
            job.title = QStringLiteral("Task %1").arg(i);
            job.text = QString(6000, u'x') + QStringLiteral("\"},{\"id\":\"");
        });
    const QByteArray bytes = encodeDocument(state);
    ASSERT_GT(bytes.size(), 16 * 1024 * 1024);
    const Reading plain = plainReading(bytes);
    ASSERT_TRUE(plain.office);
    DocumentNotes notes;
    expectSame(readingOf(decodeOfficeDocument(bytes, &notes), notes), plain, "large");
}

} // namespace office_document_parts_test

} // namespace lnh
