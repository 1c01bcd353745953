// Whole runs of the office through the Codex engine and the real Codex tool, offline. The tool is
// signed in with a fake ChatGPT sign-in in a private home whose configuration points it at a
// loopback model service of the tests' own (tests/fixtures/codex/responses-server); its proxy
// variables name that server's proxy, which refuses every other host, so any attempt to leave the
// machine is logged and fails the test. Skipped when the tool is not installed.

#include "ToolAccount.h"
#include "director/RoutingDecision.h"
#include "engines/CodexEngine.h"
#include "engines/CodexSessionIsolation.h"
#include "engines/CodexTestSupport.h"
#include "platform/BootTimer.h"
#include "runtime/Enqueue.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunServices.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/LoopbackServer.h"
#include "support/Printers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

// Long enough for a loaded two-core machine; a run that works ends in seconds.
constexpr int kGenerousWait = 180000;
constexpr auto kToolLimit = std::chrono::seconds(120);
const QString kAccountID = u"codex-real"_s;
const QString kChatGPTAccount = u"acct-lanternhall-test"_s;

QByteArray base64Url(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool writePrivateFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The proxy variables of this process (which the tool inherits) pointed at the test's proxy for
// as long as the object lives; the owner's own values come back afterwards.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(int port)
    {
        const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(port);
        for (const char* name : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "https_proxy", "http_proxy", "all_proxy"})
            set(name, proxy);
        // Nothing bypasses the proxy: even loopback traffic passes it, and it serves only its own server.
        for (const char* name : {"NO_PROXY", "no_proxy"})
            set(name, std::nullopt);
    }
    ~ProxyEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

private:
    void set(const char* name, const std::optional<QByteArray>& value)
    {
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// Every "text" in a request's input items, in order: the prompts the tool sent.
void collectTexts(const QJsonValue& value, QStringList& texts)
{
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            collectTexts(item, texts);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.value(u"text"_s).isString())
            texts.append(object.value(u"text"_s).toString());
        collectTexts(object.value(u"content"_s), texts);
    }
}

QString inputText(const QJsonObject& modelRequest)
{
    QStringList texts;
    collectTexts(modelRequest[u"body"_s][u"input"_s], texts);
    return texts.join(u'\n');
}

QJsonObject hire(const QString& key, const QString& name)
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

QJsonObject assignment(const QString& key, const QString& target, const QString& prompt)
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

QString plan(const QString& message, const QJsonArray& hires, const QJsonArray& assignments)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"message"_s, message},
                                                       {u"hires"_s, hires},
                                                       {u"assignments"_s, assignments},
                                                       {u"memory"_s, u""_s},
                                                       {u"management"_s, QJsonArray()},
                                                       {u"question"_s, u""_s}})
                                 .toJson(QJsonDocument::Compact));
}

class CodexRealRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto reason = test::codexUnavailable())
            GTEST_SKIP() << reason->toStdString();
        tool = test::installedCodex();
        ASSERT_TRUE(work.isValid());
    }

    void TearDown() override
    {
        store.reset();
        // The tool ends a moment after the run that stopped it, writing into its home until then.
        EXPECT_TRUE(test::waitUntil([&] { return !toolRunsIn(work.path()); }, kGenerousWait))
            << "the Codex tool still runs";
    }

    // Starts the model service with `replies` (free text, in turn) and `structured` (answers to
    // requests with a reply schema, in turn), signs the tool in against it, and opens an office
    // whose Codex account lives in that home.
    void open(const QStringList& replies, const QStringList& structured)
    {
        const QString script = work.path() + u"/script.json"_s;
        ASSERT_TRUE(test::writeJsonFile(script, QJsonObject{{u"replies"_s, QJsonArray::fromStringList(replies)},
                                                            {u"structured"_s, QJsonArray::fromStringList(structured)}}));
        QString reason;
        ASSERT_TRUE(server.start(u"codex/responses-server"_s, {work.path(), script}, {u"proxy"_s}, reason))
            << reason.toStdString();
        proxy = std::make_unique<ProxyEnvironment>(server.value(u"proxy"_s).toInt());
        const QString model = catalogueDefault();
        ASSERT_FALSE(model.isEmpty()) << "the tool listed no default model";

        ASSERT_NO_FATAL_FAILURE(signIn(home(), model));
        // What the app does to an account's home before the tool runs keeps this configuration.
        ASSERT_TRUE(CodexSessionIsolation::prepareProfileHome(home()).has_value());
        QFile configuration(home() + u"/config.toml"_s);
        ASSERT_TRUE(configuration.open(QIODevice::ReadOnly));
        ASSERT_TRUE(configuration.readAll().contains("openai_base_url"));

        engines::registerCodexEngine();
        store = std::make_unique<OfficeStore>(work.path() + u"/office.json"_s, EngineRegistry::standard());
        runtime::installRuntime(*store);
        office = store->state().offices.first().id;
        director = store->state().desks.first().id;
        const AccountProfile account{.id = kAccountID, .provider = u"codex"_s, .name = u"Work"_s, .home = home(),
                                     .credentialID = std::nullopt};
        // The account's engine waits generously for the tool on a loaded machine; registering the
        // profile then keeps it.
        store->registry.engines << std::make_shared<CodexEngine>(
            account, CodexStartupTimeouts{.startup = kToolLimit, .compaction = kToolLimit}, kToolLimit);
        test::addToolAccount(*store, account, tool);
        ASSERT_TRUE(store->persist());
    }

    // A Codex home in `folder` with a ChatGPT-style sign-in whose tokens are fake, and the tool's
    // built-in provider pointed at the service; `configuredModel`, when given, is its configured model.
    void signIn(const QString& folder, const QString& configuredModel) const
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray token = base64Url(QJsonObject{{u"alg"_s, u"none"_s}, {u"typ"_s, u"JWT"_s}}) + '.'
            + base64Url(QJsonObject{{u"email"_s, u"ada@example.com"_s},
                                    {u"exp"_s, 4102444800LL},
                                    {u"https://api.openai.com/auth"_s,
                                     QJsonObject{{u"chatgpt_plan_type"_s, u"pro"_s},
                                                 {u"chatgpt_account_id"_s, kChatGPTAccount}}}})
            + '.' + QByteArray("unsigned").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        const QJsonObject auth{
            {u"OPENAI_API_KEY"_s, QJsonValue::Null},
            {u"tokens"_s, QJsonObject{{u"id_token"_s, QString::fromLatin1(token)},
                                      {u"access_token"_s, QString::fromLatin1(token)},
                                      {u"refresh_token"_s, u"fake-refresh-token"_s},
                                      {u"account_id"_s, kChatGPTAccount}}},
            {u"last_refresh"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
        ASSERT_TRUE(writePrivateFile(folder + u"/auth.json"_s, QJsonDocument(auth).toJson()));
        QString configuration = uR"(cli_auth_credentials_store = "file"
openai_base_url = "%1/v1"
chatgpt_base_url = "%1/backend-api/"
)"_s.arg(server.url());
        if (!configuredModel.isEmpty())
            configuration += uR"(model = "%1"
)"_s.arg(configuredModel);
        ASSERT_TRUE(writePrivateFile(folder + u"/config.toml"_s, configuration.toUtf8()));
    }

    // The default model of the tool's bundled catalogue, as the app-server lists it in a signed-in
    // home of its own. (Signed out, the tool also tries to reach hosts of its own for plug-ins.)
    QString catalogueDefault()
    {
        const QString scratch = work.path() + u"/catalogue-home"_s;
        signIn(scratch, QString());
        const CodexEngine engine(AccountProfile{.id = u"codex-catalogue"_s, .provider = u"codex"_s,
                                                .name = u"Catalogue"_s, .home = scratch, .credentialID = std::nullopt},
                                 CodexStartupTimeouts{}, kToolLimit);
        const auto listed = test::finish(engine.availableModels(tool), kGenerousWait);
        for (const AvailableModel& entry : listed.value.value_or(QList<AvailableModel>{})) {
            if (entry.isDefault)
                return entry.id;
        }
        return QString();
    }

    // Whether a process of the tool runs on a home inside `folder`: every start of the tool gets
    // its home as CODEX_HOME.
    static bool toolRunsIn(const QString& folder)
    {
        const QByteArray marker = "CODEX_HOME=" + folder.toUtf8();
        for (const QString& process : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile environment(u"/proc/"_s + process + u"/environ"_s);
            if (process.front().isDigit() && environment.open(QIODevice::ReadOnly)
                && environment.readAll().contains(marker))
                return true;
        }
        return false;
    }

    QString home() const { return work.path() + u"/codex-home"_s; }

    bool ended(const QUuid& id) const
    {
        const Job* j = store->job(id);
        return j && j->status != JobStatus::queued && !isActive(j->status) && !runtime::liveRuns(*store).active.contains(id);
    }

    ::testing::AssertionResult endsDone(const QUuid& id) const
    {
        if (!test::waitUntil([&] { return ended(id); }, kGenerousWait))
            return ::testing::AssertionFailure() << "the job did not end";
        const Job& job = *store->job(id);
        if (job.status != JobStatus::done)
            return ::testing::AssertionFailure() << "the job ended " << QString(rawValue(job.status)).toStdString() << ": "
                                                 << job.activity.toStdString() << "\n" << job.text.toStdString();
        return ::testing::AssertionSuccess();
    }

    QList<QJsonObject> requests() const { return test::readJsonLines(work.path() + u"/requests.jsonl"_s); }

    // The requests for a model reply, in the order they came.
    QList<QJsonObject> modelRequests() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& request : requests()) {
            if (request[u"method"_s] == u"POST"_s && request[u"path"_s] == u"/v1/responses"_s)
                found.append(request);
        }
        return found;
    }

    // Whatever the tool tried beyond the loopback service.
    QStringList leaks() const
    {
        QStringList refused;
        for (const QJsonObject& request : requests()) {
            if (request.contains(u"refused"_s))
                refused << request[u"refused"_s].toString();
            if (request.contains(u"error"_s))
                refused << u"server error: "_s + request[u"error"_s].toString();
        }
        return refused;
    }

    QList<Job> childrenOf(const QUuid& parent) const
    {
        QList<Job> children;
        for (const Job& job : store->state().jobs) {
            if (job.parentID == parent && job.routed == true)
                children.append(job);
        }
        return children;
    }

    QString tool;
    QTemporaryDir work;
    test::LoopbackServer server;
    std::unique_ptr<ProxyEnvironment> proxy;
    // No time limit ends a tool on the clock: on a busy machine the real tool's starts and answers
    // take long, and the generous waits above bound the road instead.
    ManualBootTimers timers;
    std::unique_ptr<OfficeStore> store;
    QUuid office;
    QUuid director;
};

