#include "tessik/TessikWorkspaceDecoder.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace lnh::tessik_workspace_decoder_test {
namespace {

using Decoder = TessikWorkspaceDecoder;

const QString unsupportedPersonas = u"Tessik returned an unsupported personas response."_s;
const QString withoutIdentifier = u"Tessik returned a record without an identifier."_s;
const QString invalidIdentifier = u"Tessik returned an invalid record identifier."_s;
const QString duplicates = u"Tessik returned duplicate record identifiers."_s;
const QString withoutName = u"Tessik returned a persona without a name."_s;
const QString withoutScope = u"Tessik returned a conversation without its scope."_s;
const QString inconsistent = u"Tessik returned inconsistent project metadata."_s;

QJsonObject parsed(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.constData();
    return document.object();
}

// The failure text of a result, or "" when it succeeded.
template <class T>
QString failure(const Decoder::Result<T>& result)
{
    return result ? QString() : result.error().message;
}

QJsonObject persona(int i)
{
    return {{u"id"_s, u"persona-%1"_s.arg(i)}, {u"name"_s, u"Persona %1"_s.arg(i)}};
}

QJsonObject reply(const char* key, const QJsonValue& rows)
{
    return {{QLatin1StringView(key), rows}};
}

// One conversation row with the given members on top of a valid id and scope.
QJsonObject conversation(const QJsonObject& members = {})
{
    QJsonObject row{{u"id"_s, u"s1"_s}, {u"scopeId"_s, u"scope-1"_s}};
    for (auto it = members.begin(); it != members.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

Decoder::Result<TessikWorkspaceSession> oneSession(const QJsonObject& row)
{
    const auto list = Decoder::sessions(reply("sessions", QJsonArray{row}), u"sessions");
    if (!list)
        return std::unexpected(list.error());
    EXPECT_EQ(list->size(), 1);
    return list->value(0);
}

Date unixSeconds(double seconds)
{
    return Date::fromUnixSeconds(seconds);
}

TEST(TessikWorkspaceDecoder, ListsAreArraysOfAtMostTwoThousandObjects)
{
    QJsonArray full;
    for (int i = 0; i < 2000; ++i)
        full.append(persona(i));
    const auto read = Decoder::personas(reply("personas", full));
    ASSERT_TRUE(read.has_value()) << failure(read).toStdString();
    EXPECT_EQ(read->size(), 2000);
    EXPECT_EQ(read->last().id, u"persona-1999"_s);

    QJsonArray over = full;
    over.append(persona(2000));
    QJsonArray mixed{persona(1), 2, persona(3)};
    const QList<std::pair<const char*, QJsonObject>> unsupported = {
        {"2,001 rows", reply("personas", over)},
        {"no key", QJsonObject{{u"agents"_s, full}}},
        {"null", reply("personas", QJsonValue::Null)},
        {"an object", reply("personas", persona(1))},
        {"a non-object row", reply("personas", mixed)},
        {"a null row", reply("personas", QJsonArray{QJsonValue::Null})},
    };
    for (const auto& [name, object] : unsupported)
        EXPECT_EQ(failure(Decoder::personas(object)), unsupportedPersonas) << name;

    // The key is named exactly as the caller passed it.
    EXPECT_EQ(failure(Decoder::sessions(reply("sessions", QJsonArray()), u"pinned")),
              u"Tessik returned an unsupported pinned response."_s);
    EXPECT_EQ(failure(Decoder::projects(reply("contexts", 3))), u"Tessik returned an unsupported contexts response."_s);
    EXPECT_EQ(Decoder::rows(reply("sessions", QJsonArray{QJsonObject(), QJsonObject()}), u"sessions", 1).error().message,
              u"Tessik returned an unsupported sessions response."_s);
    EXPECT_TRUE(Decoder::personas(reply("personas", QJsonArray())).value().isEmpty());
}

TEST(TessikWorkspaceDecoder, IdentifiersAreShortPathSafeAsciiKeptAsSent)
{
    struct Case {
        const char* name;
        QJsonValue id;
        QString failure; // empty when the identifier is read
    };
    const QString letters200(200, u'a');
    const QList<Case> cases = {
        {"200 letters", letters200, {}},
        {"letters, digits, _ and -", u"Az09_-x"_s, {}},
        {"201 letters", QString(201, u'a'), invalidIdentifier},
        {"empty", u""_s, invalidIdentifier},
        {"a blank inside", u"a b"_s, invalidIdentifier},
        {"a leading blank", u" ab"_s, invalidIdentifier},
        {"a trailing line feed", u"ab\n"_s, invalidIdentifier},
        {"a slash", u"a/b"_s, invalidIdentifier},
        {"dots", u".."_s, invalidIdentifier},
        {"a percent sign", u"a%2F"_s, invalidIdentifier},
        {"a non-ASCII letter", u"caf\u00e9"_s, invalidIdentifier},
        {"a full-width digit", u"a\uff11"_s, invalidIdentifier},
        {"a number", 42, withoutIdentifier},
        {"null", QJsonValue::Null, withoutIdentifier},
        {"an array", QJsonArray{u"a"_s}, withoutIdentifier},
        {"missing", QJsonValue::Undefined, withoutIdentifier},
    };
    for (const Case& c : cases) {
        QJsonObject row = persona(1);
        if (c.id.isUndefined())
            row.remove(u"id");
        else
            row.insert(u"id", c.id);
        const auto read = Decoder::personas(reply("personas", QJsonArray{row}));
        EXPECT_EQ(failure(read), c.failure) << c.name;
        if (read) {
            EXPECT_EQ(read->value(0).id, c.id.toString()) << c.name;
        }
        // Conversations read their identifiers by the same rule.
        QJsonObject session = conversation();
        if (c.id.isUndefined())
            session.remove(u"id");
        else
            session.insert(u"id", c.id);
        EXPECT_EQ(failure(oneSession(session)), c.failure) << c.name << " (conversation)";
    }
}

TEST(TessikWorkspaceDecoder, TrimsOnlyWhiteSpaceAndLineBreaks)
{
    struct Case {
        char16_t character;
        const char* name;
    };
    const QList<Case> trimmed = {
        {u' ', "space"},
        {u'\t', "tab"},
        {u'\n', "line feed"},
        {u'\v', "line tabulation"},
        {u'\f', "form feed"},
        {u'\r', "carriage return"},
        {u'\u0085', "next line"},
        {u'\u00a0', "no-break space"},
        {u'\u1680', "ogham space mark"},
        {u'\u2003', "em space"},
        {u'\u200a', "hair space"},
        {u'\u2028', "line separator"},
        {u'\u2029', "paragraph separator"},
        {u'\u202f', "narrow no-break space"},
        {u'\u205f', "medium mathematical space"},
        {u'\u3000', "ideographic space"},
    };
    const QList<Case> kept = {
        {u'\u200b', "zero width space"},
        {u'\ufeff', "byte order mark"},
        {u'\u180e', "mongolian vowel separator"},
        {u'\u001c', "file separator"},
        {u'\u001f', "unit separator"},
        {u'\u00ad', "soft hyphen"},
        {u'\u2060', "word joiner"},
        {u'_', "low line"},
    };
    for (const Case& c : trimmed) {
        const QString blank(3, QChar(c.character));
        EXPECT_EQ(Decoder::text(QJsonValue(blank + u"Mail  room"_s + blank), 200), u"Mail  room"_s) << c.name;
        EXPECT_EQ(Decoder::text(QJsonValue(blank), 200), std::nullopt) << c.name << " alone is no text";
    }
    for (const Case& c : kept) {
        const QString mark(1, QChar(c.character));
        EXPECT_EQ(Decoder::text(QJsonValue(u" "_s + mark + u"Mail"_s + mark + u" "_s), 200), mark + u"Mail"_s + mark)
            << c.name;
    }

    // Every text the replies carry is trimmed; identifiers are not (see above).
    QJsonObject row = persona(1);
    row.insert(u"name", u"\u3000 Writer\n"_s);
    row.insert(u"description", u"\tDrafts letters. \r\n"_s);
    const auto read = Decoder::personas(reply("personas", QJsonArray{row}));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->value(0).name, u"Writer"_s);
    EXPECT_EQ(read->value(0).description, u"Drafts letters."_s);
}

TEST(TessikWorkspaceDecoder, TextsAreCutAtWholeCharacters)
{
    const QString a199(199, u'a');
    const QString combined = u"e\u0301"_s;                                    // e with a combining acute
    const QString family = u"\U0001F469\u200D\U0001F469\u200D\U0001F467"_s;  // one emoji of five code points
    const QString flag = u"\U0001F1E9\U0001F1EA"_s;
    const QString hangul = u"\u1100\u1161\u11A8"_s;                          // one syllable of conjoining jamo
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    const QList<Case> cases = {
        {"a combining mark stays with its letter", a199 + combined + u"b"_s, a199 + combined},
        {"a joined emoji is one character", a199 + family + u"x"_s, a199 + family},
        {"a flag is one character", a199 + flag + flag, a199 + flag},
        {"conjoining jamo are one character", a199 + hangul + u"z"_s, a199 + hangul},
        {"CR LF is one character", a199 + u"\r\nq"_s, a199 + u"\r\n"_s},
        {"200 flags are not cut", flag.repeated(200), flag.repeated(200)},
        {"200 letters with marks are not cut", combined.repeated(200), combined.repeated(200)},
        {"blanks are trimmed before the cut", u"  "_s + QString(200, u'x') + u"  "_s, QString(200, u'x')},
        {"the cut is not trimmed again", a199 + u" b"_s, a199 + u" "_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decoder::text(QJsonValue(c.text), 200), c.expected) << c.name;

    // Each field is cut at its own length.
    const QString long3000 = QString(3000, u'w');
    QJsonObject row = conversation({{u"title"_s, long3000},
                                    {u"scopeId"_s, long3000},
                                    {u"purpose"_s, long3000},
                                    {u"runtime"_s, QJsonObject{{u"modelId"_s, long3000}}},
                                    {u"goal"_s, QJsonObject{{u"objective"_s, long3000}}}});
    const auto session = oneSession(row);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->title.size(), 500);
    EXPECT_EQ(session->scopeID.size(), 500);
    EXPECT_EQ(session->purpose->size(), 2000);
    EXPECT_EQ(session->model->size(), 200);
    EXPECT_EQ(session->objective->size(), 2000);
    QJsonObject longPersona = persona(1);
    longPersona.insert(u"name", long3000);
    longPersona.insert(u"description", long3000);
    const auto personas = Decoder::personas(reply("personas", QJsonArray{longPersona}));
    ASSERT_TRUE(personas.has_value());
    EXPECT_EQ(personas->value(0).name.size(), 200);
    EXPECT_EQ(personas->value(0).description.size(), 2000);
}

TEST(TessikWorkspaceDecoder, PersonasNeedANameReadBeforeTheIdentifier)
{
    struct Case {
        const char* name;
        QJsonObject row;
        QString failure;
    };
    const QList<Case> cases = {
        {"blank name, no id", {{u"name"_s, u"  \n"_s}}, withoutName},
        {"numeric name, numeric id", {{u"name"_s, 3}, {u"id"_s, 4}}, withoutName},
        {"no name", {{u"id"_s, u"p"_s}}, withoutName},
        {"name, no id", {{u"name"_s, u"Writer"_s}}, withoutIdentifier},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(Decoder::personas(reply("personas", QJsonArray{c.row}))), c.failure) << c.name;

    // The description may be missing, of another type or blank: it is then empty, not unset.
    QJsonObject described = persona(2);
    described.insert(u"description", 5);
    QJsonObject blank = persona(3);
    blank.insert(u"description", u" "_s);
    const auto read = Decoder::personas(reply("personas", QJsonArray{persona(1), described, blank}));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->value(0),
              (TessikWorkspacePersona{u"persona-1"_s, u"Persona 1"_s, QString(), std::nullopt, std::nullopt}));
    EXPECT_TRUE(read->value(1).description.isEmpty());
    EXPECT_TRUE(read->value(2).description.isEmpty());
}

TEST(TessikWorkspaceDecoder, ReadsEveryConversationField)
{
    const QJsonObject row = parsed(R"({"id":"s-42","scopeId":" project:p1 ","title":"  Quarterly letters ",
        "parentSessionId":"s-1","personaId":"writer","runtime":{"modelId":" model-large "},
        "goal":{"objective":"Answer every letter."},"purpose":"Mail","working":true,"awaitingInput":true,
        "lastTurnFailed":true,"subagents":{"running":2,"waiting":3},"lastActivityAt":1767225600500,
        "createdAt":1767225000000,"unknown":{"x":1}})");
    const auto session = oneSession(row);
    ASSERT_TRUE(session.has_value()) << failure(session).toStdString();
    TessikWorkspaceSession expected;
    expected.id = u"s-42"_s;
    expected.title = u"Quarterly letters"_s;
    expected.scopeID = u"project:p1"_s;
    expected.parentID = u"s-1"_s;
    expected.personaID = u"writer"_s;
    expected.model = u"model-large"_s;
    expected.objective = u"Answer every letter."_s;
    expected.purpose = u"Mail"_s;
    expected.working = true;
    expected.awaitingInput = true;
    expected.failed = true;
    expected.subagents = 5;
    expected.updatedAt = unixSeconds(1767225600.5);
    EXPECT_EQ(*session, expected);

