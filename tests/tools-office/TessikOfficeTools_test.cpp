// lnh_tessik answering the managing director: directly, for who may call it and the checks of its
// arguments, and through a client nobody here wrote (the MCP TypeScript SDK's stdio client, run
// with node), our bridge and a broker over the run's own tool dispatcher.
//
// Preparing a handoff is the store's own work; the cases that need one stored go through it.

#include "base/FunctionRef.h"
#include "cloud/CloudOfficeAPI.h"
#include "fixtures/tessik/StandInTessikServer.h"
#include "model/JsonStream.h"
#include "runtime/RunServices.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "tessik/TessikAPI.h"
#include "tessik/TessikConnections.h"
#include "tessik/TessikTasks.h"
#include "tools-office/McpSdkRoad.h"
#include "tools-office/OfficeTools.h"
#include "tools-office/TessikOfficeTools.h"
#include "tools-office/ToolResults.h"

#include <QDir>
#include <QJsonArray>
#include <QNetworkCookie>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// Starting node and the bridge takes long on a busy machine; a road that works ends in seconds.
constexpr int kTessikClientWait = 180000;

const QString tessikNotDirector = u"Only the active local managing director can use Tessik handoffs."_s;
const QString tessikNoOperation = u"Choose list, prepare or status."_s;
const QString tessikNoOffice = u"Choose an enabled Tessik office and a stable requestID."_s;
const QString tessikNoHandoff = u"No Tessik handoff with that reference belongs to this task."_s;
const QString tessikReviewStep = u"Ask the user to review and send in the Tessik office in LNH. This is not yet sent."_s;
const QString tessikReportStep = u"LNH checks this original run and reports its actual results automatically."_s;
const QString tessikNotResumed = u"Connect and resume this Tessik office before sending a task of up to 32 KB."_s;

// All four keys, as the schema asks of every call.
QJsonObject tessikCall(const QString& operation, const QString& officeID = {}, const QString& requestID = {},
                       const QString& prompt = {})
{
    return QJsonObject{{u"operation"_s, operation}, {u"officeID"_s, officeID}, {u"requestID"_s, requestID},
                       {u"prompt"_s, prompt}};
}

// A company whose office may hand work to the Tessik offices "Harbour / Docks" and the paused
// "Quay", but not to "Closed" (signed out) nor "Elsewhere" (opened to another office); its
// director runs a job.
class TessikToolTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        test::StoreTest::SetUp();
        ASSERT_TRUE(store->desk(director)->isCoordinator());
        Office other;
        other.name = u"Studio"_s;
        other.driver = Office::localDriver;
        otherLocal = other.id;
        harbour = addTessik(u"Harbour / Docks"_s, u"Robin"_s, true, {office});
        addTessik(u"Closed"_s, u"Sam"_s, false, {office}, &closed);
        addTessik(u"Elsewhere"_s, u"Kim"_s, true, {otherLocal}, &elsewhere);
        quay = addTessik(u"Quay"_s, u"Ada"_s, true, {otherLocal, office});
        store->editState([&](OfficeState& state) {
            state.offices.append(other);
            state.offices[state.offices.size() - 2].paused = true; // Quay
        });
        tools::installOfficeTools(*store);
        directorJob = test::addJobTo(*store, director, office, JobStatus::running);
    }

    QUuid addTessik(const QString& name, const QString& account, bool connected, const QList<QUuid>& allowed,
                    QUuid* id = nullptr)
    {
        Office tessik;
        tessik.name = name;
        tessik.driver = u"tessik"_s;
        TessikConnection connection;
        connection.endpoint = u"https://tessik.example.test"_s;
        connection.principal = account.toLower() + u"@example.test"_s;
        connection.displayName = account;
        connection.organization = u"quillon"_s;
        connection.connected = connected;
        connection.allowedLocalOfficeIDs = allowed;
        tessik.tessik = connection;
        store->editState([&](OfficeState& state) { state.offices.append(tessik); });
        if (id)
            *id = tessik.id;
        return tessik.id;
    }

    const Office& officeNamed(const QUuid& id) const
    {
        for (const Office& candidate : store->state().offices) {
            if (candidate.id == id)
                return candidate;
        }
        throw std::logic_error("no such office");
    }
    QList<TessikTask> tasksOf(const QUuid& id) const { return officeNamed(id).tessikTasks.value_or(QList<TessikTask>{}); }

    QJsonObject call(const QJsonObject& arguments, const std::optional<QUuid>& job = {},
                     const std::optional<Desk>& agent = {})
    {
        const Desk caller = agent.value_or(*store->desk(director));
        return test::finish(TessikOfficeTools::handle(arguments, *store, caller, job.value_or(directorJob)))
            .value.value_or(QJsonObject{});
    }

    QUuid harbour, quay, closed, elsewhere, otherLocal;
    QUuid directorJob;
};

