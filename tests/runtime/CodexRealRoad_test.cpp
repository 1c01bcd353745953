// Whole runs of the office through the Codex engine and the real Codex tool, offline, against the
// loopback model service (see engines/RealCodex.h). Skipped when the tool is not installed.

#include "director/RoutingDecision.h"
#include "accounts/AccountStatus.h"
#include "engines/RealCodex.h"
#include "runtime/Attachments.h"
#include "runtime/Enqueue.h"
#include "support/Tasks.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using test::inputText;

const QString kAccountID = test::realCodexAccount;

QJsonObject codexHire(const QString& key, const QString& name)
{
    // No model named: the office gives the hire the catalogue's default.
    return QJsonObject{{u"key"_s, key},
                       {u"name"_s, name},
                       {u"provider"_s, kAccountID},
                       {u"role"_s, u"Researcher"_s},
                       {u"access"_s, u"review"_s},
                       {u"temporary"_s, false},
                       {u"department"_s, u"research"_s},
                       {u"officeTargets"_s, QJsonArray()},
                       {u"capabilities"_s, QJsonArray()},
                       {u"model"_s, u""_s},
                       {u"reasoningEffort"_s, u""_s},
                       {u"modelReason"_s, u"Suits research."_s}};
}

QJsonObject codexAssignment(const QString& key, const QString& target, const QString& prompt)
{
    return QJsonObject{{u"key"_s, key},
                       {u"target"_s, target},
                       {u"title"_s, u"Survey the field"_s},
                       {u"prompt"_s, prompt},
                       {u"after"_s, u""_s},
                       {u"projectID"_s, QJsonValue::Null},
                       {u"resultID"_s, QJsonValue::Null},
                       {u"workKind"_s, u"research"_s},
                       {u"staffingReason"_s, u"A researcher with free time."_s}};
}

using CodexRealRoad = test::RealCodexRoad;

TEST_F(CodexRealRoad, AColleagueAnswersATaskAndItsTokensAreCounted)
{
    ASSERT_NO_FATAL_FAILURE(open({u"The answer is 42."_s}, {}));
    const QUuid colleague = addColleague(u"Cody"_s, u"Engineer"_s);

    const std::optional<QUuid> id = test::awaited(runtime::enqueue(*store, colleague, u"Question"_s, u"What is the answer?"_s));
    ASSERT_TRUE(id);
    ASSERT_TRUE(endsDone(*id));
    const Job& job = *store->job(*id);
    EXPECT_TRUE(job.text.contains(u"The answer is 42."_s)) << job.text.toStdString();

    // The office chose the colleague's model from the catalogue the tool listed, and opened a thread.
    const Desk& desk = *store->desk(colleague);
    EXPECT_FALSE(desk.model.isEmpty());
    EXPECT_TRUE(desk.sessionID.has_value() && !desk.sessionID->isEmpty());

    // One model request: the assignment in free text, on the desk's model.
    const QList<QJsonObject> asked = modelRequests();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_NE(asked[0][u"format"_s][u"type"_s], u"json_schema"_s);
    EXPECT_EQ(asked[0][u"body"_s][u"model"_s].toString(), desk.model);
    EXPECT_TRUE(inputText(asked[0]).contains(u"What is the answer?"_s));

    // The service's usage (1200 in, 200 of them cached, 40 out) is the job's and the desk's day.
    ASSERT_TRUE(job.tokenUsage.has_value());
    EXPECT_EQ(job.tokenUsage->input, 1200);
    EXPECT_EQ(job.tokenUsage->cachedInput, 200);
    EXPECT_EQ(job.tokenUsage->output, 40);
    const QList<UsageLedgerEntry> ledger = store->state().usageHistory.value_or(QList<UsageLedgerEntry>{});
    ASSERT_EQ(ledger.size(), 1);
    EXPECT_EQ(ledger[0].agentID, colleague);
    EXPECT_EQ(ledger[0].providerID, kAccountID);
    EXPECT_EQ(ledger[0].input, 1200);
    EXPECT_EQ(ledger[0].cachedInput, 200);
    EXPECT_EQ(ledger[0].output, 40);

    EXPECT_EQ(leaks(), QStringList());
}

