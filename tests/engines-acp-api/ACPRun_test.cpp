// Whole runs of the ACP engine against an agent built on the protocol's own SDK
// (tests/fixtures/acp/sdk-agent.mjs), which checks every message the engine sends against the
// protocol's schema, plays a scenario and logs what it received.

#include "engines-acp-api/ACPProvider.h"

#include "engines/EngineRun.h"
#include "model/RunFailure.h"
#include "platform/BootTimer.h"
#include "support/Fixtures.h"
#include "support/Peers.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <list>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// Generous: node starts slowly on a loaded machine, and a run that works ends in a second.
constexpr int kRunWait = 120000;

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QJsonObject chunk(const QString& text)
{
    return {{u"update"_s,
             QJsonObject{{u"sessionUpdate"_s, u"agent_message_chunk"_s},
                         {u"content"_s, QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, text}}}}}};
}

QJsonObject reply(const QString& stopReason)
{
    return {{u"reply"_s, QJsonObject{{u"stopReason"_s, stopReason}}}};
}

// A session whose models are listed without configuration options: the model is set with
// session/set_model.
QJsonObject listedModels(const QStringList& ids)
{
    QJsonArray models;
    for (const QString& id : ids)
        models.append(QJsonObject{{u"modelId"_s, id}, {u"name"_s, id}});
    return {{u"result"_s,
             QJsonObject{{u"sessionId"_s, u"S-1"_s},
                         {u"models"_s, QJsonObject{{u"currentModelId"_s, ids.value(0)}, {u"availableModels"_s, models}}}}}};
}

// A session whose model and thinking level are configuration options.
QJsonObject configuredSession()
{
    return {{u"result"_s, json(R"({"sessionId": "S-1", "configOptions": [
        {"id": "model", "category": "model", "currentValue": "flash",
         "options": [{"value": "flash", "name": "Flash"}, {"value": "pro", "name": "Pro"}]},
        {"id": "thinking", "category": "thought_level", "currentValue": "low",
         "options": [{"value": "low"}, {"value": "high"}]}]})")}};
}

struct Outcome {
    bool ended = false;
    std::exception_ptr error;
    QList<EngineEvent> events;

    QString failure(bool blocked) const
    {
        const std::optional<RunFailure> failure = test::thrown<RunFailure>(error);
        return failure && failure->isBlocked() == blocked ? failure->message() : QString();
    }
    bool succeeded() const { return ended && !error; }
    bool cancelled() const { return test::thrown<Cancelled>(error).has_value(); }
};

class ACPRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"node"_s).isEmpty())
            GTEST_SKIP() << "node is not installed";
        const QString sdk = test::installedPeer(u"acp-sdk/node_modules"_s);
        if (!QFileInfo::exists(sdk + u"/@agentclientprotocol/sdk/package.json"_s))
            GTEST_SKIP() << "@agentclientprotocol/sdk is not installed in " << sdk.toStdString() << " (./dev test installs it)";
        ASSERT_TRUE(work.isValid());
        QDir(work.path()).mkpath(u"folder"_s);
        environment.emplace_back("LNH_ACP_SDK", sdk.toUtf8());
        environment.emplace_back("LNH_MCP_SDK", test::installedPeer(u"mcp-sdk/node_modules"_s).toUtf8());
        environment.emplace_back("LNH_ACP_SCENARIO", (work.path() + u"/scenario.json"_s).toUtf8());
        environment.emplace_back("LNH_ACP_LOG", (work.path() + u"/agent.log"_s).toUtf8());
    }

    ACPProvider provider(const QString& family = u"gemini"_s) const
    {
        return ACPProvider{family, AccountProfile{.id = family + u"-1"_s, .provider = family, .name = u"Work"_s,
                                                  .home = work.path() + u"/home"_s}};
    }

    EngineRequest request(const QString& model = u"pro"_s) const
    {
        EngineRequest task;
        task.desk.name = u"Dana"_s;
        task.desk.model = model;
        task.desk.access = Access::review;
        task.folder = work.path() + u"/folder"_s;
        task.prompt = u"Summarise the survey."_s;
        task.executable = test::fixturePath(u"acp/sdk-agent.mjs"_s);
        return task;
    }

    // Runs `task` on `engine` with the agent playing `scenario`; `during` sees every event with
    // the run as it arrives.
    Outcome run(const ACPProvider& engine, EngineRequest task, const QJsonObject& scenario,
                std::function<void(const EngineEvent&, EngineRun&)> during = {})
    {
        // Every family's agent signs in without a browser: Gemini with its stored sign-in, Grok
        // with its cached token, Antigravity needs none, but shows a version with its own folder.
        QJsonObject answers = scenario.value(u"answers"_s).toObject();
        if (!answers.contains(u"initialize"_s)) {
            answers.insert(u"initialize"_s,
                           QJsonObject{{u"result"_s, QJsonObject{{u"protocolVersion"_s, 1},
                                                                 {u"agentInfo"_s, json(R"({"name": "agent", "version": "1.5.3"})")},
                                                                 {u"authMethods"_s, json(R"({"m": [{"id": "oauth-personal", "name": "Google"},
                                                                                       {"id": "cached_token", "name": "Cached"}]})")
                                                                                        .value(u"m"_s)},
                                                                 {u"agentCapabilities"_s, QJsonObject()}}}});
        }
        QFile::remove(work.path() + u"/agent.log"_s);
        QJsonObject played = scenario;
        played.insert(u"answers"_s, answers);
        QDir(work.path()).mkpath(u"home/.gemini"_s);
        QFile credentials(work.path() + u"/home/.gemini/oauth_creds.json"_s);
        EXPECT_TRUE(credentials.open(QIODevice::WriteOnly));
        credentials.close();
        QFile file(work.path() + u"/scenario.json"_s);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(played).toJson());
        file.close();
        auto outcome = std::make_shared<Outcome>();
        current = EngineRun::create([outcome, during, this](const EngineEvent& event) {
            outcome->events.append(event);
            if (during)
                during(event, *current);
        });
        const auto result = test::begin(engine.execute(std::move(task), current));
        EXPECT_TRUE(test::waitFor(result, kRunWait)) << "the run did not end";
        outcome->ended = result->done;
        outcome->error = result->error;
        EXPECT_FALSE(current->interruptHook()) << "the interrupt hook outlived the run";
        EXPECT_FALSE(current->steerHook()) << "the steer hook outlived the run";
        return *outcome;
    }

    // What the agent received and answered, line by line.
    QList<QJsonObject> log() const
    {
        QList<QJsonObject> lines;
        QFile file(work.path() + u"/agent.log"_s);
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        }
        return lines;
    }

    QStringList methods() const
    {
        QStringList found;
        for (const QJsonObject& line : log()) {
            if (line.contains(u"method"_s))
                found << line.value(u"method"_s).toString();
        }
        return found;
    }

    QJsonObject params(const QString& method) const
    {
        for (const QJsonObject& line : log()) {
            if (line.value(u"method"_s) == method)
                return line.value(u"params"_s).toObject();
        }
        return {};
    }

    QList<QJsonObject> answers() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& line : log()) {
            if (line.contains(u"answer"_s))
                found << line;
        }
        return found;
    }

    QTemporaryDir work;
    std::list<test::ScopedEnvironment> environment;
    std::shared_ptr<EngineRun> current;
};