TEST_F(TessikToolTest, TheDefinitionIsOfferedToEveryRun)
{
    const QJsonObject text{{u"type"_s, u"string"_s}};
    const QJsonObject expected{
        {u"name"_s, u"lnh_tessik"_s},
        {u"description"_s,
         u"Discover connected Tessik offices, prepare a handoff for user review, and read its actual status/results. "
         u"Tessik is separate from OpenClaw, local computer offices and LNH Cloud. This tool never signs in, grants "
         u"permissions, sends unreviewed work, or approves Tessik actions."_s},
        {u"inputSchema"_s,
         QJsonObject{{u"type"_s, u"object"_s},
                     {u"additionalProperties"_s, false},
                     {u"required"_s, QJsonArray{u"operation"_s, u"officeID"_s, u"requestID"_s, u"prompt"_s}},
                     {u"properties"_s,
                      QJsonObject{{u"operation"_s, QJsonObject{{u"type"_s, u"string"_s},
                                                               {u"enum"_s, QJsonArray{u"list"_s, u"prepare"_s, u"status"_s}}}},
                                  {u"officeID"_s, text},
                                  {u"requestID"_s, text},
                                  {u"prompt"_s, QJsonObject{{u"type"_s, u"string"_s}, {u"maxLength"_s, 32000}}}}}}},
    };
    EXPECT_EQ(TessikOfficeTools::definition(), expected);

    // A store without any other remote office still offers it: the handoffs live in the document.
    const auto tools = runtime::runServices(*store).appTools;
    ASSERT_TRUE(tools.contains(u"lnh_tessik"_s));
    EXPECT_EQ(tools.value(u"lnh_tessik"_s).definition, expected);
}

