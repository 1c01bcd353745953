// An agent on an API-key account keeps its work plan and reads a file, end to end through the run
// task and the model-API engine: the provider (a stub on 127.0.0.1 speaking the chat-completions
// format) asks for lnh_work_plan and lnh_file_read; the engine runs the first through the run's
// tool dispatcher and the second itself, sends both results back, and the provider's final answer
// becomes the job's text; the plan becomes the job's live plan.

#include "engines-acp-api/APIEngine.h"
#include "engines/EngineRegistry.h"
#include "model/APIProvider.h"
#include "model/SecretMasking.h"
#include "runtime/Enqueue.h"
#include "runtime/ToolAccount.h"
#include "store/OfficeOperations.h"
#include "support/HTTPStub.h"
#include "support/OfficeRoad.h"
#include "support/Printers.h"
#include "ToolRoads.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using test::HTTPStub;

using namespace Qt::StringLiterals;

constexpr int kAPIRunWait = 60000;

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray chatReply(const QJsonValue& content, const QJsonArray& calls = {})
{
    QJsonObject message{{u"role"_s, u"assistant"_s}, {u"content"_s, content}};
    if (!calls.isEmpty())
        message.insert(u"tool_calls"_s, calls);
    const QJsonObject choice{{u"message"_s, message}, {u"finish_reason"_s, calls.isEmpty() ? u"stop"_s : u"tool_calls"_s}};
    return compact({{u"choices"_s, QJsonArray{choice}},
                    {u"usage"_s, QJsonObject{{u"prompt_tokens"_s, 100}, {u"completion_tokens"_s, 20}}}});
}

class APIToolsRoad : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        // The account's engine talks to the stub with a key of the test's, and answers each
        // request with the next reply of the script.
        EngineRegistry::setFactory(EngineRegistry::Kind::api, [this](const QString& family,
                                                                     const std::optional<AccountProfile>& profile) {
            ModelAPIClient client;
            client.baseAddress = [this](APIProvider) { return stub.base(); };
            client.send = [this](APIHTTPRequest request, CancellationToken cancellation) {
                // The sign-in check reads the catalogue; the run's requests go to the chat path.
                if (request.url.path().endsWith(u"/models"_s))
                    stub.answer(HTTPStub::Reply{.status = 200, .body = R"({"data": [{"id": "gpt-road"}]})"});
                else
                    stub.answer(HTTPStub::Reply{.status = 200, .body = script.value(std::min(answered++, script.size() - 1))});
                return ModelAPIClient::sendEphemeral(std::move(request), std::move(cancellation));
            };
            const auto readKey = [](std::optional<QString>) -> QCoro::Task<QString> { co_return u"sk-road-test"_s; };
            return std::shared_ptr<const AgentEngine>(std::make_shared<const APIEngine>(
                profile.value_or(AccountProfile{}), apiProviderFromRaw(family).value_or(APIProvider::openai), client, readKey));
        });
        openOffice({.officeTools = true});
        const AccountProfile account{.id = u"api-road"_s, .provider = u"api-openai"_s, .name = u"OpenAI (test)"_s,
                                     .credentialID = u"credential-1"_s};
        test::addToolAccount(*store, account, u"/usr/bin/true"_s);
        worker = test::addToolAgent(*store, account.id, [](Desk& agent) { agent.model = u"gpt-road"_s; });
    }

    HTTPStub stub;
    QList<QByteArray> script;
    qsizetype answered = 0;
    QUuid worker;
};

