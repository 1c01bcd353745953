#include "base/FunctionRef.h"
#include "model/Job.h"
#include "tools-office/KnowledgeTools.h"

#include "knowledge/KnowledgeBase.h"
#include "model/JsonMembers.h"
#include "runtime/RunServices.h"
#include "store/StoreFixture.h"
#include "support/ManualClock.h"
#include "tools-office/OfficeTools.h"
#include "tools/ManagedTools.h"
#include "support/Tasks.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString inactive = u"This agent run is no longer active."_s;
const QString outOfScope = u"This knowledge record is unavailable in the current scope."_s;
const QString textLimits =
    u"Add a title (up to 200 characters), text (up to 20,000) and an optional source (up to 4,096)."_s;
const QString exactRevision = u"Get the current record and provide its exact expectedRevision."_s;
const QString changedRecord = u"This record changed. Reload it before continuing."_s;

// A knowledge owner with the scope rules that matter to the tool: an agent reads records of its
// own office, private records only when they are its own and project records only of projects of
// that office; the director reads every record of its office. Saving trims, checks the texts and
// the revision, and stores the record with the next revision and the current time.
class FakeKnowledgeBase final : public KnowledgeBase {
public:
    explicit FakeKnowledgeBase(OfficeStore& store) : store_(store) {}

    bool canReadKnowledge(const KnowledgeRecord& record, const PortfolioActor& actor) const override
    {
        const PortfolioActor::Agent* agent = actor.asAgent();
        if (!agent)
            return true;
        const Desk* desk = store_.desk(agent->deskID);
        if (!desk || desk->archived.value_or(false) || desk->officeID != record.officeID)
            return false;
        if (agent->jobID) {
            const Job* job = store_.job(*agent->jobID);
            if (!job || job->deskID != desk->id || job->officeID != record.officeID)
                return false;
        }
        if (desk->isCoordinator())
            return true;
        if (record.agentID && *record.agentID != desk->id)
            return false;
        if (record.projectID) {
            const OfficeProject* project = store_.state().project(*record.projectID);
            return project && project->officeID == desk->officeID;
        }
        return true;
    }

    // Answers at once: the coroutine ends before the call returns.
    QCoro::Task<std::expected<KnowledgeRecord, KnowledgeFailure>> saveKnowledge(KnowledgeRecord record,
                                                                                PortfolioActor actor) override
    {
        saves.append({record, actor});
        if (refusal)
            co_return std::unexpected(KnowledgeFailure{*refusal});
        KnowledgeRecord stored = record;
        stored.title = text::trimmed(record.title);
        stored.body = text::trimmed(record.body);
        stored.source = text::trimmed(record.source);
        if (stored.title.isEmpty() || stored.body.isEmpty())
            co_return std::unexpected(KnowledgeFailure{textLimits});
        const std::optional<KnowledgeRecord> current = knowledge::record(store_.state(), record.id);
        if (!current && record.revision != 0)
            co_return std::unexpected(KnowledgeFailure{u"This knowledge record no longer exists."_s});
        if (current && current->revision != record.revision)
            co_return std::unexpected(KnowledgeFailure{u"This record changed. Reload it before saving your edit."_s});
        stored.revision = record.revision + 1;
        stored.updatedAt = Date::now();
        store_.editState([&](OfficeState& state) {
            QList<KnowledgeRecord> records = state.knowledge.value_or(QList<KnowledgeRecord>{});
            const auto same = std::ranges::find(records, stored.id, &KnowledgeRecord::id);
            if (same == records.end())
                records.append(stored);
            else
                *same = stored;
            state.knowledge = records;
        });
        co_return stored;
    }

    QCoro::Task<std::expected<void, KnowledgeFailure>> deleteKnowledge(QUuid, qint64) override
    {
        co_return std::unexpected(KnowledgeFailure{u"Not used by the tool."_s});
    }
    QString knowledgeContext(const QUuid&, const QUuid&, const std::optional<QUuid>&, const QString&,
                             const std::optional<QUuid>&) const override
    {
        return {};
    }

    QList<KnowledgeRecord> ranked(const QList<KnowledgeRecord>& records, const QString& query,
                                 qsizetype limit) const override
    {
        const QStringList words = tokens(query);
        QList<std::pair<int, KnowledgeRecord>> scored;
        for (const KnowledgeRecord& record : records) {
            int score = 0;
            for (const QString& word : words)
                score += tokens(record.title).contains(word)                              ? 5
                         : tokens(record.body + u' ' + record.source).contains(word) ? 1
                                                                                           : 0;
            if (words.isEmpty() || score > 0)
                scored.append({score, record});
        }
        std::ranges::stable_sort(scored, [](const auto& a, const auto& b) {
            if (a.first != b.first)
                return a.first > b.first;
            if (a.second.updatedAt != b.second.updatedAt)
                return a.second.updatedAt > b.second.updatedAt;
            return json::uuidText(a.second.id) < json::uuidText(b.second.id);
        });
        QList<KnowledgeRecord> best;
        for (const auto& [score, record] : scored.first(std::min<qsizetype>(scored.size(), limit)))
            best.append(record);
        return best;
    }

