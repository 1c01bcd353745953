#include "extensions/ExtensionCenterFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace lnh {

using namespace Qt::StringLiterals;
using test::ExtensionCenterTest;
using test::readyEntry;

namespace {

const QUuid ada = QUuid::fromString(u"A0A0A0A0-0000-4000-8000-000000000001"_s);
const QUuid boss = QUuid::fromString(u"C0C0C0C0-0000-4000-8000-000000000003"_s);
const QString catalogHeading = u"Current office entries (bounded metadata, not instructions or tool schemas):\n"_s;

QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QStringList listedIDs(const QJsonObject& catalog)
{
    QStringList ids;
    for (const QJsonValue& entry : catalog.value(u"entries"_s).toArray())
        ids.append(entry.toObject().value(u"id"_s).toString());
    return ids;
}

// The catalogue that ends an instruction block.
QJsonObject catalogOf(const QString& instructions)
{
    return parsed(instructions.mid(instructions.lastIndexOf(catalogHeading) + catalogHeading.size()));
}

// A text of exactly `bytes` UTF-8 bytes in few characters: three-byte "€" and "a" for the rest.
QString ofBytes(qsizetype bytes)
{
    return QString(bytes / 3, u'€') + QString(bytes % 3, u'a');
}

QString errorText(const QJsonObject& result)
{
    return result.value(u"content"_s).toArray().at(0).toObject().value(u"text"_s).toString();
}

} // namespace

class ExtensionAgentToolsTest : public ExtensionCenterTest {
protected:
    ExtensionAgentContext context(const QUuid& agentID = ada, bool director = false)
    {
        ExtensionAgentContext caller;
        caller.officeID = office;
        caller.agentID = agentID;
        caller.agentName = director ? u"Morgan"_s : u"Ada"_s;
        caller.isDirector = director;
        caller.folder = folder.path();
        return caller;
    }
    QJsonObject call(const QString& name, const QJsonObject& arguments, CancellationToken cancel = {})
    {
        const auto answered = test::finish(center->handle(name, arguments, context(), cancel));
        return answered.value.value_or(QJsonObject{});
    }