TEST_F(TessikToolTest, OnlyTheWorkingDirectorOfAnUnpausedLocalOfficeMayCall)
{
    // Each case brings its own desk, office and job, so none disturbs another.
    const auto deskIn = [&](const QUuid& officeID, FunctionRef<void(Desk&)> edit) {
        Desk desk = OfficeState::coordinator(officeID);
        edit(desk);
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk;
    };
    const auto localOffice = [&](bool paused, const QString& driver) {
        Office local;
        local.name = u"Branch"_s;
        local.driver = driver;
        local.paused = paused;
        store->editState([&](OfficeState& state) { state.offices.append(local); });
        return local.id;
    };
    struct Caller {
        Desk agent;
        QUuid job;
    };
    const auto working = [&](const Desk& desk, JobStatus status = JobStatus::running) {
        return Caller{desk, test::addJobTo(*store, desk.id, desk.officeID, status)};
    };
    const Desk stored = *store->desk(director);
    Desk unsaved = stored;
    unsaved.id = QUuid::createUuid();
    // The run's own copy says director; the document says otherwise.
    Desk claimsToLead = *store->desk(worker);
    claimsToLead.kind = DeskKind::coordinator;

    const struct {
        const char* what;
        Caller caller;
    } refused[] = {
        {"a temporary agent", working(deskIn(office, [](Desk& d) { d.kind = DeskKind::temporary; }))},
        {"an agent without a kind", working(*store->desk(worker))},
        {"a run whose copy of the desk claims to lead", Caller{claimsToLead, test::addJobTo(*store, worker, office, JobStatus::running)}},
        {"a paused director", working(deskIn(office, [](Desk& d) { d.paused = true; }))},
        {"an archived director", working(deskIn(office, [](Desk& d) { d.archived = true; }))},
        {"the director of a paused office", working(deskIn(localOffice(true, Office::localDriver), [](Desk&) {}))},
        {"the director of a remote office", working(deskIn(localOffice(false, u"openclaw"_s), [](Desk&) {}))},
        {"a queued job", working(stored, JobStatus::queued)},
        {"a finished job", working(stored, JobStatus::done)},
        {"a job of another desk", Caller{stored, test::addJobTo(*store, worker, office, JobStatus::running)}},
        {"a job that does not exist", Caller{stored, QUuid::createUuid()}},
        {"a desk the document does not hold", Caller{unsaved, test::addJobTo(*store, unsaved.id, office, JobStatus::running)}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        for (const QJsonObject& arguments :
             {tessikCall(u"list"_s), tessikCall(u"prepare"_s, json::uuidText(harbour), u"r"_s, u"Go."_s),
              tessikCall(u"status"_s, json::uuidText(harbour), u"r"_s), tessikCall(u"delete"_s)}) {
            const QJsonObject answer = call(arguments, c.caller.job, c.caller.agent);
            EXPECT_TRUE(answer[u"isError"_s].toBool());
            EXPECT_EQ(test::resultText(answer), tessikNotDirector);
        }
    }
    EXPECT_TRUE(tasksOf(harbour).isEmpty());

    // Waiting for the owner's approval is still working.
    const Caller waiting = working(stored, JobStatus::approval);
    EXPECT_FALSE(call(tessikCall(u"list"_s), waiting.job, waiting.agent)[u"isError"_s].toBool());
}

TEST_F(TessikToolTest, ListNamesTheSignedInOfficesOpenToThisOffice)
{
    const QJsonObject answer = call(tessikCall(u"list"_s));
    ASSERT_FALSE(answer[u"isError"_s].toBool()) << test::resultText(answer).toStdString();
    const auto entry = [](const QUuid& id, const QString& name, bool paused, const QString& account) {
        return QJsonObject{{u"id"_s, json::uuidText(id)}, {u"name"_s, name},
                           {u"driver"_s, u"tessik"_s},    {u"paused"_s, paused},
                           {u"account"_s, account},       {u"handoffMode"_s, u"user_review"_s},
                           {u"configured"_s, true}};
    };
    // Document order; the paused one is still there, flagged.
    const QJsonObject expected{{u"offices"_s, QJsonArray{entry(harbour, u"Harbour / Docks"_s, false, u"Robin"_s),
                                                         entry(quay, u"Quay"_s, true, u"Ada"_s)}}};
    EXPECT_EQ(answer[u"structuredContent"_s].toObject(), expected);
    EXPECT_EQ(test::resultPayload(answer), expected);
    // Compact, keys sorted, slashes escaped.
    const QString text = test::resultText(answer);
    EXPECT_TRUE(text.startsWith(u"{\"offices\":[{\"account\":\"Robin\",\"configured\":true,\"driver\":\"tessik\""_s))
        << text.toStdString();
    EXPECT_TRUE(text.contains(u"\"name\":\"Harbour \\/ Docks\""_s)) << text.toStdString();
    EXPECT_FALSE(answer.contains(u"isError"_s));

    // No office open to this one is an empty list, not a failure; nothing else is read for list.
    store->editState([&](OfficeState& state) {
        for (Office& o : state.offices) {
            if (o.tessik)
                o.tessik->allowedLocalOfficeIDs.removeAll(office);
        }
    });
    const QJsonObject none = call(QJsonObject{{u"operation"_s, u"list"_s}, {u"officeID"_s, 7}});
    EXPECT_FALSE(none[u"isError"_s].toBool());
    EXPECT_EQ(test::resultPayload(none), (QJsonObject{{u"offices"_s, QJsonArray{}}}));
    EXPECT_EQ(test::resultText(none), u"{\"offices\":[]}"_s);
}

TEST_F(TessikToolTest, RefusalsNameWhatIsWrongAndStoreNothing)
{
    const QString id = json::uuidText(harbour);
    QJsonObject numericOperation = tessikCall(u"list"_s);
    numericOperation[u"operation"_s] = 1;
    QJsonObject numericRequest = tessikCall(u"status"_s, id);
    numericRequest[u"requestID"_s] = 5;
    const struct {
        const char* what;
        QJsonObject arguments;
        QString message;
    } refusals[] = {
        {"no operation", QJsonObject{}, tessikNoOperation},
        {"an operation in another case", tessikCall(u"List"_s), tessikNoOperation},
        {"an unknown operation", tessikCall(u"send"_s, id, u"r"_s, u"Go."_s), tessikNoOperation},
        {"an operation that is not text", numericOperation, tessikNoOperation},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        const QJsonObject answer = call(refusal.arguments);
        EXPECT_TRUE(answer[u"isError"_s].toBool());
        EXPECT_EQ(test::resultText(answer), refusal.message);
    }

    // The office and the reference, the same for prepare and status.
    const struct {
        const char* what;
        QString officeID;
        QJsonValue requestID;
    } unchosen[] = {
        {"no office", QString(), u"r"_s},
        {"an office that is not a UUID", u"Harbour"_s, u"r"_s},
        {"an office in braces", u"{"_s + id + u"}"_s, u"r"_s},
        {"an office that is signed out", json::uuidText(closed), u"r"_s},
        {"an office opened to another office", json::uuidText(elsewhere), u"r"_s},
        {"a local office", json::uuidText(office), u"r"_s},
        {"an unknown office", json::uuidText(QUuid::createUuid()), u"r"_s},
        {"an empty requestID", id, u""_s},
        {"a requestID that is not text", id, 5},
        {"no requestID", id, QJsonValue()},
    };
    for (const QString& operation : {u"prepare"_s, u"status"_s}) {
        for (const auto& c : unchosen) {
            SCOPED_TRACE(operation.toStdString() + ": " + c.what);
            QJsonObject arguments{{u"operation"_s, operation}, {u"prompt"_s, u"Count the ships."_s}};
            if (!c.officeID.isEmpty())
                arguments.insert(u"officeID"_s, c.officeID);
            if (!c.requestID.isNull())
                arguments.insert(u"requestID"_s, c.requestID);
            const QJsonObject answer = call(arguments);
            EXPECT_TRUE(answer[u"isError"_s].toBool());
            EXPECT_EQ(test::resultText(answer), tessikNoOffice);
        }
    }
    for (const QUuid& tessik : {harbour, quay, closed, elsewhere})
        EXPECT_TRUE(tasksOf(tessik).isEmpty());
}

TEST_F(TessikToolTest, StatusReadsTheStoredHandoffOfThisTask)
{
    const QUuid otherJob = test::addJobTo(*store, director, office, JobStatus::running);
    const auto task = [](std::optional<QUuid> source, const QString& requestID, const QString& status) {
        TessikTask t;
        t.sourceJobID = source;
        t.requestID = requestID;
        t.status = status;
        t.prompt = u"Count the ships."_s;
        return t;
    };
    TessikTask sent = task(directorJob, u"ships"_s, u"running"_s);
    sent.runID = u"run-7"_s;
    sent.output = u"12 ships / 3 boats"_s;
    sent.error = u"Waiting for a slot."_s;
    const TessikTask later = task(directorJob, u"ships"_s, u"done"_s);
    const TessikTask draft = task(directorJob, u"draft"_s, u"awaitingReview"_s);
    // "café" with its accent as a character of its own.
    const TessikTask accented = task(directorJob, u"caf\u00E9"_s, u"awaitingReview"_s);
    TessikTask dismissed = task(directorJob, u"dropped"_s, u"dismissed"_s);
    dismissed.error = u"The user dismissed this prepared handoff. It was not sent to Tessik."_s;
    const QList<TessikTask> tasks{sent, later, draft, accented, dismissed, task(otherJob, u"boats"_s, u"done"_s),
                                  task(std::nullopt, u"rope"_s, u"done"_s)};
    store->editState([&](OfficeState& state) {
        for (Office& o : state.offices) {
            if (o.id == harbour)
                o.tessikTasks = tasks;
        }
    });

    const auto receipt = [&](const TessikTask& t, const QString& runID, const QString& nextStep) {
        return QJsonObject{{u"receiptID"_s, json::uuidText(t.id)}, {u"requestID"_s, t.requestID},
                           {u"officeID"_s, json::uuidText(harbour)}, {u"status"_s, t.status},
                           {u"runID"_s, runID},                      {u"output"_s, t.output},
                           {u"issue"_s, t.error},                    {u"nextStep"_s, nextStep}};
    };
    const struct {
        const char* what;
        QString officeID;
        QString requestID;
        std::optional<QJsonObject> receipt;
    } reads[] = {
        // The first of two with one reference, in stored order.
        {"a sent handoff", json::uuidText(harbour), u"ships"_s, receipt(sent, u"run-7"_s, tessikReportStep)},
        {"the office in lower case", json::uuidText(harbour).toLower(), u"ships"_s,
         receipt(sent, u"run-7"_s, tessikReportStep)},
        {"a handoff waiting for review", json::uuidText(harbour), u"draft"_s, receipt(draft, u""_s, tessikReviewStep)},
        // The same reference, its accent written as a combining mark, as prepare would take it.
        {"a reference in another normal form", json::uuidText(harbour), u"cafe\u0301"_s,
         receipt(accented, u""_s, tessikReviewStep)},
        {"a dismissed handoff", json::uuidText(harbour), u"dropped"_s, receipt(dismissed, u""_s, tessikReportStep)},
        {"a reference in another case", json::uuidText(harbour), u"Ships"_s, std::nullopt},
        {"a reference of another job", json::uuidText(harbour), u"boats"_s, std::nullopt},
        {"the owner's own message", json::uuidText(harbour), u"rope"_s, std::nullopt},
        {"another enabled office", json::uuidText(quay), u"ships"_s, std::nullopt},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.what);
        const QJsonObject answer = call(tessikCall(u"status"_s, read.officeID, read.requestID));
        if (read.receipt) {
            ASSERT_FALSE(answer[u"isError"_s].toBool()) << test::resultText(answer).toStdString();
            EXPECT_EQ(answer[u"structuredContent"_s].toObject(), *read.receipt);
            EXPECT_EQ(test::resultPayload(answer), *read.receipt);
        } else {
            EXPECT_TRUE(answer[u"isError"_s].toBool());
            EXPECT_EQ(test::resultText(answer), tessikNoHandoff);
        }
    }
    EXPECT_TRUE(test::resultText(call(tessikCall(u"status"_s, json::uuidText(harbour), u"ships"_s)))
                    .contains(u"12 ships \\/ 3 boats"_s));
    EXPECT_EQ(tasksOf(harbour), tasks);

    // Once the office is signed out, or no longer open to this office, its handoffs are out of reach.
    const struct {
        const char* what;
        std::function<void(TessikConnection&)> change;
    } closings[] = {
        {"no longer open to this office", [&](TessikConnection& c) { c.allowedLocalOfficeIDs = {otherLocal}; }},
        {"signed out", [](TessikConnection& c) { c.connected = false; }},
    };
    for (const auto& closing : closings) {
        SCOPED_TRACE(closing.what);
        const TessikConnection before = *officeNamed(harbour).tessik;
        store->editState([&](OfficeState& state) {
            for (Office& o : state.offices) {
                if (o.id == harbour)
                    closing.change(*o.tessik);
            }
        });
        EXPECT_EQ(test::resultText(call(tessikCall(u"status"_s, json::uuidText(harbour), u"ships"_s))), tessikNoOffice);
        store->editState([&](OfficeState& state) {
            for (Office& o : state.offices) {
                if (o.id == harbour)
                    o.tessik = before;
            }
        });
    }
}