    // A bare row: every optional field unset or false.
    const auto bare = oneSession(conversation());
    ASSERT_TRUE(bare.has_value());
    TessikWorkspaceSession plain;
    plain.id = u"s1"_s;
    plain.title = u"Conversation s1"_s;
    plain.scopeID = u"scope-1"_s;
    EXPECT_EQ(*bare, plain);
}

TEST(TessikWorkspaceDecoder, ConversationRowsTable)
{
    struct Case {
        const char* name;
        QJsonObject row;
        std::function<void(const TessikWorkspaceSession&)> check; // null when the list fails
        QString failure;
    };
    const auto title = [](QString expected) {
        return [expected](const TessikWorkspaceSession& s) { EXPECT_EQ(s.title, expected); };
    };
    const auto parent = [](std::optional<QString> expected) {
        return [expected](const TessikWorkspaceSession& s) { EXPECT_EQ(s.parentID, expected); };
    };
    const auto flags = [](bool working, bool awaiting, bool failed) {
        return [=](const TessikWorkspaceSession& s) {
            EXPECT_EQ(s.working, working);
            EXPECT_EQ(s.awaitingInput, awaiting);
            EXPECT_EQ(s.failed, failed);
        };
    };
    const auto model = [](std::optional<QString> model, std::optional<QString> objective) {
        return [=](const TessikWorkspaceSession& s) {
            EXPECT_EQ(s.model, model);
            EXPECT_EQ(s.objective, objective);
        };
    };
    const QList<Case> cases = {
        {"no title, short id", {{u"id"_s, u"abc"_s}, {u"scopeId"_s, u"s"_s}}, title(u"Conversation abc"_s), {}},
        {"no title, long id", {{u"id"_s, u"0123456789"_s}, {u"scopeId"_s, u"s"_s}}, title(u"Conversation 01234567"_s), {}},
        {"blank title", conversation({{u"title"_s, u" \t "_s}}), title(u"Conversation s1"_s), {}},
        {"numeric title", conversation({{u"title"_s, 12}}), title(u"Conversation s1"_s), {}},
        {"no scope", {{u"id"_s, u"s1"_s}}, nullptr, withoutScope},
        {"blank scope", conversation({{u"scopeId"_s, u"\u2028 "_s}}), nullptr, withoutScope},
        {"numeric scope", conversation({{u"scopeId"_s, 4}}), nullptr, withoutScope},
        {"no id and no scope: the id is read first", QJsonObject{{u"title"_s, u"t"_s}}, nullptr, withoutIdentifier},
        {"null parent", conversation({{u"parentSessionId"_s, QJsonValue::Null}}), parent(std::nullopt), {}},
        {"numeric parent", conversation({{u"parentSessionId"_s, 7}}), nullptr, withoutIdentifier},
        {"parent with a slash", conversation({{u"parentSessionId"_s, u"../s"_s}}), nullptr, invalidIdentifier},
        {"empty parent", conversation({{u"parentSessionId"_s, u""_s}}), nullptr, invalidIdentifier},
        {"persona object", conversation({{u"personaId"_s, QJsonObject()}}), nullptr, withoutIdentifier},
        {"flags as text and numbers",
         conversation({{u"working"_s, u"true"_s}, {u"awaitingInput"_s, 1}, {u"lastTurnFailed"_s, QJsonArray{true}}}),
         flags(false, false, false),
         {}},
        {"flags false and null",
         conversation({{u"working"_s, false}, {u"awaitingInput"_s, QJsonValue::Null}}),
         flags(false, false, false),
         {}},
        {"runtime and goal of other kinds",
         conversation({{u"runtime"_s, u"model-large"_s}, {u"goal"_s, QJsonArray{u"objective"_s}}}),
         model(std::nullopt, std::nullopt),
         {}},
        {"model and objective outside their objects",
         conversation({{u"modelId"_s, u"m"_s}, {u"objective"_s, u"o"_s}}),
         model(std::nullopt, std::nullopt),
         {}},
        {"blank model", conversation({{u"runtime"_s, QJsonObject{{u"modelId"_s, u" "_s}}}}), model(std::nullopt, std::nullopt), {}},
    };
    for (const Case& c : cases) {
        const auto session = oneSession(c.row);
        EXPECT_EQ(failure(session), c.failure) << c.name;
        if (session && c.check) {
            SCOPED_TRACE(c.name);
            c.check(*session);
        }
    }
}

