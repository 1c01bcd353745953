#include "model/Job.h"
#include "tools-office/TeamOfficeTools.h"

#include "runtime/RunServices.h"
#include "store/StoreFixture.h"
#include "support/FakeCloudOffice.h"
#include "tools-office/OfficeTools.h"
#include "tools-office/ToolResults.h"
#include "tools/ManagedTools.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::resultText;

const QString notCoordinator = u"Only the active managing director may coordinate team handoffs."_s;
const QString unknownOperation = u"Choose list, handoff or status."_s;
const QString incompleteAssignment = u"Supply a recipient, stable requestID and the scoped assignment."_s;
const QString notFound = u"No handoff with this requestID belongs to this assignment."_s;
const QString approveFirst = u"Approve this teammate for outbound handoffs in Team & cloud. Supply a requestID up to 100 "
                             "bytes and a scoped prompt up to 16 KB."_s;
const QString followUp = u"LNH resumes the managing director with the actual replies. Do not resubmit under another reference."_s;

QJsonObject handoff(const QString& requestID = u"figures-1"_s, const QString& recipientID = u"member-ines"_s,
                    const QString& prompt = u"  Check the Q3 figures.\n"_s)
{
    return QJsonObject{{u"operation"_s, u"handoff"_s},
                       {u"recipientID"_s, recipientID},
                       {u"requestID"_s, requestID},
                       {u"prompt"_s, prompt}};
}

// The arguments without `key`, or with another value for it.
QJsonObject changed(QJsonObject arguments, const QString& key, const QJsonValue& value = QJsonValue::Undefined)
{
    if (value.isUndefined())
        arguments.remove(key);
    else
        arguments.insert(key, value);
    return arguments;
}

QJsonObject statusInput(const QString& requestID)
{
    return QJsonObject{{u"operation"_s, u"status"_s}, {u"requestID"_s, requestID}};
}

class TeamOfficeToolsTest : public test::StoreTest {
protected:
    TeamOfficeToolsTest()
    {
        store->setControllerFactory<CloudOffice>(
            [this](OfficeStore&, const QString&) { return std::unique_ptr<CloudOffice>(cloud); });
        store->controller<CloudOffice>(); // the store owns the fake from here on
        cloud->approved.insert(office, {ines, omar});
        assignment = test::addJobTo(*store, director, office, JobStatus::running);
    }

    Desk desk(const QUuid& id) const { return *store->desk(id); }

    QJsonObject call(const QJsonObject& arguments, const std::optional<QUuid>& jobID = std::nullopt)
    {
        return callAs(director, arguments, jobID.value_or(assignment));
    }
    QJsonObject callAs(const QUuid& deskID, const QJsonObject& arguments, const QUuid& jobID)
    {
        return QCoro::waitFor(TeamOfficeTools::handle(arguments, *store, desk(deskID), jobID));
    }

    // The body of a successful result, checked for the result's shape on the way.
    QJsonObject body(const QJsonObject& result)
    {
        EXPECT_FALSE(result.contains(u"isError"_s)) << resultText(result).toStdString();
        const QJsonObject structured = result.value(u"structuredContent"_s).toObject();
        EXPECT_EQ(QJsonDocument::fromJson(resultText(result).toUtf8()).object(), structured);
        return structured;
    }

    test::FakeCloudOffice* cloud = new test::FakeCloudOffice;
    const CloudTeamMember ines{u"member-ines"_s, u"Ines"_s, u"Finance lead"_s};
    const CloudTeamMember omar{u"member-omar"_s, u"Omar"_s, u"Design"_s};
    QUuid assignment;
};