TEST_F(CodexRealRoad, TheModelIsAskedWithTheDesksReasoningEffortInEveryRun)
{
    ASSERT_NO_FATAL_FAILURE(open({u"Done."_s}, {}));
    const AvailableModel& model = *defaultModel;
    ASSERT_TRUE(model.defaultEffort.has_value()) << "the default model names no default effort";
    // An effort other than the model's default, which only the desk's choice can explain.
    const auto other = std::find_if(model.efforts.begin(), model.efforts.end(),
                                    [&](const AvailableModel::Effort& e) { return e.reasoningEffort != model.defaultEffort; });
    ASSERT_NE(other, model.efforts.end()) << "the default model offers a single effort";

    struct Row {
        const char* name;
        std::optional<QString> effort;
        QString asked;
    };
    const Row rows[] = {
        {"Effie", other->reasoningEffort, other->reasoningEffort},
        // Without a choice the office overrides nothing: the tool's default for the model holds.
        {"Dale", std::nullopt, *model.defaultEffort},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QUuid colleague = addColleague(QString::fromUtf8(row.name), u"Engineer"_s);
        store->editState([&](OfficeState& document) {
            document.desk(colleague)->model = model.id;
            document.desk(colleague)->reasoningEffort = row.effort;
        });
        ASSERT_TRUE(test::awaited(store->saveNow()));

        // The first task starts the desk's thread and the second resumes it.
        std::optional<QString> thread;
        for (const QString& prompt : {u"Name the first step."_s, u"Name the second step."_s}) {
            SCOPED_TRACE(prompt.toStdString());
            const qsizetype before = modelRequests().size();
            const std::optional<QUuid> id = test::awaited(runtime::enqueue(*store, colleague, u"Step"_s, prompt));
            ASSERT_TRUE(id);
            ASSERT_TRUE(endsDone(*id));
            const QList<QJsonObject> asked = modelRequests().mid(before);
            ASSERT_EQ(asked.size(), 1);
            EXPECT_TRUE(inputText(asked[0]).contains(prompt));
            EXPECT_EQ(asked[0][u"body"_s][u"model"_s].toString(), model.id);
            EXPECT_EQ(asked[0][u"body"_s][u"reasoning"_s][u"effort"_s].toString(), row.asked)
                << QJsonDocument(asked[0][u"body"_s][u"reasoning"_s].toObject()).toJson().toStdString();
            if (thread) {
                EXPECT_EQ(store->desk(colleague)->sessionID, thread) << "the second task did not resume the thread";
            }
            thread = store->desk(colleague)->sessionID;
            ASSERT_TRUE(thread.has_value());
        }
    }
    EXPECT_EQ(leaks(), QStringList());
}

// The parts of a model request's input of the given type, wherever they sit.
QJsonArray partsOfType(const QJsonValue& value, const QString& type)
{
    QJsonArray found;
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            for (const QJsonValue& part : partsOfType(item, type))
                found.append(part);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object[u"type"_s] == type)
            found.append(object);
        for (const QJsonValue& item : object)
            for (const QJsonValue& part : partsOfType(item, type))
                found.append(part);
    }
    return found;
}

TEST_F(CodexRealRoad, AnAttachedPictureReachesTheModelAsAnImage)
{
    ASSERT_NO_FATAL_FAILURE(open({u"A harbour at dusk."_s}, {}));
    const QUuid colleague = addColleague(u"Cody"_s, u"Designer"_s);
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString original = work.path() + u"/harbour.png"_s;
    ASSERT_TRUE(picture.save(original));
    const Expected<QList<JobAttachment>> attached =
        runtime::importJobAttachments(runtime::attachmentsRoot(*store), {QUrl::fromLocalFile(original)});
    ASSERT_TRUE(attached) << attached.error().message().toStdString();

    const std::optional<QUuid> id = test::awaited(runtime::enqueue(*store, colleague, u"Picture"_s, u"Describe the picture."_s,
                                                     std::nullopt, std::nullopt, *attached));
    ASSERT_TRUE(id);
    ASSERT_TRUE(endsDone(*id));
    EXPECT_TRUE(store->job(*id)->text.contains(u"A harbour at dusk."_s));

    // The tool read the office's copy and sent it with the prompt, which names the copy too.
    const QList<QJsonObject> asked = modelRequests();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(inputText(asked[0]).contains(u"harbour.png: "_s + attached->first().path)) << inputText(asked[0]).toStdString();
    const QJsonArray images = partsOfType(asked[0][u"body"_s][u"input"_s], u"input_image"_s);
    ASSERT_EQ(images.size(), 1) << QJsonDocument(asked[0][u"body"_s].toObject()).toJson().toStdString();
    EXPECT_TRUE(images[0][u"image_url"_s].toString().startsWith(u"data:image/png;base64,"_s));
}