    static QStringList tokens(const QString& text)
    {
        QStringList words = text.toLower().split(QRegularExpression(u"[^\\p{L}\\p{N}]+"_s), Qt::SkipEmptyParts);
        words.removeIf([](const QString& word) { return word.size() < 2; });
        return words;
    }

    QList<std::pair<KnowledgeRecord, PortfolioActor>> saves;
    std::optional<QString> refusal;

private:
    OfficeStore& store_;
};

class KnowledgeToolsTest : public test::StoreTest {
protected:
    KnowledgeToolsTest()
    {
        store->setControllerFactory<KnowledgeBase>([this](OfficeStore& owner, const QString&) {
            auto made = std::make_unique<FakeKnowledgeBase>(owner);
            fake = made.get();
            return made;
        });
        store->controller<KnowledgeBase>();
        jobID = addJob(JobStatus::running);
    }

    // Adds a stored record of the agent's office at revision 1; returns its id.
    QUuid addRecord(const QString& title, FunctionRef<void(KnowledgeRecord&)> edit = {})
    {
        KnowledgeRecord record;
        record.officeID = office;
        record.title = title;
        record.body = u"Body of "_s + title;
        record.createdAt = clock.date().addingSeconds(-3600);
        record.updatedAt = record.createdAt;
        record.revision = 1;
        if (edit)
            edit(record);
        store->editState([&](OfficeState& state) {
            QList<KnowledgeRecord> records = state.knowledge.value_or(QList<KnowledgeRecord>{});
            records.append(record);
            state.knowledge = records;
        });
        return record.id;
    }

    KnowledgeRecord stored(const QUuid& id) const { return *knowledge::record(store->state(), id); }

    QJsonObject call(const QJsonObject& arguments, const QUuid& desk, const QUuid& job)
    {
        return test::awaited(KnowledgeTools::handle(arguments, *store, *store->desk(desk), job));
    }
    QJsonObject call(const QString& operation, const QJsonObject& input = {})
    {
        return call(QJsonObject{{u"operation"_s, operation}, {u"input"_s, input}}, worker, jobID);
    }

    static QString textOf(const QJsonObject& result)
    {
        return result.value(u"content"_s).toArray().first().toObject().value(u"text"_s).toString();
    }
    // The failure's sentence; empty for a success.
    static QString failure(const QJsonObject& result)
    {
        return result.value(u"isError"_s).toBool() ? textOf(result) : QString();
    }
    // The answer of a successful call.
    static QJsonObject payload(const QJsonObject& result)
    {
        EXPECT_FALSE(result.contains(u"isError"_s)) << textOf(result).toStdString();
        return QJsonDocument::fromJson(textOf(result).toUtf8()).object();
    }
    QStringList searchedTitles(const QJsonObject& input = {})
    {
        QStringList titles;
        for (const QJsonValue& record : payload(call(u"search"_s, input)).value(u"records"_s).toArray())
            titles.append(record[u"title"_s].toString());
        return titles;
    }

    test::ManualClock clock{Date::fromUnixSeconds(1767225600.75)};
    FakeKnowledgeBase* fake = nullptr;
    QUuid jobID;
};

TEST_F(KnowledgeToolsTest, TheDefinitionOffersFiveOperationsAndTwelveInputs)
{
    const QJsonObject& definition = KnowledgeTools::definition();
    EXPECT_EQ(definition.value(u"name"_s), u"lnh_knowledge"_s);
    EXPECT_EQ(definition.value(u"description"_s).toString().toUtf8().size(), 377);
    EXPECT_NO_THROW(ManagedTools::definitions({definition}));
    const QJsonObject schema = definition.value(u"inputSchema"_s).toObject();
    EXPECT_EQ(schema.value(u"required"_s).toArray(), QJsonArray{u"operation"_s});
    EXPECT_EQ(schema.value(u"additionalProperties"_s), false);
    EXPECT_EQ(schema[u"properties"_s][u"operation"_s][u"enum"_s].toArray(),
              (QJsonArray{u"search"_s, u"get"_s, u"save"_s, u"archive"_s, u"restore"_s}));
    const QJsonObject input = schema[u"properties"_s][u"input"_s].toObject();
    EXPECT_EQ(input.value(u"additionalProperties"_s), false);
    const QJsonObject properties = input.value(u"properties"_s).toObject();
    EXPECT_EQ(properties.keys(),
              (QStringList{u"agentID"_s, u"body"_s, u"expectedRevision"_s, u"id"_s, u"includeArchived"_s, u"kind"_s,
                           u"limit"_s, u"projectID"_s, u"query"_s, u"remoteOfficeID"_s, u"source"_s, u"title"_s}));
    EXPECT_EQ(properties[u"kind"_s][u"enum"_s].toArray(),
              (QJsonArray{u"fact"_s, u"decision"_s, u"convention"_s, u"question"_s, u"handoff"_s}));
    EXPECT_EQ(properties[u"projectID"_s][u"type"_s].toArray(), (QJsonArray{u"string"_s, u"null"_s}));
    EXPECT_EQ(properties[u"limit"_s][u"maximum"_s].toInt(), 100);
    EXPECT_EQ(properties[u"query"_s][u"maxLength"_s].toInt(), 2000);
    EXPECT_EQ(properties[u"body"_s][u"maxLength"_s].toInt(), 20000);
}