TEST_F(TeamOfficeToolsTest, TheDefinitionIsClosedAndAsksForAllFourArguments)
{
    const QJsonObject& definition = TeamOfficeTools::definition();
    EXPECT_EQ(definition.value(u"name"_s), u"lnh_team"_s);
    EXPECT_EQ(definition.value(u"description"_s),
              u"Hand off scoped work to explicitly approved teammates' local managing directors. Requests and actual "
              "replies are durable. Recipient offices must accept or trust this sender; their own permissions apply."_s);
    const QJsonObject schema = definition.value(u"inputSchema"_s).toObject();
    EXPECT_EQ(schema.value(u"additionalProperties"_s), false);
    EXPECT_EQ(schema.value(u"required"_s).toArray(),
              (QJsonArray{u"operation"_s, u"recipientID"_s, u"requestID"_s, u"prompt"_s}));
    const QJsonObject properties = schema.value(u"properties"_s).toObject();
    EXPECT_EQ(properties[u"operation"_s][u"enum"_s].toArray(), (QJsonArray{u"list"_s, u"handoff"_s, u"status"_s}));
    EXPECT_EQ(properties[u"requestID"_s][u"maxLength"_s].toInt(), 100);
    EXPECT_EQ(properties[u"prompt"_s][u"maxLength"_s].toInt(), 16000);
    EXPECT_EQ(properties[u"recipientID"_s].toObject(), (QJsonObject{{u"type"_s, u"string"_s}}));
    EXPECT_NO_THROW(ManagedTools::definitions({definition}));
}

TEST_F(TeamOfficeToolsTest, OnlyTheDirectorOfTheRunningAssignmentIsServed)
{
    Desk temporary;
    temporary.officeID = office;
    temporary.kind = DeskKind::temporary;
    store->editState([&](OfficeState& state) { state.desks.append(temporary); });
    const QUuid temporaryJob = test::addJobTo(*store, temporary.id, office, JobStatus::running);
    const QUuid workerJob = addJob(JobStatus::running);
    const QUuid waiting = test::addJobTo(*store, director, office, JobStatus::approval);

    const struct {
        const char* name;
        QUuid desk;
        QUuid job;
        bool served;
    } cases[] = {
        {"the director in its running job", director, assignment, true},
        {"the director waiting for an approval", director, waiting, true},
        {"a temporary agent", temporary.id, temporaryJob, false},
        {"an agent without a kind", worker, workerJob, false},
        {"the director in another desk's job", director, workerJob, false},
        {"the director in a queued job", director, test::addJobTo(*store, director, office, JobStatus::queued), false},
        {"the director in a finished job", director, test::addJobTo(*store, director, office, JobStatus::done), false},
        {"the director in a job that does not exist", director, newID(), false},
    };
    const QJsonObject operations[] = {QJsonObject{{u"operation"_s, u"list"_s}}, handoff(), statusInput(u"figures-1"_s),
                                      QJsonObject{{u"operation"_s, u"LIST"_s}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QJsonObject& arguments : operations) {
            const QJsonObject result = callAs(c.desk, arguments, c.job);
            EXPECT_EQ(resultText(result) == notCoordinator, !c.served) << resultText(result).toStdString();
        }
    }
    EXPECT_EQ(cloud->prepared.size(), 2) << "only the two served calls prepared a handoff";
}

TEST_F(TeamOfficeToolsTest, AnUnknownOperationOrMissingArgumentsAreRefusedBeforeTheCentreIsAsked)
{
    const struct {
        const char* name;
        QJsonObject arguments;
        QString refusal;
    } cases[] = {
        {"no operation", QJsonObject{}, unknownOperation},
        {"upper case", QJsonObject{{u"operation"_s, u"LIST"_s}}, unknownOperation},
        {"an empty operation", QJsonObject{{u"operation"_s, u""_s}}, unknownOperation},
        {"an operation that is no text", QJsonObject{{u"operation"_s, 1}}, unknownOperation},
        {"an unknown operation", QJsonObject{{u"operation"_s, u"send"_s}}, unknownOperation},
        {"a handoff without a recipient", changed(handoff(), u"recipientID"_s), incompleteAssignment},
        {"a handoff without a requestID", changed(handoff(), u"requestID"_s), incompleteAssignment},
        {"a handoff without a prompt", changed(handoff(), u"prompt"_s), incompleteAssignment},
        {"a requestID that is no text", changed(handoff(), u"requestID"_s, 7), incompleteAssignment},
        {"a prompt that is null", changed(handoff(), u"prompt"_s, QJsonValue::Null), incompleteAssignment},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject result = call(c.arguments);
        EXPECT_EQ(resultText(result), c.refusal);
        EXPECT_TRUE(result.value(u"isError"_s).toBool());
    }
    EXPECT_EQ(cloud->refreshes, 0);
    EXPECT_TRUE(cloud->prepared.isEmpty());
}

