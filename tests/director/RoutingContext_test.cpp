// The office data a routing desk sees: its keys and bounded summaries, the views the Codex texts
// and the on-demand context use, and the compact sorted serialisation.

#include "director/RoutingContext.h"
#include "support/Printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

const QString unavailableCatalogue =
    u"Unavailable; retain explicitly configured agent models; no unverified model changes"_s;

QJsonObject parse(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return document.object();
}

QStringList keysOf(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

Date at(int day, int hour, int minute = 0, int second = 0)
{
    return Date::fromDateTime(QDateTime(QDate(2026, 3, day), QTime(hour, minute, second), QTimeZone::utc()));
}

// A local office led by Dana, with one signed-in account and one that is not.
struct RoutingFixture : ::testing::Test {
    RoutingContext context;

    void SetUp() override
    {
        context = RoutingContext{};
        context.office.name = u"Harbor"_s;
        context.office.driver = Office::localDriver;
        context.coordinator.officeID = context.office.id;
        context.coordinator.name = u"Dana"_s;
        context.coordinator.kind = DeskKind::coordinator;
        context.coordinator.role = u"Lead the office."_s;
        context.providers = {EngineInfo{.id = u"codex"_s, .label = u"Work Codex"_s},
                             EngineInfo{.id = u"claude"_s, .label = u"Claude"_s}};
        context.eligible = {u"codex"_s};
    }

    // The agent as it lies in the context's list, until the next one is added.
    Desk& addAgent(const QString& name, const QString& role = u"Helps out"_s)
    {
        Desk desk;
        desk.officeID = context.office.id;
        desk.name = name;
        desk.role = role;
        desk.provider = u"codex"_s;
        desk.model = u"gpt-5"_s;
        context.agents.append(desk);
        return context.agents.last();
    }

    Job& addJob(const Desk& desk, JobStatus status, Date created, const QString& title = u"Task"_s)
    {
        Job job;
        job.deskID = desk.id;
        job.officeID = context.office.id;
        job.status = status;
        job.created = created;
        job.title = title;
        context.activeTasks.append(job);
        return context.activeTasks.last();
    }

    Office& addRemoteOffice(const QString& name, bool openClaw = true)
    {
        Office office;
        office.name = name;
        office.driver = u"openclaw"_s;
        if (openClaw)
            office.openClaw = OpenClawConnection{.gateway = u"ws://127.0.0.1:1"_s, .agent = u"main"_s};
        context.offices.append(office);
        return context.offices.last();
    }

    void makeLiaison(const QList<QUuid>& targets)
    {
        context.coordinator.kind.reset();
        context.coordinator.name = u"Lia"_s;
        context.coordinator.officeTargets = targets;
    }

    // The whole routing data, as the director's prompt carries it on the line after its label.
    QJsonObject data() const
    {
        const QString text = context.prompt(u"hello"_s);
        const QString marker = u'\n' + context.routingSnapshotLabel() + u'\n';
        const qsizetype start = text.indexOf(marker) + marker.size();
        return parse(text.mid(start, text.indexOf(u'\n', start) - start));
    }

    QJsonObject agent(qsizetype index) const { return data()[u"agents"].toArray().at(index).toObject(); }
};

TEST(RoutingSnapshot, IsCompactWithEveryObjectsKeysSortedAndSlashesEscaped)
{
    const QJsonObject object{
        {u"b"_s, 1},
        {u"a"_s, QJsonObject{{u"z"_s, true}, {u"y"_s, QJsonValue::Null}}},
        {u"c"_s, QJsonArray{QJsonObject{{u"k"_s, u"a/b \"q\""_s}, {u"j"_s, 2.5}}, u"x"_s}},
    };
    EXPECT_EQ(RoutingContext::encodeSnapshot(object),
              uR"({"a":{"y":null,"z":true},"b":1,"c":[{"j":2.5,"k":"a\/b \"q\""},"x"]})"_s);

    // Character-code order, also beyond the 16-bit range: U+FF01 sorts before U+1F600.
    const QJsonObject wide{{u"\U0001F600"_s, 1}, {u"\uFF01"_s, 2}, {u"z"_s, 3}};
    EXPECT_EQ(RoutingContext::encodeSnapshot(wide), u"{\"z\":3,\"\uFF01\":2,\"\U0001F600\":1}"_s);
    EXPECT_EQ(RoutingContext::encodeSnapshot({}), u"{}"_s);
}