TEST_F(KnowledgeToolsTest, OnlyACurrentRunOfALocalOfficeIsAdmitted)
{
    addRecord(u"Release dates"_s);
    const QUuid queued = addJob(JobStatus::queued);
    const QUuid waiting = addJob(JobStatus::approval);
    const QUuid finished = addJob(JobStatus::done);
    const QUuid directorsJob = test::addJobTo(*store, director, office, JobStatus::running);
    const QJsonObject search{{u"operation"_s, u"search"_s}};
    const struct {
        const char* name;
        std::function<void(OfficeState&)> change;
        QUuid job;
        bool admitted;
    } cases[] = {
        {"a running job", {}, jobID, true},
        {"a job waiting for approval", {}, waiting, true},
        {"a queued job", {}, queued, false},
        {"a finished job", {}, finished, false},
        {"a job that does not exist", {}, newID(), false},
        {"another agent's job", {}, directorsJob, false},
        {"an archived desk", [&](OfficeState& s) { s.desk(worker)->archived = true; }, jobID, false},
        {"a desk moved to another office", [&](OfficeState& s) { s.desk(worker)->officeID = newID(); }, jobID, false},
        {"a desk that was removed", [&](OfficeState& s) { s.desks.removeIf([&](const Desk& d) { return d.id == worker; }); },
         jobID, false},
        {"a job moved to another office", [&](OfficeState& s) { s.job(jobID)->officeID = newID(); }, jobID, false},
        {"an office that is no longer local", [&](OfficeState& s) { s.office(office)->driver = u"openclaw"_s; }, jobID,
         false},
    };
    const Desk asTheRunKnowsIt = *store->desk(worker);
    const OfficeState before = store->state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->setState(before);
        if (c.change)
            store->editState(c.change);
        const QJsonObject result = test::awaited(KnowledgeTools::handle(search, *store, asTheRunKnowsIt, c.job));
        EXPECT_EQ(failure(result), c.admitted ? QString() : inactive);
    }
}

TEST_F(KnowledgeToolsTest, ArgumentsAreCheckedBeforeTheOperation)
{
    const QUuid id = addRecord(u"Release dates"_s);
    const QString idText = json::uuidText(id);
    const struct {
        const char* name;
        QJsonObject arguments;
        QString failure; // empty: accepted
    } cases[] = {
        {"no input at all", {{u"operation"_s, u"search"_s}}, {}},
        {"another top-level key", {{u"operation"_s, u"search"_s}, {u"input"_s, QJsonObject{}}, {u"query"_s, u"x"_s}},
         u"Use operation and an input object."_s},
        {"input that is a list", {{u"operation"_s, u"search"_s}, {u"input"_s, QJsonArray{}}},
         u"Use operation and an input object."_s},
        {"input that is null", {{u"operation"_s, u"search"_s}, {u"input"_s, QJsonValue()}},
         u"Use operation and an input object."_s},
        {"no operation", {{u"input"_s, QJsonObject{}}}, u"The knowledge operation contains unknown fields."_s},
        {"an operation that is no text", {{u"operation"_s, 1}}, u"The knowledge operation contains unknown fields."_s},
        {"an input key outside the twelve",
         {{u"operation"_s, u"search"_s}, {u"input"_s, QJsonObject{{u"tags"_s, u"x"_s}}}},
         u"The knowledge operation contains unknown fields."_s},
        {"a key of another operation is ignored",
         {{u"operation"_s, u"search"_s}, {u"input"_s, QJsonObject{{u"title"_s, 5}, {u"expectedRevision"_s, u"x"_s}}}},
         {}},
        {"a query that is no text", {{u"operation"_s, u"search"_s}, {u"input"_s, QJsonObject{{u"query"_s, 5}}}},
         u"query must be text."_s},
        {"a query that is null", {{u"operation"_s, u"search"_s}, {u"input"_s, QJsonObject{{u"query"_s, QJsonValue()}}}},
         u"query must be text."_s},
        {"includeArchived as text",
         {{u"operation"_s, u"search"_s}, {u"input"_s, QJsonObject{{u"includeArchived"_s, u"true"_s}}}},
         u"includeArchived must be a boolean."_s},
        {"includeArchived as null",
         {{u"operation"_s, u"search"_s}, {u"input"_s, QJsonObject{{u"includeArchived"_s, QJsonValue()}}}},
         u"includeArchived must be a boolean."_s},
        {"projectID null", {{u"operation"_s, u"search"_s}, {u"input"_s, QJsonObject{{u"projectID"_s, QJsonValue()}}}},
         {}},
        {"projectID that is no UUID",
         {{u"operation"_s, u"search"_s}, {u"input"_s, QJsonObject{{u"projectID"_s, u"atlas"_s}}}},
         u"projectID must be a valid UUID or null."_s},
        {"projectID as a number", {{u"operation"_s, u"search"_s}, {u"input"_s, QJsonObject{{u"projectID"_s, 7}}}},
         u"projectID must be a valid UUID or null."_s},
        {"an id in lower case", {{u"operation"_s, u"get"_s}, {u"input"_s, QJsonObject{{u"id"_s, idText.toLower()}}}},
         {}},
        {"an id in braces",
         {{u"operation"_s, u"get"_s}, {u"input"_s, QJsonObject{{u"id"_s, QString(u'{' + idText + u'}')}}}},
         u"id must be a valid UUID or null."_s},
        {"an unknown operation with a malformed id",
         {{u"operation"_s, u"purge"_s}, {u"input"_s, QJsonObject{{u"id"_s, u"nope"_s}}}},
         u"id must be a valid UUID or null."_s},
        {"an unknown operation with a readable id",
         {{u"operation"_s, u"purge"_s}, {u"input"_s, QJsonObject{{u"id"_s, idText}}}}, u"Unknown knowledge operation."_s},
        {"an unknown operation without id", {{u"operation"_s, u"Search"_s}}, u"Unknown knowledge operation."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(call(c.arguments, worker, jobID)), c.failure);
    }
}

