#include "APITestSupport.h"
#include "engines-acp-api/APIEngine.h"
#include "engines/EngineRegistry.h"
#include "platform/InMemoryKeychain.h"
#include "support/HTTPStub.h"
#include "support/ManualClock.h"
#include "support/Printers.h"
#include "tools/ManagedTools.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh::api_engine_test {
namespace {

using namespace Qt::StringLiterals;
using test::clientAt;
using test::finish;
using test::HTTPStub;

const QByteArray catalogue = R"({"data":[{"id":"gpt-4.1"},{"id":"text-embedding-3-small"},{"id":"o4-mini"}]})";

AccountProfile profile(std::optional<QString> credentialID = u"cred-1"_s)
{
    return AccountProfile{.id = u"api-openai-work"_s, .provider = u"api-openai"_s, .name = u"OpenAI · Work"_s,
                          .credentialID = std::move(credentialID)};
}

// Reads a fixed key and remembers which credential it was asked for.
struct KeyReader {
    std::shared_ptr<QList<std::optional<QString>>> asked = std::make_shared<QList<std::optional<QString>>>();
    APIEngine::ReadKey function(QString key = u"sk-work"_s) const
    {
        return [asked = asked, key](std::optional<QString> id) -> QCoro::Task<QString> {
            asked->append(id);
            co_return key;
        };
    }
};

TEST(APIEngineTest, DescribesTheAccount)
{
    const APIEngine engine(profile(), APIProvider::anthropic);
    const EngineInfo info = engine.info();
    EXPECT_EQ(info.id, u"api-openai-work"_s);
    EXPECT_EQ(info.label, u"OpenAI · Work"_s);
    EXPECT_EQ(info.providerID, u"api-anthropic"_s);
    EXPECT_EQ(info.symbol, u"key.horizontal"_s);
    EXPECT_EQ(info.login, u"API key in Settings"_s);
    EXPECT_EQ(info.setupURL, keyPageURL(APIProvider::anthropic));
    EXPECT_TRUE(info.executable.isEmpty());
    EXPECT_TRUE(info.isAPI());
    EXPECT_TRUE(engine.excludedEnvironment().isEmpty());
    EXPECT_TRUE(engine.environmentOverrides().isEmpty());
    EXPECT_TRUE(engine.startupArguments().isEmpty());
}

TEST(APIEngineTest, CheckLoginAsksTheProviderForUsableModels)
{
    struct Case {
        QByteArray body;
        bool signedIn;
    };
    const Case cases[] = {
        {catalogue, true},
        {R"({"data":[{"id":"text-embedding-3-small"},{"id":"whisper-1"}]})", false},
        {R"({"data":[]})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        HTTPStub stub;
        stub.answer(200, c.body);
        KeyReader reader;
        const APIEngine engine(profile(), APIProvider::openai, clientAt(stub.base()), reader.function());
        const auto result = finish(engine.checkLogin(u"/usr/bin/true"_s));
        ASSERT_TRUE(result.value);
        EXPECT_EQ(*result.value, c.signedIn);
        EXPECT_EQ(*reader.asked, (QList<std::optional<QString>>{u"cred-1"_s}));
        ASSERT_EQ(stub.received().size(), 1);
        EXPECT_EQ(stub.received()[0].target, "/v1/models");
        EXPECT_EQ(stub.received()[0].headers.value("authorization"), "Bearer sk-work");
    }
}

TEST(APIEngineTest, CheckLoginWithoutACredentialAsksNoOne)
{
    HTTPStub stub;
    stub.answer(200, catalogue);
    for (const std::optional<QString>& id : {std::optional<QString>(), std::optional<QString>(u""_s)}) {
        KeyReader reader;
        const APIEngine engine(profile(id), APIProvider::openai, clientAt(stub.base()), reader.function());
        const auto result = finish(engine.checkLogin(QString()));
        EXPECT_EQ(result.value, false);
        EXPECT_TRUE(reader.asked->isEmpty());
    }
    EXPECT_TRUE(stub.received().isEmpty());
}

TEST(APIEngineTest, CheckLoginPassesOnFailures)
{
    HTTPStub stub;
    stub.answer(401, R"({"error":"invalid key"})");
    const APIEngine rejected(profile(), APIProvider::xai, clientAt(stub.base()), KeyReader().function());
    const auto refused = finish(rejected.checkLogin(QString())).thrown<RunFailure>();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), u"API authentication failed. Check this key and its permissions."_s);