TEST_F(TeamOfficeToolsTest, ListReadsTheApprovedTeammatesAfterARefresh)
{
    cloud->onRefresh = [this] { cloud->statusText = u"Connected as Mara"_s; };
    const QJsonObject listed = body(call(QJsonObject{{u"operation"_s, u"list"_s}}));
    EXPECT_EQ(cloud->refreshes, 1);
    const QJsonArray members{
        QJsonObject{{u"id"_s, u"member-ines"_s}, {u"name"_s, u"Ines"_s}, {u"role"_s, u"Finance lead"_s}},
        QJsonObject{{u"id"_s, u"member-omar"_s}, {u"name"_s, u"Omar"_s}, {u"role"_s, u"Design"_s}},
    };
    EXPECT_EQ(listed, (QJsonObject{{u"members"_s, members}, {u"connection"_s, u"Connected as Mara"_s}}))
        << "the status is read after the refresh";
    EXPECT_EQ(resultText(call(QJsonObject{{u"operation"_s, u"list"_s}})),
              uR"({"connection":"Connected as Mara","members":[{"id":"member-ines","name":"Ines","role":"Finance lead"},)"
              uR"({"id":"member-omar","name":"Omar","role":"Design"}]})"_s)
        << "compact, keys in ascending order";

    cloud->approved.clear();
    cloud->onRefresh = [this] { cloud->statusText = u"Not connected"_s; };
    EXPECT_EQ(body(call(QJsonObject{{u"operation"_s, u"list"_s}})),
              (QJsonObject{{u"members"_s, QJsonArray()}, {u"connection"_s, u"Not connected"_s}}));
}

TEST_F(TeamOfficeToolsTest, AHandoffIsPreparedSubmittedAndReadBackByItsReceipt)
{
    cloud->onSubmit = [](test::FakeCloudOffice& cloud, const QString& id) {
        TeamOfficeDispatch* saved = cloud.saved(id);
        saved->mailID = u"mail-77"_s;
        saved->state = u"pending"_s;
    };
    const QJsonObject receipt = body(call(handoff()));
    const QString receiptID = json::uuidText(assignment) + u":figures-1"_s;
    ASSERT_EQ(cloud->prepared.size(), 1);
    EXPECT_EQ(cloud->prepared.first(), (test::FakeCloudOffice::Preparation{office, assignment, u"figures-1"_s, u"member-ines"_s,
                                                                           u"  Check the Q3 figures.\n"_s}))
        << "the centre gets the arguments as the agent gave them";
    EXPECT_EQ(cloud->submitted, QStringList{receiptID});
    EXPECT_EQ(receipt, (QJsonObject{
                           {u"requestID"_s, u"figures-1"_s},
                           {u"receiptID"_s, receiptID},
                           {u"mailID"_s, u"mail-77"_s},
                           {u"recipient"_s, u"Ines"_s},
                           {u"state"_s, u"pending"_s},
                           {u"response"_s, u""_s},
                           {u"error"_s, u""_s},
                           {u"followUp"_s, followUp},
                       }))
        << "the receipt shows what the submission recorded";

    // Asked again, the same saved handoff answers under the same receipt.
    EXPECT_EQ(body(call(handoff())).value(u"receiptID"_s), receiptID);
    EXPECT_EQ(body(call(statusInput(u"figures-1"_s))), receipt);
}