TEST(TessikWorkspaceDecoder, SubagentCountsAreBounded)
{
    struct Case {
        const char* name;
        QJsonValue subagents;
        qint64 expected;
    };
    const QList<Case> cases = {
        {"both counted", QJsonObject{{u"running"_s, 2}, {u"waiting"_s, 3}}, 5},
        {"the sum is lowered to 2,000", QJsonObject{{u"running"_s, 1500}, {u"waiting"_s, 1500}}, 2000},
        {"each count is lowered to 2,000", QJsonObject{{u"running"_s, 1e300}, {u"waiting"_s, 0}}, 2000},
        {"a negative count is raised to 0", QJsonObject{{u"running"_s, -3}, {u"waiting"_s, 2}}, 2},
        {"only running", QJsonObject{{u"running"_s, 4}}, 4},
        {"a whole number with a fraction part", QJsonObject{{u"running"_s, 2.0}}, 2},
        {"a fraction counts 0", QJsonObject{{u"running"_s, 2.5}, {u"waiting"_s, 1}}, 1},
        {"text counts 0", QJsonObject{{u"running"_s, u"4"_s}, {u"waiting"_s, true}}, 0},
        {"an array", QJsonArray{1, 2}, 0},
        {"a number", 6, 0},
        {"null", QJsonValue::Null, 0},
    };
    for (const Case& c : cases) {
        const auto session = oneSession(conversation({{u"subagents"_s, c.subagents}}));
        ASSERT_TRUE(session.has_value()) << c.name;
        EXPECT_EQ(session->subagents, c.expected) << c.name;
    }
}