    // The standard key reader, with a keychain that has no key for the credential.
    Keychain::setShared(std::make_shared<InMemoryKeychain>());
    const APIEngine keyless(profile(u"cred-missing"_s), APIProvider::xai, clientAt(stub.base()));
    const auto missing = finish(keyless.checkLogin(QString())).thrown<RunFailure>();
    Keychain::setShared(nullptr);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), RunFailure::Kind::blocked);
    EXPECT_EQ(missing->message(),
              u"The API key is unavailable. Unlock this computer and reconnect the account in Settings."_s);
    EXPECT_EQ(stub.received().size(), 1);
}

TEST(APIEngineTest, AvailableModelsReadsTheKeyFromTheKeychain)
{
    const auto keychain = std::make_shared<InMemoryKeychain>();
    Keychain::setShared(keychain);
    HTTPStub stub;
    stub.answer(200, catalogue);
    ASSERT_TRUE(finish(APIKeySecret::save(u"sk-from-keychain"_s, u"cred-1"_s)).value);

    const APIEngine engine(profile(), APIProvider::openai, clientAt(stub.base()));
    const auto models = finish(engine.availableModels(QString()));
    ASSERT_TRUE(models.value);
    QList<QString> ids;
    for (const AvailableModel& model : *models.value)
        ids.append(model.id);
    EXPECT_EQ(ids, (QList<QString>{u"o4-mini"_s, u"gpt-4.1"_s}));
    ASSERT_EQ(stub.received().size(), 1);
    EXPECT_EQ(stub.received()[0].headers.value("authorization"), "Bearer sk-from-keychain");

    // Without a credential the account must be connected again; nothing is sent.
    const APIEngine disconnected(profile(std::nullopt), APIProvider::openai, clientAt(stub.base()));
    const auto failure = finish(disconnected.availableModels(QString())).thrown<RunFailure>();
    Keychain::setShared(nullptr);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), RunFailure::Kind::blocked);
    EXPECT_EQ(failure->message(), u"Reconnect this API account in Settings → Accounts & subscriptions."_s);
    EXPECT_EQ(stub.received().size(), 1);
}

TEST(APIEngineTest, TheRegistryBuildsOneForEachAPIKeyProfile)
{
    engines::registerAPIEngine();
    EngineRegistry registry;
    const QStringList providers{u"api-openai"_s,  u"api-anthropic"_s, u"api-gemini"_s, u"api-xai"_s,
                                u"api-mistral"_s, u"api-"_s,          u"openai"_s};
    for (const QString& provider : providers)
        registry.registerProfile(AccountProfile{.id = u"id-"_s + provider, .provider = provider, .name = provider,
                                                .credentialID = u"cred-"_s + provider});
    EngineRegistry::setFactory(EngineRegistry::Kind::api, {});

    QStringList ids;
    for (const auto& engine : registry.engines) {
        const auto* api = dynamic_cast<const APIEngine*>(engine.get());
        ASSERT_TRUE(api);
        ids.append(api->info().id);
        EXPECT_EQ(api->info().providerID, api->profile().provider);
        EXPECT_EQ(api->profile().credentialID, u"cred-"_s + api->profile().provider);
    }
    EXPECT_EQ(ids, (QStringList{u"id-api-openai"_s, u"id-api-anthropic"_s, u"id-api-gemini"_s, u"id-api-xai"_s}));
    EXPECT_EQ(static_cast<const APIEngine&>(*registry.engines[2]).provider(), APIProvider::gemini);
}


// ---- runs ---------------------------------------------------------------------------------------