TEST_F(TeamOfficeToolsTest, AReceiptShowsAHandoffNotYetDeliveredOrNotConfirmed)
{
    const QJsonObject waiting = body(call(handoff(u"café/1 ☕"_s)));
    EXPECT_EQ(waiting.value(u"mailID"_s), u""_s);
    EXPECT_EQ(waiting.value(u"state"_s), u"submitting"_s);
    EXPECT_EQ(waiting.value(u"requestID"_s), u"café/1 ☕"_s) << "the reference as given, after the job's 37 characters";

    const QString failure = u"Delivery not confirmed; only this same receipt will be retried. The server did not answer."_s;
    cloud->onSubmit = [&](test::FakeCloudOffice& cloud, const QString& id) { cloud.saved(id)->error = failure; };
    const QJsonObject unconfirmed = body(call(handoff(u"figures-2"_s)));
    EXPECT_EQ(unconfirmed.value(u"error"_s), failure) << "a delivery problem is no tool error";
    EXPECT_EQ(unconfirmed.value(u"state"_s), u"submitting"_s);
}

TEST_F(TeamOfficeToolsTest, TheCentresRefusalsAndAVanishedHandoffAreToolErrors)
{
    // An empty recipient is given, so it reaches the centre, whose approval check refuses it.
    cloud->refusal = RunFailure::execution(approveFirst);
    const QJsonObject refused = call(handoff(u"figures-1"_s, u""_s));
    EXPECT_EQ(resultText(refused), approveFirst);
    EXPECT_TRUE(refused.value(u"isError"_s).toBool());
    ASSERT_EQ(cloud->prepared.size(), 1);
    EXPECT_EQ(cloud->prepared.first().recipientID, u""_s);
    EXPECT_TRUE(cloud->submitted.isEmpty()) << "nothing is sent after a refusal";

    cloud->refusal.reset();
    cloud->onSubmit = [](test::FakeCloudOffice& cloud, const QString&) { cloud.outgoing.clear(); };
    EXPECT_EQ(resultText(call(handoff())), notFound);
}

TEST_F(TeamOfficeToolsTest, StatusFindsOnlyHandoffsOfTheSameAssignment)
{
    body(call(handoff()));
    EXPECT_EQ(body(call(statusInput(u"figures-1"_s))).value(u"state"_s), u"submitting"_s);
    EXPECT_EQ(resultText(call(statusInput(u"figures-2"_s))), notFound);
    EXPECT_EQ(resultText(call(QJsonObject{{u"operation"_s, u"status"_s}})), notFound);

    // The director's next assignment does not see the receipts of the earlier one.
    store->editTaskStampingCompletion(assignment, [](Job& job) { job.status = JobStatus::done; });
    const QUuid next = test::addJobTo(*store, director, office, JobStatus::running);
    EXPECT_EQ(resultText(call(statusInput(u"figures-1"_s), next)), notFound);
}

TEST_F(TeamOfficeToolsTest, TheToolIsOfferedOnlyWhereTheStoreHasACloudOfficeCentre)
{
    OfficeStore plain(dir.path() + u"/plain.json"_s);
    RunServices& without = runtime::runServices(plain);
    tools::installOfficeTools(plain);
    EXPECT_FALSE(without.appTools.contains(u"lnh_team"_s));
    EXPECT_TRUE(without.appTools.contains(u"lnh_work_plan"_s));

    RunServices& services = runtime::runServices(*store);
    tools::installOfficeTools(*store);
    ASSERT_TRUE(services.appTools.contains(u"lnh_team"_s));
    const AppTool& tool = services.appTools.value(u"lnh_team"_s);
    EXPECT_EQ(tool.definition, TeamOfficeTools::definition());

    ToolCallContext context;
    context.store = store.get();
    context.desk = desk(director);
    context.jobID = assignment;
    const QJsonObject result = QCoro::waitFor(tool.handle(u"lnh_team"_s, handoff(), context));
    EXPECT_EQ(body(result).value(u"receiptID"_s), QString(json::uuidText(assignment) + u":figures-1"_s));
}

} // namespace
} // namespace lnh