TEST_F(APIToolsRoad, TheModelsPlanBecomesTheJobsLivePlan)
{
    // The file lies in the office's own folder, where the agent's run works.
    const Expected<QString> folder = store::workspace(*store, store->state().offices.first());
    ASSERT_TRUE(folder.has_value());
    ASSERT_TRUE(QDir().mkpath(*folder));
    QFile notes(QDir(*folder).filePath(u"notes.txt"_s));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("Suppliers: three answered.\n");
    notes.close();

    const auto call = [](const QString& id, const QString& tool, const QJsonObject& arguments) {
        return QJsonObject{{u"id"_s, id},
                           {u"type"_s, u"function"_s},
                           {u"function"_s, QJsonObject{{u"name"_s, tool}, {u"arguments"_s, QString::fromUtf8(compact(arguments))}}}};
    };
    script = {chatReply(QJsonValue::Null, {call(u"call-1"_s, u"lnh_work_plan"_s, test::twoStepPlan()),
                                           call(u"call-2"_s, u"lnh_file_read"_s, QJsonObject{{u"path"_s, u"notes.txt"_s}})}),
              chatReply(u"The plan is up."_s)};

    const std::optional<QUuid> job = test::awaited(runtime::enqueue(*store, worker, u"Survey"_s, u"Summarise the survey."_s));
    ASSERT_TRUE(job);
    ASSERT_TRUE(ends(*job, kAPIRunWait));
    test::expectDoneWithTwoStepPlan(*store->job(*job), u"The plan is up."_s);

    // Two requests of the run with the key in their header; the second carries the tool's answer.
    QList<HTTPStub::Received> received;
    for (const HTTPStub::Received& request : stub.received()) {
        if (request.target.endsWith("/chat/completions"))
            received.append(request);
    }
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].headers.value("authorization"), "Bearer sk-road-test");
    const QJsonArray offered = QJsonDocument::fromJson(received[0].body).object().value(u"tools"_s).toArray();
    QStringList names;
    for (const QJsonValue& tool : offered)
        names << tool[u"function"_s][u"name"_s].toString();
    EXPECT_TRUE(names.contains(u"lnh_work_plan"_s)) << names.join(u", "_s).toStdString();
    const QJsonArray messages = QJsonDocument::fromJson(received[1].body).object().value(u"messages"_s).toArray();
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[2][u"tool_call_id"_s].toString(), u"call-1"_s);
    EXPECT_TRUE(messages[2][u"content"_s].toString().contains(u"Work plan updated in LNH."_s))
        << messages[2][u"content"_s].toString().toStdString();
    EXPECT_EQ(messages[3][u"tool_call_id"_s].toString(), u"call-2"_s);
    EXPECT_TRUE(messages[3][u"content"_s].toString().contains(u"Suppliers: three answered."_s))
        << messages[3][u"content"_s].toString().toStdString();
}

TEST_F(APIToolsRoad, APlanIsKeptWithItsCredentialsMasked)
{
    const QJsonObject plan{
        {u"explanation"_s, u"Deploy with DB_PASS=hunter2 set."_s},
        {u"plan"_s, QJsonArray{QJsonObject{{u"step"_s, u"Log in with curl -u ada:s3cr3t"_s}, {u"status"_s, u"completed"_s}},
                               QJsonObject{{u"step"_s, u"Export PGPASSWORD=pa55w0rd"_s}, {u"status"_s, u"inProgress"_s}}}}};
    const QJsonObject call{{u"id"_s, u"call-1"_s},
                           {u"type"_s, u"function"_s},
                           {u"function"_s, QJsonObject{{u"name"_s, u"lnh_work_plan"_s},
                                                       {u"arguments"_s, QString::fromUtf8(compact(plan))}}}};
    script = {chatReply(QJsonValue::Null, {call}), chatReply(u"Deployed."_s)};

    const std::optional<QUuid> job = test::awaited(runtime::enqueue(*store, worker, u"Deploy"_s, u"Deploy the site."_s));
    ASSERT_TRUE(job);
    ASSERT_TRUE(ends(*job, kAPIRunWait));
    const std::optional<RunPlan> kept = test::publishedPlan(*store->job(*job));
    ASSERT_TRUE(kept) << "the plan never reached the job";
    const QString mask = text::secretMask.toString();
    EXPECT_EQ(kept->explanation, u"Deploy with DB_PASS="_s + mask + u" set."_s);
    ASSERT_EQ(kept->steps.size(), 2);
    EXPECT_EQ(kept->steps[0].title, u"Log in with curl -u ada:"_s + mask);
    EXPECT_EQ(kept->steps[1].title, u"Export PGPASSWORD="_s + mask);

    QFile file(store->file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    for (const char* secret : {"hunter2", "s3cr3t", "pa55w0rd"})
        EXPECT_FALSE(saved.contains(secret)) << secret;
}

} // namespace
} // namespace lnh
