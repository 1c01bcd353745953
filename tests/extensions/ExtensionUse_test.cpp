#include "extensions/ExtensionCenterFixture.h"

namespace lnh::extension_use_test {

using namespace Qt::StringLiterals;
using test::ExtensionCenterTest;
using test::readyEntry;

namespace {

const QString notAuthorized =
    u"This extension is not ready or is not assigned to you. Ask the Managing Director to arrange access."_s;
const QString notReadOnly =
    u"This tool is not approved for read-only use. In Integrations, review its description and mark it Allow as "
    u"read-only, or explicitly enable write actions and assign an editing agent."_s;
const QString changedWhilePending =
    u"The connection changed while approval was pending. Review the updated connection and retry."_s;
const QString writesOff = u"Write requests are not enabled for this connection and agent."_s;

const QUuid ada = QUuid::fromString(u"A0A0A0A0-0000-4000-8000-000000000001"_s);
const QUuid job = QUuid::fromString(u"B0B0B0B0-0000-4000-8000-000000000002"_s);

ExtensionTool tool(const QString& name, bool serverSaysReadOnly = false)
{
    return ExtensionTool{name, u"Does it"_s, u"{\"type\":\"object\"}"_s, serverSaysReadOnly};
}

// The owner's side of the approval questions: what was asked, and the answer given (at once, or
// when the test releases it).
struct Owner {
    QList<std::pair<QString, QString>> asked; // title, detail
    bool answer = true;
    std::optional<Completion<bool>> hold;

    std::function<QCoro::Task<bool>(QString, QString)> question()
    {
        return [this](QString title, QString detail) -> QCoro::Task<bool> {
            asked.append({title, detail});
            if (hold)
                co_return co_await *hold;
            co_return answer;
        };
    }
};

} // namespace

class ExtensionUseTest : public ExtensionCenterTest {
protected:
    ExtensionAgentContext agentContext(bool canWrite = false, bool director = false)
    {
        ExtensionAgentContext context;
        context.officeID = office;
        context.agentID = ada;
        context.agentName = u"Ada"_s;
        context.isDirector = director;
        context.canWrite = canWrite;
        context.folder = folder.path();
        context.jobID = job;
        context.requestApproval = owner.question();
        return context;
    }

    // An MCP server granted to Ada with the tools "search" and "publish"; "search" carries the
    // owner's read-only mark.
    ManagedExtension server(bool allowMutations)
    {
        ManagedExtension entry = readyEntry(office, ManagedExtensionKind::mcp, u"Tracker"_s);
        entry.grants = {ada};
        entry.tools = {tool(u"search"_s), tool(u"publish"_s, true)};
        entry.readOnlyTools = QList<QString>{u"search"_s};
        entry.connection.allowMutations = allowMutations;
        return entry;
    }
    ManagedExtension api(bool allowMutations)
    {
        ManagedExtension entry = readyEntry(office, ManagedExtensionKind::rest, u"Billing"_s);
        entry.grants = {ada};
        entry.connection.allowMutations = allowMutations;
        return entry;
    }

    test::TaskResult<ExtensionExpected<QJsonObject>> use(const QString& id, const QString& name,
                                                         const ExtensionAgentContext& context,
                                                         const QJsonObject& arguments = {{u"q"_s, u"x"_s}})
    {
        return test::finish(center->useTool(id, name, arguments, context));
    }
    test::TaskResult<ExtensionExpected<QJsonObject>> send(const QString& id, const QString& method,
                                                          const ExtensionAgentContext& context,
                                                          std::optional<QJsonObject> body = std::nullopt)
    {
        return test::finish(center->requestAPI(id, u"/items"_s, method, body, context));
    }