TEST_F(TessikToolTest, TheStoresRefusalReachesTheDirectorUnchanged)
{
    // Whatever the store says of a handoff to the paused office is what the director reads.
    const Expected<TessikTask> direct = test::awaited(tessik::prepareTessik(*store, quay, u"Go."_s, directorJob, u"quay-1"_s));
    ASSERT_FALSE(direct.has_value());
    const QJsonObject answer = call(tessikCall(u"prepare"_s, json::uuidText(quay), u"quay-1"_s, u"Go."_s));
    EXPECT_TRUE(answer[u"isError"_s].toBool());
    EXPECT_EQ(test::resultText(answer), direct.error().message());
    EXPECT_TRUE(tasksOf(quay).isEmpty());
}

TEST_F(TessikToolTest, APreparedHandoffWaitsForReviewAndIsPreparedOnce)
{
    const QString lower = json::uuidText(harbour).toLower();
    const QJsonObject first = call(tessikCall(u"prepare"_s, lower, u"ships"_s, u"  Count the ships in the bay/harbour.\n"_s));
    ASSERT_FALSE(first[u"isError"_s].toBool()) << test::resultText(first).toStdString();
    ASSERT_EQ(tasksOf(harbour).size(), 1);
    const TessikTask stored = tasksOf(harbour).first();
    EXPECT_EQ(stored.sourceJobID, directorJob);
    EXPECT_EQ(stored.prompt, u"Count the ships in the bay/harbour."_s);
    const QJsonObject expected{{u"receiptID"_s, json::uuidText(stored.id)},
                               {u"requestID"_s, u"ships"_s},
                               {u"officeID"_s, json::uuidText(harbour)},
                               {u"status"_s, u"awaitingReview"_s},
                               {u"runID"_s, u""_s},
                               {u"output"_s, u""_s},
                               {u"issue"_s, u""_s},
                               {u"nextStep"_s, tessikReviewStep}};
    EXPECT_EQ(first[u"structuredContent"_s].toObject(), expected);

    // The same reference and text again is the same handoff; status reads it back.
    for (const QJsonObject& again :
         {tessikCall(u"prepare"_s, json::uuidText(harbour), u"ships"_s, u"Count the ships in the bay/harbour."_s),
          tessikCall(u"status"_s, lower, u"ships"_s)}) {
        const QJsonObject answer = call(again);
        EXPECT_EQ(answer[u"structuredContent"_s].toObject(), expected) << test::resultText(answer).toStdString();
    }
    EXPECT_EQ(tasksOf(harbour).size(), 1);

    const struct {
        const char* what;
        QJsonObject arguments;
        QString message;
    } refusals[] = {
        {"the same reference with another text",
         tessikCall(u"prepare"_s, lower, u"ships"_s, u"Count the boats."_s),
         u"This requestID already refers to a different handoff."_s},
        {"a prompt of white space", tessikCall(u"prepare"_s, lower, u"blank"_s, u" \n\t "_s), tessikNotResumed},
        {"no prompt", QJsonObject{{u"operation"_s, u"prepare"_s}, {u"officeID"_s, lower}, {u"requestID"_s, u"none"_s}},
         tessikNotResumed},
        {"a paused office", tessikCall(u"prepare"_s, json::uuidText(quay), u"quay"_s, u"Go."_s), tessikNotResumed},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        const QJsonObject answer = call(refusal.arguments);
        EXPECT_TRUE(answer[u"isError"_s].toBool());
        EXPECT_EQ(test::resultText(answer), refusal.message);
    }
    EXPECT_EQ(tasksOf(harbour).size(), 1);
    EXPECT_TRUE(tasksOf(quay).isEmpty());
}