TEST_F(CodexRealRoad, TheDirectorsPlanHiresAColleagueWhoseReportComesBack)
{
    const QString survey = u"Survey the field and name the answer."_s;
    ASSERT_NO_FATAL_FAILURE(
        open({u"Ada found it: the answer is 42."_s},
             {test::compactJson(test::directorPlan(u"Ada will look into it."_s, QJsonArray{codexHire(u"ada"_s, u"Ada"_s)},
                                                   QJsonArray{codexAssignment(u"a1"_s, u"hire:ada"_s, survey)})),
              test::compactJson(test::directorPlan(u"Ada reported: the answer is 42."_s))}));
    employ(director, kAccountID);

    const std::optional<QUuid> message = test::awaited(runtime::enqueue(*store, director, u"Research"_s, u"Find out what is known."_s));
    ASSERT_TRUE(message);
    ASSERT_TRUE(endsDone(*message));
    EXPECT_EQ(store->job(*message)->text, u"Ada will look into it."_s);

    // The director's turn asked for the plan format, which reached the service as the reply schema.
    const QList<QJsonObject> planned = modelRequests();
    ASSERT_GE(planned.size(), 1);
    const QJsonObject format = planned[0][u"format"_s].toObject();
    EXPECT_EQ(format[u"type"_s], u"json_schema"_s);
    EXPECT_EQ(format[u"schema"_s].toObject(), RoutingDecision::schema())
        << QJsonDocument(format).toJson().toStdString();
    EXPECT_TRUE(inputText(planned[0]).contains(u"Find out what is known."_s));

    // The hire exists on the same account, with a model of its catalogue.
    const Desk* ada = nullptr;
    for (const Desk& desk : store->state().desks) {
        if (desk.officeID == office && desk.name == u"Ada"_s)
            ada = &desk;
    }
    ASSERT_NE(ada, nullptr);
    EXPECT_EQ(ada->provider, kAccountID);
    const QList<AvailableModel> catalogue = accounts::status(*store).modelCatalogs().value(kAccountID);
    EXPECT_TRUE(std::any_of(catalogue.begin(), catalogue.end(), [&](const AvailableModel& m) { return m.id == ada->model; }))
        << ada->model.toStdString();
    const QUuid adaID = ada->id;

    // Ada's task runs on the real tool too, and the director reports once it has ended.
    const QList<Job> assigned =
        jobsWhere([&](const Job& job) { return job.parentID == *message && job.routed == true; });
    ASSERT_EQ(assigned.size(), 1);
    EXPECT_EQ(assigned[0].deskID, adaID);
    ASSERT_TRUE(endsDone(assigned[0].id));
    EXPECT_TRUE(store->job(assigned[0].id)->text.contains(u"Ada found it: the answer is 42."_s));

    const std::optional<QString> thread = store->desk(director)->sessionID;
    ASSERT_TRUE(thread.has_value());
    const auto reports = [&] { return jobsWhere([&](const Job& job) { return job.reportRound && job.deskID == director; }); };
    ASSERT_TRUE(test::waitUntil([&] { return !reports().isEmpty(); }, test::kRealToolWaitMs));
    const QUuid report = reports().last().id;
    ASSERT_TRUE(endsDone(report));
    EXPECT_EQ(job(report).text, u"Ada reported: the answer is 42."_s);
    // The report continued the director's thread, whose history the tool sent along.
    EXPECT_EQ(store->desk(director)->sessionID, thread);

    // Three model requests: the plan, Ada's free-text answer to her assignment, the report's plan.
    const QList<QJsonObject> asked = modelRequests();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_NE(asked[1][u"format"_s][u"type"_s], u"json_schema"_s);
    EXPECT_TRUE(inputText(asked[1]).contains(survey));
    EXPECT_EQ(asked[2][u"format"_s][u"schema"_s].toObject(), RoutingDecision::schema());
    EXPECT_TRUE(inputText(asked[2]).contains(u"Find out what is known."_s));

    EXPECT_EQ(leaks(), QStringList());
}

} // namespace
} // namespace lnh