TEST(TessikWorkspaceDecoder, TimestampsArePlausibleMilliseconds)
{
    struct Case {
        const char* name;
        QJsonValue lastActivity;
        QJsonValue created;
        std::optional<Date> expected;
    };
    const double latest = 8'640'000'000'000'000.0;
    const QList<Case> cases = {
        {"1000 is one second after 1970", 1000, QJsonValue::Undefined, unixSeconds(1)},
        {"the fraction is kept", 1767225600123.5, QJsonValue::Undefined, unixSeconds(1767225600.1235)},
        {"the latest accepted", latest, QJsonValue::Undefined, unixSeconds(latest / 1000)},
        {"one past the latest", latest + 1, QJsonValue::Undefined, std::nullopt},
        {"far past the latest", 1e300, QJsonValue::Undefined, std::nullopt},
        {"zero", 0, QJsonValue::Undefined, std::nullopt},
        {"negative", -5, QJsonValue::Undefined, std::nullopt},
        {"a date text falls back to the creation time", u"2026-01-01T00:00:00Z"_s, 2000, unixSeconds(2)},
        {"a numeric text", u"1000"_s, QJsonValue::Undefined, std::nullopt},
        {"zero falls back to the creation time", 0, 3000, unixSeconds(3)},
        {"the last activity comes first", 5000, 3000, unixSeconds(5)},
        {"only the creation time", QJsonValue::Undefined, 4000, unixSeconds(4)},
        {"true", true, QJsonValue::Null, std::nullopt},
    };
    for (const Case& c : cases) {
        QJsonObject row = conversation();
        if (!c.lastActivity.isUndefined())
            row.insert(u"lastActivityAt", c.lastActivity);
        if (!c.created.isUndefined())
            row.insert(u"createdAt", c.created);
        const auto session = oneSession(row);
        ASSERT_TRUE(session.has_value()) << c.name;
        EXPECT_EQ(session->updatedAt, c.expected) << c.name;
        // Projects read their last activity by the same rule, with no creation time to fall back on.
        const QJsonObject context{{u"scopeId"_s, u"p"_s},
                                  {u"lastActivityAt"_s, c.lastActivity},
                                  {u"createdAt"_s, c.created},
                                  {u"project"_s, QJsonObject{{u"id"_s, u"p"_s}, {u"scopeId"_s, u"p"_s}, {u"name"_s, u"P"_s}}}};
        const auto project = Decoder::projects(reply("contexts", QJsonArray{context}));
        ASSERT_TRUE(project.has_value()) << c.name;
        const auto alone = oneSession(conversation({{u"lastActivityAt"_s, c.lastActivity}}));
        EXPECT_EQ(project->value(0).updatedAt, alone.value().updatedAt) << c.name << " (project)";
    }
}

