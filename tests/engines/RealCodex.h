#pragma once

// Whole runs of the office through the Codex engine and the real Codex tool, offline: the tool is
// signed in with a fake ChatGPT sign-in in a private home whose configuration points it at a
// loopback model service of the tests' own (tests/fixtures/codex/responses-server); its proxy
// variables name that server's proxy, which refuses every other host, so any attempt to leave the
// machine is logged and fails the test. The fixture skips when the tool is not installed.

#include "engines/CodexEngine.h"
#include "engines/CodexSessionIsolation.h"
#include "engines/CodexTestSupport.h"
#include "runtime/ToolAccount.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/LoopbackServer.h"
#include "support/OfficeRoad.h"
#include "support/Printers.h"
#include "support/Tasks.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lnh::test {

inline constexpr auto realCodexToolLimit = std::chrono::seconds(120);
// The office's account of the real tool, and the ChatGPT account of its fake sign-in.
inline const QString realCodexAccount = QStringLiteral("codex-real");
inline const QString realCodexChatGPTAccount = QStringLiteral("acct-lanternhall-test");

inline QByteArray base64Url(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

inline bool writePrivateFile(const QString& path, const QByteArray& bytes)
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
inline void collectTexts(const QJsonValue& value, QStringList& texts)
{
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            collectTexts(item, texts);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.value(QStringLiteral("text")).isString())
            texts.append(object.value(QStringLiteral("text")).toString());
        collectTexts(object.value(QStringLiteral("content")), texts);
    }
}

inline QString inputText(const QJsonObject& modelRequest)
{
    QStringList texts;
    collectTexts(modelRequest[QStringLiteral("body")][QStringLiteral("input")], texts);
    return texts.join(u'\n');
}

class RealCodexRoad : public OfficeRoad {
protected:
    void SetUp() override
    {
        if (const auto reason = codexUnavailable())
            GTEST_SKIP() << reason->toStdString();
        tool = installedCodex();
    }

    void TearDown() override
    {
        OfficeRoad::TearDown();
        // The tool ends a moment after the run that stopped it, writing into its home until then.
        EXPECT_TRUE(waitUntil([&] { return !toolRunsIn(work.path()); }, kRealToolWaitMs)) << "the Codex tool still runs";
    }

    // What the office is made of besides the runtime and the Codex engine.
    virtual Parts madeWith() const { return {}; }

    // Starts the model service with `replies` (free text, in turn) and `structured` (answers to
    // requests with a reply schema, in turn), signs the tool in against it, and opens an office
    // whose Codex account lives in that home. A reply is a text or a call of a tool (see the
    // service for the form).
    void open(const QJsonArray& replies, const QJsonArray& structured)
    {
        const QString script = work.path() + QStringLiteral("/script.json");
        ASSERT_TRUE(writeJsonFile(script, QJsonObject{{QStringLiteral("replies"), replies},
                                                      {QStringLiteral("structured"), structured}}));
        QString reason;
        ASSERT_TRUE(server.start(QStringLiteral("codex/responses-server"), {work.path(), script},
                                 {QStringLiteral("proxy")}, reason))
            << reason.toStdString();
        proxy = std::make_unique<ProxyEnvironment>(server.value(QStringLiteral("proxy")).toInt());
        defaultModel = catalogueDefault();
        ASSERT_TRUE(defaultModel.has_value()) << "the tool listed no default model";

        ASSERT_NO_FATAL_FAILURE(signIn(home(), defaultModel->id));
        // What the app does to an account's home before the tool runs keeps this configuration.
        ASSERT_TRUE(CodexSessionIsolation::prepareProfileHome(home()).has_value());
        QFile configuration(home() + QStringLiteral("/config.toml"));
        ASSERT_TRUE(configuration.open(QIODevice::ReadOnly));
        ASSERT_TRUE(configuration.readAll().contains("openai_base_url"));

        Parts made = madeWith();
        made.codex = true;
        openOffice(made);
        const AccountProfile account{.id = realCodexAccount, .provider = QStringLiteral("codex"),
                                     .name = QStringLiteral("Work"), .home = home(), .credentialID = std::nullopt};
        // The account's engine waits generously for the tool on a loaded machine; registering the
        // profile then keeps it.
        store->registry.engines << std::make_shared<CodexEngine>(
            account, CodexStartupTimeouts{.startup = realCodexToolLimit, .compaction = realCodexToolLimit},
            realCodexToolLimit);
        addToolAccount(*store, account, tool);
        ASSERT_TRUE(test::awaited(store->saveNow()));
    }

    // Adds a colleague `name` with `role` on the tool's account to the office, its model left to
    // the office's choice from the tool's catalogue; returns the colleague's id.
    QUuid addColleague(const QString& name, const QString& role)
    {
        Desk colleague;
        colleague.officeID = office;
        colleague.name = name;
        colleague.role = role;
        colleague.provider = realCodexAccount;
        colleague.access = Access::review;
        store->editState([&](OfficeState& document) { document.desks.append(colleague); });
        EXPECT_TRUE(test::awaited(store->saveNow()));
        return colleague.id;
    }