TEST_F(ACPRunTest, ARunStreamsItsAnswerToolsAndRunningTokenTotals)
{
    const QJsonObject scenario{
        {u"answers"_s, QJsonObject{{u"session/new"_s, listedModels({u"flash"_s, u"pro"_s})}}},
        {u"prompt"_s, QJsonArray{chunk(u"The answer "_s),
                                 json(R"({"update": {"sessionUpdate": "tool_call", "toolCallId": "t1", "title": "Read notes", "status": "pending"}})"),
                                 json(R"({"update": {"sessionUpdate": "tool_call_update", "toolCallId": "t1", "status": "completed"}})"),
                                 json(R"({"update": {"sessionUpdate": "agent_thought_chunk", "content": {"type": "text", "text": "hmm"}}})"),
                                 json(R"({"update": {"sessionUpdate": "usage_update", "usage": {"inputTokens": 10, "outputTokens": 5}}})"),
                                 json(R"({"update": {"sessionUpdate": "usage_update", "usage": {"inputTokens": 7}}})"),
                                 json(R"({"update": {"sessionUpdate": "usage_update", "usage": {"inputTokens": 3, "outputTokens": 2}}})"),
                                 chunk(u"is 42."_s), reply(u"end_turn"_s)}}};
    const Outcome outcome = run(provider(), request(), scenario);
    ASSERT_TRUE(outcome.succeeded()) << outcome.failure(true).toStdString() << outcome.failure(false).toStdString();

    QStringList texts;
    QStringList activities;
    QList<RunToolEvent> tools;
    QList<std::pair<qint64, qint64>> tokens;
    for (const EngineEvent& event : outcome.events) {
        if (const auto* text = event.as<EngineEvent::Text>())
            texts << text->text;
        if (const auto* activity = event.as<EngineEvent::Activity>())
            activities << activity->text;
        if (const auto* tool = event.as<EngineEvent::Tool>())
            tools << tool->event;
        if (const auto* counted = event.as<EngineEvent::Tokens>())
            tokens.append({counted->tokens.input, counted->tokens.output});
    }
    EXPECT_EQ(texts, (QStringList{u"The answer "_s, u"is 42."_s}));
    EXPECT_EQ(activities, (QStringList{u"Working with Work"_s, u"Read notes"_s, u"Provider tool"_s}));
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools[0], (RunToolEvent{u"Read notes"_s, u"t1"_s, false, false, {}}));
    EXPECT_EQ(tools[1], (RunToolEvent{u"Provider tool"_s, u"t1"_s, true, false, {}}));
    // Running totals: a count without its pair is no measurement.
    EXPECT_EQ(tokens, (QList<std::pair<qint64, qint64>>{{10, 5}, {13, 7}}));

    EXPECT_EQ(methods(), (QStringList{u"initialize"_s, u"authenticate"_s, u"session/new"_s, u"session/set_model"_s,
                                      u"session/prompt"_s}));
    const QJsonObject opened = params(u"session/new"_s);
    EXPECT_EQ(opened.value(u"cwd"_s).toString(), work.path() + u"/folder"_s);
    EXPECT_EQ(opened.value(u"mcpServers"_s).toArray(), QJsonArray());
    EXPECT_FALSE(opened.contains(u"additionalDirectories"_s)) << "the agent never announced the key";
    EXPECT_EQ(params(u"session/set_model"_s), json(R"({"sessionId": "S-1", "modelId": "pro"})"));
    const QJsonArray prompt = params(u"session/prompt"_s).value(u"prompt"_s).toArray();
    ASSERT_EQ(prompt.size(), 1);
    EXPECT_EQ(prompt[0][u"text"_s].toString(), request().executionPrompt());
}

