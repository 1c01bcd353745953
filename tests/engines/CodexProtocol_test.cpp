// The protocol check of the Codex tool, against small scripted tools written per test and, when it
// is installed, the real Codex tool. Nothing here reaches the network.

#include "engines/CodexProtocol.h"
#include "Await.h"
#include "engines/ProcessTransport.h"
#include "platform/BootTimer.h"
#include "support/EventLoop.h"
#include "support/Peers.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <utime.h>

namespace lnh {

inline void PrintTo(const CodexProtocolCapabilities& value, std::ostream* out)
{
    QStringList methods(value.supportedMethods.begin(), value.supportedMethods.end());
    methods.sort();
    *out << "{version \"" << value.version.toStdString() << "\", methods [" << methods.join(u", ").toStdString()
         << "], issue " << (value.issue ? '"' + value.issue->toStdString() + '"' : std::string("none")) << '}';
}

namespace {

using namespace Qt::StringLiterals;
namespace Contract = CodexProtocolContract;

// How long a test waits for what must happen eventually: on a busy machine every start of a
// scripted tool may take seconds.
constexpr int kEventually = 120000;

// A stand-in for the Codex tool: answers "--version" and "app-server generate-json-schema" from a
// config.json beside it, and records every start (arguments, working folder, homes, keys, whether
// its input was closed) as a line of the shared log. A step that hangs first leaves a file
// "hanging" beside it.
constexpr const char* fakeToolScript = R"PY(#!/usr/bin/env python3
import json, os, sys, time

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "config.json")) as f:
    config = json.load(f)
args = sys.argv[1:]
home = os.environ.get("CODEX_HOME")
record = {
    "tool": os.path.abspath(__file__),
    "args": args,
    "cwd": os.getcwd(),
    "home": home,
    "sqliteHome": os.environ.get("CODEX_SQLITE_HOME"),
    "keys": [k for k in ("OPENAI_API_KEY", "CODEX_API_KEY") if k in os.environ],
    "homeMode": oct(os.stat(home).st_mode & 0o777) if home and os.path.isdir(home) else None,
    "input": sys.stdin.read(),
}
with open(config["log"], "a") as log:
    log.write(json.dumps(record) + "\n")

if args[:2] == ["app-server", "generate-json-schema"]:
    step = config.get("schema", {})
    out = args[args.index("--out") + 1]
    os.makedirs(out, exist_ok=True)
    for name, text in step.get("files", {}).items():
        with open(os.path.join(out, name), "w") as f:
            f.write(text)
    for name, (text, size) in step.get("padded", {}).items():
        data = text.encode()
        with open(os.path.join(out, name), "wb") as f:
            f.write(data + b" " * (size - len(data)))
    marker = os.path.join(here, "touched")
    if step.get("changeSelf") and not os.path.exists(marker):
        open(marker, "w").close()
        with open(os.path.abspath(__file__), "a") as f:
            f.write("# changed\n")
else:
    step = config.get("version", {"stdout": ["codex-cli 1.2.3"]})

for line in step.get("stderr", []):
    print(line, file=sys.stderr, flush=True)
for line in step.get("stdout", []):
    print(line, flush=True)
if step.get("hang"):
    open(os.path.join(here, "hanging"), "w").close()
    time.sleep(60)
sys.exit(step.get("exit", 0))
)PY";