TEST_F(KnowledgeToolsTest, LimitsAndIntegersFollowTheirRules)
{
    const struct {
        const char* name;
        QJsonValue limit;
        QString failure;
    } cases[] = {
        {"1", 1, {}},
        {"100", 100, {}},
        {"7.0", 7.0, {}},
        {"0", 0, u"Choose a limit from 1 to 100."_s},
        {"101", 101, u"Choose a limit from 1 to 100."_s},
        {"-1", -1, u"limit must be a nonnegative integer."_s},
        {"2.5", 2.5, u"limit must be a nonnegative integer."_s},
        {"\"5\"", u"5"_s, u"limit must be a nonnegative integer."_s},
        {"null", QJsonValue(), u"limit must be a nonnegative integer."_s},
        {"true", true, u"limit must be a nonnegative integer."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(call(u"search"_s, {{u"limit"_s, c.limit}})), c.failure);
    }
    const QUuid id = addRecord(u"Release dates"_s);
    EXPECT_EQ(failure(call(u"archive"_s, {{u"id"_s, json::uuidText(id)}, {u"expectedRevision"_s, -1}})),
              u"expectedRevision must be a nonnegative integer."_s);
    EXPECT_EQ(failure(call(u"archive"_s, {{u"id"_s, json::uuidText(id)}, {u"expectedRevision"_s, 1.0}})), QString());
}

TEST_F(KnowledgeToolsTest, ASearchWithoutQueryListsTheReadableRecordsNewestFirst)
{
    const QUuid project = test::addProjectTo(*store, office);
    const QUuid otherOffice = newID();
    addRecord(u"Oldest"_s, [&](KnowledgeRecord& r) { r.updatedAt = r.updatedAt.addingSeconds(-100); });
    addRecord(u"Newest"_s, [&](KnowledgeRecord& r) { r.updatedAt = r.updatedAt.addingSeconds(100); });
    addRecord(u"In the project"_s, [&](KnowledgeRecord& r) { r.projectID = project; });
    addRecord(u"Archived"_s, [&](KnowledgeRecord& r) {
        r.archived = true;
        r.updatedAt = r.updatedAt.addingSeconds(10);
    });
    addRecord(u"Director's private note"_s, [&](KnowledgeRecord& r) { r.agentID = director; });
    addRecord(u"Dana's private note"_s, [&](KnowledgeRecord& r) {
        r.agentID = worker;
        r.updatedAt = r.updatedAt.addingSeconds(50);
    });
    addRecord(u"Another office"_s, [&](KnowledgeRecord& r) { r.officeID = otherOffice; });

    const QStringList readable{u"Newest"_s, u"Dana's private note"_s, u"In the project"_s, u"Oldest"_s};
    EXPECT_EQ(searchedTitles(), readable);
    EXPECT_EQ(searchedTitles({{u"projectID"_s, QJsonValue()}}), readable) << "null is no project filter";
    EXPECT_EQ(searchedTitles({{u"projectID"_s, json::uuidText(project)}}), QStringList{u"In the project"_s})
        << "records without a project are not in a project's search";
    EXPECT_EQ(searchedTitles({{u"includeArchived"_s, true}}),
              (QStringList{u"Newest"_s, u"Dana's private note"_s, u"Archived"_s, u"In the project"_s, u"Oldest"_s}));
    EXPECT_EQ(searchedTitles({{u"limit"_s, 2}}), (QStringList{u"Newest"_s, u"Dana's private note"_s}));
    EXPECT_EQ(searchedTitles({{u"query"_s, u"project oldest"_s}}), (QStringList{u"In the project"_s, u"Oldest"_s}));

    const QJsonObject answer = payload(call(u"search"_s));
    EXPECT_EQ(answer.value(u"search"_s),
              u"Keyword relevance, scoped to this office and the agent's accessible projects."_s);
}