// The desk's fixed model and thinking level: set, confirmed, or the run stops before its prompt.
TEST_F(ACPRunTest, TheDesksModelAndThinkingLevelAreConfirmedBeforeThePrompt)
{
    const QJsonObject otherModel{{u"result"_s, json(R"({"configOptions": [{"id": "model", "category": "model", "currentValue": "flash"}]})")}};
    const QJsonObject otherLevel{{u"result"_s, json(R"({"configOptions": [{"id": "thinking", "category": "thought_level", "currentValue": "low"}]})")}};
    const QJsonObject echo{{u"echo"_s, true}};
    struct Case {
        const char* name;
        QJsonObject session;
        QString model;
        std::optional<QString> effort;
        QJsonArray optionAnswers; // the answers to session/set_config_option, in turn
        QString blocked;          // empty: the run succeeds
        QStringList sent;         // the methods after session/new
    } cases[] = {
        {"model and level confirmed", configuredSession(), u"pro"_s, u"high"_s, {echo},
         {}, {u"session/set_config_option"_s, u"session/set_config_option"_s, u"session/prompt"_s}},
        {"no level: no level request", configuredSession(), u"pro"_s, std::nullopt, {echo},
         {}, {u"session/set_config_option"_s, u"session/prompt"_s}},
        {"model listed without options: set_model, its answer unread", listedModels({u"pro"_s}), u"pro"_s, std::nullopt, {},
         {}, {u"session/set_model"_s, u"session/prompt"_s}},
        {"model not listed", configuredSession(), u"ultra"_s, std::nullopt, {},
         u"This agent's fixed model is not listed by its connected CLI. Refresh accounts and choose a model explicitly."_s, {}},
        {"no models at all", QJsonObject{{u"result"_s, json(R"({"sessionId": "S-1"})")}}, u"pro"_s, std::nullopt, {},
         u"This agent's fixed model is not listed by its connected CLI. Refresh accounts and choose a model explicitly."_s, {}},
        {"model not confirmed", configuredSession(), u"pro"_s, std::nullopt, {otherModel},
         u"The CLI did not select this agent's fixed model. No task was submitted."_s, {u"session/set_config_option"_s}},
        {"level not offered", configuredSession(), u"pro"_s, u"max"_s, {echo},
         u"This agent's fixed thinking level is unavailable for its model. Edit its configuration to continue."_s,
         {u"session/set_config_option"_s}},
        {"level without an option", listedModels({u"pro"_s}), u"pro"_s, u"high"_s, {},
         u"This agent's fixed thinking level is unavailable for its model. Edit its configuration to continue."_s,
         {u"session/set_model"_s}},
        {"level not confirmed", configuredSession(), u"pro"_s, u"high"_s, {echo, otherLevel},
         u"The CLI did not select this agent's fixed thinking level. No task was submitted."_s,
         {u"session/set_config_option"_s, u"session/set_config_option"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject answers{{u"session/new"_s, c.session}};
        if (!c.optionAnswers.isEmpty())
            answers.insert(u"session/set_config_option"_s, c.optionAnswers);
        EngineRequest task = request(c.model);
        task.desk.reasoningEffort = c.effort;
        const Outcome outcome = run(provider(), task, QJsonObject{{u"answers"_s, answers}, {u"prompt"_s, QJsonArray{reply(u"end_turn"_s)}}});
        EXPECT_EQ(outcome.failure(true), c.blocked);
        if (c.blocked.isEmpty()) {
            EXPECT_TRUE(outcome.succeeded());
        }
        const QStringList all = methods();
        EXPECT_EQ(all.mid(all.indexOf(u"session/new"_s) + 1), c.sent);
    }
    // The values sent: the option ids and the desk's own values.
    run(provider(), [&] { EngineRequest task = request(u"pro"_s); task.desk.reasoningEffort = u"high"_s; return task; }(),
        QJsonObject{{u"answers"_s, QJsonObject{{u"session/new"_s, configuredSession()}}}, {u"prompt"_s, QJsonArray{reply(u"end_turn"_s)}}});
    QList<QJsonObject> options;
    for (const QJsonObject& line : log()) {
        if (line.value(u"method"_s) == u"session/set_config_option"_s)
            options << line.value(u"params"_s).toObject();
    }
    EXPECT_EQ(options, (QList<QJsonObject>{json(R"({"sessionId": "S-1", "configId": "model", "value": "pro"})"),
                                           json(R"({"sessionId": "S-1", "configId": "thinking", "value": "high"})")}));
}

TEST_F(ACPRunTest, TheStopReasonDecidesHowTheRunEnds)
{
    struct Case {
        QJsonValue stopReason; // undefined: the reply has none
        QString blocked;
        QString failed;
    } cases[] = {
        {u"end_turn"_s, {}, {}},
        {QJsonValue::Undefined, {}, {}},
        {u"something_new"_s, {}, {}},
        {u"max_tokens"_s, u"The CLI reached its run limit. Review the task before continuing."_s, {}},
        {u"max_turn_requests"_s, u"The CLI reached its run limit. Review the task before continuing."_s, {}},
        // Not "Task completed.": the model declined, and the owner has to look.
        {u"refusal"_s, u"The CLI refused to carry out the task. Review the task before continuing."_s, {}},
        // Nobody here asked it to stop: the task did not finish.
        {u"cancelled"_s, {}, u"The CLI cancelled the task on its own before it finished. Check the task before retrying."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopReason.toString().toStdString());
        QJsonObject ending;
        if (!c.stopReason.isUndefined())
            ending.insert(u"stopReason"_s, c.stopReason);
        const Outcome outcome = run(provider(), request(), QJsonObject{{u"answers"_s, QJsonObject{{u"session/new"_s, listedModels({u"pro"_s})}}},
                                                                      {u"prompt"_s, QJsonArray{QJsonObject{{u"reply"_s, ending}}}}});
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.failure(true), c.blocked);
        EXPECT_EQ(outcome.failure(false), c.failed);
        if (c.blocked.isEmpty() && c.failed.isEmpty()) {
            EXPECT_TRUE(outcome.succeeded());
        }
    }
}

TEST_F(ACPRunTest, AnAgentThatDiesMidPromptFailsTheRun)
{
    const Outcome outcome = run(provider(), request(), QJsonObject{{u"answers"_s, QJsonObject{{u"session/new"_s, listedModels({u"pro"_s})}}},
                                                                  {u"prompt"_s, QJsonArray{chunk(u"Half"_s), QJsonObject{{u"exit"_s, 3}}}}});
    EXPECT_EQ(outcome.failure(false), u"The CLI connection is closed."_s);
}

// The owner's stop asks the agent to cancel, and ends its process after the grace time whether or
// not it answered.
TEST_F(ACPRunTest, AStopDuringThePromptCancelsTheSessionThenEndsTheProcess)
{
    const QJsonObject session{{u"answers"_s, QJsonObject{{u"session/new"_s, listedModels({u"pro"_s})}}}};
    const auto stopAtText = [](const EngineEvent& event, EngineRun& run) {
        if (event.as<EngineEvent::Text>())
            run.cancel();
    };
    {
        SCOPED_TRACE("the agent answers the cancel");
        QJsonObject scenario = session;
        scenario.insert(u"prompt"_s, QJsonArray{chunk(u"Working"_s), QJsonObject{{u"waitForCancel"_s, true}}, reply(u"cancelled"_s)});
        const Outcome outcome = run(provider(), request(), scenario, stopAtText);
        EXPECT_TRUE(outcome.cancelled());
        EXPECT_EQ(params(u"session/cancel"_s), json(R"({"sessionId": "S-1"})"));
    }
    {
        SCOPED_TRACE("the agent never answers");
        ManualBootTimers timers;
        QJsonObject scenario = session;
        scenario.insert(u"prompt"_s, QJsonArray{chunk(u"Working"_s), QJsonObject{{u"waitForCancel"_s, true}}, QJsonObject{{u"hang"_s, true}}});
        QFile::remove(work.path() + u"/agent.log"_s);
        bool stopped = false;
        const auto result = [&] {
            EngineRequest task = request();
            return run(provider(), task, scenario, [&](const EngineEvent& event, EngineRun& live) {
                if (event.as<EngineEvent::Text>() && !stopped) {
                    stopped = true;
                    live.cancel();
                    // The stop arms the grace time; it runs out before the agent answers.
                    EXPECT_TRUE(timers.armed().contains(ACPProvider::cancelGrace));
                    QTimer::singleShot(0, [&timers] { timers.fire(ACPProvider::cancelGrace); });
                }
            });
        }();
        EXPECT_TRUE(result.cancelled());
    }
}

// Further folders go to the agent only when it announced that it takes them: in review the task's
// folder first, then the read folders and the policy's folders, as given; in edit the folders the
// run may write.
TEST_F(ACPRunTest, FurtherFoldersFollowTheAgentsCapabilityAndTheRunsAccess)
{
    const QString extra = work.path() + u"/extra"_s;
    QDir(work.path()).mkpath(u"extra"_s);
    const QJsonObject initialize{
        {u"result"_s, QJsonObject{{u"protocolVersion"_s, 1},
                                  {u"authMethods"_s, json(R"({"m": [{"id": "oauth-personal", "name": "Google"}]})").value(u"m"_s)},
                                  {u"agentCapabilities"_s, json(R"({"sessionCapabilities": {"additionalDirectories": {}}})")}}}};
    const QJsonObject scenario{{u"answers"_s, QJsonObject{{u"initialize"_s, initialize}, {u"session/new"_s, listedModels({u"pro"_s})}}}};

    EngineRequest review = request();
    review.providerProjectReadFolders = {extra, review.folder};
    ASSERT_TRUE(run(provider(), review, scenario).succeeded());
    EXPECT_EQ(params(u"session/new"_s).value(u"additionalDirectories"_s).toArray(),
              (QJsonArray{review.folder, extra, review.folder}));

    EngineRequest edit = request();
    edit.desk.access = Access::edit;
    edit.providerProjectWriteFolders = {extra};
    edit.providerProjectReadFolders = {work.path() + u"/elsewhere"_s};
    ASSERT_TRUE(run(provider(), edit, scenario).succeeded());
    EXPECT_EQ(params(u"session/new"_s).value(u"additionalDirectories"_s).toArray(),
              (QJsonArray{extra, QFileInfo(edit.folder).canonicalFilePath()}));
}

// Antigravity's session is put in its default mode when it has one, and takes the owner's steering
// as further prompts; the other families get neither.
TEST_F(ACPRunTest, OnlyAntigravityGetsItsDefaultModeAndTheSteerHook)
{
    const QJsonObject withModes{{u"result"_s, json(R"({"sessionId": "S-1",
        "models": {"currentModelId": "pro", "availableModels": [{"modelId": "pro", "name": "Pro"}]},
        "modes": {"currentModeId": "plan", "availableModes": [{"id": "plan", "name": "Plan"}, {"id": "default", "name": "Default"}]}})")}};
    const QJsonObject withoutDefault{{u"result"_s, json(R"({"sessionId": "S-1",
        "models": {"currentModelId": "pro", "availableModels": [{"modelId": "pro", "name": "Pro"}]},
        "modes": {"currentModeId": "plan", "availableModes": [{"id": "plan", "name": "Plan"}]}})")}};
    struct Case {
        const char* family;
        QJsonObject session;
        bool setsMode;
        bool steers;
    } cases[] = {
        {"antigravity", withModes, true, true},
        {"antigravity", withoutDefault, false, true},
        {"gemini", withModes, false, false},
        {"grok", withModes, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        std::optional<bool> steerable;
        const Outcome outcome = run(provider(QString::fromLatin1(c.family)), request(),
                                    QJsonObject{{u"answers"_s, QJsonObject{{u"session/new"_s, c.session}}},
                                                {u"prompt"_s, QJsonArray{chunk(u"Hi"_s), reply(u"end_turn"_s)}}},
                                    [&](const EngineEvent& event, EngineRun& live) {
                                        if (event.as<EngineEvent::Text>())
                                            steerable = bool(live.steerHook());
                                    });
        ASSERT_TRUE(outcome.succeeded()) << outcome.failure(true).toStdString() << outcome.failure(false).toStdString();
        EXPECT_EQ(methods().contains(u"session/set_mode"_s), c.setsMode);
        if (c.setsMode) {
            EXPECT_EQ(params(u"session/set_mode"_s), json(R"({"sessionId": "S-1", "modeId": "default"})"));
        }
        EXPECT_EQ(steerable, std::optional<bool>(c.steers));
    }

    // Steering is one more prompt in the same session, its text unchanged.
    bool steered = false;
    const Outcome outcome = run(
        provider(u"antigravity"_s), request(),
        QJsonObject{{u"answers"_s, QJsonObject{{u"session/new"_s, withModes}}},
                    // The agent's request goes out after the steering, so its answer comes back
                    // after the steering has arrived.
                    {u"prompt"_s, QJsonArray{chunk(u"Hi"_s),
                                             json(R"({"request": {"method": "fs/read_text_file", "params": {"path": "none.txt"}}})"),
                                             reply(u"end_turn"_s)}}},
        [&](const EngineEvent& event, EngineRun& live) {
            if (event.as<EngineEvent::Text>() && !steered) {
                steered = true;
                test::begin(live.steerHook()(u"Also check the appendix."_s));
            }
        });
    ASSERT_TRUE(outcome.succeeded());
    QStringList prompts;
    for (const QJsonObject& line : log()) {
        if (line.value(u"method"_s) == u"session/prompt"_s)
            prompts << line.value(u"params"_s)[u"prompt"_s][0][u"text"_s].toString();
    }
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_EQ(prompts[1], u"Also check the appendix."_s);
}

TEST_F(ACPRunTest, ManagedToolsNeedAHandlerAndReachTheAgentThroughTheBroker)
{
    const QJsonObject echoTool{{u"name"_s, u"lnh_echo"_s},
                               {u"description"_s, u"Echoes its text."_s},
                               {u"inputSchema"_s, json(R"({"type": "object", "properties": {"text": {"type": "string"}}})")}};
    {
        SCOPED_TRACE("no handler");
        EngineRequest task = request();
        task.managedTools = {echoTool};
        const Outcome outcome = run(provider(), task, QJsonObject{{u"answers"_s, QJsonObject{{u"session/new"_s, listedModels({u"pro"_s})}}}});
        EXPECT_EQ(outcome.failure(false), u"Managed tools are unavailable."_s);
        EXPECT_FALSE(methods().contains(u"session/new"_s));
    }
    if (!QFileInfo::exists(test::installedPeer(u"mcp-sdk/node_modules/@modelcontextprotocol/sdk/package.json"_s)))
        GTEST_SKIP() << "@modelcontextprotocol/sdk is not installed (./dev test installs it)";

    EngineRequest task = request();
    task.managedTools = {echoTool};
    task.bridgeExecutable = QStringLiteral(LNH_BRIDGE_EXECUTABLE);
    QStringList called;
    task.managedToolCall = [&called](QString name, QJsonObject arguments, CancellationToken) -> QCoro::Task<QJsonObject> {
        called << name + u':' + arguments.value(u"text"_s).toString();
        co_return QJsonObject{{u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, u"echoed"_s}}}}};
    };
    // A review run: the agent's permission request for the run's own tool is granted unasked.
    const QJsonObject permission = json(R"({"request": {"method": "session/request_permission", "params": {
        "toolCall": {"toolCallId": "c1", "title": "lnh_echo", "kind": "other",
                     "_meta": {"gemini-cli": {"mcp": {"server_name": "$BROKER", "tool_name": "lnh_echo"}}}},
        "options": [{"optionId": "yes", "name": "Allow", "kind": "allow_once"},
                    {"optionId": "no", "name": "Reject", "kind": "reject_once"}]}}})");
    const Outcome outcome = run(provider(), task,
                                QJsonObject{{u"answers"_s, QJsonObject{{u"session/new"_s, listedModels({u"pro"_s})}}},
                                            {u"prompt"_s, QJsonArray{permission,
                                                                     json(R"({"mcp": {"tool": "lnh_echo", "arguments": {"text": "ping"}}})"),
                                                                     reply(u"end_turn"_s)}}});
    ASSERT_TRUE(outcome.succeeded()) << outcome.failure(false).toStdString();
    EXPECT_EQ(called, QStringList{u"lnh_echo:ping"_s});

    const QJsonArray servers = params(u"session/new"_s).value(u"mcpServers"_s).toArray();
    ASSERT_EQ(servers.size(), 1);
    const QString name = servers[0][u"name"_s].toString();
    EXPECT_TRUE(name.startsWith(u"lnh-"_s) && name.size() == 40) << name.toStdString();
    EXPECT_EQ(servers[0][u"command"_s].toString(), QStringLiteral(LNH_BRIDGE_EXECUTABLE));
    QStringList variables;
    for (const QJsonValue& variable : servers[0][u"env"_s].toArray())
        variables << variable[u"name"_s].toString();
    EXPECT_FALSE(variables.isEmpty()) << "the bridge needs the broker's address and token";

    QList<QJsonObject> results;
    for (const QJsonObject& line : log()) {
        if (line.contains(u"answer"_s) || line.contains(u"mcp"_s))
            results << line;
    }
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].value(u"result"_s).toObject(), json(R"({"outcome": {"outcome": "selected", "optionId": "yes"}})"));
    EXPECT_EQ(results[1].value(u"result"_s)[u"content"_s][0][u"text"_s].toString(), u"echoed"_s);
}