    // A Codex home in `folder` with a ChatGPT-style sign-in whose tokens are fake, and the tool's
    // built-in provider pointed at the service; `configuredModel`, when given, is its configured model.
    void signIn(const QString& folder, const QString& configuredModel) const
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray token =
            base64Url(QJsonObject{{QStringLiteral("alg"), QStringLiteral("none")}, {QStringLiteral("typ"), QStringLiteral("JWT")}})
            + '.'
            + base64Url(QJsonObject{{QStringLiteral("email"), QStringLiteral("ada@example.com")},
                                    {QStringLiteral("exp"), 4102444800LL},
                                    {QStringLiteral("https://api.openai.com/auth"),
                                     QJsonObject{{QStringLiteral("chatgpt_plan_type"), QStringLiteral("pro")},
                                                 {QStringLiteral("chatgpt_account_id"), realCodexChatGPTAccount}}}})
            + '.' + QByteArray("unsigned").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        const QJsonObject auth{
            {QStringLiteral("OPENAI_API_KEY"), QJsonValue::Null},
            {QStringLiteral("tokens"), QJsonObject{{QStringLiteral("id_token"), QString::fromLatin1(token)},
                                                   {QStringLiteral("access_token"), QString::fromLatin1(token)},
                                                   {QStringLiteral("refresh_token"), QStringLiteral("fake-refresh-token")},
                                                   {QStringLiteral("account_id"), realCodexChatGPTAccount}}},
            {QStringLiteral("last_refresh"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
        ASSERT_TRUE(writePrivateFile(folder + QStringLiteral("/auth.json"), QJsonDocument(auth).toJson()));
        QString configuration = QStringLiteral(R"(cli_auth_credentials_store = "file"
openai_base_url = "%1/v1"
chatgpt_base_url = "%1/backend-api/"
)").arg(server.url());
        if (!configuredModel.isEmpty())
            configuration += QStringLiteral(R"(model = "%1"
)").arg(configuredModel);
        ASSERT_TRUE(writePrivateFile(folder + QStringLiteral("/config.toml"), configuration.toUtf8()));
    }

    // The default model of the tool's bundled catalogue, as the app-server lists it in a signed-in
    // home of its own. The catalogue comes with the tool and no road changes it, so the tool lists
    // it once per test program rather than once per road.
    std::optional<AvailableModel> catalogueDefault()
    {
        static QHash<QString, AvailableModel> known;
        if (const auto found = known.constFind(tool); found != known.cend())
            return *found;
        const std::optional<AvailableModel> listed = listCatalogueDefault();
        if (listed)
            known.insert(tool, *listed);
        return listed;
    }

    std::optional<AvailableModel> listCatalogueDefault()
    {
        const QString scratch = work.path() + QStringLiteral("/catalogue-home");
        signIn(scratch, QString());
        const CodexEngine engine(AccountProfile{.id = QStringLiteral("codex-catalogue"), .provider = QStringLiteral("codex"),
                                                .name = QStringLiteral("Catalogue"), .home = scratch,
                                                .credentialID = std::nullopt},
                                 CodexStartupTimeouts{}, realCodexToolLimit);
        const auto listed = finish(engine.availableModels(tool), kRealToolWaitMs);
        for (const AvailableModel& entry : listed.value.value_or(QList<AvailableModel>{})) {
            if (entry.isDefault)
                return entry;
        }
        return std::nullopt;
    }

    // Whether a process of the tool runs on a home inside `folder`: every start of the tool gets
    // its home as CODEX_HOME.
    static bool toolRunsIn(const QString& folder)
    {
        const QByteArray marker = "CODEX_HOME=" + folder.toUtf8();
        for (const QString& process : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile environment(QStringLiteral("/proc/") + process + QStringLiteral("/environ"));
            if (process.front().isDigit() && environment.open(QIODevice::ReadOnly)
                && environment.readAll().contains(marker))
                return true;
        }
        return false;
    }

    QString home() const { return work.path() + QStringLiteral("/codex-home"); }

    ::testing::AssertionResult endsDone(const QUuid& id) const { return OfficeRoad::endsDone(id, kRealToolWaitMs); }

    QList<QJsonObject> requests() const { return readJsonLines(work.path() + QStringLiteral("/requests.jsonl")); }

    // The requests for a model reply, in the order they came.
    QList<QJsonObject> modelRequests() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& request : requests()) {
            if (request[QStringLiteral("method")] == QStringLiteral("POST")
                && request[QStringLiteral("path")] == QStringLiteral("/v1/responses"))
                found.append(request);
        }
        return found;
    }

    // Whatever the tool tried beyond the loopback service.
    QStringList leaks() const
    {
        QStringList refused;
        for (const QJsonObject& request : requests()) {
            if (request.contains(QStringLiteral("refused")))
                refused << request[QStringLiteral("refused")].toString();
            if (request.contains(QStringLiteral("error")))
                refused << QStringLiteral("server error: ") + request[QStringLiteral("error")].toString();
        }
        return refused;
    }

    QString tool;
    LoopbackServer server;
    std::unique_ptr<ProxyEnvironment> proxy;
    // The catalogue's default model, which the home is configured with (set by open()).
    std::optional<AvailableModel> defaultModel;
};

} // namespace lnh::test