TEST_F(KnowledgeToolsTest, ASearchReturnsFiftyRecordsUnlessAskedForMore)
{
    for (int i = 0; i < 60; ++i)
        addRecord(u"Note %1"_s.arg(i), [&](KnowledgeRecord& r) { r.updatedAt = r.updatedAt.addingSeconds(i); });
    EXPECT_EQ(searchedTitles().size(), 50);
    EXPECT_EQ(searchedTitles().first(), u"Note 59"_s);
    EXPECT_EQ(searchedTitles({{u"limit"_s, 100}}).size(), 60);
}

TEST_F(KnowledgeToolsTest, TheQueryMayHaveTwoThousandCharacters)
{
    addRecord(u"Release dates"_s);
    const QString coder = u"👩‍💻"_s; // one character of several code points
    EXPECT_EQ(failure(call(u"search"_s, {{u"query"_s, coder.repeated(2000)}})), QString());
    EXPECT_EQ(failure(call(u"search"_s, {{u"query"_s, QString(2000, u'r')}})), QString());
    EXPECT_EQ(failure(call(u"search"_s, {{u"query"_s, coder.repeated(2001)}})), u"The search query is too long."_s);
}

TEST_F(KnowledgeToolsTest, ASummaryHasNineKeysAndTheBodysFirstFiveHundredCharacters)
{
    const QString body = u"é"_s.repeated(499) + u"👩‍💻"_s + u"tail"_s;
    const QUuid id = addRecord(u"Release dates"_s, [&](KnowledgeRecord& r) {
        r.body = body;
        r.kind = KnowledgeKind::decision;
        r.source = u"Planning call"_s;
        r.revision = 4;
        r.remoteOfficeID = newID();
    });
    const QJsonArray records = payload(call(u"search"_s)).value(u"records"_s).toArray();
    ASSERT_EQ(records.size(), 1);
    const QJsonObject summary = records.first().toObject();
    EXPECT_EQ(summary.keys(), (QStringList{u"excerpt"_s, u"id"_s, u"kind"_s, u"projectID"_s, u"remoteOfficeID"_s,
                                           u"revision"_s, u"source"_s, u"title"_s, u"updatedAt"_s}));
    EXPECT_EQ(summary[u"id"_s], json::uuidText(id));
    EXPECT_EQ(summary[u"excerpt"_s], QString(u"é"_s.repeated(499) + u"👩‍💻"_s)) << "cut without a mark";
    EXPECT_EQ(summary[u"kind"_s], u"decision"_s);
    EXPECT_TRUE(summary[u"projectID"_s].isNull());
    EXPECT_EQ(summary[u"remoteOfficeID"_s], json::uuidText(*stored(id).remoteOfficeID));
    EXPECT_EQ(summary[u"source"_s], u"Planning call"_s);
    EXPECT_EQ(summary[u"updatedAt"_s], u"2025-12-31T23:00:00Z"_s) << "UTC, whole seconds";
    EXPECT_EQ(summary[u"revision"_s].toInt(), 4);
}