// A context-maintenance run answers every request of the agent with a refusal.
TEST_F(ACPRunTest, AContextMaintenanceRunRefusesEveryRequest)
{
    EngineRequest task = request();
    task.contextCheckpointOnly = true;
    const Outcome outcome = run(
        provider(), task,
        QJsonObject{{u"answers"_s, QJsonObject{{u"session/new"_s, listedModels({u"pro"_s})}}},
                    {u"prompt"_s, QJsonArray{json(R"({"request": {"method": "fs/read_text_file", "params": {"path": "notes.txt"}}})"),
                                             json(R"({"request": {"method": "session/request_permission", "params": {
                                                 "toolCall": {"toolCallId": "c1", "kind": "read"},
                                                 "options": [{"optionId": "yes", "name": "Allow", "kind": "allow_once"}]}}})"),
                                             json(R"({"request": {"method": "elicitation/create", "params": {
                                                 "message": "Which?", "requestedSchema": {"type": "object", "properties": {}}}}})"),
                                             reply(u"end_turn"_s)}}});
    ASSERT_TRUE(outcome.succeeded());
    const QList<QJsonObject> answered = answers();
    ASSERT_EQ(answered.size(), 3);
    for (const QJsonObject& answer : answered) {
        SCOPED_TRACE(answer.value(u"answer"_s).toString().toStdString());
        EXPECT_EQ(answer.value(u"error"_s)[u"code"_s].toInt(), -32601);
        EXPECT_EQ(answer.value(u"error"_s)[u"message"_s].toString(),
                  u"Context maintenance cannot use tools or request permissions."_s);
    }
}

} // namespace
} // namespace lnh