QJsonObject requestSchema(const QJsonObject& method)
{
    return QJsonObject{{u"type"_s, u"object"_s},
                       {u"properties"_s, QJsonObject{{u"method"_s, method}, {u"id"_s, QJsonObject{{u"type"_s, u"integer"_s}}}}}};
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Schemas shaped like the tool's own: a "oneOf" of messages, each naming its method as a "const"
// or an "enum".
QJsonObject goodSchemas()
{
    const QJsonObject client{
        {u"oneOf"_s, QJsonArray{requestSchema({{u"const"_s, u"thread/start"_s}}),
                                requestSchema({{u"enum"_s, QJsonArray{u"turn/start"_s, u"turn/interrupt"_s}}}),
                                requestSchema({{u"const"_s, u"thread/backgroundTerminals/list"_s}})}}};
    const QJsonObject serverRequest{
        {u"definitions"_s, QJsonObject{{u"Approval"_s, requestSchema({{u"const"_s, u"item/commandExecution/requestApproval"_s}})}}}};
    const QJsonObject notification{
        {u"oneOf"_s,
         QJsonArray{requestSchema({{u"enum"_s, QJsonArray{u"turn/completed"_s, u"bad.name"_s, u"bad name"_s,
                                                           QString(161, u'x'), QString(160, u'y')}}}),
                    // An enum with anything but texts in it declares nothing.
                    requestSchema({{u"enum"_s, QJsonArray{u"thread/closed"_s, 7}}}),
                    // A "method" that is no object, or that is not inside "properties", declares nothing.
                    QJsonObject{{u"properties"_s, QJsonObject{{u"method"_s, u"thread/string"_s}}}},
                    QJsonObject{{u"method"_s, QJsonObject{{u"const"_s, u"thread/outside"_s}}}},
                    requestSchema({{u"const"_s, u"item/started"_s}})}}};
    return QJsonObject{{u"ClientRequest.json"_s, compact(client)},
                       {u"ServerRequest.json"_s, compact(serverRequest)},
                       {u"ServerNotification.json"_s, compact(notification)}};
}

QSet<QString> goodMethods()
{
    return {u"thread/start"_s, u"turn/start"_s, u"turn/interrupt"_s, u"thread/backgroundTerminals/list"_s,
            u"item/commandExecution/requestApproval"_s, u"turn/completed"_s, QString(160, u'y'), u"item/started"_s};
}

QJsonObject goodConfig()
{
    return QJsonObject{{u"version"_s, QJsonObject{{u"stdout"_s, QJsonArray{u"codex-cli 1.2.3"_s}}}},
                       {u"schema"_s, QJsonObject{{u"files"_s, goodSchemas()}}}};
}

CodexProtocolCapabilities verified(const QString& version, const QSet<QString>& methods = goodMethods())
{
    return {.version = version, .supportedMethods = methods, .issue = std::nullopt};
}

CodexProtocolCapabilities unverified(const QString& version)
{
    return {.version = version, .supportedMethods = {}, .issue = Contract::verificationIssue};
}

// One scripted tool in a folder of its own; every tool of a test logs into the test's one log.
class FakeTool {
public:
    FakeTool(const QString& folder, const QString& log) : folder_(folder), log_(log)
    {
        EXPECT_TRUE(QDir().mkpath(folder));
        QFile script(path());
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(fakeToolScript);
        script.close();
        EXPECT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        configure(goodConfig());
    }

    QString path() const { return folder_ + u"/codex"_s; }
    // Whether a step of the tool has started to hang.
    bool hanging() const { return QFileInfo::exists(folder_ + u"/hanging"_s); }

    void configure(QJsonObject config) const
    {
        config.insert(u"log"_s, log_);
        QFile file(folder_ + u"/config.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(config).toJson());
    }

private:
    QString folder_;
    QString log_;
};

class CodexProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        Contract::resetForTesting();
    }
    void TearDown() override { Contract::resetForTesting(); }

    QString log() const { return work.path() + u"/log.jsonl"_s; }

    FakeTool tool(const QString& name = u"tool"_s) const { return FakeTool(work.path() + u'/' + name, log()); }

    // Every start of every tool of this test, in order.
    QList<QJsonObject> starts() const
    {
        QList<QJsonObject> lines;
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        }
        return lines;
    }

    // How many times the tool at `path` was asked for its version, i.e. how many checks it saw.
    qsizetype checks(const QString& path) const
    {
        const QString tool = QFileInfo(path).canonicalFilePath();
        qsizetype count = 0;
        for (const QJsonObject& start : starts()) {
            if (start.value(u"tool"_s).toString() == tool && start.value(u"args"_s).toArray() == QJsonArray{u"--version"_s})
                ++count;
        }
        return count;
    }

    QString writeScript(const QString& name, const QByteArray& text) const
    {
        const QString path = work.path() + u'/' + name;
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(text);
        script.close();
        EXPECT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        return path;
    }

    // A quicker stand-in for tests that need many tools: always the version "codex-cli 1.2.3" and
    // the good schemas, and a line in the shared log per start.
    QString shellTool(const QString& name) const
    {
        const QString folder = work.path() + u'/' + name;
        EXPECT_TRUE(QDir().mkpath(folder + u"/schemas"_s));
        const QJsonObject schemas = goodSchemas();
        for (auto it = schemas.begin(); it != schemas.end(); ++it) {
            QFile file(folder + u"/schemas/"_s + it.key());
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(it.value().toString().toUtf8());
        }
        const QByteArray script = "#!/bin/sh\n"
                                  "here=$(dirname \"$0\")\n"
                                  "printf '{\"tool\":\"%s\",\"args\":[\"%s\"]}\\n' \"$(realpath \"$0\")\" \"$1\" >> '"
            + QFile::encodeName(log()) + "'\n"
                                         "if [ \"$1\" = --version ]; then echo 'codex-cli 1.2.3'; exit 0; fi\n"
                                         "mkdir -p \"$5\" && cp \"$here\"/schemas/*.json \"$5\"/\n";
        return writeScript(name + u"/codex"_s, script);
    }

    static CodexProtocolCapabilities inspect(const QString& executable, int timeoutMs = kEventually)
    {
        const auto result = test::finish(Contract::inspect(executable), timeoutMs);
        EXPECT_TRUE(result.done) << "the check did not finish";
        EXPECT_FALSE(result.error) << "the check threw";
        return result.value.value_or(CodexProtocolCapabilities{});
    }

    QTemporaryDir work;
    // No run of a tool here is stopped by the clock; a test that wants the command limit reached
    // fires it once the tool hangs, so a slow start on a busy machine only takes longer.
    ManualBootTimers timers;
};