// The road through the SDK client, the bridge and the broker of the director's live run.
class TessikToolSdkRoadTest : public test::McpSdkRoadTest<TessikToolTest> {
protected:
    void SetUp() override
    {
        McpSdkRoadTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        folder = dir.path() + u"/run"_s;
        QDir().mkpath(folder);
        road = test::startLiveToolRoad(*store, director, directorJob, folder);
    }
    static QJsonObject sdkCall(const QJsonObject& arguments)
    {
        return QJsonObject{{u"name"_s, u"lnh_tessik"_s}, {u"arguments"_s, arguments}};
    }

    QString folder;
};

TEST_F(TessikToolSdkRoadTest, TheDirectorListsAndReadsAndOthersAreTurnedAway)
{
    TessikTask sent;
    sent.sourceJobID = directorJob;
    sent.requestID = u"ships"_s;
    sent.status = u"running"_s;
    sent.runID = u"run-7"_s;
    sent.output = u"12 ships / 3 boats"_s;
    store->editState([&](OfficeState& state) {
        for (Office& o : state.offices) {
            if (o.id == harbour)
                o.tessikTasks = QList<TessikTask>{sent};
        }
    });
    const QString id = json::uuidText(harbour);
    const QJsonObject report = test::callThroughTheSdk(
        client, sdk, *road.broker,
        QJsonArray{sdkCall(tessikCall(u"list"_s)), sdkCall(tessikCall(u"status"_s, id.toLower(), u"ships"_s)),
                   sdkCall(tessikCall(u"status"_s, id, u"boats"_s)),
                   sdkCall(tessikCall(u"prepare"_s, json::uuidText(elsewhere), u"r"_s, u"Go."_s))},
        kTessikClientWait);
    ASSERT_FALSE(report.isEmpty());

    bool listedHere = false;
    for (const QJsonValue& tool : report[u"tools"_s].toArray()) {
        if (tool[u"name"_s] == u"lnh_tessik"_s) {
            listedHere = true;
            EXPECT_EQ(tool[u"inputSchema"_s].toObject(), TessikOfficeTools::definition()[u"inputSchema"_s].toObject());
        }
    }
    EXPECT_TRUE(listedHere);

    const QJsonArray results = report[u"results"_s].toArray();
    ASSERT_EQ(results.size(), 4);
    const QJsonArray offices = test::resultPayload(results[0].toObject())[u"offices"_s].toArray();
    ASSERT_EQ(offices.size(), 2);
    EXPECT_EQ(offices[0][u"id"_s], id);
    // The text reaches the client as the tool wrote it, its slashes escaped.
    EXPECT_TRUE(test::resultText(results[0].toObject()).contains(u"Harbour \\/ Docks"_s));
    EXPECT_FALSE(results[1][u"isError"_s].toBool());
    const QJsonObject read = test::resultPayload(results[1].toObject());
    EXPECT_EQ(read[u"receiptID"_s], json::uuidText(sent.id));
    EXPECT_EQ(read[u"officeID"_s], id);
    EXPECT_EQ(read[u"runID"_s], u"run-7"_s);
    EXPECT_EQ(read[u"output"_s], u"12 ships / 3 boats"_s);
    EXPECT_EQ(read[u"nextStep"_s], tessikReportStep);
    EXPECT_TRUE(test::resultText(results[1].toObject()).contains(u"12 ships \\/ 3 boats"_s));
    EXPECT_TRUE(results[2][u"isError"_s].toBool());
    EXPECT_EQ(test::resultText(results[2].toObject()), tessikNoHandoff);
    EXPECT_TRUE(results[3][u"isError"_s].toBool());
    EXPECT_EQ(test::resultText(results[3].toObject()), tessikNoOffice);

    // An agent of the office that is not its director, on its own live run.
    const QUuid workerJob = test::addJobTo(*store, worker, office, JobStatus::running);
    test::LiveToolRoad workerRoad = test::startLiveToolRoad(*store, worker, workerJob, folder);
    QProcess workerClient;
    const QJsonObject refused = test::callThroughTheSdk(
        workerClient, sdk, *workerRoad.broker,
        QJsonArray{sdkCall(tessikCall(u"list"_s)), sdkCall(tessikCall(u"prepare"_s, id, u"r"_s, u"Go."_s))},
        kTessikClientWait);
    test::endLiveToolRoad(workerClient, workerRoad);
    const QJsonArray answers = refused[u"results"_s].toArray();
    ASSERT_EQ(answers.size(), 2);
    for (const QJsonValue& answer : answers) {
        EXPECT_TRUE(answer[u"isError"_s].toBool());
        EXPECT_EQ(test::resultText(answer.toObject()), tessikNotDirector);
    }
    EXPECT_EQ(tasksOf(harbour), QList<TessikTask>{sent});
}