TEST_F(CodexRealRoad, AColleagueAnswersATaskAndItsTokensAreCounted)
{
    ASSERT_NO_FATAL_FAILURE(open({u"The answer is 42."_s}, {}));
    Desk colleague;
    colleague.officeID = office;
    colleague.name = u"Cody"_s;
    colleague.role = u"Engineer"_s;
    colleague.provider = kAccountID;
    colleague.access = Access::review;
    store->editState([&](OfficeState& document) { document.desks.append(colleague); });
    ASSERT_TRUE(store->persist());

    const std::optional<QUuid> id = runtime::enqueue(*store, colleague.id, u"Question"_s, u"What is the answer?"_s);
    ASSERT_TRUE(id);
    ASSERT_TRUE(endsDone(*id));
    const Job& job = *store->job(*id);
    EXPECT_TRUE(job.text.contains(u"The answer is 42."_s)) << job.text.toStdString();

    // The office chose the colleague's model from the catalogue the tool listed, and opened a thread.
    const Desk& desk = *store->desk(colleague.id);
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
    EXPECT_EQ(ledger[0].agentID, colleague.id);
    EXPECT_EQ(ledger[0].providerID, kAccountID);
    EXPECT_EQ(ledger[0].input, 1200);
    EXPECT_EQ(ledger[0].cachedInput, 200);
    EXPECT_EQ(ledger[0].output, 40);

    EXPECT_EQ(leaks(), QStringList());
}

TEST_F(CodexRealRoad, TheDirectorsPlanHiresAColleagueWhoseReportComesBack)
{
    const QString survey = u"Survey the field and name the answer."_s;
    ASSERT_NO_FATAL_FAILURE(open({u"Ada found it: the answer is 42."_s},
                                 {plan(u"Ada will look into it."_s, QJsonArray{hire(u"ada"_s, u"Ada"_s)},
                                       QJsonArray{assignment(u"a1"_s, u"hire:ada"_s, survey)}),
                                  plan(u"Ada reported: the answer is 42."_s, {}, {})}));
    store->editState([&](OfficeState& document) {
        document.desk(director)->provider = kAccountID;
        document.desk(director)->model.clear();
    });
    ASSERT_TRUE(store->persist());

    const std::optional<QUuid> message = runtime::enqueue(*store, director, u"Research"_s, u"Find out what is known."_s);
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
    const QList<AvailableModel> catalogue = store->modelCatalogs().value(kAccountID);
    EXPECT_TRUE(std::any_of(catalogue.begin(), catalogue.end(), [&](const AvailableModel& m) { return m.id == ada->model; }))
        << ada->model.toStdString();
    const QUuid adaID = ada->id;

    // Ada's task runs on the real tool too, and the director reports once it has ended.
    const QList<Job> assigned = childrenOf(*message);
    ASSERT_EQ(assigned.size(), 1);
    EXPECT_EQ(assigned[0].deskID, adaID);
    ASSERT_TRUE(endsDone(assigned[0].id));
    EXPECT_TRUE(store->job(assigned[0].id)->text.contains(u"Ada found it: the answer is 42."_s));

    const std::optional<QString> thread = store->desk(director)->sessionID;
    ASSERT_TRUE(thread.has_value());
    std::optional<QUuid> report;
    ASSERT_TRUE(test::waitUntil([&] {
        for (const Job& job : store->state().jobs) {
            if (job.reportRound && job.deskID == director)
                report = job.id;
        }
        return report.has_value();
    }, kGenerousWait));
    ASSERT_TRUE(endsDone(*report));
    EXPECT_EQ(store->job(*report)->text, u"Ada reported: the answer is 42."_s);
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