TEST_F(CodexProtocolTest, ReadsVersionAndMethodsInAPrivateThrowAwayProfile)
{
    const FakeTool fake = tool();
    // None of these may reach the tool: its own homes are set by the check, and no key signs it in.
    const QByteArray savedHome = qgetenv("CODEX_HOME");
    qputenv("OPENAI_API_KEY", "sk-test");
    qputenv("CODEX_API_KEY", "sk-test");
    qputenv("CODEX_HOME", "/nonexistent/owner-home");
    const auto result = test::finish(Contract::inspect(fake.path()), kEventually);
    qunsetenv("OPENAI_API_KEY");
    qunsetenv("CODEX_API_KEY");
    if (savedHome.isNull())
        qunsetenv("CODEX_HOME");
    else
        qputenv("CODEX_HOME", savedHome);

    ASSERT_TRUE(result.value);
    EXPECT_EQ(*result.value, verified(u"codex-cli 1.2.3"_s));
    EXPECT_TRUE(result.value->supports(u"thread/backgroundTerminals/list"_s));
    EXPECT_FALSE(result.value->supports(u"thread/attachment/add"_s));

    const QList<QJsonObject> runs = starts();
    ASSERT_EQ(runs.size(), 2);
    const QString folder = runs[0].value(u"cwd"_s).toString();
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(u"lnh-protocol-"_s)) << folder.toStdString();
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(QDir::tempPath()).canonicalFilePath());
    const QString uuid = QFileInfo(folder).fileName().mid(13);
    EXPECT_FALSE(QUuid::fromString(uuid).isNull()) << uuid.toStdString();
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_EQ(runs[1].value(u"args"_s).toArray(),
              (QJsonArray{u"app-server"_s, u"generate-json-schema"_s, u"--experimental"_s, u"--out"_s, QString(folder + u"/schemas"_s)}));
    for (const QJsonObject& run : runs) {
        EXPECT_EQ(run.value(u"cwd"_s).toString(), folder);
        EXPECT_EQ(run.value(u"home"_s).toString(), folder + u"/profile"_s);
        EXPECT_EQ(run.value(u"sqliteHome"_s).toString(), folder + u"/profile"_s);
        EXPECT_EQ(run.value(u"homeMode"_s).toString(), u"0o700"_s);
        EXPECT_EQ(run.value(u"keys"_s).toArray(), QJsonArray());
        EXPECT_EQ(run.value(u"input"_s).toString(), QString()); // input closed, not left open
    }
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the throw-away folder was left behind";
}

struct VersionCase {
    const char* name;
    QStringList output;
    QString expected; // the version, or Unknown
};

void PrintTo(const VersionCase& c, std::ostream* out)
{
    *out << c.name;
}