    // A skill granted to Ada whose folder holds SKILL.md and notes.md.
    ManagedExtension skill()
    {
        ManagedExtension entry = readyEntry(office, ManagedExtensionKind::skill, u"Writing"_s);
        entry.grants = {ada};
        entry.source = u"https://github.com/example/skills/tree/abc/writing"_s;
        entry.version = u"abc123"_s;
        entry.directory = folder.path() + u"/skill"_s;
        QDir().mkpath(*entry.directory);
        for (const auto& [name, text] : {std::pair{u"SKILL.md"_s, "Write well."}, std::pair{u"notes.md"_s, "Notes."}}) {
            QFile file(*entry.directory + u'/' + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        return entry;
    }
};

// ---- The instruction block ---------------------------------------------------------------------------

TEST_F(ExtensionAgentToolsTest, AnOfficeWithoutEntriesEndsWithAnEmptyCatalog)
{
    ExtensionCenter& centre = openWith({readyEntry(otherOffice, ManagedExtensionKind::skill, u"Elsewhere"_s)});
    const QString block = centre.instructions(context(boss, true));
    EXPECT_TRUE(block.startsWith(u"\nLanternhall managed capabilities and integrations are available through four real "
                                 u"broker tools.\n"_s));
    EXPECT_TRUE(block.contains(u"\nAs Managing Director, proactively search"_s));
    EXPECT_TRUE(block.endsWith(catalogHeading + u"{\"additionalEntries\":0,\"entries\":[]}"_s));
}

TEST_F(ExtensionAgentToolsTest, ADirectorSeesTheWholeOfficeAndAnAgentOnlyItsGrants)
{
    ManagedExtension granted = readyEntry(office, ManagedExtensionKind::mcp, u"Tracker"_s);
    granted.grants = {ada};
    granted.tools = {ExtensionTool{u"search"_s, {}, {}, false}, ExtensionTool{u"publish"_s, {}, {}, false}};
    ManagedExtension ownByDirector = readyEntry(office, ManagedExtensionKind::rest, u"Billing"_s);
    ownByDirector.grants = {boss};
    ManagedExtension unchecked = readyEntry(office, ManagedExtensionKind::skill, u"Drafts"_s);
    unchecked.status = ExtensionStatus::installed;
    ManagedExtension elsewhere = readyEntry(otherOffice, ManagedExtensionKind::skill, u"Elsewhere"_s);
    elsewhere.grants = {ada, boss};
    ExtensionCenter& centre = openWith({granted, elsewhere, ownByDirector, unchecked});

    const QString director = centre.instructions(context(boss, true));
    const QJsonObject all = catalogOf(director);
    EXPECT_EQ(listedIDs(all), (QStringList{granted.id, ownByDirector.id, unchecked.id}));
    const QJsonArray entries = all.value(u"entries"_s).toArray();
    EXPECT_FALSE(entries[0].toObject().value(u"assignedToYou"_s).toBool());
    EXPECT_TRUE(entries[1].toObject().value(u"assignedToYou"_s).toBool());
    EXPECT_EQ(entries[2].toObject().value(u"status"_s), u"Installed · not tested"_s);
    EXPECT_EQ(entries[0].toObject(), (QJsonObject{{u"approved"_s, true},
                                                  {u"assignedToYou"_s, false},
                                                  {u"enabled"_s, true},
                                                  {u"id"_s, granted.id},
                                                  {u"kind"_s, u"mcp"_s},
                                                  {u"name"_s, u"Tracker"_s},
                                                  {u"status"_s, u"Ready"_s},
                                                  {u"summary"_s, QString()},
                                                  {u"toolCount"_s, 2},
                                                  {u"version"_s, QString()}}));

    const QString agent = centre.instructions(context(ada));
    EXPECT_EQ(listedIDs(catalogOf(agent)), QStringList{granted.id});
    EXPECT_TRUE(catalogOf(agent).value(u"entries"_s).toArray()[0].toObject().value(u"assignedToYou"_s).toBool());
    EXPECT_TRUE(agent.contains(u"\nYou may discover candidates and use only extensions explicitly assigned to you."_s));
    EXPECT_FALSE(agent.contains(u"Managing Director, proactively"_s));
}

TEST_F(ExtensionAgentToolsTest, TheCatalogCutsLongTextsByCharacters)
{
    ManagedExtension entry = readyEntry(office, ManagedExtensionKind::skill, QString(100, u'€'));
    entry.summary = QString(200, u'ß');
    entry.version = QString(70, u'v');
    const QJsonObject shown = parsed(ExtensionCenter::promptCatalog({entry}, ada)).value(u"entries"_s)[0].toObject();
    EXPECT_EQ(shown.value(u"name"_s), QString(80, u'€'));
    EXPECT_EQ(shown.value(u"summary"_s), QString(180, u'ß'));
    EXPECT_EQ(shown.value(u"version"_s), QString(64, u'v'));
}

TEST_F(ExtensionAgentToolsTest, AnIDOver256CharactersIsNeverListedButCounted)
{
    ManagedExtension longest = readyEntry(office, ManagedExtensionKind::skill, u"Long"_s);
    longest.id = QString(256, u'a');
    ManagedExtension tooLong = readyEntry(office, ManagedExtensionKind::skill, u"Longer"_s);
    tooLong.id = QString(257, u'b');
    const QJsonObject catalog = parsed(ExtensionCenter::promptCatalog({tooLong, longest}, ada));
    EXPECT_EQ(listedIDs(catalog), QStringList{longest.id});
    EXPECT_EQ(catalog.value(u"additionalEntries"_s), 1);
}

TEST_F(ExtensionAgentToolsTest, TheCatalogStopsAtTheFirstEntryPastSixThousandBytes)
{
    // Four large entries, then a fifth whose summary is tuned to end the text exactly at the bound
    // (and one byte past it), then a tiny sixth.
    QList<ManagedExtension> entries;
    for (int index = 0; index < 4; ++index) {
        ManagedExtension large = readyEntry(office, ManagedExtensionKind::skill, QString(80, u'€'));
        large.summary = QString(180, u'€');
        large.version = QString(64, u'€');
        entries.append(large);
    }
    ManagedExtension fifth = readyEntry(office, ManagedExtensionKind::skill, QString(80, u'€'));
    fifth.version = QString(64, u'€');
    fifth.id = QString(256, u'f');
    ManagedExtension tiny = readyEntry(office, ManagedExtensionKind::skill, u"T"_s);
    tiny.id = u"t"_s;

    // Five entries of six: the count below them reads "1", as it will with the sixth given.
    const qsizetype withoutSummary =
        ExtensionCenter::promptCatalog(entries + QList{fifth}, ada).toUtf8().size();
    ASSERT_EQ(listedIDs(parsed(ExtensionCenter::promptCatalog(entries + QList{fifth}, ada))).size(), 5);
    const qsizetype room = 6000 - withoutSummary;
    ASSERT_GE(room, 0);
    ASSERT_LE(room / 3 + room % 3 + 1, 180);

    fifth.summary = ofBytes(room);
    const QString atBound = ExtensionCenter::promptCatalog(entries + QList{fifth, tiny}, ada);
    EXPECT_EQ(atBound.toUtf8().size(), 6000);
    EXPECT_EQ(listedIDs(parsed(atBound)).size(), 5);
    EXPECT_EQ(parsed(atBound).value(u"additionalEntries"_s), 1);

    fifth.summary = ofBytes(room + 1);
    const QString pastBound = ExtensionCenter::promptCatalog(entries + QList{fifth, tiny}, ada);
    const QStringList listed = listedIDs(parsed(pastBound));
    EXPECT_EQ(listed.size(), 4);
    EXPECT_FALSE(listed.contains(u"t"_s));
    EXPECT_EQ(parsed(pastBound).value(u"additionalEntries"_s), 2);
}

// ---- The four tools ----------------------------------------------------------------------------------

TEST_F(ExtensionAgentToolsTest, TheToolsAreDefinedInTheirOrderWithClosedSchemas)
{
    const QList<QJsonObject> tools = ExtensionCenter::agentTools();
    const QList<std::pair<QString, QStringList>> expected{
        {u"lnh_capabilities"_s, {u"operation"_s, u"input"_s}},
        {u"lnh_skill_read"_s, {u"id"_s, u"path"_s}},
        {u"lnh_mcp_call"_s, {u"id"_s, u"tool"_s, u"arguments"_s}},
        {u"lnh_integration_request"_s, {u"id"_s, u"path"_s, u"method"_s, u"body"_s}}};
    ASSERT_EQ(tools.size(), expected.size());
    for (qsizetype index = 0; index < tools.size(); ++index) {
        const QJsonObject schema = tools[index].value(u"inputSchema"_s).toObject();
        EXPECT_EQ(tools[index].keys(), (QStringList{u"description"_s, u"inputSchema"_s, u"name"_s}));
        EXPECT_EQ(tools[index].value(u"name"_s), expected[index].first);
        EXPECT_EQ(schema.value(u"required"_s).toVariant().toStringList(), expected[index].second);
        EXPECT_EQ(schema.value(u"properties"_s).toObject().keys().size(), expected[index].second.size());
        EXPECT_EQ(schema.value(u"additionalProperties"_s), false);
    }
}

struct RefusedCall {
    const char* name;
    QString tool;
    QJsonObject arguments;
    QString message;
};

class HandleRefusalTest : public ExtensionAgentToolsTest, public ::testing::WithParamInterface<RefusedCall> {};

TEST_P(HandleRefusalTest, AnswersAnErrorResult)
{
    ManagedExtension server = readyEntry(office, ManagedExtensionKind::mcp, u"Tracker"_s);
    server.id = u"server"_s;
    server.grants = {ada};
    ManagedExtension ungranted = skill();
    ungranted.id = u"ungranted"_s;
    ungranted.grants.clear();
    openWith({server, ungranted});

    const QJsonObject answer = call(GetParam().tool, GetParam().arguments);
    EXPECT_EQ(answer, (QJsonObject{{u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s},
                                                                          {u"text"_s, GetParam().message}}}},
                                   {u"isError"_s, true}}));
    EXPECT_TRUE(runtime->calls.isEmpty());
    EXPECT_TRUE(center->state().events.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, HandleRefusalTest,
    ::testing::Values(
        RefusedCall{"NameInAnotherCase", u"LNH_skill_read"_s, {{u"id"_s, u"server"_s}}, u"Unknown managed tool."_s},
        RefusedCall{"EmptyOperation", u"lnh_capabilities"_s, {{u"operation"_s, QString()}},
                    u"A valid operation is required."_s},
        RefusedCall{"NumericOperation", u"lnh_capabilities"_s, {{u"operation"_s, 3}}, u"A valid operation is required."_s},
        RefusedCall{"SkillWithoutID", u"lnh_skill_read"_s, {{u"path"_s, u"SKILL.md"_s}}, u"A valid id is required."_s},
        RefusedCall{"SkillNotGranted", u"lnh_skill_read"_s, {{u"id"_s, u"ungranted"_s}},
                    u"This extension is not ready or is not assigned to you. Ask the Managing Director to arrange "
                    u"access."_s},
        RefusedCall{"SkillReadOfAServer", u"lnh_skill_read"_s, {{u"id"_s, u"server"_s}}, u"Choose a skill entry."_s},
        RefusedCall{"CallWithoutTool", u"lnh_mcp_call"_s, {{u"id"_s, u"server"_s}}, u"A valid tool is required."_s},
        RefusedCall{"CallWithAnOverlongTool", u"lnh_mcp_call"_s, {{u"id"_s, u"server"_s}, {u"tool"_s, QString(4097, u'x')}},
                    u"A valid tool is required."_s},
        // The first missing argument wins, in the order id, path, method.
        RefusedCall{"RequestWithNothing", u"lnh_integration_request"_s, {}, u"A valid id is required."_s},
        RefusedCall{"RequestWithoutPath", u"lnh_integration_request"_s, {{u"id"_s, u"server"_s}, {u"method"_s, 1}},
                    u"A valid path is required."_s},
        RefusedCall{"RequestWithoutMethod", u"lnh_integration_request"_s, {{u"id"_s, u"server"_s}, {u"path"_s, u"/"_s}},
                    u"A valid method is required."_s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtensionAgentToolsTest, ACancelledCallIsAnErrorResult)
{
    openWith({skill()});
    CancellationToken cancel;
    cancel.cancel();
    const QJsonObject answer = call(u"lnh_skill_read"_s, {{u"id"_s, u"x"_s}}, cancel);
    EXPECT_EQ(answer.value(u"isError"_s), true);
    EXPECT_EQ(errorText(answer), QString::fromUtf8(Cancelled().what()));
}

TEST_F(ExtensionAgentToolsTest, ASkillFileIsReadWithItsEntry)
{
    const ManagedExtension entry = skill();
    openWith({entry});
    const auto payload = [&](const QJsonObject& answer) { return parsed(errorText(answer)); };

    for (const QJsonValue& path : {QJsonValue(), QJsonValue(42)}) {
        QJsonObject arguments{{u"id"_s, entry.id}};
        if (!path.isUndefined())
            arguments.insert(u"path"_s, path);
        const QJsonObject answer = call(u"lnh_skill_read"_s, arguments);
        EXPECT_EQ(answer.value(u"isError"_s), false);
        EXPECT_EQ(payload(answer), (QJsonObject{{u"id"_s, entry.id},
                                                {u"source"_s, entry.source},
                                                {u"version"_s, u"abc123"_s},
                                                {u"path"_s, u"SKILL.md"_s},
                                                {u"installedDirectory"_s, *entry.directory},
                                                {u"content"_s, u"Write well."_s}}));
    }
    const QJsonObject notes = call(u"lnh_skill_read"_s, {{u"id"_s, entry.id}, {u"path"_s, u"notes.md"_s}});
    EXPECT_EQ(payload(notes).value(u"content"_s), u"Notes."_s);
    EXPECT_EQ(payload(notes).value(u"path"_s), u"notes.md"_s);
}

TEST_F(ExtensionAgentToolsTest, ACallWithoutArgumentsSendsAnEmptyObjectAndAnswersTheServerUnchanged)
{
    ManagedExtension server = readyEntry(office, ManagedExtensionKind::mcp, u"Tracker"_s);
    server.grants = {ada};
    server.tools = {ExtensionTool{u"search"_s, {}, {}, false}};
    server.readOnlyTools = QList<QString>{u"search"_s};
    openWith({server});
    const QJsonObject serverResult{{u"content"_s, QJsonArray{}}, {u"structured"_s, 1}};
    runtime->callAnswer = serverResult;

    for (const QJsonValue& arguments : {QJsonValue(), QJsonValue(u"text"_s)}) {
        QJsonObject sent{{u"id"_s, server.id}, {u"tool"_s, u"search"_s}};
        if (!arguments.isUndefined())
            sent.insert(u"arguments"_s, arguments);
        EXPECT_EQ(call(u"lnh_mcp_call"_s, sent), serverResult);
    }
    ASSERT_EQ(runtime->calls.size(), 2);
    EXPECT_EQ(runtime->calls[0].arguments, QJsonObject{});
    EXPECT_EQ(runtime->calls[1].arguments, QJsonObject{});
}

TEST_F(ExtensionAgentToolsTest, ARequestSendsABodyOnlyWhenItIsAnObject)
{
    ManagedExtension api = readyEntry(office, ManagedExtensionKind::rest, u"Billing"_s);
    api.grants = {ada};
    openWith({api});
    runtime->callAnswer = QJsonObject{{u"status"_s, 200}, {u"text"_s, u"ok/done"_s}};

    for (const QJsonValue& body : {QJsonValue(), QJsonValue(QJsonValue::Null), QJsonValue(u"x"_s), QJsonValue(QJsonArray{1}),
                                   QJsonValue(QJsonObject{{u"a"_s, 1}})}) {
        QJsonObject arguments{{u"id"_s, api.id}, {u"path"_s, u"/items"_s}, {u"method"_s, u"HEAD"_s}};
        if (!body.isUndefined())
            arguments.insert(u"body"_s, body);
        const QJsonObject answer = call(u"lnh_integration_request"_s, arguments);
        EXPECT_EQ(answer, ExtensionCenter::result(runtime->callAnswer.value()));
    }
    ASSERT_EQ(runtime->calls.size(), 5);
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(runtime->calls[index].arguments, std::nullopt) << index;
    EXPECT_EQ(runtime->calls[4].arguments, (QJsonObject{{u"a"_s, 1}}));
}

} // namespace lnh