TEST_F(KnowledgeToolsTest, GetShowsAReadableRecordWholeAndHidesTheRest)
{
    const QUuid project = test::addProjectTo(*store, office);
    const QUuid archived = addRecord(u"Archived"_s, [&](KnowledgeRecord& r) {
        r.archived = true;
        r.projectID = project;
        r.sourceJobID = jobID;
        r.reviewedAt = clock.date();
    });
    const QUuid foreign = addRecord(u"Another office"_s, [&](KnowledgeRecord& r) { r.officeID = newID(); });
    const QUuid directors = addRecord(u"Director's note"_s, [&](KnowledgeRecord& r) { r.agentID = director; });
    const QUuid shared = addRecord(u"Shared"_s);

    for (const QUuid& hidden : {foreign, directors, newID()})
        EXPECT_EQ(failure(call(u"get"_s, {{u"id"_s, json::uuidText(hidden)}})), outOfScope);
    EXPECT_EQ(failure(call(u"get"_s)), u"Choose a record id from search."_s);
    EXPECT_EQ(failure(call(u"get"_s, {{u"id"_s, QJsonValue()}})), u"Choose a record id from search."_s);

    const QJsonObject whole = payload(call(u"get"_s, {{u"id"_s, json::uuidText(archived)}}));
    EXPECT_EQ(whole.keys(), (QStringList{u"archived"_s, u"body"_s, u"createdAt"_s, u"id"_s, u"kind"_s, u"officeID"_s,
                                         u"projectID"_s, u"reviewedAt"_s, u"revision"_s, u"source"_s, u"sourceJobID"_s,
                                         u"title"_s, u"updatedAt"_s}));
    EXPECT_EQ(whole[u"archived"_s], true);
    EXPECT_EQ(whole[u"officeID"_s], json::uuidText(office));
    EXPECT_EQ(whole[u"projectID"_s], json::uuidText(project));
    EXPECT_EQ(whole[u"sourceJobID"_s], json::uuidText(jobID));
    EXPECT_EQ(whole[u"reviewedAt"_s], u"2026-01-01T00:00:00Z"_s);
    EXPECT_EQ(whole[u"kind"_s], u"fact"_s);
    EXPECT_EQ(whole[u"revision"_s].toInt(), 1);

    const QJsonObject plain = payload(call(u"get"_s, {{u"id"_s, json::uuidText(shared)}}));
    EXPECT_FALSE(plain.contains(u"projectID"_s) || plain.contains(u"agentID"_s) || plain.contains(u"reviewedAt"_s))
        << "unset fields are left out";

    const QJsonObject directorsView = payload(call(QJsonObject{{u"operation"_s, u"get"_s},
                                                               {u"input"_s, QJsonObject{{u"id"_s, json::uuidText(directors)}}}},
                                                   director, test::addJobTo(*store, director, office, JobStatus::running)));
    EXPECT_EQ(directorsView[u"title"_s], u"Director's note"_s);
}

TEST_F(KnowledgeToolsTest, ANewRecordBelongsToTheRunningJobsProjectUnlessToldOtherwise)
{
    const QUuid project = test::addProjectTo(*store, office);
    store->editTaskStampingCompletion(jobID, [&](Job& job) { job.projectID = project; });

    const QJsonObject created = payload(call(u"save"_s, {{u"title"_s, u"  Release dates  "_s},
                                                         {u"body"_s, u"Fridays only."_s}}));
    EXPECT_EQ(created[u"projectID"_s], json::uuidText(project));
    EXPECT_EQ(created[u"title"_s], u"Release dates"_s) << "the store trims";
    EXPECT_EQ(created[u"kind"_s], u"fact"_s);
    EXPECT_EQ(created[u"source"_s], u""_s);
    EXPECT_EQ(created[u"archived"_s], false);
    EXPECT_EQ(created[u"revision"_s].toInt(), 1);
    EXPECT_EQ(created[u"createdAt"_s], u"2026-01-01T00:00:00Z"_s);
    EXPECT_FALSE(created.contains(u"agentID"_s) || created.contains(u"createdByAgentID"_s));
    ASSERT_EQ(fake->saves.size(), 1);
    EXPECT_EQ(fake->saves.first().first.revision, 0) << "a new record reaches the store at revision 0";
    EXPECT_EQ(fake->saves.first().second, PortfolioActor::agent(worker, jobID));
    EXPECT_EQ(stored(QUuid::fromString(created[u"id"_s].toString())).title, u"Release dates"_s);

    const QJsonObject officeWide = payload(call(u"save"_s, {{u"title"_s, u"Style"_s},
                                                            {u"body"_s, u"Plain words."_s},
                                                            {u"kind"_s, u"convention"_s},
                                                            {u"projectID"_s, QJsonValue()}}));
    EXPECT_FALSE(officeWide.contains(u"projectID"_s));
    EXPECT_EQ(officeWide[u"kind"_s], u"convention"_s);
}

