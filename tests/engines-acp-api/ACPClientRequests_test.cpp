// The requests an ACP agent makes during a run: which permission questions are allowed, refused or
// put to the owner, the file reads with their line windows, the file writes over existing files,
// and the requests a run refuses outright.

#include "engines-acp-api/ACPConnection.h"
#include "engines-acp-api/ACPProvider.h"
#include "engines/EngineRun.h"
#include "support/Printers.h"
#include "support/Tasks.h"
#include "ProjectFileSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace lnh {
namespace {

using test::contents;
using test::put;

using namespace Qt::StringLiterals;

const QString kBroker = u"lnh-0f8e7a36-5c1d-4e2b-9a7f-3d6c2b1e0a94"_s;
const QString kOutside = u"This path is outside the approved task folders."_s;

const QJsonObject kCancelled{{u"outcome"_s, QJsonObject{{u"outcome"_s, u"cancelled"_s}}}};

// A tool's name as Grok Build gives it: the server's name, two underscores and the tool's own.
QString viaBroker(const QString& tool)
{
    return kBroker + u"__"_s + tool;
}

QJsonObject selected(const QString& id)
{
    return {{u"outcome"_s, QJsonObject{{u"outcome"_s, u"selected"_s}, {u"optionId"_s, id}}}};
}

QJsonObject option(const QString& kind, const QJsonValue& id)
{
    return {{u"kind"_s, kind}, {u"optionId"_s, id}, {u"name"_s, kind}};
}

// What agents usually offer: always, once, reject.
const QJsonArray kOptions{option(u"allow_always"_s, u"always"_s), option(u"allow_once"_s, u"once"_s),
                          option(u"reject_once"_s, u"reject"_s)};

QJsonArray locations(const QStringList& paths)
{
    QJsonArray entries;
    for (const QString& path : paths)
        entries.append(QJsonObject{{u"path"_s, path}});
    return entries;
}

QJsonObject toolCall(const QString& kind, const QStringList& paths = {}, const QString& title = {})
{
    QJsonObject call{{u"toolCallId"_s, u"call-1"_s}};
    if (!kind.isEmpty())
        call.insert(u"kind"_s, kind);
    if (!paths.isEmpty())
        call.insert(u"locations"_s, locations(paths));
    if (!title.isEmpty())
        call.insert(u"title"_s, title);
    return call;
}

QJsonObject geminiCall(const QString& server, const QString& tool)
{
    QJsonObject call = toolCall(u"other"_s, {}, u"lnh_team"_s);
    call.insert(u"_meta"_s,
                QJsonObject{{u"gemini-cli"_s,
                             QJsonObject{{u"mcp"_s, QJsonObject{{u"server_name"_s, server}, {u"tool_name"_s, tool}}}}}});
    return call;
}

// A Grok Build tool call of lnh_team through the broker, with the given fields of its metadata and
// input replaced (a null value removes the field).
QJsonObject grokCall(const QJsonObject& metaFields = {}, const QJsonObject& rawFields = {})
{
    QJsonObject meta{{u"version"_s, 1}, {u"namespace"_s, u"mcp"_s}, {u"name"_s, viaBroker(u"lnh_team"_s)}};
    QJsonObject raw{{u"variant"_s, u"MCPTool"_s}, {u"tool_name"_s, viaBroker(u"lnh_team"_s)}};
    const auto apply = [](QJsonObject& object, const QJsonObject& fields) {
        for (auto field = fields.constBegin(); field != fields.constEnd(); ++field) {
            if (field.value().isNull())
                object.remove(field.key());
            else
                object.insert(field.key(), field.value());
        }
    };
    apply(meta, metaFields);
    apply(raw, rawFields);
    QJsonObject call = toolCall(u"execute"_s, {}, u"lnh_team"_s);
    call.insert(u"_meta"_s, QJsonObject{{ACPProvider::grokToolMetaKey, meta}});
    call.insert(u"rawInput"_s, raw);
    return call;
}

QJsonObject permission(const QJsonObject& call, const QJsonArray& options = kOptions)
{
    return {{u"sessionId"_s, u"s-1"_s}, {u"toolCall"_s, call}, {u"options"_s, options}};
}

enum class Seat {
    review,
    edit,
    directorOutsideProject, // a review desk that directs the office with folder access: may edit
};

// A run folder "project", a folder "reference" the run may only read and a folder "outside" beside
// them; the run's managed tools; a run whose approvals are recorded.
class ACPClientRequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        base = QFileInfo(temporary.path()).canonicalFilePath();
        for (const QString& folder : {u"project/src"_s, u"outside"_s, u"reference"_s})
            ASSERT_TRUE(QDir(base).mkpath(folder));
        project = base + u"/project"_s;
        secret = base + u"/outside/secret.txt"_s;
        task.folder = project;
        task.desk.access = Access::edit;
        task.providerProjectReadFolders = {base + u"/reference"_s};
        task.managedTools = {{{u"name"_s, u"lnh_team"_s}, {u"description"_s, u"Hand work on."_s}},
                             {{u"name"_s, u"lnh_results"_s}},
                             {{u"description"_s, u"A definition without a name."_s}}};
        task.managedToolCall = [](QString, QJsonObject, CancellationToken) -> QCoro::Task<QJsonObject> {
            co_return QJsonObject();
        };
    }

    void TearDown() override
    {
        run->setEventSink(nullptr);
        run->cancel();
        test::spin(5);
    }

    void seat(Seat which)
    {
        task.desk.access = which == Seat::edit ? Access::edit : Access::review;
        if (which == Seat::directorOutsideProject) {
            task.desk.kind = DeskKind::coordinator;
            task.macAccess.mode = MacAccessMode::folders;
        }
    }

    std::shared_ptr<test::TaskResult<QJsonObject>> begin(const QString& method, const QJsonObject& params,
                                                         CancellationToken cancellation = {})
    {
        return test::begin(ACPProvider::clientRequest(method, params, task, run, kBroker, cancellation));
    }

    // A request that must end without waiting for anyone.
    test::TaskResult<QJsonObject> finish(const QString& method, const QJsonObject& params)
    {
        const auto result = begin(method, params);
        EXPECT_TRUE(test::waitUntil([&] { return result->done || !approvals.isEmpty(); }, test::kGenerousWaitMs));
        EXPECT_TRUE(approvals.isEmpty()) << "asked the owner: " << approvals.value(0).title.toStdString();
        return *result;
    }

    // Waits until the request has raised its approval; false when it ended instead.
    bool waitForApproval(const std::shared_ptr<test::TaskResult<QJsonObject>>& result)
    {
        return test::waitUntil([&] { return result->done || !approvals.isEmpty(); }, test::kGenerousWaitMs)
            && !approvals.isEmpty();
    }

    template <class E>
    std::optional<E> failure(const test::TaskResult<QJsonObject>& result)
    {
        EXPECT_TRUE(result.done);
        EXPECT_FALSE(result.value) << (result.value ? QJsonDocument(*result.value).toJson().toStdString() : "");
        return result.thrown<E>();
    }

    QTemporaryDir temporary;
    QString base;
    QString project;
    QString secret; // a file outside the run's folders
    EngineRequest task;
    QList<Approval> approvals;
    QList<QUuid> ended;
    std::shared_ptr<EngineRun> run = EngineRun::create([this](const EngineEvent& event) {
        if (const auto* raised = event.as<EngineEvent::ApprovalRequest>())
            approvals.append(raised->approval);
        if (const auto* end = event.as<EngineEvent::ApprovalEnded>())
            ended.append(end->id);
    });
};