const QString rules = u"\nUse only the tools provided here. Never claim to have read a file, controlled an app or called "
                      u"another office without a successful tool result. API account billing is separate from "
                      u"subscriptions."_s;

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject parsed(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

QJsonObject chatCall(const QString& id, const QString& name, const QJsonObject& arguments = {})
{
    return {{u"id"_s, id},
            {u"type"_s, u"function"_s},
            {u"function"_s, QJsonObject{{u"name"_s, name}, {u"arguments"_s, QString::fromUtf8(compact(arguments))}}}};
}

// A chat-completions reply: `content` (a string or null) and the tool calls, with the usage given.
QByteArray chatReply(const QJsonValue& content, const QJsonArray& calls = {}, const QJsonObject& usage = {})
{
    QJsonObject message{{u"role"_s, u"assistant"_s}, {u"content"_s, content}};
    if (!calls.isEmpty())
        message.insert(u"tool_calls"_s, calls);
    const QJsonObject choice{{u"message"_s, message}, {u"finish_reason"_s, calls.isEmpty() ? u"stop"_s : u"tool_calls"_s}};
    return compact({{u"choices"_s, QJsonArray{choice}}, {u"usage"_s, usage}});
}

const QJsonObject planTool{{u"name"_s, u"lnh_work_plan"_s},
                           {u"description"_s, u"Keep the task's plan."_s},
                           {u"inputSchema"_s, QJsonObject{{u"type"_s, u"object"_s}}}};

// A provider on 127.0.0.1 that answers a run's requests in turn from a script; its last reply
// repeats. `onRequest` runs as each request leaves.
struct ScriptedProvider {
    HTTPStub stub;
    QList<HTTPStub::Reply> script;
    qsizetype answered = 0;
    std::function<void()> onRequest;

    void play(const QList<QByteArray>& bodies)
    {
        script.clear();
        for (const QByteArray& body : bodies)
            script.append(HTTPStub::Reply{.status = 200, .body = body});
    }

    ModelAPIClient client()
    {
        ModelAPIClient client = clientAt(stub.base());
        client.send = [this](APIHTTPRequest request, CancellationToken cancellation) {
            stub.answer(script.value(std::min(answered++, script.size() - 1)));
            if (onRequest)
                onRequest();
            return ModelAPIClient::sendEphemeral(std::move(request), std::move(cancellation));
        };
        return client;
    }

    qsizetype requests() const { return stub.received().size(); }
    QJsonObject body(qsizetype index) const { return parsed(stub.received().value(index).body); }
    QJsonArray messages(qsizetype index) const { return body(index).value("messages"_L1).toArray(); }
};

// The managed tools' handler: records each call and answers with `result`.
struct ToolHandler {
    struct Call {
        QString name;
        QJsonObject arguments;
        CancellationToken cancel;
    };
    std::shared_ptr<QList<Call>> calls = std::make_shared<QList<Call>>();
    std::shared_ptr<QJsonObject> result = std::make_shared<QJsonObject>(ManagedTools::text(u"Plan kept."_s));
    std::function<void()> during;

    ManagedToolCall function() const
    {
        return [calls = calls, result = result, during = during](QString name, QJsonObject arguments,
                                                                 CancellationToken cancel) -> QCoro::Task<QJsonObject> {
            calls->append({name, arguments, cancel});
            if (during)
                during();
            co_return *result;
        };
    }
};

// The events of a run, one short line each.
struct Recorder {
    std::shared_ptr<QList<EngineEvent>> events = std::make_shared<QList<EngineEvent>>();
    std::shared_ptr<EngineRun> run = EngineRun::create([events = events](const EngineEvent& event) { events->append(event); });

    QStringList lines() const
    {
        QStringList lines;
        for (const EngineEvent& event : *events) {
            if (const auto* activity = event.as<EngineEvent::Activity>())
                lines.append(u"activity "_s + activity->text);
            else if (const auto* text = event.as<EngineEvent::Text>())
                lines.append(u"text "_s + text->text);
            else if (const auto* tokens = event.as<EngineEvent::Tokens>())
                lines.append(u"tokens %1/%2/%3"_s.arg(tokens->tokens.input).arg(tokens->tokens.cachedInput).arg(tokens->tokens.output));
            else if (const auto* tool = event.as<EngineEvent::Tool>())
                lines.append(u"tool "_s + tool->event.name +
                             (!tool->event.completed ? u" started"_s : tool->event.failed ? u" failed"_s : u" done"_s));
            else
                lines.append(u"other"_s);
        }
        return lines;
    }
    // One field of every event of one kind, in order.
    template <class Payload, class Field>
    QList<Field> collect(Field Payload::*field) const
    {
        QList<Field> values;
        for (const EngineEvent& event : *events) {
            if (const Payload* payload = event.as<Payload>())
                values.append(payload->*field);
        }
        return values;
    }
    QList<RunToolEvent> tools() const { return collect(&EngineEvent::Tool::event); }
    QList<RunTokenUsage> tokens() const { return collect(&EngineEvent::Tokens::tokens); }
};

struct Director : RoutingBrief {
    QString prompt(const QString& message) const override { return u"Route: "_s + message; }
    QString routingInstructions() const override { return {}; }
    QString routingSnapshotLabel() const override { return {}; }
    QString messagePrompt(const QString& message) const override { return message; }
    QString routingConfigurationSnapshot() const override { return {}; }
    QString routingTurnSnapshot() const override { return {}; }
    QString routingBootstrapTeam() const override { return {}; }
    QJsonObject replySchema(bool) const override { return {}; }
};

// A run of an agent with the plan tool in `folder`.
EngineRequest task(const QString& folder = QDir::tempPath(), const ToolHandler& handler = {})
{
    EngineRequest request;
    request.desk.model = u"model-1"_s;
    request.desk.name = u"Ada"_s;
    request.desk.access = Access::review;
    request.folder = folder;
    request.prompt = u"Summarise the notes."_s;
    request.managedTools = {planTool};
    request.managedToolCall = handler.function();
    return request;
}

APIEngine engineFor(ScriptedProvider& provider, APIProvider kind = APIProvider::openai)
{
    return APIEngine(profile(), kind, provider.client(), KeyReader().function());
}

QStringList toolNames(const QJsonObject& body)
{
    QStringList names;
    for (const QJsonValue& tool : body.value("tools"_L1).toArray()) {
        const QJsonObject entry = tool.toObject();
        names.append(entry.contains("function"_L1) ? entry.value("function"_L1).toObject().value("name"_L1).toString()
                                                   : entry.value("name"_L1).toString());
    }
    return names;
}

TEST(APIEngineRunTest, TheKeyIsReadBeforeTheModelIsChecked)
{
    const APIEngine::ReadKey missingKey = [](std::optional<QString>) -> QCoro::Task<QString> {
        throw RunFailure::blocked(u"Reconnect this API account in Settings → Accounts & subscriptions."_s);
        co_return QString();
    };
    struct Case {
        APIEngine::ReadKey readKey;
        QString model;
        QString failure;
    };
    const Case cases[] = {
        {missingKey, QString(), u"Reconnect this API account in Settings → Accounts & subscriptions."_s},
        {missingKey, u"model-1"_s, u"Reconnect this API account in Settings → Accounts & subscriptions."_s},
        {KeyReader().function(), QString(), u"Choose a fixed model for this API agent."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.toStdString());
        ScriptedProvider provider;
        provider.play({chatReply(u"Done."_s)});
        const APIEngine engine(profile(), APIProvider::openai, provider.client(), c.readKey);
        EngineRequest request = task();
        request.desk.model = c.model;
        Recorder recorder;
        const auto failure = finish(engine.execute(request, recorder.run)).thrown<RunFailure>();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), RunFailure::Kind::blocked);
        EXPECT_EQ(failure->message(), c.failure);
        EXPECT_EQ(provider.requests(), 0);
        EXPECT_TRUE(recorder.events->isEmpty());
    }
}