TEST(TessikWorkspaceDecoder, OneBadRowFailsTheWholeList)
{
    const QJsonArray rows{conversation(), conversation({{u"id"_s, u"s2"_s}, {u"parentSessionId"_s, 1}})};
    EXPECT_EQ(failure(Decoder::sessions(reply("sessions", rows), u"sessions")), withoutIdentifier);
    const QJsonArray personas{persona(1), QJsonObject{{u"id"_s, u"x"_s}}};
    EXPECT_EQ(failure(Decoder::personas(reply("personas", personas))), withoutName);
}

TEST(TessikWorkspaceDecoder, DuplicateIdentifiersFailOnlyWithinOneList)
{
    EXPECT_EQ(failure(Decoder::personas(reply("personas", QJsonArray{persona(1), persona(2), persona(1)}))), duplicates);
    EXPECT_EQ(failure(Decoder::sessions(reply("sessions", QJsonArray{conversation(), conversation()}), u"sessions")),
              duplicates);
    const QJsonObject project{{u"scopeId"_s, u"p"_s},
                              {u"project"_s, QJsonObject{{u"id"_s, u"p"_s}, {u"scopeId"_s, u"p"_s}, {u"name"_s, u"P"_s}}}};
    EXPECT_EQ(failure(Decoder::projects(reply("contexts", QJsonArray{project, project}))), duplicates);
    // Identifiers differing only in case are different.
    QJsonObject upper = persona(1);
    upper.insert(u"id", u"PERSONA-1"_s);
    EXPECT_EQ(Decoder::personas(reply("personas", QJsonArray{persona(1), upper})).value().size(), 2);

    // The same conversation in the regular and the pinned list of one reply is no failure here.
    const QJsonObject both{{u"sessions"_s, QJsonArray{conversation()}}, {u"pinned"_s, QJsonArray{conversation()}}};
    EXPECT_EQ(Decoder::sessions(both, u"sessions").value(), Decoder::sessions(both, u"pinned").value());
}