TEST_F(TessikToolSdkRoadTest, OneReferenceTwiceIsOneHandoffAndStatusFollowsTheOwnersSend)
{
    // Harbour's connection belongs to the stand-in server's signed-in account.
    test::StandInTessikServer server;
    ASSERT_TRUE(server.isListening());
    const QList<QNetworkCookie> cookies{QNetworkCookie("portal_session", server.session.toUtf8())};
    const TessikAPI api(CloudOfficeAPI::endpoint(server.address()), cookies);
    const auto identity = test::finish(api.identity());
    ASSERT_TRUE(identity.value) << "the stand-in did not say who is signed in";
    store->editState([&](OfficeState& state) {
        for (Office& o : state.offices) {
            if (o.id != harbour)
                continue;
            o.tessik->endpoint = server.address();
            o.tessik->principal = identity.value->principal;
            o.tessik->organization = identity.value->organization;
            o.tessik->displayName = identity.value->displayName;
            o.tessik->workspaceID = identity.value->workspaceID;
        }
    });
    tessik::setAPIOverride(*store, [&server, cookies](const TessikConnection&) {
        return TessikAPI(CloudOfficeAPI::endpoint(server.address()), cookies);
    });

    const QString id = json::uuidText(harbour);
    const QJsonObject prepare = tessikCall(u"prepare"_s, id, u"ships"_s, u"Count the ships in the bay/harbour."_s);
    const QJsonObject before = test::callThroughTheSdk(
        client, sdk, *road.broker,
        QJsonArray{sdkCall(prepare), sdkCall(prepare), sdkCall(tessikCall(u"status"_s, id, u"ships"_s))},
        kTessikClientWait);
    const QJsonArray results = before[u"results"_s].toArray();
    ASSERT_EQ(results.size(), 3);

    ASSERT_EQ(tasksOf(harbour).size(), 1);
    const TessikTask prepared = tasksOf(harbour).first();
    for (const QJsonValue& answer : results) {
        ASSERT_FALSE(answer[u"isError"_s].toBool()) << test::resultText(answer.toObject()).toStdString();
        const QJsonObject receipt = test::resultPayload(answer.toObject());
        EXPECT_EQ(receipt[u"receiptID"_s], json::uuidText(prepared.id));
        EXPECT_EQ(receipt[u"status"_s], u"awaitingReview"_s);
        EXPECT_EQ(receipt[u"runID"_s], u""_s);
        EXPECT_EQ(receipt[u"nextStep"_s], tessikReviewStep);
    }
    // Preparing sent nothing.
    EXPECT_TRUE(server.receivedOn(u"/api/turn"_s).isEmpty());

    // The owner sends it from the office page.
    const auto sent = test::finish(tessik::sendPreparedTessik(*store, harbour, prepared.id));
    ASSERT_TRUE(sent.done);
    const QString key = u"lnh-"_s + json::uuidText(prepared.id);
    ASSERT_EQ(server.turnsWithKey(key), 1);
    const QString runID = server.runOfKey.value(key);
    const TessikTask stored = tasksOf(harbour).first();
    ASSERT_EQ(stored.runID, runID);

    QProcess after;
    const QJsonObject afterReport = test::callThroughTheSdk(
        after, sdk, *road.broker, QJsonArray{sdkCall(tessikCall(u"status"_s, id, u"ships"_s)), sdkCall(prepare)},
        kTessikClientWait);
    const QJsonArray afterResults = afterReport[u"results"_s].toArray();
    ASSERT_EQ(afterResults.size(), 2);
    const QJsonObject read = test::resultPayload(afterResults[0].toObject());
    EXPECT_EQ(read[u"receiptID"_s], json::uuidText(prepared.id));
    EXPECT_EQ(read[u"status"_s], stored.status);
    EXPECT_NE(read[u"status"_s], u"awaitingReview"_s);
    EXPECT_EQ(read[u"runID"_s], runID);
    EXPECT_EQ(read[u"nextStep"_s], tessikReportStep);
    // Asking again after the send is still the one handoff, and nothing more goes out.
    EXPECT_EQ(test::resultPayload(afterResults[1].toObject())[u"receiptID"_s], json::uuidText(prepared.id));
    EXPECT_EQ(tasksOf(harbour).size(), 1);
    EXPECT_EQ(server.turnsWithKey(key), 1);
}

} // namespace
} // namespace lnh