TEST(APIEngineRunTest, AnAnswerWithoutToolsEndsTheRunAfterOneRequest)
{
    struct Case {
        APIProvider kind;
        Access access;
        QByteArray reply;
        QByteArray target;
        QString activity;
        QStringList tools;
    };
    const Case cases[] = {
        {APIProvider::openai, Access::review, chatReply(u"Done.\n"_s, {}, {{u"prompt_tokens"_s, 12}, {u"completion_tokens"_s, 3}}),
         "/v1/chat/completions", u"Connecting to OpenAI API"_s,
         {u"lnh_work_plan"_s, u"lnh_file_list"_s, u"lnh_file_read"_s}},
        {APIProvider::xai, Access::edit, chatReply(u"Done.\n"_s, {}, {{u"prompt_tokens"_s, 12}, {u"completion_tokens"_s, 3}}),
         "/v1/chat/completions", u"Connecting to Grok · xAI API"_s,
         {u"lnh_work_plan"_s, u"lnh_file_list"_s, u"lnh_file_read"_s, u"lnh_file_write"_s}},
        {APIProvider::anthropic, Access::edit,
         R"({"content":[{"type":"text","text":"Done.\n"}],"stop_reason":"end_turn","usage":{"input_tokens":12,"output_tokens":3}})",
         "/v1/messages", u"Connecting to Anthropic API"_s,
         {u"lnh_work_plan"_s, u"lnh_file_list"_s, u"lnh_file_read"_s, u"lnh_file_write"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activity.toStdString());
        ScriptedProvider provider;
        provider.play({c.reply});
        ToolHandler handler;
        EngineRequest request = task(QDir::tempPath(), handler);
        request.desk.access = c.access;
        Recorder recorder;
        const auto result = finish(engineFor(provider, c.kind).execute(request, recorder.run));
        ASSERT_TRUE(result.value) << (result.thrown<RunFailure>() ? result.thrown<RunFailure>()->message().toStdString() : "");
        // The answer's text as it came, without the line breaks that separate intermediate texts.
        EXPECT_EQ(recorder.lines(), (QStringList{u"activity "_s + c.activity, u"tokens 12/0/3"_s, u"text Done.\n"_s}));
        ASSERT_EQ(provider.requests(), 1);
        EXPECT_EQ(provider.stub.received()[0].target, c.target);
        const QJsonObject body = provider.body(0);
        EXPECT_EQ(body.value("model"_L1), u"model-1"_s);
        EXPECT_EQ(toolNames(body), c.tools);
        EXPECT_EQ(provider.messages(0),
                  (QJsonArray{QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, QString(request.executionPrompt() + rules)}}}));
        EXPECT_TRUE(handler.calls->isEmpty());
        EXPECT_FALSE(recorder.run->interruptHook());
    }
}