class CodexProtocolVersionTest : public CodexProtocolTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(CodexProtocolVersionTest, TakesOnlyTheFirstVersionLine)
{
    const FakeTool fake = tool();
    QJsonObject config = goodConfig();
    config.insert(u"version"_s, QJsonObject{{u"stdout"_s, QJsonArray::fromStringList(GetParam().output)}});
    fake.configure(config);

    const CodexProtocolCapabilities result = inspect(fake.path());
    if (GetParam().expected == Contract::unknownVersion) {
        EXPECT_EQ(result, unverified(Contract::unknownVersion));
        EXPECT_EQ(checks(fake.path()), 1);
        EXPECT_EQ(starts().size(), 1) << "the schemas were asked for without a version";
    } else {
        EXPECT_EQ(result, verified(GetParam().expected));
    }
}

// Bytes before the version line that keep the gathered output just below the bound with it
// ("codex-cli 1.0" is 13 bytes; every line counts one more for its line feed).
QString filler(qsizetype bytesWithFeed)
{
    return QString(bytesWithFeed - 1, u'w');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodexProtocolVersionTest,
    ::testing::Values(
        VersionCase{"plain", {u"codex-cli 0.171.0"_s}, u"codex-cli 0.171.0"_s},
        VersionCase{"warningFirst", {u"WARNING: proceeding, even though we could not update PATH"_s, u""_s, u"codex-cli 1.0.0-alpha.2+b7"_s},
                    u"codex-cli 1.0.0-alpha.2+b7"_s},
        VersionCase{"parenthesisThenGood", {u"codex-cli 1.0 (build)"_s, u"codex-cli 1.0"_s}, Contract::unknownVersion},
        VersionCase{"slash", {u"codex-cli 1.0/2"_s}, Contract::unknownVersion},
        VersionCase{"nonAscii", {u"codex-cli 1.0é"_s}, Contract::unknownVersion},
        VersionCase{"noPrefix", {u"codex 1.0"_s, u"Codex-cli 1.0"_s, u" codex-cli 1.0"_s}, Contract::unknownVersion},
        VersionCase{"prefixWithoutSpace", {u"codex-cli"_s}, Contract::unknownVersion},
        VersionCase{"nothing", {}, Contract::unknownVersion},
        VersionCase{"127Characters", {u"codex-cli "_s + QString(117, u'1')}, u"codex-cli "_s + QString(117, u'1')},
        VersionCase{"128Characters", {u"codex-cli "_s + QString(118, u'1')}, Contract::unknownVersion},
        VersionCase{"outputJustBelowBound", {filler(32768 - 1 - 13), u"codex-cli 1.0"_s}, u"codex-cli 1.0"_s},
        VersionCase{"outputReachingBound", {filler(32768 - 13), u"codex-cli 1.0"_s}, Contract::unknownVersion}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    void (*change)(QJsonObject& config) = nullptr;
    bool versionKept;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class CodexProtocolFailureTest : public CodexProtocolTest, public ::testing::WithParamInterface<FailureCase> {};

// Each way the check can fail gives a result, never an error, with no methods.
TEST_P(CodexProtocolFailureTest, EndsInTheVerificationIssue)
{
    const FakeTool fake = tool();
    QJsonObject config = goodConfig();
    GetParam().change(config);
    fake.configure(config);
    const bool hangs = config.value(u"version"_s)[u"hang"_s].toBool() || config.value(u"schema"_s)[u"hang"_s].toBool();

    const auto result = test::begin(Contract::inspect(fake.path()));
    if (hangs) {
        // A hanging tool holds the check up until the command limit stops it.
        ASSERT_TRUE(test::waitUntil([&] { return fake.hanging(); }, kEventually));
        test::spin(100);
        EXPECT_FALSE(result->done);
        EXPECT_EQ(timers.armed().value(0), Contract::commandLimit);
        EXPECT_EQ(timers.fire(Contract::commandLimit), 1);
    }
    ASSERT_TRUE(test::waitUntil([&] { return result->done; }, kEventually)) << "the check did not finish";
    ASSERT_TRUE(result->value) << "the check threw";
    EXPECT_EQ(*result->value, unverified(GetParam().versionKept ? u"codex-cli 1.2.3"_s : Contract::unknownVersion));
}

void setStep(QJsonObject& config, const QString& step, const QString& key, const QJsonValue& value)
{
    QJsonObject object = config.value(step).toObject();
    object.insert(key, value);
    config.insert(step, object);
}

void setSchemaFile(QJsonObject& config, const QString& file, const QJsonValue& text)
{
    QJsonObject schema = config.value(u"schema"_s).toObject();
    QJsonObject files = schema.value(u"files"_s).toObject();
    if (text.isNull())
        files.remove(file);
    else
        files.insert(file, text);
    schema.insert(u"files"_s, files);
    config.insert(u"schema"_s, schema);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodexProtocolFailureTest,
    ::testing::Values(
        FailureCase{"versionExitsNonZero", [](QJsonObject& c) { setStep(c, u"version"_s, u"exit"_s, 2); }, false},
        FailureCase{"versionHangs", [](QJsonObject& c) { setStep(c, u"version"_s, u"hang"_s, true); }, false},
        FailureCase{"schemaExitsNonZero", [](QJsonObject& c) { setStep(c, u"schema"_s, u"exit"_s, 1); }, true},
        FailureCase{"schemaHangs", [](QJsonObject& c) { setStep(c, u"schema"_s, u"hang"_s, true); }, true},
        FailureCase{"schemaPrintsTooMuch",
                    [](QJsonObject& c) {
                        setStep(c, u"schema"_s, u"stdout"_s, QJsonArray{QString(20000, u'x'), QString(20000, u'x')});
                    },
                    true},
        FailureCase{"schemaFileMissing", [](QJsonObject& c) { setSchemaFile(c, u"ServerRequest.json"_s, QJsonValue()); }, true},
        FailureCase{"schemaFileEmpty", [](QJsonObject& c) { setSchemaFile(c, u"ServerNotification.json"_s, u""_s); }, true},
        FailureCase{"schemaFileNotJSON", [](QJsonObject& c) { setSchemaFile(c, u"ClientRequest.json"_s, u"{\"oneOf\": ["_s); }, true},
        FailureCase{"schemaFileTwoValues", [](QJsonObject& c) { setSchemaFile(c, u"ServerRequest.json"_s, u"{} {}"_s); }, true},
        FailureCase{"noTurnStart",
                    [](QJsonObject& c) {
                        setSchemaFile(c, u"ClientRequest.json"_s,
                                      compact(QJsonObject{{u"oneOf"_s, QJsonArray{requestSchema({{u"const"_s, u"thread/start"_s}})}}}));
                    },
                    true},
        FailureCase{"noThreadStart",
                    [](QJsonObject& c) {
                        setSchemaFile(c, u"ClientRequest.json"_s,
                                      compact(QJsonObject{{u"oneOf"_s, QJsonArray{requestSchema({{u"const"_s, u"turn/start"_s}})}}}));
                    },
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CodexProtocolTest, AToolThatCannotStartIsUnverified)
{
    EXPECT_EQ(inspect(work.path() + u"/missing/codex"_s), unverified(Contract::unknownVersion));

    QFile plain(work.path() + u"/not-executable"_s);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\necho codex-cli 1.0\n");
    plain.close();
    EXPECT_EQ(inspect(plain.fileName()), unverified(Contract::unknownVersion));
}

// A tool may leave a process behind, out of the reach of its stop (it ignores the termination
// request, and outlives the tool, whose kill it then escapes), that keeps the output pipe open
// after the tool itself has been stopped; the check still ends soon after its time limit instead
// of waiting for that process.
TEST_F(CodexProtocolTest, AHangingToolWithAProcessLeftBehindStillEnds)
{
    const QString pidFile = work.path() + u"/tool.pid"_s;
    const QString path = writeScript(u"leaves-child"_s,
                                     "#!/bin/sh\n(trap '' TERM; echo $$ > '" + QFile::encodeName(pidFile)
                                         + "'; exec sleep 30) &\nexec sleep 60\n");

    const auto result = test::begin(Contract::inspect(path));
    // Written once the process left behind ignores the request (the tool's own id: $$ in a
    // subshell is the shell's).
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(pidFile).size() > 0; }, kEventually));
    QFile pidText(pidFile);
    ASSERT_TRUE(pidText.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(pidText.readAll().trimmed().toInt());
    ASSERT_GT(pid, 0);

    // The limit stops the tool; the process it left behind keeps the output open, and the check
    // waits on, but not for as long as that process lives.
    EXPECT_EQ(timers.fire(Contract::commandLimit), 1);
    // Ended, though not reaped while its output is open: gone or a zombie.
    const auto ended = [pid] {
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
    };
    ASSERT_TRUE(test::waitUntil(ended, kEventually)) << "the tool was not stopped";
    test::spin(200);
    EXPECT_FALSE(result->done);

    // Armed: the check's own limit, and the kill that follows the stop of the tool.
    const QList<std::chrono::milliseconds> armed = timers.armed();
    ASSERT_EQ(armed.size(), 2);
    EXPECT_EQ(armed[1], ProcessTransport::killGrace);
    // A stopped tool gets the whole grace before its kill to end on its own.
    EXPECT_GT(armed[0], Contract::commandLimit + ProcessTransport::killGrace);
    EXPECT_LT(armed[0], Contract::commandLimit + std::chrono::seconds(15));
    EXPECT_EQ(timers.fire(armed[0]), 1);
    ASSERT_TRUE(test::waitUntil([&] { return result->done; }, kEventually)) << "the check did not finish";
    EXPECT_EQ(result->value, unverified(Contract::unknownVersion));
}

TEST_F(CodexProtocolTest, SchemaFilesAreReadUpToTheirBound)
{
    const FakeTool fake = tool();
    QJsonObject config = goodConfig();
    const QJsonObject files = goodSchemas();
    QJsonObject schema = config.value(u"schema"_s).toObject();
    schema.insert(u"files"_s, QJsonObject{{u"ServerRequest.json"_s, files.value(u"ServerRequest.json"_s)},
                                          // Any JSON value will do at the top of a file.
                                          {u"ServerNotification.json"_s, u" \"none\"\n"_s}});
    schema.insert(u"padded"_s, QJsonObject{{u"ClientRequest.json"_s,
                                            QJsonArray{files.value(u"ClientRequest.json"_s), double(Contract::maxSchemaBytes)}}});
    config.insert(u"schema"_s, schema);
    fake.configure(config);

    const QSet<QString> expected{u"thread/start"_s, u"turn/start"_s, u"turn/interrupt"_s, u"thread/backgroundTerminals/list"_s,
                                 u"item/commandExecution/requestApproval"_s};
    EXPECT_EQ(inspect(fake.path()), verified(u"codex-cli 1.2.3"_s, expected));

    // One byte more is too much.
    schema.insert(u"padded"_s, QJsonObject{{u"ClientRequest.json"_s,
                                            QJsonArray{files.value(u"ClientRequest.json"_s), double(Contract::maxSchemaBytes + 1)}}});
    config.insert(u"schema"_s, schema);
    const FakeTool larger = tool(u"larger"_s);
    larger.configure(config);
    EXPECT_EQ(inspect(larger.path()), unverified(u"codex-cli 1.2.3"_s));
}

TEST_F(CodexProtocolTest, ConcurrentCallsShareOneCheck)
{
    const FakeTool fake = tool();
    const FakeTool other = tool(u"other"_s);
    const auto first = test::begin(Contract::inspect(fake.path()));
    const auto second = test::begin(Contract::inspect(fake.path()));
    const auto third = test::begin(Contract::inspect(other.path()));
    ASSERT_TRUE(test::waitUntil([&] { return first->done && second->done && third->done; }, kEventually));

    ASSERT_TRUE(first->value && second->value && third->value);
    EXPECT_EQ(*first->value, verified(u"codex-cli 1.2.3"_s));
    EXPECT_EQ(*second->value, *first->value);
    EXPECT_EQ(*third->value, *first->value);
    EXPECT_EQ(checks(fake.path()), 1);
    EXPECT_EQ(checks(other.path()), 1);
}

TEST_F(CodexProtocolTest, AVerifiedResultHoldsUntilTheToolFileChanges)
{
    const FakeTool fake = tool();
    QDateTime now = QDateTime::currentDateTimeUtc();
    Contract::setClockForTesting([&] { return now; });

    ASSERT_EQ(inspect(fake.path()), verified(u"codex-cli 1.2.3"_s));
    now = now.addDays(30);
    EXPECT_EQ(inspect(fake.path()), verified(u"codex-cli 1.2.3"_s));
    EXPECT_EQ(checks(fake.path()), 1);

    // A new modification date alone is a new tool.
    const QByteArray native = QFile::encodeName(fake.path());
    struct stat status {};
    ASSERT_EQ(::stat(native.constData(), &status), 0);
    const struct utimbuf times{status.st_atime, status.st_mtime - 100};
    ASSERT_EQ(::utime(native.constData(), &times), 0);
    QJsonObject config = goodConfig();
    setStep(config, u"version"_s, u"stdout"_s, QJsonArray{u"codex-cli 1.2.4"_s});
    fake.configure(config);
    EXPECT_EQ(inspect(fake.path()), verified(u"codex-cli 1.2.4"_s));
    EXPECT_EQ(checks(fake.path()), 2);

    // So is a new size with the date kept.
    ASSERT_EQ(::stat(native.constData(), &status), 0);
    QFile script(fake.path());
    ASSERT_TRUE(script.open(QIODevice::Append));
    script.write("# updated\n");
    script.close();
    const struct utimbuf same{status.st_atime, status.st_mtime};
    ASSERT_EQ(::utime(native.constData(), &same), 0);
    EXPECT_EQ(inspect(fake.path()), verified(u"codex-cli 1.2.4"_s));
    EXPECT_EQ(checks(fake.path()), 3);
}

TEST_F(CodexProtocolTest, AFailedResultIsReusedForThirtySeconds)
{
    const FakeTool fake = tool();
    QJsonObject config = goodConfig();
    setStep(config, u"schema"_s, u"exit"_s, 1);
    fake.configure(config);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    QDateTime now = start;
    Contract::setClockForTesting([&] { return now; });

    EXPECT_EQ(inspect(fake.path()), unverified(u"codex-cli 1.2.3"_s));
    now = start.addMSecs(29999);
    EXPECT_EQ(inspect(fake.path()), unverified(u"codex-cli 1.2.3"_s));
    EXPECT_EQ(checks(fake.path()), 1);

    // The tool has been fixed meanwhile; at 30 seconds it is examined again, and the new result
    // replaces the old one.
    fake.configure(goodConfig());
    now = start.addSecs(30);
    EXPECT_EQ(inspect(fake.path()), verified(u"codex-cli 1.2.3"_s));
    now = start.addSecs(100);
    EXPECT_EQ(inspect(fake.path()), verified(u"codex-cli 1.2.3"_s));
    EXPECT_EQ(checks(fake.path()), 2);
}

TEST_F(CodexProtocolTest, AToolReplacedDuringTheCheckIsNotCached)
{
    const FakeTool fake = tool();
    QJsonObject config = goodConfig();
    setStep(config, u"schema"_s, u"changeSelf"_s, true); // once
    fake.configure(config);

    const auto first = test::begin(Contract::inspect(fake.path()));
    const auto second = test::begin(Contract::inspect(fake.path()));
    ASSERT_TRUE(test::waitUntil([&] { return first->done && second->done; }, kEventually));
    const CodexProtocolCapabilities changed{
        .version = u"codex-cli 1.2.3"_s, .supportedMethods = {}, .issue = Contract::changedIssue};
    EXPECT_EQ(first->value, changed);
    // A caller that joined the check gets the same answer, not one about the file that has gone.
    EXPECT_EQ(second->value, changed);

    EXPECT_EQ(inspect(fake.path()), verified(u"codex-cli 1.2.3"_s));
    EXPECT_EQ(checks(fake.path()), 2);
}

TEST_F(CodexProtocolTest, TheCacheIsEmptiedWhenFull)
{
    QStringList tools;
    for (int i = 0; i <= Contract::maxCacheEntries; ++i)
        tools.append(shellTool(u"tool-"_s + QString::number(i)));

    for (int i = 0; i < Contract::maxCacheEntries; ++i)
        ASSERT_EQ(inspect(tools[i]), verified(u"codex-cli 1.2.3"_s)) << i;
    EXPECT_EQ(inspect(tools[0]), verified(u"codex-cli 1.2.3"_s));
    EXPECT_EQ(checks(tools[0]), 1) << "25 entries fit";

    const QString last = tools.back();
    EXPECT_EQ(inspect(last), verified(u"codex-cli 1.2.3"_s));
    EXPECT_EQ(inspect(last), verified(u"codex-cli 1.2.3"_s));
    EXPECT_EQ(checks(last), 1) << "the newest entry was kept";
    EXPECT_EQ(inspect(tools[0]), verified(u"codex-cli 1.2.3"_s));
    EXPECT_EQ(checks(tools[0]), 2) << "the older entries were dropped";
}

TEST_F(CodexProtocolTest, TheKeyNamesThePathTheLinkTargetAndTheFileState)
{
    const FakeTool fake = tool();
    const FakeTool other = tool(u"other"_s);
    const QString target = QFileInfo(fake.path()).canonicalFilePath();
    const QString link = work.path() + u"/links/codex"_s;
    ASSERT_TRUE(QDir().mkpath(work.path() + u"/links"_s));
    ASSERT_TRUE(QFile::link(fake.path(), link));

    const QStringList viaLink = Contract::cacheKey(work.path() + u"/links/../links/./codex"_s).split(u'|');
    ASSERT_EQ(viaLink.size(), 4);
    EXPECT_EQ(viaLink[0], QDir::cleanPath(link));
    EXPECT_EQ(viaLink[1], target);
    EXPECT_EQ(viaLink[3], QString::number(QFileInfo(target).size()));
    bool isNumber = false;
    viaLink[2].toDouble(&isNumber);
    EXPECT_TRUE(isNumber) << viaLink[2].toStdString();

    // Re-linking to another tool is a new key.
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(other.path(), link));
    EXPECT_NE(Contract::cacheKey(link).split(u'|')[1], target);

    const QString missing = work.path() + u"/missing/codex"_s;
    EXPECT_EQ(Contract::cacheKey(missing), missing + u'|' + missing + u"|0|-1"_s);
}

// Wraps `inner` in `levels` arrays.
QJsonValue nested(QJsonValue inner, int levels)
{
    for (int i = 0; i < levels; ++i)
        inner = QJsonArray{inner};
    return inner;
}

TEST(CodexProtocolMethodsTest, TheWalkLooksAtMostOneHundredLevelsDeep)
{
    const QJsonObject declaration = requestSchema({{u"const"_s, u"turn/start"_s}});
    EXPECT_EQ(Contract::methods(nested(declaration, 99)), QSet<QString>{u"turn/start"_s});
    EXPECT_EQ(Contract::methods(nested(declaration, 100)), QSet<QString>{});
    // Declarations inside declarations count too.
    QJsonObject outer = requestSchema({{u"const"_s, u"thread/start"_s}});
    outer.insert(u"items"_s, declaration);
    EXPECT_EQ(Contract::methods(outer), (QSet<QString>{u"thread/start"_s, u"turn/start"_s}));
}

TEST(CodexProtocolMethodsTest, MethodNames)
{
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {u"thread/start"_s, true},
        {u"thread/backgroundTerminals/list"_s, true},
        {u"a_b-C9"_s, true},
        {QString(160, u'a'), true},
        {QString(161, u'a'), false},
        {u""_s, false},
        {u"thread.start"_s, false},
        {u"thread start"_s, false},
        {u"thread/stärt"_s, false},
        {u"turn/start\n"_s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Contract::validMethod(c.name), c.valid) << c.name.toStdString();
}

// The real Codex tool, offline, in the check's own throw-away profile.
TEST(CodexProtocolRealToolTest, TheInstalledToolDeclaresTheBasicProtocol)
{
    const QString codex = test::installedPeer(u"codex/node_modules/.bin/codex"_s);
    if (!QFileInfo(codex).isExecutable())
        GTEST_SKIP() << "the Codex tool is not installed at " << codex.toStdString() << " (./dev test installs it with npm)";
    Contract::resetForTesting();

    const auto result = test::finish(Contract::inspect(codex), 60000);
    ASSERT_TRUE(result.value) << "the check did not finish";
    const CodexProtocolCapabilities& capabilities = *result.value;
    EXPECT_TRUE(capabilities.version.startsWith(u"codex-cli "_s)) << capabilities.version.toStdString();
    EXPECT_EQ(capabilities.issue, std::nullopt);
    EXPECT_TRUE(capabilities.supports(u"thread/start"_s));
    EXPECT_TRUE(capabilities.supports(u"turn/start"_s));
    Contract::resetForTesting();
}

} // namespace
} // namespace lnh