    Owner owner;
};

// ---- Who may use an entry -------------------------------------------------------------------------

struct AuthorisationCase {
    const char* name;
    void (*change)(ManagedExtension&) = nullptr;
    bool director = false;
    bool stored = true;
};

class AuthorisationTest : public ExtensionUseTest, public ::testing::WithParamInterface<AuthorisationCase> {};

TEST_P(AuthorisationTest, RefusesWithTheSameSentenceAndSendsNothing)
{
    ManagedExtension entry = server(true);
    GetParam().change(entry);
    openWith(GetParam().stored ? QList<ManagedExtension>{entry} : QList<ManagedExtension>{});
    const ExtensionAgentContext context = agentContext(true, GetParam().director);

    const ExtensionExpected<ManagedExtension> found = center->authorized(entry.id, context);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), ExtensionFailure::unavailable(notAuthorized));
    const auto used = use(entry.id, u"search"_s, context);
    ASSERT_TRUE(used.value);
    EXPECT_EQ(*used.value, std::unexpected(ExtensionFailure::unavailable(notAuthorized)));
    EXPECT_TRUE(runtime->calls.isEmpty());
    EXPECT_TRUE(owner.asked.isEmpty());
    EXPECT_TRUE(center->state().events.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AuthorisationTest,
    ::testing::Values(AuthorisationCase{"AnotherOffice", [](ManagedExtension& e) { e.officeID = QUuid::createUuid(); }},
                      AuthorisationCase{"NoGrant", [](ManagedExtension& e) { e.grants.clear(); }},
                      AuthorisationCase{"DirectorWithoutGrant", [](ManagedExtension& e) { e.grants.clear(); }, true},
                      AuthorisationCase{"Disabled", [](ManagedExtension& e) { e.enabled = false; }},
                      AuthorisationCase{"NotApproved", [](ManagedExtension& e) { e.approved = false; }},
                      AuthorisationCase{"NotChecked", [](ManagedExtension& e) { e.status = ExtensionStatus::installed; }},
                      AuthorisationCase{"Gone", [](ManagedExtension&) {}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtensionUseTest, AGrantedReadyEntryIsAnsweredAsStored)
{
    const ManagedExtension entry = server(false);
    openWith({entry});
    const ExtensionExpected<ManagedExtension> found = center->authorized(entry.id, agentContext());
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, entry);
}

// ---- MCP tool calls -------------------------------------------------------------------------------

struct ToolCase {
    const char* name;
    QString tool;
    bool allowMutations;
    bool canWrite;
    bool director;
    bool answer;
    bool ownerPresent;
    std::optional<ExtensionFailure> failure; // none: the call is sent
    bool asked;
};

class ToolUseTest : public ExtensionUseTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ToolUseTest, FollowsTheMarkWriteAccessAndApproval)
{
    const ToolCase& c = GetParam();
    const ManagedExtension entry = server(c.allowMutations);
    openWith({entry});
    ExtensionAgentContext context = agentContext(c.canWrite, c.director);
    owner.answer = c.answer;
    if (!c.ownerPresent)
        context.requestApproval = nullptr;