TEST(APIEngineRunTest, IntermediateTextIsShownToWorkersOnly)
{
    for (const bool director : {false, true}) {
        SCOPED_TRACE(director ? "director" : "worker");
        ScriptedProvider provider;
        provider.play({chatReply(u"Let me plan."_s, {chatCall(u"c1"_s, u"lnh_work_plan"_s, {{u"step"_s, u"read"_s}})}),
                       chatReply(u"All done."_s)});
        ToolHandler handler;
        EngineRequest request = task(QDir::tempPath(), handler);
        if (director)
            request.routing = std::make_shared<Director>();
        Recorder recorder;
        ASSERT_TRUE(finish(engineFor(provider).execute(request, recorder.run)).value);

        QStringList expected{u"activity Connecting to OpenAI API"_s, u"tokens 0/0/0"_s};
        if (!director)
            expected.append(u"text Let me plan.\n\n"_s);
        expected += {u"tool lnh_work_plan started"_s, u"tool lnh_work_plan done"_s,
                     u"activity Continuing with tool results"_s, u"tokens 0/0/0"_s, u"text All done."_s};
        EXPECT_EQ(recorder.lines(), expected);

        ASSERT_EQ(handler.calls->size(), 1);
        EXPECT_EQ((*handler.calls)[0].name, u"lnh_work_plan"_s);
        EXPECT_EQ((*handler.calls)[0].arguments, (QJsonObject{{u"step"_s, u"read"_s}}));
        EXPECT_EQ(provider.body(0).contains("response_format"_L1), director);
        const QJsonArray messages = provider.messages(1);
        ASSERT_EQ(messages.size(), 3);
        EXPECT_EQ(messages[1].toObject(), parsed(provider.script[0].body).value("choices"_L1).toArray()[0].toObject().value("message"_L1).toObject());
        EXPECT_EQ(messages[2].toObject(),
                  (QJsonObject{{u"role"_s, u"tool"_s},
                               {u"tool_call_id"_s, u"c1"_s},
                               {u"content"_s, QString::fromUtf8(compact(ManagedTools::text(u"Plan kept."_s)))}}));
    }
}

TEST(APIEngineRunTest, RunsEachCallInOrderWithAFingerprintOfItsArguments)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile notes(folder.filePath(u"notes.txt"_s));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("buy milk");
    notes.close();

    ScriptedProvider provider;
    const QJsonObject first{{u"b"_s, 1}, {u"a"_s, QJsonObject{{u"y"_s, 2}, {u"x"_s, 3}}}};
    const QJsonObject same = parsed(R"({"a":{"x":3,"y":2},"b":1})");
    provider.play({chatReply(QJsonValue::Null, {chatCall(u"c1"_s, u"lnh_work_plan"_s, first),
                                                chatCall(u"c2"_s, u"lnh_work_plan"_s, same),
                                                chatCall(u"c3"_s, u"lnh_file_read"_s, {{u"path"_s, u"notes.txt"_s}})}),
                   chatReply(u"Summarised."_s)});
    ToolHandler handler;
    Recorder recorder;
    ASSERT_TRUE(finish(engineFor(provider).execute(task(folder.path(), handler), recorder.run)).value);

    ASSERT_EQ(handler.calls->size(), 2);
    EXPECT_EQ((*handler.calls)[0].arguments, first);
    const QString planPrint = u"lnh_work_plan:"_s + QString::fromLatin1(QByteArray(R"({"a":{"x":3,"y":2},"b":1})").toBase64());
    const QString readPrint = u"lnh_file_read:"_s + QString::fromLatin1(QByteArray(R"({"path":"notes.txt"})").toBase64());
    EXPECT_EQ(recorder.tools(), (QList<RunToolEvent>{{u"lnh_work_plan"_s, planPrint, false, false, {}},
                                                     {u"lnh_work_plan"_s, planPrint, true, false, {}},
                                                     {u"lnh_work_plan"_s, planPrint, false, false, {}},
                                                     {u"lnh_work_plan"_s, planPrint, true, false, {}},
                                                     {u"lnh_file_read"_s, readPrint, false, false, {}},
                                                     {u"lnh_file_read"_s, readPrint, true, false, {}}}));
    // One result per call, in call order, right after the assistant message.
    const QJsonArray messages = provider.messages(1);
    ASSERT_EQ(messages.size(), 5);
    QStringList ids;
    for (int index = 2; index < 5; ++index)
        ids.append(messages[index].toObject().value("tool_call_id"_L1).toString());
    EXPECT_EQ(ids, (QStringList{u"c1"_s, u"c2"_s, u"c3"_s}));
    const QJsonObject read = parsed(messages[4].toObject().value("content"_L1).toString().toUtf8());
    EXPECT_EQ(read.value("content"_L1), u"buy milk"_s);
}