TEST_F(RoutingFixture, RoutingDataHasTheElevenKeysInSortedOrder)
{
    addAgent(u"Alex"_s);
    const QString text = context.prompt(u"hi"_s);
    const QString marker = u'\n' + context.routingSnapshotLabel() + u'\n';
    const QString line = text.mid(text.indexOf(marker) + marker.size()).section(u'\n', 0, 0);

    const QJsonObject object = parse(line);
    EXPECT_EQ(keysOf(object), (QStringList{u"agents"_s, u"allowedWorkerAccess"_s, u"briefing"_s, u"companyPurpose"_s,
                                  u"connectedOffices"_s, u"hiringAllowed"_s, u"localCapabilities"_s, u"office"_s,
                                  u"officeMemory"_s, u"orchestrator"_s, u"provider"_s}));
    EXPECT_TRUE(line.startsWith(u"{\"agents\":[{\"access\":"_s)) << line.toStdString();
    EXPECT_EQ(line, RoutingContext::encodeSnapshot(object));

    EXPECT_EQ(object[u"office"], u"Harbor"_s);
    EXPECT_EQ(object[u"orchestrator"], u"Dana"_s);
    EXPECT_EQ(object[u"briefing"], u"Lead the office."_s);
    EXPECT_EQ(object[u"officeMemory"], u""_s);
    EXPECT_EQ(object[u"companyPurpose"], u""_s);
    EXPECT_EQ(object[u"connectedOffices"], QJsonArray{});
}