QJsonObject context(const QJsonValue& rowScope, const QJsonValue& projectScope, const QJsonValue& name = u"Letters"_s)
{
    QJsonObject project{{u"id"_s, u"p1"_s}};
    if (!projectScope.isUndefined())
        project.insert(u"scopeId", projectScope);
    if (!name.isUndefined())
        project.insert(u"name", name);
    QJsonObject row{{u"project"_s, project}, {u"sessionCount"_s, 3}};
    if (!rowScope.isUndefined())
        row.insert(u"scopeId", rowScope);
    return row;
}

TEST(TessikWorkspaceDecoder, ProjectsMatchTheirContextsScope)
{
    struct Case {
        const char* name;
        QJsonObject row;
        QString failure;
    };
    QJsonObject noID = context(u"s1"_s, u"s1"_s);
    QJsonObject project = noID.value(u"project").toObject();
    project.remove(u"id");
    noID.insert(u"project", project);
    const QList<Case> cases = {
        {"same scope", context(u"s1"_s, u"s1"_s), {}},
        {"the row's scope is trimmed", context(u"  s1\t"_s, u"s1"_s), {}},
        {"the project's scope is not", context(u"s1"_s, u" s1"_s), inconsistent},
        {"another scope", context(u"s1"_s, u"s2"_s), inconsistent},
        {"no project scope", context(u"s1"_s, QJsonValue::Undefined), inconsistent},
        {"a numeric project scope", context(u"1"_s, 1), inconsistent},
        {"no row scope", context(QJsonValue::Undefined, u"s1"_s), inconsistent},
        {"a blank row scope matching a blank project scope", context(u" "_s, u" "_s), inconsistent},
        {"no name", context(u"s1"_s, u"s1"_s, QJsonValue::Undefined), inconsistent},
        {"a blank name", context(u"s1"_s, u"s1"_s, u"\u3000"_s), inconsistent},
        {"no identifier", noID, withoutIdentifier},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(Decoder::projects(reply("contexts", QJsonArray{c.row}))), c.failure) << c.name;

    // Contexts that are no project are left out; the rest keep the reply's order.
    QJsonObject second = context(u"s2"_s, u"s2"_s, u" Archive "_s);
    QJsonObject secondProject = second.value(u"project").toObject();
    secondProject.insert(u"id", u"p2"_s);
    second.insert(u"project", secondProject);
    second.insert(u"lastActivityAt", 1000);
    const QJsonArray rows{QJsonObject{{u"scopeId"_s, u"persona:writer"_s}},
                          second,
                          QJsonObject{{u"scopeId"_s, u"x"_s}, {u"project"_s, QJsonValue::Null}},
                          QJsonObject{{u"scopeId"_s, u"y"_s}, {u"project"_s, u"p9"_s}},
                          context(u"s1"_s, u"s1"_s)};
    const auto read = Decoder::projects(reply("contexts", rows));
    ASSERT_TRUE(read.has_value()) << failure(read).toStdString();
    EXPECT_EQ(*read, (QList<TessikWorkspaceProject>{{u"p2"_s, u"s2"_s, u"Archive"_s, 3, unixSeconds(1)},
                                                    {u"p1"_s, u"s1"_s, u"Letters"_s, 3, std::nullopt}}));
}