TEST(APIEngineRunTest, AFingerprintKeepsTheFirst800CharactersOfTheArguments)
{
    ScriptedProvider provider;
    const QJsonObject arguments{{u"text"_s, QString(1000, u'x')}};
    provider.play({chatReply(QJsonValue::Null, {chatCall(u"c1"_s, u"lnh_work_plan"_s, arguments)}), chatReply(u"ok"_s)});
    Recorder recorder;
    ASSERT_TRUE(finish(engineFor(provider).execute(task(), recorder.run)).value);
    ASSERT_FALSE(recorder.tools().isEmpty());
    EXPECT_EQ(recorder.tools()[0].fingerprint, u"lnh_work_plan:"_s + QString::fromLatin1(compact(arguments).toBase64().left(800)));
}

// A failing tool does not end the run: its result goes back to the model, marked as failed.
TEST(APIEngineRunTest, ToolFailuresGoBackToTheModel)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QJsonObject plain{{u"note"_s, u"kept"_s}};
    const QJsonObject oversized = ManagedTools::text(QString(ManagedTools::maxResultBytes, u'x'));
    struct Case {
        const char* name;
        QString tool;
        std::optional<QJsonObject> handled; // nothing: the run has no handler
        bool failed;
        QJsonObject sent; // the result as the model receives it
    };
    const Case cases[] = {
        {"no handler", u"lnh_work_plan"_s, std::nullopt, true, {{u"error"_s, u"Tool handler is unavailable."_s}}},
        {"a tool error", u"lnh_work_plan"_s, ManagedTools::error(u"The plan is locked."_s), true,
         ManagedTools::error(u"The plan is locked."_s)},
        {"an error key", u"lnh_work_plan"_s, QJsonObject{{u"error"_s, u"no"_s}}, true,
         ManagedTools::boundedResult({{u"error"_s, u"no"_s}})},
        {"a plain object", u"lnh_work_plan"_s, plain, false, ManagedTools::boundedResult(plain)},
        {"isError that is not a flag", u"lnh_work_plan"_s,
         QJsonObject{{u"content"_s, QJsonArray()}, {u"isError"_s, u"yes"_s}}, false,
         QJsonObject{{u"content"_s, QJsonArray()}, {u"isError"_s, u"yes"_s}}},
        {"an oversized result", u"lnh_work_plan"_s, oversized, true, ManagedTools::boundedResult(oversized)},
        {"a file tool error", u"lnh_file_read"_s, plain, true,
         {{u"error"_s, u"A file path is required."_s}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProvider provider;
        provider.play({chatReply(QJsonValue::Null, {chatCall(u"c1"_s, c.tool)}), chatReply(u"Noted."_s)});
        ToolHandler handler;
        *handler.result = c.handled.value_or(QJsonObject());
        EngineRequest request = task(folder.path(), handler);
        if (!c.handled)
            request.managedToolCall = {};
        Recorder recorder;
        ASSERT_TRUE(finish(engineFor(provider).execute(request, recorder.run)).value);
        ASSERT_EQ(recorder.tools().size(), 2);
        EXPECT_TRUE(recorder.tools()[1].completed);
        EXPECT_EQ(recorder.tools()[1].failed, c.failed);
        ASSERT_EQ(provider.requests(), 2);
        EXPECT_EQ(parsed(provider.messages(1)[2].toObject().value("content"_L1).toString().toUtf8()), c.sent);
    }
}

TEST(APIEngineRunTest, FailuresThatEndTheRun)
{
    const QString outputLimit = u"The API response reached its output limit. Check the partial task before retrying."_s;
    const QString unavailable = u"The provider requested an unavailable tool."_s;
    const QByteArray cutOff =
        R"({"choices":[{"message":{"content":"Half","tool_calls":[{"id":"c1","function":{"name":"lnh_work_plan","arguments":"{}"}}]},"finish_reason":"length"}]})";
    struct Case {
        const char* name;
        APIProvider kind;
        bool checkpoint;
        QList<QByteArray> replies;
        int status;
        QString failure;
        QStringList events;
    };
    const Case cases[] = {
        {"an empty answer", APIProvider::gemini, false, {chatReply(u" \n\t\n"_s)}, 200,
         u"The provider returned an empty answer."_s, {u"activity Connecting to Gemini API"_s, u"tokens 0/0/0"_s}},
        {"an answer of null", APIProvider::gemini, false, {chatReply(QJsonValue::Null)}, 200,
         u"The provider returned an empty answer."_s, {u"activity Connecting to Gemini API"_s, u"tokens 0/0/0"_s}},
        {"an Anthropic reply without content", APIProvider::anthropic, false, {R"({"stop_reason":"end_turn"})"}, 200,
         u"The provider returned an empty answer."_s, {u"activity Connecting to Anthropic API"_s, u"tokens 0/0/0"_s}},
        {"a chat reply cut off", APIProvider::openai, false, {cutOff}, 200, outputLimit,
         {u"activity Connecting to OpenAI API"_s, u"tokens 0/0/0"_s}},
        {"an Anthropic reply cut off", APIProvider::anthropic, false,
         {R"({"content":[{"type":"text","text":"Half"}],"stop_reason":"max_tokens","usage":{"output_tokens":9}})"}, 200,
         outputLimit, {u"activity Connecting to Anthropic API"_s, u"tokens 0/0/9"_s}},
        {"a tool that was not offered", APIProvider::openai, false,
         {chatReply(u"Let me."_s, {chatCall(u"c1"_s, u"lnh_work_plan"_s), chatCall(u"c2"_s, u"lnh_team"_s)})}, 200,
         unavailable,
         {u"activity Connecting to OpenAI API"_s, u"tokens 0/0/0"_s, u"text Let me.\n\n"_s, u"tool lnh_work_plan started"_s,
          u"tool lnh_work_plan done"_s}},
        {"a tool in a checkpoint run", APIProvider::openai, true,
         {chatReply(QJsonValue::Null, {chatCall(u"c1"_s, u"lnh_file_read"_s, {{u"path"_s, u"a"_s}})})}, 200, unavailable,
         {u"activity Connecting to OpenAI API"_s, u"tokens 0/0/0"_s}},
        {"a reply with no message", APIProvider::xai, false, {R"({"choices":[]})"}, 200,
         u"The API returned no assistant message."_s, {u"activity Connecting to Grok · xAI API"_s, u"tokens 0/0/0"_s}},
        {"a failing request", APIProvider::openai, false, {"{}"}, 429,
         u"The API account reached a rate or billing limit. Check its provider console before retrying."_s,
         {u"activity Connecting to OpenAI API"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProvider provider;
        provider.play(c.replies);
        provider.script.last().status = c.status;
        ToolHandler handler;
        EngineRequest request = task(QDir::tempPath(), handler);
        request.contextCheckpointOnly = c.checkpoint;
        Recorder recorder;
        const auto failure = finish(engineFor(provider, c.kind).execute(request, recorder.run)).thrown<RunFailure>();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), RunFailure::Kind::execution);
        EXPECT_EQ(failure->message(), c.failure);
        EXPECT_EQ(recorder.lines(), c.events);
        EXPECT_EQ(provider.requests(), 1);
        // A checkpoint run is offered no tools at all, not even an empty list.
        EXPECT_EQ(provider.body(0).contains("tools"_L1), !c.checkpoint);
        EXPECT_FALSE(recorder.run->interruptHook());
    }
}

TEST(APIEngineRunTest, TheFortiethReplyStillRunsItsToolsButNoFurtherRequestIsSent)
{
    ScriptedProvider provider;
    provider.play({chatReply(QJsonValue::Null, {chatCall(u"c1"_s, u"lnh_work_plan"_s)})});
    ToolHandler handler;
    Recorder recorder;
    const auto failure = finish(engineFor(provider).execute(task(QDir::tempPath(), handler), recorder.run)).thrown<RunFailure>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), RunFailure::Kind::blocked);
    EXPECT_EQ(failure->message(), u"This API run reached its 40-step limit. Review the work before continuing."_s);
    EXPECT_EQ(provider.requests(), 40);
    EXPECT_EQ(handler.calls->size(), 40);
    EXPECT_EQ(recorder.lines().last(), u"tool lnh_work_plan done"_s);
    // Every request carries the whole conversation so far.
    EXPECT_EQ(provider.messages(39).size(), 1 + 2 * 39);
}