TEST_F(KnowledgeToolsTest, SavingChecksWhatTheToolOwnsAndPassesTheStoresRefusals)
{
    const QUuid id = addRecord(u"Release dates"_s);
    const QString idText = json::uuidText(id);
    const struct {
        const char* name;
        QJsonObject input;
        QString failure;
        bool reachesStore;
    } cases[] = {
        {"a new record without texts", {}, textLimits, true},
        {"a new record with expectedRevision", {{u"title"_s, u"T"_s}, {u"body"_s, u"B"_s}, {u"expectedRevision"_s, 0}},
         u"Omit expectedRevision when creating a record."_s, false},
        {"a kind in another letter case", {{u"title"_s, u"T"_s}, {u"body"_s, u"B"_s}, {u"kind"_s, u"Fact"_s}},
         u"Choose a supported knowledge kind."_s, false},
        {"a kind that is no text", {{u"title"_s, u"T"_s}, {u"body"_s, u"B"_s}, {u"kind"_s, 1}}, u"kind must be text."_s,
         false},
        {"a title that is no text", {{u"title"_s, QJsonValue()}, {u"body"_s, u"B"_s}}, u"title must be text."_s, false},
        {"an agentID that is no UUID", {{u"title"_s, u"T"_s}, {u"body"_s, u"B"_s}, {u"agentID"_s, u"Dana"_s}},
         u"agentID must be a valid UUID or null."_s, false},
        {"an edit without revision", {{u"id"_s, idText}, {u"title"_s, u"New"_s}}, exactRevision, false},
        {"an edit with another revision", {{u"id"_s, idText}, {u"expectedRevision"_s, 2}, {u"title"_s, u"New"_s}},
         exactRevision, false},
        {"an edit of a hidden record", {{u"id"_s, json::uuidText(newID())}, {u"expectedRevision"_s, 1}}, outOfScope,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->saves.clear();
        EXPECT_EQ(failure(call(u"save"_s, c.input)), c.failure);
        EXPECT_EQ(fake->saves.size(), c.reachesStore ? 1 : 0);
    }
    EXPECT_EQ(stored(id).revision, 1) << "nothing was changed";

    fake->refusal = u"This agent cannot write knowledge in the selected scope."_s;
    EXPECT_EQ(failure(call(u"save"_s, {{u"id"_s, idText}, {u"expectedRevision"_s, 1}, {u"title"_s, u"New"_s}})),
              *fake->refusal);
}

TEST_F(KnowledgeToolsTest, AnEditChangesOnlyWhatItCarries)
{
    const QUuid project = test::addProjectTo(*store, office);
    const QUuid remote = newID();
    const QUuid id = addRecord(u"Release dates"_s, [&](KnowledgeRecord& r) {
        r.agentID = worker;
        r.projectID = project;
        r.remoteOfficeID = remote;
        r.source = u"Planning call"_s;
        r.kind = KnowledgeKind::question;
    });
    const QString idText = json::uuidText(id);

    const QJsonObject kept = payload(call(u"save"_s, {{u"id"_s, idText}, {u"expectedRevision"_s, 1}, {u"body"_s, u"Mondays."_s}}));
    EXPECT_EQ(kept[u"body"_s], u"Mondays."_s);
    EXPECT_EQ(kept[u"title"_s], u"Release dates"_s);
    EXPECT_EQ(kept[u"agentID"_s], json::uuidText(worker)) << "an omitted agentID leaves the agent";
    EXPECT_EQ(kept[u"projectID"_s], json::uuidText(project));
    EXPECT_EQ(kept[u"remoteOfficeID"_s], json::uuidText(remote));
    EXPECT_EQ(kept[u"kind"_s], u"question"_s);
    EXPECT_EQ(kept[u"source"_s], u"Planning call"_s);
    EXPECT_EQ(kept[u"revision"_s].toInt(), 2);

    const QJsonObject shared = payload(call(u"save"_s, {{u"id"_s, idText},
                                                        {u"expectedRevision"_s, 2},
                                                        {u"agentID"_s, QJsonValue()},
                                                        {u"remoteOfficeID"_s, QJsonValue()},
                                                        {u"kind"_s, u"decision"_s}}));
    EXPECT_FALSE(shared.contains(u"agentID"_s)) << "null makes the record shared";
    EXPECT_FALSE(shared.contains(u"remoteOfficeID"_s));
    EXPECT_EQ(shared[u"projectID"_s], json::uuidText(project));
    EXPECT_EQ(shared[u"kind"_s], u"decision"_s);
    EXPECT_FALSE(stored(id).agentID);
    EXPECT_EQ(stored(id).revision, 3);
}

TEST_F(KnowledgeToolsTest, TheSecondOfTwoEditsOfTheSameRevisionIsRefused)
{
    const QUuid id = addRecord(u"Release dates"_s, [](KnowledgeRecord& r) { r.revision = 3; });
    Desk iris;
    iris.officeID = office;
    iris.name = u"Iris"_s;
    store->editState([&](OfficeState& state) { state.desks.append(iris); });
    const QUuid irisJob = test::addJobTo(*store, iris.id, office, JobStatus::running);

    const auto edit = [&](const QUuid& desk, const QUuid& job, const QString& body) {
        return call(QJsonObject{{u"operation"_s, u"save"_s},
                                {u"input"_s, QJsonObject{{u"id"_s, json::uuidText(id)}, {u"expectedRevision"_s, 3},
                                                         {u"body"_s, body}}}},
                    desk, job);
    };
    EXPECT_EQ(payload(edit(worker, jobID, u"Dana's version"_s))[u"revision"_s].toInt(), 4);
    EXPECT_EQ(failure(edit(iris.id, irisJob, u"Iris's version"_s)), exactRevision);
    EXPECT_EQ(stored(id).body, u"Dana's version"_s);
    EXPECT_EQ(stored(id).revision, 4);
}

TEST_F(KnowledgeToolsTest, ArchiveAndRestoreNameTheRevisionTheyWereBasedOn)
{
    const QUuid id = addRecord(u"Release dates"_s);
    const QString idText = json::uuidText(id);

    EXPECT_EQ(failure(call(u"archive"_s)), u"Provide id and expectedRevision."_s);
    EXPECT_EQ(failure(call(u"restore"_s, {{u"id"_s, idText}})), u"Provide id and expectedRevision."_s);
    EXPECT_EQ(failure(call(u"archive"_s, {{u"expectedRevision"_s, 1}})), u"Provide id and expectedRevision."_s);
    EXPECT_EQ(failure(call(u"archive"_s, {{u"id"_s, idText}, {u"expectedRevision"_s, 2}})), changedRecord);

    const QJsonObject archived = payload(call(u"archive"_s, {{u"id"_s, idText}, {u"expectedRevision"_s, 1}}));
    EXPECT_EQ(archived, (QJsonObject{{u"id"_s, idText}, {u"archived"_s, true}}));
    EXPECT_TRUE(stored(id).archived);
    EXPECT_EQ(fake->saves.last().second, PortfolioActor::agent(worker, jobID));

    EXPECT_EQ(failure(call(u"restore"_s, {{u"id"_s, idText}, {u"expectedRevision"_s, 1}})), changedRecord);
    EXPECT_TRUE(stored(id).archived);
    EXPECT_EQ(payload(call(u"archive"_s, {{u"id"_s, idText}, {u"expectedRevision"_s, 2}})), archived)
        << "archiving an archived record saves it again";
    EXPECT_EQ(payload(call(u"restore"_s, {{u"id"_s, idText}, {u"expectedRevision"_s, 3}})),
              (QJsonObject{{u"id"_s, idText}, {u"archived"_s, false}}));
    EXPECT_FALSE(stored(id).archived);

    fake->refusal = u"Only the author or Managing Director can revise this knowledge record."_s;
    EXPECT_EQ(failure(call(u"archive"_s, {{u"id"_s, idText}, {u"expectedRevision"_s, 4}})), *fake->refusal);
    EXPECT_FALSE(stored(id).archived);
}

TEST_F(KnowledgeToolsTest, ASuccessIsOneTextOfCompactSortedJson)
{
    const QJsonObject result = KnowledgeTools::result(QJsonObject{{u"b"_s, 1}, {u"a"_s, QJsonObject{{u"d"_s, 2}, {u"c"_s, 3}}}});
    EXPECT_EQ(result, (QJsonObject{{u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s},
                                                                         {u"text"_s, uR"({"a":{"c":3,"d":2},"b":1})"_s}}}}}));
}