TEST(TessikWorkspaceDecoder, ProjectSessionCounts)
{
    struct Case {
        const char* name;
        QJsonValue count;
        qint64 expected;
    };
    const QList<Case> cases = {
        {"as sent", 12, 12},
        {"negative", -4, 0},
        {"very large", QJsonValue(qint64(9007199254740993)), 9007199254740993},
        {"a fraction", 2.5, 0},
        {"a whole number with a fraction part", 7.0, 7},
        {"text", u"12"_s, 0},
        {"true", true, 0},
        {"missing", QJsonValue::Undefined, 0},
        {"beyond a 64-bit count", 1e20, 0},
    };
    for (const Case& c : cases) {
        QJsonObject row = context(u"s1"_s, u"s1"_s);
        if (c.count.isUndefined())
            row.remove(u"sessionCount");
        else
            row.insert(u"sessionCount", c.count);
        const auto read = Decoder::projects(reply("contexts", QJsonArray{row}));
        ASSERT_TRUE(read.has_value()) << c.name;
        EXPECT_EQ(read->value(0).sessionCount, c.expected) << c.name;
    }
    // A large count survives the trip through the reply's text too.
    const auto fromText = Decoder::projects(parsed(
        R"({"contexts":[{"scopeId":"s","sessionCount":9007199254740993,"project":{"id":"p","scopeId":"s","name":"P"}}]})"));
    ASSERT_TRUE(fromText.has_value());
    EXPECT_EQ(fromText->value(0).sessionCount, 9007199254740993);
}

} // namespace
} // namespace lnh::tessik_workspace_decoder_test