TEST(APIEngineRunTest, TokenTotalsAccumulateAndAreDatedWhenEachReplyArrives)
{
    test::ManualClock clock;
    const Date start = clock.date();
    ScriptedProvider provider;
    const auto usage = [](int prompt) {
        return QJsonObject{{u"prompt_tokens"_s, prompt}, {u"completion_tokens"_s, 10}, {u"total_tokens"_s, prompt + 10},
                           {u"prompt_tokens_details"_s, QJsonObject{{u"cached_tokens"_s, prompt / 2}}}};
    };
    provider.play({chatReply(QJsonValue::Null, {chatCall(u"c1"_s, u"lnh_work_plan"_s)}, usage(100)),
                   chatReply(QJsonValue::Null, {chatCall(u"c2"_s, u"lnh_work_plan"_s)}, usage(200)),
                   chatReply(u"Done."_s, {}, usage(300))});
    provider.onRequest = [&clock] { clock.advance(10.0); };
    Recorder recorder;
    ASSERT_TRUE(finish(engineFor(provider).execute(task(), recorder.run)).value);

    const QList<RunTokenUsage> tokens = recorder.tokens();
    ASSERT_EQ(tokens.size(), 3);
    const qint64 expected[][3] = {{100, 50, 10}, {300, 150, 20}, {600, 300, 30}};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(tokens[index].input, expected[index][0]);
        EXPECT_EQ(tokens[index].cachedInput, expected[index][1]);
        EXPECT_EQ(tokens[index].output, expected[index][2]);
        EXPECT_FALSE(tokens[index].contextTokens);
        EXPECT_FALSE(tokens[index].contextWindow);
        EXPECT_EQ(tokens[index].measuredAt, start.addingSeconds(10.0 * (index + 1)));
    }
}