TEST_F(ACPClientRequestsTest, PermissionIsAllowedRefusedOrAskedByToolKindLocationAndAccess)
{
    put(project + u"/notes.txt"_s, "notes");
    const QString inside = project + u"/notes.txt"_s;
    const QString gitFile = project + u"/.git/config"_s;
    const QString reference = base + u"/reference/guide.md"_s;

    enum class Answer { allowed, cancelled, asked };
    const struct {
        const char* label;
        Seat seat;
        QJsonObject call;
        Answer answer;
        QString title = {}; // of the approval, when asked
    } cases[] = {
        // The run's own tools through its broker.
        {"Gemini: a managed tool of the run's broker", Seat::review, geminiCall(kBroker, u"lnh_team"_s), Answer::allowed},
        {"Grok: a managed tool of the run's broker", Seat::review, grokCall(), Answer::allowed},
        {"Grok: a name that is no managed tool falls through", Seat::edit,
         grokCall({{u"name"_s, viaBroker(u"shell"_s)}}, {{u"tool_name"_s, viaBroker(u"shell"_s)}}), Answer::asked,
         u"lnh_team"_s},
        {"Grok: the same in a review run", Seat::review,
         grokCall({{u"name"_s, viaBroker(u"shell"_s)}}, {{u"tool_name"_s, viaBroker(u"shell"_s)}}),
         Answer::cancelled},
        {"Grok: version 2", Seat::review, grokCall({{u"version"_s, 2}}), Answer::cancelled},
        // Reads and searches: allowed only when every named location is readable.
        {"read inside the project", Seat::review, toolCall(u"read"_s, {inside}), Answer::allowed},
        {"search with a relative location", Seat::review, toolCall(u"search"_s, {u"src"_s}), Answer::allowed},
        {"read outside the folders", Seat::edit, toolCall(u"read"_s, {inside, secret}), Answer::cancelled},
        {"read in a folder the run may only read", Seat::review, toolCall(u"read"_s, {reference}), Answer::allowed},
        {"read of Git metadata", Seat::review, toolCall(u"read"_s, {gitFile}), Answer::cancelled},
        {"read that names no location, edit run", Seat::edit, toolCall(u"read"_s, {}, u"Read a file"_s), Answer::asked,
         u"Read a file"_s},
        {"search that names no location, review run", Seat::review, toolCall(u"search"_s), Answer::asked,
         u"Approve provider action"_s},
        // Changes: never in a review run, the owner's in an edit run when every location is writable.
        {"edit inside the project", Seat::edit, toolCall(u"edit"_s, {inside}, u"Edit notes.txt"_s), Answer::asked,
         u"Edit notes.txt"_s},
        {"edit without a title", Seat::edit, toolCall(u"edit"_s, {inside}), Answer::asked,
         u"Approve provider action"_s},
        {"edit in a folder the run may only read", Seat::edit, toolCall(u"edit"_s, {reference}), Answer::cancelled},
        {"move with one location outside", Seat::edit, toolCall(u"move"_s, {inside, secret}), Answer::cancelled},
        {"delete inside the project, review run", Seat::review, toolCall(u"delete"_s, {inside}), Answer::cancelled},
        {"edit by the director outside project mode", Seat::directorOutsideProject, toolCall(u"edit"_s, {inside}),
         Answer::asked, u"Approve provider action"_s},
        // Other kinds are not judged by their locations.
        {"a command naming a folder outside", Seat::edit, toolCall(u"execute"_s, {secret}, u"make"_s), Answer::asked,
         u"make"_s},
        {"no kind, edit run", Seat::edit, toolCall({}), Answer::asked, u"Approve provider action"_s},
        {"no kind, review run", Seat::review, toolCall({}), Answer::cancelled},
        {"fetch, review run", Seat::review, toolCall(u"fetch"_s), Answer::cancelled},
    };
    const EngineRequest original = task;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        task = original;
        seat(c.seat);
        approvals.clear();
        const auto result = begin(u"session/request_permission"_s, permission(c.call));
        const bool asked = waitForApproval(result);
        ASSERT_EQ(asked, c.answer == Answer::asked);
        if (asked) {
            EXPECT_EQ(approvals.size(), 1);
            EXPECT_EQ(approvals[0].title, c.title);
            EXPECT_FALSE(approvals[0].macPermission);
            EXPECT_FALSE(result->done) << "waits for the owner";
            ASSERT_TRUE(run->respond(approvals[0].id, true));
            ASSERT_TRUE(test::waitFor(result));
        }
        ASSERT_TRUE(result->done);
        ASSERT_TRUE(result->value);
        EXPECT_EQ(*result->value, c.answer == Answer::cancelled ? kCancelled : selected(u"once"_s));
    }
}