TEST_F(RoutingFixture, AgentEntryCarriesTheDeskInItsFifteenKeys)
{
    Desk& desk = addAgent(u"Alex"_s, u"Backend work"_s);
    desk.access = Access::edit;
    desk.reasoningEffort = u"high"_s;
    desk.goal = u"Keep it fast"_s;
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    desk.officeTargets = QList<QUuid>{first, second};
    addAgent(u"Robin"_s);

    const QJsonObject entry = agent(0);
    EXPECT_EQ(keysOf(entry), (QStringList{u"access"_s, u"activeTaskCount"_s, u"department"_s, u"goal"_s, u"id"_s,
                                          u"model"_s, u"name"_s, u"officeTargets"_s, u"pendingWork"_s,
                                          u"pendingWorkTruncated"_s, u"provider"_s, u"queuedTaskCount"_s,
                                          u"reasoningEffort"_s, u"role"_s, u"status"_s}));
    EXPECT_EQ(entry[u"id"], context.agents[0].id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(entry[u"access"], u"edit"_s);
    EXPECT_EQ(entry[u"reasoningEffort"], u"high"_s);
    EXPECT_EQ(entry[u"goal"], u"Keep it fast"_s);
    EXPECT_EQ(entry[u"officeTargets"], QString(u"office:"_s + first.toString(QUuid::WithoutBraces).toUpper()
                                                   + u", office:"_s + second.toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_EQ(entry[u"status"], u"Ready"_s);

    const QJsonObject plain = agent(1);
    EXPECT_EQ(plain[u"reasoningEffort"], u""_s);
    EXPECT_EQ(plain[u"goal"], u""_s);
    EXPECT_EQ(plain[u"officeTargets"], u""_s);
    EXPECT_EQ(plain[u"access"], u"review"_s);
}

TEST_F(RoutingFixture, DepartmentIsStoredOrInferredElseOperations)
{
    const struct {
        QString name;
        QString role;
        std::optional<Department> stored;
        QString expected;
    } cases[] = {
        {u"Alex"_s, u"Helps with anything"_s, std::nullopt, u"operations"_s},
        {u"Research lead"_s, u"Helps"_s, std::nullopt, u"research"_s},
        {u"Alex"_s, u"Frontend developer"_s, std::nullopt, u"engineering"_s},
        {u"Alex"_s, u"Frontend developer"_s, Department::design, u"design"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role.toStdString());
        context.agents.clear();
        addAgent(c.name, c.role).department = c.stored;
        EXPECT_EQ(agent(0)[u"department"], c.expected);
    }
}

TEST_F(RoutingFixture, PendingWorkListsSixInPendingOrder)
{
    for (const int count : {6, 7}) {
        SCOPED_TRACE(count);
        context.agents.clear();
        context.activeTasks.clear();
        const Desk& desk = addAgent(u"Alex"_s);
        for (int i = 0; i < count; ++i)
            addJob(desk, JobStatus::queued, at(1, 9, i), u"Queued %1"_s.arg(i));

        const QJsonObject entry = agent(0);
        EXPECT_EQ(entry[u"pendingWork"].toArray().size(), 6);
        EXPECT_EQ(entry[u"pendingWorkTruncated"].toBool(), count == 7);
        EXPECT_EQ(entry[u"queuedTaskCount"].toInteger(), count);
        EXPECT_EQ(entry[u"pendingWork"].toArray().last()[u"title"], u"Queued 5"_s);
    }
}

TEST_F(RoutingFixture, RunningWorkPrecedesOlderQueuedWorkAndOnlyThisDesksPendingJobsCount)
{
    // Copies: adding the second agent may move the first in the list.
    const Desk desk = addAgent(u"Alex"_s);
    const Desk other = addAgent(u"Robin"_s);
    addJob(desk, JobStatus::queued, at(1, 8), u"Old queued"_s);
    addJob(desk, JobStatus::running, at(1, 12), u"Late running"_s);
    addJob(desk, JobStatus::approval, at(1, 10), u"Waiting"_s);
    addJob(desk, JobStatus::done, at(1, 7), u"Finished"_s);
    addJob(other, JobStatus::running, at(1, 7), u"Someone else's"_s);
    addJob(desk, JobStatus::queued, at(1, 6), u"Elsewhere"_s).officeID = QUuid::createUuid();

    const QJsonObject entry = agent(0);
    QStringList titles;
    for (const QJsonValue& work : entry[u"pendingWork"].toArray())
        titles.append(work[u"title"].toString());
    EXPECT_EQ(titles, (QStringList{u"Waiting"_s, u"Late running"_s, u"Old queued"_s}));
    EXPECT_EQ(entry[u"activeTaskCount"].toInteger(), 2);
    EXPECT_EQ(entry[u"queuedTaskCount"].toInteger(), 1);
    EXPECT_FALSE(entry[u"pendingWorkTruncated"].toBool());
}

TEST_F(RoutingFixture, PendingWorkEntryHasDateProjectAndBoundedTitle)
{
    const Desk& desk = addAgent(u"Alex"_s);
    Job& withProject = addJob(desk, JobStatus::running, Date{at(1, 9, 30).seconds + 0.75}, QString(200, u'T'));
    withProject.projectID = QUuid::createUuid();
    const QUuid projectID = *withProject.projectID;
    addJob(desk, JobStatus::queued, at(2, 10), u"No project"_s);

    const QJsonArray work = agent(0)[u"pendingWork"].toArray();
    const QJsonObject first = work.at(0).toObject();
    EXPECT_EQ(keysOf(first), (QStringList{u"createdAt"_s, u"projectID"_s, u"status"_s, u"title"_s}));
    EXPECT_EQ(first[u"title"], QString(180, u'T'));
    EXPECT_EQ(first[u"status"], u"running"_s);
    EXPECT_EQ(first[u"createdAt"], u"2026-03-01T09:30:00Z"_s);
    EXPECT_EQ(first[u"projectID"], projectID.toString(QUuid::WithoutBraces).toUpper());

    EXPECT_TRUE(work.at(1)[u"projectID"].isNull());
    EXPECT_TRUE(context.routingTurnSnapshot().contains(u"\"projectID\":null"_s));
}

TEST_F(RoutingFixture, DeskStatusFollowsTheFirstRuleThatHolds)
{
    const struct {
        const char* name;
        bool archived;
        bool paused;
        QList<JobStatus> jobs;
        QString expected;
    } cases[] = {
        {"archived with work", true, true, {JobStatus::running, JobStatus::approval}, u"Archived"_s},
        {"paused awaiting approval", false, true, {JobStatus::approval}, u"Paused"_s},
        {"approval", false, false, {JobStatus::running, JobStatus::approval}, u"Approval required"_s},
        {"running", false, false, {JobStatus::queued, JobStatus::running}, u"Working"_s},
        {"queued", false, false, {JobStatus::queued}, u"Queued"_s},
        {"idle", false, false, {JobStatus::done, JobStatus::failed}, u"Ready"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context.agents.clear();
        context.activeTasks.clear();
        Desk& desk = addAgent(u"Alex"_s);
        if (c.archived)
            desk.archived = true;
        if (c.paused)
            desk.paused = true;
        for (const JobStatus status : c.jobs)
            addJob(desk, status, at(1, 9));
        EXPECT_EQ(agent(0)[u"status"], c.expected);
    }
}

TEST_F(RoutingFixture, OfficeRulesDefaultToEditAndHiringButALiaisonNeverHires)
{
    const struct {
        const char* name;
        std::optional<Access> workerAccess;
        std::optional<bool> hiring;
        bool liaison;
        QString access;
        bool hiringAllowed;
    } cases[] = {
        {"unset", std::nullopt, std::nullopt, false, u"edit"_s, true},
        {"review, hiring off", Access::review, false, false, u"review"_s, false},
        {"edit, hiring on", Access::edit, true, false, u"edit"_s, true},
        {"liaison", std::nullopt, true, true, u"edit"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        context.office.workerAccess = c.workerAccess;
        context.office.hiringEnabled = c.hiring;
        if (c.liaison)
            makeLiaison({QUuid::createUuid()});
        const QJsonObject object = data();
        EXPECT_EQ(object[u"allowedWorkerAccess"], c.access);
        EXPECT_EQ(object[u"hiringAllowed"].toBool(), c.hiringAllowed);
    }
}

TEST_F(RoutingFixture, ProvidersListModelsOnlyForConfirmedSignIns)
{
    AvailableModel model;
    model.id = u"gpt-5"_s;
    model.name = u"GPT-5"_s;
    model.description = QString(170, u'd');
    model.isDefault = true;
    model.defaultEffort = u"medium"_s;
    model.efforts = {{u"low"_s, {}}, {u"medium"_s, {}}, {u"high"_s, {}}};
    AvailableModel bare;
    bare.id = u"mini"_s;
    bare.name = u"Mini"_s;
    context.modelCatalogs[u"codex"_s] = {model, bare};
    context.modelCatalogs[u"claude"_s] = {bare}; // a catalogue alone does not make an account usable
    context.providers.append(EngineInfo{.id = u"gemini"_s, .label = u"Gemini"_s});
    context.eligible.insert(u"gemini"_s); // signed in without a catalogue

    const QJsonArray providers = data()[u"provider"].toArray();
    ASSERT_EQ(providers.size(), 3);

    const QJsonObject codex = providers.at(0).toObject();
    EXPECT_EQ(keysOf(codex), (QStringList{u"id"_s, u"modelCatalogue"_s, u"models"_s, u"name"_s, u"status"_s}));
    EXPECT_EQ(codex[u"name"], u"Work Codex"_s);
    EXPECT_EQ(codex[u"status"], u"signed in"_s);
    EXPECT_EQ(codex[u"modelCatalogue"], u"Verified for this subscription"_s);
    const QJsonArray models = codex[u"models"].toArray();
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(models.at(0).toObject(), (QJsonObject{
                                           {u"model"_s, u"gpt-5"_s},
                                           {u"name"_s, u"GPT-5"_s},
                                           {u"description"_s, QString(160, u'd')},
                                           {u"isDefault"_s, true},
                                           {u"defaultReasoningEffort"_s, u"medium"_s},
                                           {u"reasoningEfforts"_s, QJsonArray{u"low"_s, u"medium"_s, u"high"_s}},
                                       }));
    EXPECT_EQ(models.at(1)[u"defaultReasoningEffort"], u""_s);
    EXPECT_EQ(models.at(1)[u"reasoningEfforts"], QJsonArray{});

    const QJsonObject claude = providers.at(1).toObject();
    EXPECT_EQ(claude[u"status"], u"Sign-in not confirmed"_s);
    EXPECT_EQ(claude[u"models"], QJsonArray{});
    EXPECT_EQ(claude[u"modelCatalogue"], unavailableCatalogue);

    const QJsonObject gemini = providers.at(2).toObject();
    EXPECT_EQ(gemini[u"status"], u"signed in"_s);
    EXPECT_EQ(gemini[u"models"], QJsonArray{});
    EXPECT_EQ(gemini[u"modelCatalogue"], unavailableCatalogue);
}

TEST_F(RoutingFixture, ConnectedOfficesAreOtherOpenClawOfficesAndALiaisonSeesOnlyItsTargets)
{
    Office& north = addRemoteOffice(u"North"_s);
    north.openClaw->leadName = u"Orrin"_s;
    Office& south = addRemoteOffice(u"South"_s);
    south.paused = true;
    addRemoteOffice(u"Tessik"_s, false); // another remote kind without an OpenClaw connection
    Office local;
    local.name = u"Branch"_s;
    local.driver = Office::localDriver;
    local.openClaw = OpenClawConnection{.agent = u"x"_s};
    context.offices.append(local);
    Office self = context.office;
    self.driver = u"openclaw"_s;
    self.openClaw = OpenClawConnection{.agent = u"me"_s};
    context.offices.append(self);
    const QUuid northID = context.offices[0].id;
    const QUuid southID = context.offices[1].id;

    const QJsonArray offices = data()[u"connectedOffices"].toArray();
    ASSERT_EQ(offices.size(), 2);
    EXPECT_EQ(offices.at(0).toObject(),
              (QJsonObject{{u"target"_s, QString(u"office:"_s + northID.toString(QUuid::WithoutBraces).toUpper())},
                           {u"name"_s, u"North"_s},
                           {u"lead"_s, u"Orrin"_s},
                           {u"status"_s, u"Configured; availability checked on delivery"_s}}));
    EXPECT_EQ(offices.at(1)[u"lead"], u"main"_s);
    EXPECT_EQ(offices.at(1)[u"status"], u"Paused"_s);

    makeLiaison({southID, context.offices[2].id});
    const QJsonObject liaison = data();
    const QJsonArray targets = liaison[u"connectedOffices"].toArray();
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.at(0)[u"name"], u"South"_s);
    EXPECT_EQ(liaison[u"provider"], QJsonArray{});
}

TEST_F(RoutingFixture, LocalCapabilitiesFollowTheOfficePolicyAndTheRoutingDesk)
{
    const QJsonObject byDefault = data()[u"localCapabilities"].toObject();
    EXPECT_EQ(byDefault, (QJsonObject{
                             {u"macAccessMode"_s, u"project"_s},
                             {u"fileAccess"_s, u"review"_s},
                             {u"macAutomationAllowed"_s, false},
                             {u"projectFolder"_s, u"App-managed office folder"_s},
                             {u"additionalFolders"_s, QJsonArray{}},
                             {u"externalIntegrations"_s,
                              u"Not implied by provider sign-in; verify tools in the executing runtime"_s},
                         }));

    context.office.folder = u"/srv/harbor"_s;
    context.office.macAccess = MacAccessPolicy{.mode = MacAccessMode::automation,
                                               .folders = {u"/nonexistent-h8/a/../b"_s, u"relative"_s}};
    const QJsonObject director = data()[u"localCapabilities"].toObject();
    EXPECT_EQ(director[u"macAccessMode"], u"automation"_s);
    EXPECT_EQ(director[u"fileAccess"], u"edit"_s);
    EXPECT_TRUE(director[u"macAutomationAllowed"].toBool());
    EXPECT_EQ(director[u"projectFolder"], u"/srv/harbor"_s);
    EXPECT_EQ(director[u"additionalFolders"], QJsonArray{u"/nonexistent-h8/b"_s});

    makeLiaison({QUuid::createUuid()}); // keeps its own review access
    const QJsonObject liaison = data()[u"localCapabilities"].toObject();
    EXPECT_EQ(liaison[u"fileAccess"], u"review"_s);
    EXPECT_FALSE(liaison[u"macAutomationAllowed"].toBool());
}

TEST_F(RoutingFixture, ViewsSelectTheirKeys)
{
    addAgent(u"Alex"_s);
    const QStringList turn{u"agents"_s, u"connectedOffices"_s, u"office"_s, u"orchestrator"_s};
    const QStringList configuration{u"allowedWorkerAccess"_s, u"briefing"_s,      u"companyPurpose"_s,
                                    u"hiringAllowed"_s,       u"localCapabilities"_s, u"officeMemory"_s,
                                    u"provider"_s};
    QStringList bootstrap = configuration;
    bootstrap.removeAll(u"provider"_s);

    EXPECT_EQ(keysOf(parse(context.routingTurnSnapshot())), turn);
    EXPECT_EQ(keysOf(parse(context.routingConfigurationSnapshot())), configuration);
    EXPECT_EQ(keysOf(parse(context.routingBootstrapConfiguration())), bootstrap);
    EXPECT_EQ(keysOf(parse(context.completeOfficeConfiguration())), configuration);
    EXPECT_EQ(keysOf(parse(context.completeTeamContext())), turn);
    EXPECT_EQ(parse(context.routingModelCatalogue()), (QJsonObject{{u"provider"_s, data()[u"provider"]}}));
    EXPECT_EQ(RoutingContext::configurationKeys(), QSet<QString>(configuration.begin(), configuration.end()));

    // Turn and configuration together are the whole routing data.
    QJsonObject whole = parse(context.routingTurnSnapshot());
    const QJsonObject config = parse(context.routingConfigurationSnapshot());
    for (auto it = config.begin(); it != config.end(); ++it)
        whole.insert(it.key(), it.value());
    EXPECT_EQ(whole, data());
}

TEST_F(RoutingFixture, LongTextsAreCutByCharactersInTheRoutingDataAndWholeInTheCompleteViews)
{
    // A character made of two UTF-16 code units, so that a cut by code units would show.
    const QString thumb = u"\U0001F44D"_s;
    context.coordinator.role = thumb.repeated(7000);
    context.office.memory = QString(6500, u'm');
    context.office.purpose = QString(8000, u'p');
    Desk& desk = addAgent(u"Alex"_s, QString(700, u'r'));
    desk.goal = QString(1200, u'g');

    const QJsonObject object = data();
    EXPECT_EQ(object[u"briefing"], thumb.repeated(6000));
    EXPECT_EQ(object[u"officeMemory"], QString(6000, u'm'));
    EXPECT_EQ(object[u"companyPurpose"], QString(8000, u'p'));
    EXPECT_EQ(agent(0)[u"role"], QString(600, u'r'));
    EXPECT_EQ(agent(0)[u"goal"], QString(1000, u'g'));

    const QJsonObject complete = parse(context.completeOfficeConfiguration());
    EXPECT_EQ(complete[u"briefing"], thumb.repeated(7000));
    EXPECT_EQ(complete[u"officeMemory"], QString(6500, u'm'));

    const QJsonObject team = parse(context.completeTeamContext());
    const QJsonObject entry = team[u"agents"].toArray().at(0).toObject();
    EXPECT_EQ(entry[u"role"], QString(700, u'r'));
    EXPECT_EQ(entry[u"goal"], QString(1200, u'g'));
    EXPECT_EQ(entry[u"status"], u"Ready"_s);
}

TEST_F(RoutingFixture, CompactTeamKeepsTwentyFourSummaries)
{
    for (const int count : {24, 25}) {
        SCOPED_TRACE(count);
        context.agents.clear();
        for (int i = 0; i < count; ++i)
            addAgent(u"Agent %1"_s.arg(i));

        const QJsonObject team = parse(context.routingBootstrapTeam());
        EXPECT_EQ(team[u"agentCount"].toInteger(), count);
        const QJsonArray agents = team[u"agents"].toArray();
        EXPECT_EQ(agents.size(), 24);
        EXPECT_EQ(agents.last()[u"name"], u"Agent 23"_s);
        EXPECT_EQ(keysOf(agents.first().toObject()),
                  (QStringList{u"activeTaskCount"_s, u"department"_s, u"id"_s, u"model"_s, u"name"_s,
                               u"officeTargets"_s, u"provider"_s, u"queuedTaskCount"_s, u"status"_s}));
        EXPECT_EQ(team.contains(u"moreAgents"), count == 25);
        if (count == 25) {
            EXPECT_EQ(team[u"moreAgents"], u"Read lnh_context team before selecting staff."_s);
        }
        EXPECT_TRUE(team.contains(u"connectedOffices"));
        EXPECT_FALSE(team.contains(u"briefing"));
    }
}

} // namespace
} // namespace lnh