TEST(APIEngineRunTest, AnthropicToolResultsTravelInOneUserMessage)
{
    ScriptedProvider provider;
    const QByteArray first = R"({"content":[{"type":"thinking","thinking":"plan first","signature":"sig"},
        {"type":"tool_use","id":"t1","name":"lnh_work_plan","input":{"step":"one"}},
        {"type":"tool_use","id":"t2","name":"lnh_file_read","input":{}}],"stop_reason":"tool_use"})";
    provider.play({first, R"({"content":[{"type":"text","text":"Done."}],"stop_reason":"end_turn"})"});
    ToolHandler handler;
    Recorder recorder;
    ASSERT_TRUE(finish(engineFor(provider, APIProvider::anthropic).execute(task(QDir::tempPath(), handler), recorder.run)).value);

    const QJsonArray messages = provider.messages(1);
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[1].toObject(),
              (QJsonObject{{u"role"_s, u"assistant"_s}, {u"content"_s, parsed(first).value("content"_L1)}}));
    const QJsonObject results = messages[2].toObject();
    EXPECT_EQ(results.value("role"_L1), u"user"_s);
    const QJsonArray content = results.value("content"_L1).toArray();
    ASSERT_EQ(content.size(), 2);
    EXPECT_EQ(content[0].toObject(),
              (QJsonObject{{u"type"_s, u"tool_result"_s},
                           {u"tool_use_id"_s, u"t1"_s},
                           {u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s},
                                                                  {u"text"_s, QString::fromUtf8(compact(ManagedTools::text(u"Plan kept."_s)))}}}},
                           {u"is_error"_s, false}}));
    EXPECT_EQ(content[1].toObject().value("tool_use_id"_L1), u"t2"_s);
    EXPECT_EQ(content[1].toObject().value("is_error"_L1), true);
    EXPECT_EQ(provider.body(1).value("max_tokens"_L1), 16384);
}

// ---- stopping a run -----------------------------------------------------------------------------

TEST(APIEngineRunTest, StoppingWhileARequestIsInFlight)
{
    ScriptedProvider provider;
    provider.script = {HTTPStub::Reply{.hang = true}};
    Recorder recorder;
    const auto result = test::begin(engineFor(provider).execute(task(), recorder.run));
    ASSERT_TRUE(test::waitUntil([&] { return provider.requests() == 1; }));
    EXPECT_FALSE(result->done);
    ASSERT_TRUE(recorder.run->interruptHook());
    recorder.run->cancel();
    ASSERT_TRUE(test::waitFor(result));
    EXPECT_TRUE(result->thrown<Cancelled>());
    EXPECT_FALSE(recorder.run->interruptHook());
    EXPECT_EQ(provider.requests(), 1);
}

TEST(APIEngineRunTest, AStoppedRunSendsNothingMore)
{
    struct Case {
        const char* name;
        bool stopFirst;      // stopped before the run began
        bool stopInToolCall; // stopped by the first tool call
    };
    const Case cases[] = {{"stopped before", true, false}, {"stopped during a tool call", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProvider provider;
        provider.play({chatReply(QJsonValue::Null, {chatCall(u"c1"_s, u"lnh_work_plan"_s), chatCall(u"c2"_s, u"lnh_work_plan"_s)}),
                       chatReply(u"Done."_s)});
        Recorder recorder;
        ToolHandler handler;
        if (c.stopInToolCall)
            handler.during = [run = std::weak_ptr<EngineRun>(recorder.run)] { run.lock()->cancel(); };
        if (c.stopFirst)
            recorder.run->cancel();
        const auto result = finish(engineFor(provider).execute(task(QDir::tempPath(), handler), recorder.run));
        EXPECT_TRUE(result.thrown<Cancelled>());
        EXPECT_EQ(provider.requests(), c.stopFirst ? 0 : 1);
        // The tool call in progress learns that it was given up on; the second call never starts.
        ASSERT_EQ(handler.calls->size(), c.stopInToolCall ? 1 : 0);
        if (c.stopInToolCall) {
            EXPECT_TRUE((*handler.calls)[0].cancel.isCancelled());
        }
        EXPECT_FALSE(recorder.run->interruptHook());
    }
}

} // namespace
} // namespace lnh::api_engine_test