    const auto used = use(entry.id, c.tool, context);
    ASSERT_TRUE(used.value);
    EXPECT_EQ(owner.asked.size(), c.asked ? 1 : 0);
    if (c.failure) {
        EXPECT_EQ(*used.value, std::unexpected(*c.failure));
        EXPECT_TRUE(runtime->calls.isEmpty());
    } else {
        EXPECT_EQ(*used.value, runtime->callAnswer);
        ASSERT_EQ(runtime->calls.size(), 1);
        EXPECT_EQ(runtime->calls[0].target, c.tool);
        EXPECT_EQ(runtime->calls[0].arguments, (QJsonObject{{u"q"_s, u"x"_s}}));
        EXPECT_EQ(runtime->calls[0].folder, folder.path());
        EXPECT_EQ(actions(), QStringList{u"Used MCP tool · "_s + c.tool});
        EXPECT_EQ(center->state().events[0].actor, u"Ada"_s);
        EXPECT_EQ(entry.revision, this->entry(entry.id).revision);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ToolUseTest,
    ::testing::Values(
        // The owner's mark is enough, whoever asks.
        ToolCase{"MarkedReadOnlyForAReviewer", u"search"_s, false, false, false, true, true, std::nullopt, false},
        // The server's own read-only hint counts for nothing.
        ToolCase{"UnmarkedForAReviewer", u"publish"_s, true, false, false, true, true,
                 ExtensionFailure::invalid(notReadOnly), false},
        ToolCase{"UnmarkedWithoutWriteActions", u"publish"_s, false, true, false, true, true,
                 ExtensionFailure::invalid(notReadOnly), false},
        ToolCase{"WritableApproved", u"publish"_s, true, true, false, true, true, std::nullopt, true},
        ToolCase{"WritableDeclined", u"publish"_s, true, true, false, false, true,
                 ExtensionFailure::unavailable(u"The tool action was not approved."_s), true},
        ToolCase{"WritableWithNobodyToAsk", u"publish"_s, true, true, false, true, false,
                 ExtensionFailure::unavailable(u"The tool action was not approved."_s), false},
        ToolCase{"NotInTheCheckedTools", u"delete"_s, true, true, false, true, true,
                 ExtensionFailure::invalid(u"List the available tools before calling one."_s), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtensionUseTest, ARefusedDirectorLeavesASetupRequestAndAnAgentNothing)
{
    const ManagedExtension entry = server(false);
    openWith({entry});

    const auto byAgent = use(entry.id, u"publish"_s, agentContext(true));
    EXPECT_EQ(*byAgent.value, std::unexpected(ExtensionFailure::invalid(notReadOnly)));
    EXPECT_TRUE(center->state().events.isEmpty());

    const auto byDirector = use(entry.id, u"publish"_s, agentContext(true, true));
    EXPECT_EQ(*byDirector.value, std::unexpected(ExtensionFailure::invalid(notReadOnly)));
    const ManagedExtension waiting = this->entry(entry.id);
    EXPECT_EQ(actions(), QStringList{u"Setup requested"_s});
    EXPECT_EQ(waiting.waitingJobID, job);
    EXPECT_EQ(waiting.waitingAgentID, ada);
    EXPECT_EQ(waiting.requestedGrants, QList<QUuid>{ada});
    EXPECT_EQ(waiting.waitingTools, QList<QString>{u"publish"_s});
    EXPECT_EQ(waiting.status, ExtensionStatus::ready);
    EXPECT_TRUE(runtime->calls.isEmpty());
}

TEST_F(ExtensionUseTest, TheOwnerIsAskedWithTheToolAndItsArgumentsHidden)
{
    const ManagedExtension entry = server(true);
    openWith({entry});
    use(entry.id, u"publish"_s, agentContext(true), {{u"path"_s, u"a/b"_s}, {u"apiKey"_s, u"s3cret"_s}});
    ASSERT_EQ(owner.asked.size(), 1);
    EXPECT_EQ(owner.asked[0].first, u"Use Tracker · publish"_s);
    EXPECT_EQ(owner.asked[0].second,
              u"Ada requests an action that may change data using the approved connection.\nTool: publish\n"
              u"Arguments: {\"apiKey\":\"[redacted]\",\"path\":\"a\\/b\"}"_s);
    // The runtime gets the arguments themselves.
    ASSERT_EQ(runtime->calls.size(), 1);
    EXPECT_EQ(runtime->calls[0].arguments->value(u"apiKey"_s), u"s3cret"_s);
}

TEST_F(ExtensionUseTest, AnEntryChangedWhileTheOwnerDecidedIsNotUsed)
{
    ManagedExtension entry = server(true);
    entry.tools.append(tool(u"list"_s));
    openWith({entry});
    owner.hold = Completion<bool>();

    const auto calling = test::begin(center->useTool(entry.id, u"publish"_s, {}, agentContext(true)));
    ASSERT_TRUE(test::waitUntil([&] { return !owner.asked.isEmpty(); }, test::kGenerousWaitMs));
    // Meanwhile the owner marks another tool, which moves the entry to a new revision.
    ASSERT_TRUE(center->setReadOnlyTool(entry.id, u"list"_s, true));
    owner.hold->complete(true);
    ASSERT_TRUE(test::waitFor(calling));

    EXPECT_EQ(*calling->value, std::unexpected(ExtensionFailure::unavailable(changedWhilePending)));
    EXPECT_TRUE(runtime->calls.isEmpty());
    EXPECT_FALSE(actions().contains(u"Used MCP tool · publish"_s));
}

TEST_F(ExtensionUseTest, AnEntryTakenAwayWhileTheOwnerDecidedIsNotUsed)
{
    const ManagedExtension entry = server(true);
    openWith({entry});
    owner.hold = Completion<bool>();

    const auto calling = test::begin(center->useTool(entry.id, u"publish"_s, {}, agentContext(true)));
    ASSERT_TRUE(test::waitUntil([&] { return !owner.asked.isEmpty(); }, test::kGenerousWaitMs));
    ASSERT_TRUE(center->setEnabled(entry.id, false, ExtensionCenter::owner));
    owner.hold->complete(true);
    ASSERT_TRUE(test::waitFor(calling));

    EXPECT_EQ(*calling->value, std::unexpected(ExtensionFailure::unavailable(notAuthorized)));
    EXPECT_TRUE(runtime->calls.isEmpty());
}

TEST_F(ExtensionUseTest, ACancelledCallIsNotSent)
{
    const ManagedExtension entry = server(false);
    openWith({entry});
    CancellationToken cancel;
    cancel.cancel();
    const auto used = test::finish(center->useTool(entry.id, u"search"_s, {}, agentContext(), cancel));
    EXPECT_TRUE(used.thrown<Cancelled>());
    EXPECT_TRUE(runtime->calls.isEmpty());
}

// ---- REST requests -----------------------------------------------------------------------------------

struct RequestCase {
    const char* name;
    QString method;
    bool allowMutations;
    bool canWrite;
    bool answer;
    std::optional<ExtensionFailure> failure; // none: sent as `sent`
    QString sent;
    bool asked;
};

class RequestTest : public ExtensionUseTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestTest, FollowsTheMethodWriteAccessAndApproval)
{
    const RequestCase& c = GetParam();
    const ManagedExtension entry = api(c.allowMutations);
    openWith({entry});
    owner.answer = c.answer;

    const auto sent = send(entry.id, c.method, agentContext(c.canWrite));
    ASSERT_TRUE(sent.value);
    EXPECT_EQ(owner.asked.size(), c.asked ? 1 : 0);
    if (c.failure) {
        EXPECT_EQ(*sent.value, std::unexpected(*c.failure));
        EXPECT_TRUE(runtime->calls.isEmpty());
        EXPECT_TRUE(center->state().events.isEmpty());
    } else {
        EXPECT_EQ(*sent.value, runtime->callAnswer);
        ASSERT_EQ(runtime->calls.size(), 1);
        EXPECT_EQ(runtime->calls[0].method, c.sent);
        EXPECT_EQ(runtime->calls[0].target, u"/items"_s);
        EXPECT_EQ(actions(), QStringList{u"Used API · "_s + c.sent});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, RequestTest,
    ::testing::Values(
        RequestCase{"GetByAReviewer", u"GET"_s, false, false, true, std::nullopt, u"GET"_s, false},
        RequestCase{"LowerCaseGet", u"get"_s, false, false, true, std::nullopt, u"GET"_s, false},
        RequestCase{"Head", u"HEAD"_s, false, false, true, std::nullopt, u"HEAD"_s, false},
        RequestCase{"Options", u"OPTIONS"_s, true, true, true,
                    ExtensionFailure::invalid(u"Unsupported HTTP method."_s), QString(), false},
        RequestCase{"PostWithWritesOff", u"POST"_s, false, true, true, ExtensionFailure::invalid(writesOff), QString(),
                    false},
        RequestCase{"PostByAReviewer", u"POST"_s, true, false, true, ExtensionFailure::invalid(writesOff), QString(),
                    false},
        RequestCase{"PatchApproved", u"patch"_s, true, true, true, std::nullopt, u"PATCH"_s, true},
        RequestCase{"DeleteDeclined", u"DELETE"_s, true, true, false,
                    ExtensionFailure::unavailable(u"The API action was not approved."_s), QString(), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtensionUseTest, AWriteRequestShowsTheOwnerItsPathAndBody)
{
    const ManagedExtension entry = api(true);
    openWith({entry});
    send(entry.id, u"post"_s, agentContext(true), QJsonObject{{u"password"_s, u"pw"_s}, {u"n"_s, 1}});
    ASSERT_EQ(owner.asked.size(), 1);
    EXPECT_EQ(owner.asked[0].first, u"POST request · Billing"_s);
    EXPECT_EQ(owner.asked[0].second, u"Ada requests POST /items.\nBody: {\"n\":1,\"password\":\"[redacted]\"}"_s);
    ASSERT_EQ(runtime->calls.size(), 1);
    EXPECT_EQ(runtime->calls[0].arguments, (QJsonObject{{u"password"_s, u"pw"_s}, {u"n"_s, 1}}));

    ExtensionAgentContext silent = agentContext(true);
    silent.requestApproval = nullptr;
    const auto unasked = send(entry.id, u"PUT"_s, silent);
    EXPECT_EQ(*unasked.value, std::unexpected(ExtensionFailure::unavailable(u"The API action was not approved."_s)));
}

TEST_F(ExtensionUseTest, RequestsAndToolCallsGoOnlyToTheirKind)
{
    const ManagedExtension tools = server(true);
    const ManagedExtension rest = api(true);
    openWith({tools, rest});
    EXPECT_EQ(*send(tools.id, u"GET"_s, agentContext()).value,
              std::unexpected(ExtensionFailure::invalid(u"Choose an API connection."_s)));
    EXPECT_EQ(*use(rest.id, u"search"_s, agentContext()).value,
              std::unexpected(ExtensionFailure::invalid(u"List the available tools before calling one."_s)));
    EXPECT_TRUE(runtime->calls.isEmpty());
}

// ---- A service that refuses the credentials ---------------------------------------------------------

TEST_F(ExtensionUseTest, ARefusedSignInTakesTheEntryOutOfUse)
{
    const ManagedExtension entry = api(false);
    openWith({entry});
    const ExtensionFailure refused = ExtensionFailure::authentication(
        u"The service refused authentication or permission (HTTP 401). Sign in again or check its scopes."_s);
    runtime->callAnswer = std::unexpected(refused);

    const auto sent = send(entry.id, u"GET"_s, agentContext());
    EXPECT_EQ(*sent.value, std::unexpected(refused));
    const ManagedExtension after = this->entry(entry.id);
    EXPECT_EQ(after.status, ExtensionStatus::configurationRequired);
    EXPECT_EQ(after.authenticationRequired, true);
    EXPECT_EQ(after.testMessage, refused.message());
    EXPECT_EQ(actions(), QStringList{u"Sign-in required"_s});
    EXPECT_EQ(center->state().events[0].actor, u"Ada"_s);
    EXPECT_EQ(runtime->stopped, QStringList{entry.id});
    // Out of use until the owner signs in again.
    EXPECT_FALSE(center->authorized(entry.id, agentContext()));
}

struct SignInRefusalCase {
    const char* name;
    ExtensionFailure failure;
    qint64 revisionSeen; // the revision of the copy that was used; the stored entry is at 3
};

class AuthenticationFailureTest : public ExtensionUseTest, public ::testing::WithParamInterface<SignInRefusalCase> {};

TEST_P(AuthenticationFailureTest, LeavesTheEntryAlone)
{
    ManagedExtension entry = server(false);
    entry.revision = 3;
    openWith({entry});
    ManagedExtension used = entry;
    used.revision = GetParam().revisionSeen;

    center->recordAuthenticationFailure(GetParam().failure, used, u"Ada"_s);
    EXPECT_EQ(this->entry(entry.id), entry);
    EXPECT_TRUE(center->state().events.isEmpty());
    EXPECT_TRUE(runtime->stopped.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AuthenticationFailureTest,
    ::testing::Values(SignInRefusalCase{"AnOlderConfiguration", ExtensionFailure::authentication(u"HTTP 401"_s), 2},
                      SignInRefusalCase{"AnotherFailure", ExtensionFailure::unavailable(u"The service returned HTTP 500."_s), 3},
                      SignInRefusalCase{"InvalidArguments", ExtensionFailure::invalid(u"Bad."_s), 3}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace lnh::extension_use_test