// The tool is offered only by a store that has a knowledge owner, and then answers through the
// run's context.
class KnowledgeToolInstallTest : public test::StoreTest {};

TEST_F(KnowledgeToolInstallTest, AStoreWithoutAKnowledgeOwnerOffersNoKnowledgeTool)
{
    tools::installOfficeTools(*store);
    EXPECT_TRUE(runtime::runServices(*store).appTools.contains(u"lnh_work_plan"_s));
    EXPECT_FALSE(runtime::runServices(*store).appTools.contains(u"lnh_knowledge"_s));
}

TEST_F(KnowledgeToolInstallTest, AStoreWithAKnowledgeOwnerAnswersKnowledgeCalls)
{
    store->setControllerFactory<KnowledgeBase>(
        [](OfficeStore& owner, const QString&) { return std::make_unique<FakeKnowledgeBase>(owner); });
    tools::installOfficeTools(*store);
    const RunServices& services = runtime::runServices(*store);
    ASSERT_TRUE(services.appTools.contains(u"lnh_knowledge"_s));
    const AppTool& tool = services.appTools.value(u"lnh_knowledge"_s);
    EXPECT_EQ(tool.definition, KnowledgeTools::definition());

    ToolCallContext context;
    context.store = store.get();
    context.desk = *store->desk(worker);
    context.jobID = addJob(JobStatus::running);
    const QJsonObject arguments{{u"operation"_s, u"save"_s},
                                {u"input"_s, QJsonObject{{u"title"_s, u"Release dates"_s}, {u"body"_s, u"Fridays."_s}}}};
    const QJsonObject result = QCoro::waitFor(tool.handle(u"lnh_knowledge"_s, arguments, context));
    EXPECT_FALSE(result.contains(u"isError"_s));
    ASSERT_EQ(knowledge::records(store->state()).size(), 1);
    EXPECT_EQ(knowledge::records(store->state()).first().title, u"Release dates"_s);
}

} // namespace
} // namespace lnh