TEST_F(ACPClientRequestsTest, OnlyTheFirstAllowOnceOptionIsEverChosen)
{
    const struct {
        const char* label;
        QJsonArray options;
        QJsonObject reply;
    } cases[] = {
        {"no options", {}, kCancelled},
        {"always and reject only",
         {option(u"allow_always"_s, u"always"_s), option(u"reject_once"_s, u"reject"_s)},
         kCancelled},
        {"an allow-once option without a text id", {option(u"allow_once"_s, 7)}, kCancelled},
        {"two allow-once options", {option(u"allow_once"_s, u"first"_s), option(u"allow_once"_s, u"second"_s)},
         selected(u"first"_s)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A managed call would be allowed without asking; without the option it is still refused.
        const test::TaskResult<QJsonObject> result =
            finish(u"session/request_permission"_s, permission(geminiCall(kBroker, u"lnh_team"_s), c.options));
        ASSERT_TRUE(result.value);
        EXPECT_EQ(*result.value, c.reply);
    }
}

TEST_F(ACPClientRequestsTest, TheApprovalShowsTheWholeToolCallWithSortedKeys)
{
    const QJsonObject call{{u"title"_s, u"Run tests"_s},
                           {u"kind"_s, u"execute"_s},
                           {u"rawInput"_s, QJsonObject{{u"command"_s, u"ctest"_s}, {u"cwd"_s, u"/tmp/é"_s}}}};
    const auto result = begin(u"session/request_permission"_s, permission(call));
    ASSERT_TRUE(waitForApproval(result));
    EXPECT_EQ(approvals[0].detail, u"{\n"
                                   u"    \"kind\": \"execute\",\n"
                                   u"    \"rawInput\": {\n"
                                   u"        \"command\": \"ctest\",\n"
                                   u"        \"cwd\": \"/tmp/é\"\n"
                                   u"    },\n"
                                   u"    \"title\": \"Run tests\"\n"
                                   u"}"_s);
    ASSERT_TRUE(run->respond(approvals[0].id, false));
    ASSERT_TRUE(test::waitFor(result));
    ASSERT_TRUE(result->value);
    EXPECT_EQ(*result->value, kCancelled) << "a denial is the cancelled outcome, never a reject option";
}

TEST_F(ACPClientRequestsTest, AnApprovalEndedByCancellationIsCancelled)
{
    const QJsonObject request = permission(toolCall(u"edit"_s, {project + u"/a.txt"_s}));
    const struct {
        const char* label;
        std::function<void(const QUuid& approval, const CancellationToken& connection)> end;
    } cases[] = {
        {"allowed, then the run is stopped before the answer is sent",
         [this](const QUuid& id, const CancellationToken&) {
             ASSERT_TRUE(run->respond(id, true));
             run->cancel();
         }},
        {"the run is stopped, then the owner allows",
         [this](const QUuid& id, const CancellationToken&) {
             run->cancel();
             ASSERT_TRUE(run->respond(id, true));
         }},
        {"the connection closes", [](const QUuid&, const CancellationToken& connection) { connection.cancel(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        run = EngineRun::create(run->eventSink());
        approvals.clear();
        ended.clear();
        const CancellationToken connection;
        const auto result = begin(u"session/request_permission"_s, request, connection);
        ASSERT_TRUE(waitForApproval(result));
        c.end(approvals[0].id, connection);
        ASSERT_TRUE(test::waitFor(result));
        ASSERT_TRUE(result->value);
        EXPECT_EQ(*result->value, kCancelled);
        EXPECT_FALSE(run->hasPendingApprovals()) << "no approval is left behind";
    }
}

TEST_F(ACPClientRequestsTest, SeveralPermissionRequestsWaitEachOnItsOwnApproval)
{
    const auto first = begin(u"session/request_permission"_s, permission(toolCall(u"execute"_s, {}, u"one"_s)));
    const auto second = begin(u"session/request_permission"_s, permission(toolCall(u"execute"_s, {}, u"two"_s)));
    ASSERT_TRUE(test::waitUntil([&] { return approvals.size() == 2; }, test::kGenerousWaitMs));
    ASSERT_EQ(approvals[1].title, u"two"_s);
    ASSERT_TRUE(run->respond(approvals[1].id, true));
    ASSERT_TRUE(test::waitFor(second));
    EXPECT_EQ(second->value, selected(u"once"_s));
    EXPECT_FALSE(first->done);
    ASSERT_TRUE(run->respond(approvals[0].id, false));
    ASSERT_TRUE(test::waitFor(first));
    EXPECT_EQ(first->value, kCancelled);
}

TEST(ACPManagedBrokerPermission, NamesTheRunsOwnToolThroughItsOwnBroker)
{
    EngineRequest task;
    task.managedTools = {{{u"name"_s, u"lnh_team"_s}}, {{u"name"_s, 3}}};
    task.managedToolCall = [](QString, QJsonObject, CancellationToken) -> QCoro::Task<QJsonObject> {
        co_return QJsonObject();
    };
    const QJsonValue absent; // removes the field
    const struct {
        const char* label;
        QJsonObject call;
        bool managed;
    } cases[] = {
        {"Gemini form", geminiCall(kBroker, u"lnh_team"_s), true},
        {"Gemini: another server", geminiCall(u"lnh-other"_s, u"lnh_team"_s), false},
        {"Gemini: a tool the run does not have", geminiCall(kBroker, u"lnh_results"_s), false},
        {"Gemini: the definition without a text name", geminiCall(kBroker, u"3"_s), false},
        {"Grok form", grokCall(), true},
        {"Grok: version 1.0 is version 1", grokCall({{u"version"_s, 1.0}}), true},
        {"Grok: version 2", grokCall({{u"version"_s, 2}}), false},
        {"Grok: version as text", grokCall({{u"version"_s, u"1"_s}}), false},
        {"Grok: no version", grokCall({{u"version"_s, absent}}), false},
        {"Grok: another namespace", grokCall({{u"namespace"_s, u"builtin"_s}}), false},
        {"Grok: no namespace", grokCall({{u"namespace"_s, absent}}), false},
        {"Grok: another variant", grokCall({}, {{u"variant"_s, u"Shell"_s}}), false},
        {"Grok: no variant", grokCall({}, {{u"variant"_s, absent}}), false},
        {"Grok: the input names another tool", grokCall({}, {{u"tool_name"_s, viaBroker(u"lnh_results"_s)}}), false},
        {"Grok: no name", grokCall({{u"name"_s, absent}}, {{u"tool_name"_s, absent}}), false},
        {"Grok: a tool the run does not have", grokCall({{u"name"_s, viaBroker(u"shell"_s)}},
                                                         {{u"tool_name"_s, viaBroker(u"shell"_s)}}),
         false},
        {"Grok: another broker", grokCall({{u"name"_s, u"lnh-other__lnh_team"_s}}, {{u"tool_name"_s, u"lnh-other__lnh_team"_s}}),
         false},
        {"Grok: one underscore", grokCall({{u"name"_s, QString(kBroker + u"_lnh_team"_s)}}, {{u"tool_name"_s, QString(kBroker + u"_lnh_team"_s)}}),
         false},
        {"a plain tool call", toolCall(u"edit"_s), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ACPProvider::isManagedBrokerPermission(c.call, task, kBroker), c.managed);
    }

    // Without a broker name or a tool handler nothing is the run's own.
    EXPECT_FALSE(ACPProvider::isManagedBrokerPermission(geminiCall({}, u"lnh_team"_s), task, {}));
    EXPECT_FALSE(ACPProvider::isManagedBrokerPermission(grokCall({{u"name"_s, u"__lnh_team"_s}},
                                                                 {{u"tool_name"_s, u"__lnh_team"_s}}),
                                                        task, {}));
    task.managedToolCall = nullptr;
    EXPECT_FALSE(ACPProvider::isManagedBrokerPermission(geminiCall(kBroker, u"lnh_team"_s), task, kBroker));
    EXPECT_FALSE(ACPProvider::isManagedBrokerPermission(grokCall(), task, kBroker));
}

TEST_F(ACPClientRequestsTest, ReadReturnsTheRequestedWindowOfLines)
{
    put(project + u"/three.txt"_s, "one\ntwo\nthree");
    put(project + u"/trailing.txt"_s, "one\ntwo\n");
    const QJsonValue absent;
    const struct {
        const char* label;
        QString file;
        QJsonValue line;
        QJsonValue limit;
        QString content;
    } cases[] = {
        {"the whole file", u"three.txt"_s, absent, absent, u"one\ntwo\nthree"_s},
        {"from the second line", u"three.txt"_s, 2, absent, u"two\nthree"_s},
        {"one line from the second", u"three.txt"_s, 2, 1, u"two"_s},
        {"a limit beyond the end", u"three.txt"_s, 3, 10, u"three"_s},
        {"line 0 starts at the first", u"three.txt"_s, 0, 2, u"one\ntwo"_s},
        {"a negative line starts at the first", u"three.txt"_s, -4, absent, u"one\ntwo\nthree"_s},
        {"a line that is no whole number", u"three.txt"_s, 2.5, absent, u"one\ntwo\nthree"_s},
        {"a line as text", u"three.txt"_s, u"2"_s, absent, u"one\ntwo\nthree"_s},
        {"limit 0", u"three.txt"_s, 1, 0, QString()},
        {"a negative limit", u"three.txt"_s, absent, -1, QString()},
        {"a line beyond the end", u"three.txt"_s, 4, absent, QString()},
        {"the empty line after the last line feed", u"trailing.txt"_s, 3, absent, QString()},
        {"a final line feed is kept", u"trailing.txt"_s, 2, absent, u"two\n"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QJsonObject params{{u"sessionId"_s, u"s-1"_s}, {u"path"_s, c.file}};
        if (!c.line.isNull())
            params.insert(u"line"_s, c.line);
        if (!c.limit.isNull())
            params.insert(u"limit"_s, c.limit);
        const test::TaskResult<QJsonObject> result = finish(u"fs/read_text_file"_s, params);
        ASSERT_TRUE(result.value);
        EXPECT_EQ(*result.value, (QJsonObject{{u"content"_s, c.content}}));
    }
}

TEST_F(ACPClientRequestsTest, ReadAndWriteFailuresReachTheAgentAsErrors)
{
    put(secret, "secret");
    const struct {
        const char* label;
        QString method;
        QJsonObject params;
        ACPFailure error;
    } cases[] = {
        {"read without a path", u"fs/read_text_file"_s, {{u"path"_s, 4}}, ACPFailure(-32602, u"A path is required."_s)},
        {"read outside the folders", u"fs/read_text_file"_s, {{u"path"_s, secret}},
         ACPFailure(-32000, kOutside)},
        {"read of a missing file", u"fs/read_text_file"_s, {{u"path"_s, u"missing.txt"_s}},
         ACPFailure(-32000, qt_error_string(ENOENT))},
        {"write without content", u"fs/write_text_file"_s, {{u"path"_s, u"a.txt"_s}},
         ACPFailure(-32602, u"A path and content are required."_s)},
        {"write without a path", u"fs/write_text_file"_s, {{u"content"_s, u"text"_s}},
         ACPFailure(-32602, u"A path and content are required."_s)},
        {"write into a folder that does not exist", u"fs/write_text_file"_s,
         {{u"path"_s, u"new/a.txt"_s}, {u"content"_s, u"text"_s}}, ACPFailure(-32000, qt_error_string(ENOENT))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<ACPFailure> error = failure<ACPFailure>(finish(c.method, c.params));
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.error) << error->message().toStdString();
    }
}

TEST_F(ACPClientRequestsTest, WriteReplacesWhateverTheFileHolds)
{
    put(project + u"/existing.txt"_s, "old text\n");
    const struct {
        const char* label;
        QString path;
        QString written;
    } cases[] = {
        {"a new file", u"src/new.txt"_s, project + u"/src/new.txt"_s},
        {"an existing file the agent never read", u"existing.txt"_s, project + u"/existing.txt"_s},
        {"an absolute path", project + u"/existing.txt"_s, project + u"/existing.txt"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString content = u"new text ✓ "_s + QString::fromUtf8(c.label);
        const test::TaskResult<QJsonObject> result =
            finish(u"fs/write_text_file"_s, {{u"sessionId"_s, u"s-1"_s}, {u"path"_s, c.path}, {u"content"_s, content}});
        ASSERT_TRUE(result.value) << (result.error ? "failed" : "");
        EXPECT_EQ(*result.value, QJsonObject());
        EXPECT_EQ(contents(c.written), content.toUtf8());
    }
}

TEST_F(ACPClientRequestsTest, WriteRefusalsAreThrownUnchanged)
{
    put(secret, "secret");
    put(project + u"/latin1.txt"_s, "caf\xe9");
    const QJsonObject outside{{u"path"_s, secret}, {u"content"_s, u"x"_s}};

    const std::optional<RunFailure> refused = failure<RunFailure>(finish(u"fs/write_text_file"_s, outside));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), kOutside);

    // The old text must be read before anything is replaced; a file that is no UTF-8 stays as it is.
    const test::TaskResult<QJsonObject> unreadable =
        finish(u"fs/write_text_file"_s, {{u"path"_s, u"latin1.txt"_s}, {u"content"_s, u"x"_s}});
    EXPECT_TRUE(unreadable.done);
    EXPECT_FALSE(unreadable.value);
    EXPECT_TRUE(unreadable.error);
    EXPECT_FALSE(unreadable.thrown<ACPFailure>()) << "not a file tool's error";
    EXPECT_EQ(contents(project + u"/latin1.txt"_s), QByteArray("caf\xe9"));

    seat(Seat::review);
    const std::optional<RunFailure> reviewing =
        failure<RunFailure>(finish(u"fs/write_text_file"_s, {{u"path"_s, u"a.txt"_s}, {u"content"_s, u"x"_s}}));
    ASSERT_TRUE(reviewing);
    EXPECT_EQ(reviewing->message(), kOutside);
    EXPECT_FALSE(QFileInfo::exists(project + u"/a.txt"_s));
    EXPECT_EQ(contents(secret), QByteArray("secret"));
}

// A form the owner could answer: one plain text field.
const QJsonObject kForm{{u"mode"_s, u"form"_s},
                        {u"message"_s, u"Which branch?"_s},
                        {u"requestedSchema"_s,
                         QJsonObject{{u"type"_s, u"object"_s},
                                     {u"properties"_s, QJsonObject{{u"branch"_s, QJsonObject{{u"type"_s, u"string"_s}}}}}}}};

TEST_F(ACPClientRequestsTest, ContextMaintenanceRefusesEveryRequest)
{
    put(project + u"/notes.txt"_s, "notes");
    task.contextCheckpointOnly = true;
    const struct {
        const char* label;
        QString method;
        QJsonObject params;
    } cases[] = {
        {"a read", u"fs/read_text_file"_s, {{u"path"_s, u"notes.txt"_s}}},
        {"a write", u"fs/write_text_file"_s, {{u"path"_s, u"new.txt"_s}, {u"content"_s, u"x"_s}}},
        {"a managed tool's permission", u"session/request_permission"_s,
         permission(geminiCall(kBroker, u"lnh_team"_s))},
        {"a form", u"elicitation/create"_s, kForm},
        {"an unknown method", u"terminal/create"_s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<ACPFailure> error = failure<ACPFailure>(finish(c.method, c.params));
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, ACPFailure(-32601, u"Context maintenance cannot use tools or request permissions."_s));
    }
    EXPECT_FALSE(QFileInfo::exists(project + u"/new.txt"_s));
}

TEST_F(ACPClientRequestsTest, UnknownMethodsAndStoppedRunsAreRefused)
{
    const std::optional<ACPFailure> unknown = failure<ACPFailure>(finish(u"terminal/create"_s, {}));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(*unknown, ACPFailure(-32601, u"This client operation is not available in Lanternhall."_s));

    // A form the app does not serve is refused with its own error.
    const std::optional<ACPFailure> link =
        failure<ACPFailure>(finish(u"elicitation/create"_s, {{u"mode"_s, u"url"_s}, {u"url"_s, u"http://127.0.0.1/"_s}}));
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, ACPFailure(-32601, u"Only form questions are supported."_s));

    run->cancel();
    for (const QString& method : {u"fs/read_text_file"_s, u"session/request_permission"_s, u"terminal/create"_s}) {
        SCOPED_TRACE(method.toStdString());
        EXPECT_TRUE(failure<Cancelled>(finish(method, {{u"path"_s, u"notes.txt"_s}})));
    }
    // A form still gets its answer in a stopped run: cancelled.
    const test::TaskResult<QJsonObject> form = finish(u"elicitation/create"_s, kForm);
    ASSERT_TRUE(form.value);
    EXPECT_EQ(*form.value, (QJsonObject{{u"action"_s, u"cancel"_s}}));
}

} // namespace
} // namespace lnh
