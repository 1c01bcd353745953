#include "tools-office/EventAutomationTools.h"

#include "base/FunctionRef.h"
#include "model/Json.h"
#include "support/ManualClock.h"
#include "tools-office/RecordToolFixture.h"
#include "tools-office/ToolResults.h"
#include "tools/ManagedTools.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace lnh::event_automation_tools_test {
namespace {

const QString notDirector = u"Only the Managing Director can manage event rules."_s;
const QString notExisting = u"Choose an existing rule in this office."_s;
const QString missingFields = u"Provide title, prompt, kind and agentID."_s;
const QString badProject = u"projectID must identify an active project in this office; use null for all projects."_s;
const QString invalid = u"Enter a title and assignment, a cooldown of 1–1,440 minutes and a daily limit of 1–100."_s;
const QString declined = u"The rule was not enabled."_s;
const QString changedMeanwhile = u"The rule or director changed; reload before saving."_s;

using test::FakeOwner;
using test::isError;
using test::upper;

// The rules an answer holds, read back with the document's own reader: whatever order the keys
// stand in, every field must be there with its stored meaning.
QList<OfficeEventRule> answeredRules(const QJsonObject& result)
{
    const auto read = decodeJson<QList<OfficeEventRule>>(test::resultText(result).toUtf8());
    EXPECT_TRUE(read.has_value()) << test::resultText(result).toStdString();
    return read.value_or(QList<OfficeEventRule>{});
}

std::optional<OfficeEventRule> answeredRule(const QJsonObject& result)
{
    const auto read = decodeJson<OfficeEventRule>(test::resultText(result).toUtf8());
    EXPECT_TRUE(read.has_value()) << test::resultText(result).toStdString();
    if (!read)
        return std::nullopt;
    return *read;
}

class EventAutomationToolsTest : public test::RecordToolTest {
protected:
    EventAutomationToolsTest()
    {
        project = test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Harbour / North"_s; });
    }

    // Stores a rule as the owner's editor would have left it.
    OfficeEventRule addRule(const QUuid& agentID, const QUuid& officeID, const QString& title,
                            FunctionRef<void(OfficeEventRule&)> edit = {})
    {
        OfficeEventRule rule;
        rule.officeID = officeID;
        rule.agentID = agentID;
        rule.title = title;
        rule.kind = OfficeEventKind::taskCompleted;
        rule.prompt = u"Check the finished work."_s;
        rule.createdAt = Date{800'000'000.25};
        rule.cooldownMinutes = 30;
        rule.dailyLimit = 4;
        if (edit)
            edit(rule);
        storeRecord(&OfficeState::eventRules, rule);
        return rule;
    }

    QList<OfficeEventRule> stored() const { return storedRecords(&OfficeState::eventRules); }

    QJsonObject call(const QUuid& deskID, const QString& operation, const QJsonObject& input,
                     EventAutomationTools::Approval approval = {})
    {
        return answer(deskID, callArguments(operation, input), std::move(approval));
    }

    QJsonObject answer(const QUuid& deskID, const QJsonObject& arguments, EventAutomationTools::Approval approval = {})
    {
        return answerOf(EventAutomationTools::handle, deskID, arguments, std::move(approval));
    }

    // A complete save of a rule for the worker, switched off.
    QJsonObject saveInput() const
    {
        return QJsonObject{
            {u"title"_s, u"Review finished work"_s},
            {u"prompt"_s, u"Read what was done and note follow-ups."_s},
            {u"kind"_s, u"taskCompleted"_s},
            {u"agentID"_s, upper(worker)},
        };
    }

    test::ManualClock clock{Date{820'000'000}};
    QUuid project;
};

TEST_F(EventAutomationToolsTest, TheDefinitionOffersThreeOperationsWithAnInputObject)
{
    const QJsonObject definition = EventAutomationTools::definition();
    EXPECT_EQ(definition.value(u"name"_s).toString(), u"lnh_event_rules"_s);
    EXPECT_EQ(definition.value(u"description"_s).toString(),
              u"List/save/remove event rules. input: id optional, title, agentID, kind "
              u"resultPublished/taskCompleted/taskFailed/projectChanged/deadlineApproaching, prompt, projectID optional, "
              u"enabled default false, cooldownMinutes default 15, dailyLimit default 10."_s);
    const QJsonObject schema = definition.value(u"inputSchema"_s).toObject();
    EXPECT_EQ(schema.value(u"type"_s), u"object"_s);
    EXPECT_EQ(schema.value(u"required"_s).toArray(), QJsonArray{u"operation"_s});
    EXPECT_EQ(schema.value(u"additionalProperties"_s), QJsonValue(false));
    const QJsonObject properties = schema.value(u"properties"_s).toObject();
    EXPECT_EQ(properties.keys(), (QStringList{u"input"_s, u"operation"_s}));
    EXPECT_EQ(properties.value(u"operation"_s).toObject().value(u"enum"_s).toArray(),
              (QJsonArray{u"list"_s, u"save"_s, u"remove"_s}));
    EXPECT_EQ(properties.value(u"input"_s).toObject(), (QJsonObject{{u"type"_s, u"object"_s}}));
    EXPECT_NO_THROW(ManagedTools::definitions({definition}));
}

TEST_F(EventAutomationToolsTest, ListShowsTheDirectorItsOfficeAndEveryoneElseOnlyTheirOwn)
{
    const OfficeEventRule forWorker = addRule(worker, office, u"Inbox"_s);
    const OfficeEventRule forDirector = addRule(director, office, u"Review"_s);
    const OfficeEventRule elsewhere = addRule(stranger, otherOffice, u"Elsewhere"_s);

    EXPECT_EQ(answeredRules(call(director, u"list"_s, {})), (QList<OfficeEventRule>{forWorker, forDirector}));
    EXPECT_EQ(answeredRules(call(worker, u"list"_s, {})), QList<OfficeEventRule>{forWorker});
    EXPECT_EQ(answeredRules(call(stranger, u"list"_s, {})), QList<OfficeEventRule>{elsewhere});

    // An agent without rules of its own, and an office without any, see an empty list.
    Desk idle;
    idle.officeID = office;
    idle.name = u"Idle"_s;
    Office empty;
    empty.driver = Office::localDriver;
    const Desk emptyDirector = OfficeState::coordinator(empty.id);
    store->editState([&](OfficeState& state) {
        state.desks << idle << emptyDirector;
        state.offices.append(empty);
    });
    for (const QUuid& desk : {idle.id, emptyDirector.id}) {
        const QJsonObject result = call(desk, u"list"_s, {});
        EXPECT_FALSE(result.contains(u"isError"_s));
        EXPECT_EQ(test::resultText(result), u"[]"_s);
    }

    // Listing checks neither pause nor archive, and takes no input.
    editDesk(director, [](Desk& desk) { desk.paused = true; });
    EXPECT_EQ(answeredRules(answer(director, {{u"operation"_s, u"list"_s}, {u"input"_s, u"all"_s}})).size(), 2);
    EXPECT_EQ(answeredRules(answer(director, {{u"operation"_s, u"list"_s}})).size(), 2);
    EXPECT_EQ(stored().size(), 3);
}

TEST_F(EventAutomationToolsTest, ListAnswersTheStoredJsonFormWithEscapedSlashes)
{
    const OfficeEventRule plain = addRule(worker, office, u"Inbox"_s);
    const OfficeEventRule full = addRule(worker, office, u"Results / drafts"_s, [&](OfficeEventRule& r) {
        r.kind = OfficeEventKind::resultPublished;
        r.prompt = u"Read https://example.org/news"_s;
        r.projectID = project;
        r.enabled = true;
        r.lastFiredAt = Date{810'000'000.5};
    });
    const QJsonObject result = call(worker, u"list"_s, {});
    const QString text = test::resultText(result);
    EXPECT_TRUE(text.contains(uR"("title":"Results \/ drafts")"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(uR"("prompt":"Read https:\/\/example.org\/news")"_s)) << text.toStdString();
    for (qsizetype at = text.indexOf(u'/'); at >= 0; at = text.indexOf(u'/', at + 1))
        EXPECT_EQ(text.at(at - 1), u'\\') << "an unescaped slash at " << at << " in " << text.toStdString();
    EXPECT_FALSE(text.contains(u'\n'));

    const QJsonArray entries = QJsonDocument::fromJson(text.toUtf8()).array();
    ASSERT_EQ(entries.size(), 2);
    // Without a project or a firing those keys are left out; dates are seconds since 2001, fraction kept.
    const QJsonObject first = entries[0].toObject();
    EXPECT_FALSE(first.contains(u"projectID"_s));
    EXPECT_FALSE(first.contains(u"lastFiredAt"_s));
    EXPECT_EQ(first.value(u"createdAt"_s).toDouble(), 800'000'000.25);
    EXPECT_EQ(first.value(u"kind"_s), u"taskCompleted"_s);
    EXPECT_EQ(first.value(u"enabled"_s), false);
    EXPECT_EQ(first.value(u"cooldownMinutes"_s), 30);
    EXPECT_EQ(first.value(u"dailyLimit"_s), 4);
    EXPECT_EQ(first.keys().size(), 10);
    const QJsonObject second = entries[1].toObject();
    EXPECT_EQ(second.value(u"id"_s), upper(full.id));
    EXPECT_EQ(second.value(u"officeID"_s), upper(office));
    EXPECT_EQ(second.value(u"agentID"_s), upper(worker));
    EXPECT_EQ(second.value(u"projectID"_s), upper(project));
    EXPECT_EQ(second.value(u"lastFiredAt"_s).toDouble(), 810'000'000.5);
    EXPECT_EQ(second.value(u"prompt"_s), u"Read https://example.org/news"_s);
    EXPECT_EQ(second.keys().size(), 12);
    EXPECT_EQ(answeredRules(result), (QList<OfficeEventRule>{plain, full}));
}

TEST_F(EventAutomationToolsTest, OnlyAnActiveDirectorChangesRules)
{
    const OfficeEventRule existing = addRule(worker, office, u"Inbox"_s);
    Desk hired;
    hired.officeID = office;
    hired.name = u"Temp"_s;
    hired.kind = DeskKind::temporary;
    store->editState([&](OfficeState& state) { state.desks.append(hired); });
    QJsonObject enabledSave = saveInput();
    enabledSave.insert(u"enabled"_s, true);

    const struct {
        const char* name;
        QUuid desk;
        void (*edit)(Desk&) = nullptr;
    } callers[] = {
        {"an agent", worker, {}},
        {"a temporary agent", hired.id, {}},
        {"a paused director", director, [](Desk& d) { d.paused = true; }},
        {"an archived director", director, [](Desk& d) { d.archived = true; }},
    };
    for (const auto& caller : callers) {
        if (caller.edit)
            editDesk(caller.desk, caller.edit);
        for (const auto& [operation, input] : {std::pair{u"save"_s, enabledSave},
                                               std::pair{u"remove"_s, QJsonObject{{u"id"_s, upper(existing.id)}}},
                                               std::pair{u"rename"_s, QJsonObject{}}}) {
            SCOPED_TRACE(std::string(caller.name) + " · " + operation.toStdString());
            FakeOwner owner;
            const QJsonObject result = call(caller.desk, operation, input, owner.approval());
            EXPECT_TRUE(isError(result));
            EXPECT_EQ(test::resultText(result), notDirector);
            EXPECT_TRUE(owner.asked.isEmpty());
        }
    }
    // Without a text operation nothing is listed either.
    EXPECT_EQ(test::resultText(answer(worker, {})), notDirector);
    EXPECT_EQ(stored(), QList<OfficeEventRule>{existing});
}

TEST_F(EventAutomationToolsTest, RefusalsBeforeAnythingIsStored)
{
    const OfficeEventRule mine = addRule(worker, office, u"Inbox"_s);
    const OfficeEventRule theirs = addRule(stranger, otherOffice, u"Elsewhere"_s);
    const QUuid archived = test::addProjectTo(*store, office, [](OfficeProject& p) { p.archived = true; });
    const QUuid foreign = test::addProjectTo(*store, otherOffice);
    const auto without = [](QString key) { return [key](QJsonObject& input) { input.remove(key); }; };
    const auto with = [](QString key, QJsonValue value) {
        return [key, value](QJsonObject& input) { input.insert(key, value); };
    };
    const auto all = [](std::initializer_list<std::function<void(QJsonObject&)>> edits) {
        return [edits = std::vector(edits)](QJsonObject& input) {
            for (const auto& edit : edits)
                edit(input);
        };
    };
    const auto nothing = [](QJsonObject& input) { input = {}; };

    const struct {
        const char* name;
        QString operation;
        std::function<void(QJsonObject&)> edit;
        QString message;
    } cases[] = {
        // Which rule: any id key must name a rule of this office, before the fields are looked at.
        {"a null id", u"save"_s, with(u"id"_s, QJsonValue::Null), notExisting},
        {"an id that is a number", u"save"_s, with(u"id"_s, 3), notExisting},
        {"an id that is no UUID", u"save"_s, with(u"id"_s, u"inbox"_s), notExisting},
        {"a UUID in braces", u"save"_s, with(u"id"_s, mine.id.toString()), notExisting},
        {"an unknown UUID", u"save"_s, with(u"id"_s, upper(QUuid::createUuid())), notExisting},
        {"another office's rule", u"save"_s, with(u"id"_s, upper(theirs.id)), notExisting},
        {"an unknown id comes before missing fields", u"save"_s, all({nothing, with(u"id"_s, u"x"_s)}), notExisting},
        {"remove of another office's rule", u"remove"_s, all({nothing, with(u"id"_s, upper(theirs.id))}), notExisting},
        {"remove of a null id", u"remove"_s, all({nothing, with(u"id"_s, QJsonValue::Null)}), notExisting},
        // The operation and the four fields.
        {"remove without an id", u"remove"_s, nothing, missingFields},
        {"an operation of another name", u"update"_s, {}, missingFields},
        {"an operation of another name with an existing id", u"update"_s, with(u"id"_s, upper(mine.id)), missingFields},
        {"no title", u"save"_s, without(u"title"_s), missingFields},
        {"a title that is a number", u"save"_s, with(u"title"_s, 12), missingFields},
        {"no prompt", u"save"_s, without(u"prompt"_s), missingFields},
        {"no kind", u"save"_s, without(u"kind"_s), missingFields},
        {"an unknown kind", u"save"_s, with(u"kind"_s, u"taskStarted"_s), missingFields},
        {"a kind in the owner's words", u"save"_s, with(u"kind"_s, u"Assignment completed"_s), missingFields},
        {"no agent", u"save"_s, without(u"agentID"_s), missingFields},
        {"an agent that is no UUID", u"save"_s, with(u"agentID"_s, u"Dana"_s), missingFields},
        // The project.
        {"an archived project", u"save"_s, with(u"projectID"_s, upper(archived)), badProject},
        {"another office's project", u"save"_s, with(u"projectID"_s, upper(foreign)), badProject},
        {"an unknown project", u"save"_s, with(u"projectID"_s, upper(QUuid::createUuid())), badProject},
        {"a project that is no UUID", u"save"_s, with(u"projectID"_s, u"Atlas"_s), badProject},
        {"a project sent as a number", u"save"_s, with(u"projectID"_s, 4), badProject},
        {"a project sent as an empty text", u"save"_s, with(u"projectID"_s, u""_s), badProject},
        // The rule's own bounds.
        {"a title of spaces and line breaks", u"save"_s, with(u"title"_s, u"  \n "_s), invalid},
        {"an empty prompt", u"save"_s, with(u"prompt"_s, u""_s), invalid},
        {"a title of 161 characters", u"save"_s, with(u"title"_s, QString(161, u'a')), invalid},
        {"a cooldown of 0", u"save"_s, with(u"cooldownMinutes"_s, 0), invalid},
        {"a cooldown of 1441", u"save"_s, with(u"cooldownMinutes"_s, 1441), invalid},
        {"a negative cooldown", u"save"_s, with(u"cooldownMinutes"_s, -15), invalid},
        {"a daily limit of 0", u"save"_s, with(u"dailyLimit"_s, 0), invalid},
        {"a daily limit of 101", u"save"_s, with(u"dailyLimit"_s, 101), invalid},
        {"an invalid rule asks nothing even when enabled", u"save"_s,
         all({with(u"enabled"_s, true), with(u"dailyLimit"_s, 101)}), invalid},
    };
    const QList<OfficeEventRule> before = stored();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject input = saveInput();
        if (c.edit)
            c.edit(input);
        FakeOwner owner;
        const QJsonObject result = call(director, c.operation, input, owner.approval());
        EXPECT_TRUE(isError(result));
        EXPECT_EQ(test::resultText(result), c.message);
        EXPECT_TRUE(owner.asked.isEmpty());
    }
    // Missing or malformed arguments read as no operation and an empty input.
    for (const QJsonObject& arguments :
         {QJsonObject{}, QJsonObject{{u"operation"_s, 1}}, QJsonObject{{u"operation"_s, u"save"_s}, {u"input"_s, u"all"_s}},
          QJsonObject{{u"operation"_s, u"Save"_s}, {u"input"_s, saveInput()}}})
        EXPECT_EQ(test::resultText(answer(director, arguments)), missingFields);
    EXPECT_EQ(stored(), before);
}

TEST_F(EventAutomationToolsTest, ANewRuleIsStoredSwitchedOffWithItsDefaults)
{
    FakeOwner owner;
    QJsonObject input = saveInput();
    // Text is taken as sent; only the check trims.
    input.insert(u"title"_s, u"  Review / finished work\n"_s);
    const QJsonObject result = call(director, u"save"_s, input, owner.approval());
    ASSERT_FALSE(isError(result)) << test::resultText(result).toStdString();
    EXPECT_TRUE(owner.asked.isEmpty());
    EXPECT_TRUE(test::resultText(result).contains(uR"(Review \/ finished work\n)"_s));

    ASSERT_EQ(stored().size(), 1);
    const OfficeEventRule saved = stored().first();
    EXPECT_EQ(saved.officeID, office);
    EXPECT_EQ(saved.agentID, worker);
    EXPECT_EQ(saved.title, u"  Review / finished work\n"_s);
    EXPECT_EQ(saved.kind, OfficeEventKind::taskCompleted);
    EXPECT_EQ(saved.prompt, u"Read what was done and note follow-ups."_s);
    EXPECT_EQ(saved.projectID, std::nullopt);
    EXPECT_FALSE(saved.enabled);
    EXPECT_EQ(saved.createdAt, clock.date());
    EXPECT_EQ(saved.cooldownMinutes, 15);
    EXPECT_EQ(saved.dailyLimit, 10);
    EXPECT_EQ(saved.lastFiredAt, std::nullopt);
    EXPECT_EQ(answeredRule(result), saved);
}

TEST_F(EventAutomationToolsTest, OptionalFieldsOfEveryShape)
{
    const struct {
        const char* name;
        QJsonObject fields;
        std::optional<QUuid> projectID;
        qint64 cooldownMinutes;
        qint64 dailyLimit;
    } cases[] = {
        {"a project of this office", {{u"projectID"_s, upper(project)}}, project, 15, 10},
        {"a project in lower case", {{u"projectID"_s, project.toString(QUuid::WithoutBraces)}}, project, 15, 10},
        {"null for all projects", {{u"projectID"_s, QJsonValue::Null}}, std::nullopt, 15, 10},
        {"both limits at their bounds", {{u"cooldownMinutes"_s, 1440}, {u"dailyLimit"_s, 1}}, std::nullopt, 1440, 1},
        {"both limits at their other bounds", {{u"cooldownMinutes"_s, 1}, {u"dailyLimit"_s, 100}}, std::nullopt, 1, 100},
        {"limits sent as text", {{u"cooldownMinutes"_s, u"30"_s}, {u"dailyLimit"_s, u"3"_s}}, std::nullopt, 15, 10},
        {"fractional limits", {{u"cooldownMinutes"_s, 30.5}, {u"dailyLimit"_s, 2.5}}, std::nullopt, 15, 10},
        {"limits too large for a whole number", {{u"cooldownMinutes"_s, 1e300}}, std::nullopt, 15, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([](OfficeState& state) { state.eventRules.reset(); });
        QJsonObject input = saveInput();
        for (auto field = c.fields.begin(); field != c.fields.end(); ++field)
            input.insert(field.key(), field.value());
        const QJsonObject result = call(director, u"save"_s, input);
        ASSERT_FALSE(isError(result)) << test::resultText(result).toStdString();
        ASSERT_EQ(stored().size(), 1);
        EXPECT_EQ(stored().first().projectID, c.projectID);
        EXPECT_EQ(stored().first().cooldownMinutes, c.cooldownMinutes);
        EXPECT_EQ(stored().first().dailyLimit, c.dailyLimit);
        EXPECT_EQ(answeredRule(result), stored().first());
    }
}

TEST_F(EventAutomationToolsTest, AChangeThatLeavesFieldsOutResetsThemAndSwitchesOffWithoutAsking)
{
    const OfficeEventRule existing = addRule(worker, office, u"Inbox"_s, [&](OfficeEventRule& r) {
        r.enabled = true;
        r.projectID = project;
        r.lastFiredAt = Date{815'000'000};
    });
    const OfficeEventRule other = addRule(director, office, u"Kept"_s);
    // Only the boolean true switches on; anything else is as if nothing was sent.
    const struct {
        const char* name;
        std::optional<QJsonValue> enabled;
    } cases[] = {
        {"enabled not sent", std::nullopt},
        {"enabled false", QJsonValue(false)},
        {"enabled sent as text", QJsonValue(u"true"_s)},
        {"enabled sent as a number", QJsonValue(1)},
    };
    const OfficeState initial = store->state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) { state = initial; });
        FakeOwner owner;
        QJsonObject input = saveInput();
        // The id in lower case names the same rule.
        input.insert(u"id"_s, existing.id.toString(QUuid::WithoutBraces));
        input.insert(u"kind"_s, u"taskFailed"_s);
        if (c.enabled)
            input.insert(u"enabled"_s, *c.enabled);

        const QJsonObject result = call(director, u"save"_s, input, owner.approval());
        ASSERT_FALSE(isError(result)) << test::resultText(result).toStdString();
        EXPECT_TRUE(owner.asked.isEmpty());

        ASSERT_EQ(stored().size(), 2);
        const OfficeEventRule saved = stored().first();
        EXPECT_EQ(saved.id, existing.id);
        EXPECT_EQ(saved.kind, OfficeEventKind::taskFailed);
        EXPECT_EQ(saved.title, u"Review finished work"_s);
        EXPECT_FALSE(saved.enabled);
        EXPECT_EQ(saved.projectID, std::nullopt);
        EXPECT_EQ(saved.cooldownMinutes, 15);
        EXPECT_EQ(saved.dailyLimit, 10);
        // The store keeps the rule's history; the answer is the rule as the call built it.
        EXPECT_EQ(saved.createdAt, existing.createdAt);
        EXPECT_EQ(saved.lastFiredAt, existing.lastFiredAt);
        OfficeEventRule submitted = saved;
        submitted.createdAt = clock.date();
        submitted.lastFiredAt.reset();
        EXPECT_EQ(answeredRule(result), submitted);
        EXPECT_EQ(stored().last(), other);
    }
}

TEST_F(EventAutomationToolsTest, RemoveDeletesOnlyThatRuleWithoutAsking)
{
    const OfficeEventRule enabled = addRule(worker, office, u"Inbox"_s, [](OfficeEventRule& r) { r.enabled = true; });
    const OfficeEventRule kept = addRule(worker, office, u"Kept"_s);
    FakeOwner owner;
    const QJsonObject result =
        call(director, u"remove"_s, {{u"id"_s, enabled.id.toString(QUuid::WithoutBraces)}}, owner.approval());
    ASSERT_FALSE(isError(result)) << test::resultText(result).toStdString();
    EXPECT_EQ(test::resultText(result), u"Rule removed."_s);
    EXPECT_TRUE(owner.asked.isEmpty());
    EXPECT_EQ(stored(), QList<OfficeEventRule>{kept});
}

TEST_F(EventAutomationToolsTest, EnablingAsksTheOwnerOnceAndStoresTheRuleOnlyWhenAllowed)
{
    const OfficeEventRule existing = addRule(worker, office, u"Inbox"_s, [](OfficeEventRule& r) { r.enabled = true; });
    const struct {
        const char* name;
        bool allow;
        bool changeExisting;
    } cases[] = {
        {"a new rule, allowed", true, false},
        {"a new rule, declined", false, false},
        // An enabled rule saved enabled again asks again.
        {"an enabled rule, allowed", true, true},
        {"an enabled rule, declined", false, true},
    };
    const OfficeState initial = store->state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) { state = initial; });
        FakeOwner owner;
        owner.allow = c.allow;
        QJsonObject input = saveInput();
        input.insert(u"title"_s, u"Follow up / close"_s);
        input.insert(u"prompt"_s, u"Read the result.\nList the open points."_s);
        input.insert(u"kind"_s, u"resultPublished"_s);
        input.insert(u"projectID"_s, upper(project));
        input.insert(u"cooldownMinutes"_s, 45);
        input.insert(u"dailyLimit"_s, 3);
        input.insert(u"enabled"_s, true);
        if (c.changeExisting)
            input.insert(u"id"_s, upper(existing.id));

        const QJsonObject result = call(director, u"save"_s, input, owner.approval());
        ASSERT_EQ(owner.asked.size(), 1);
        EXPECT_EQ(owner.asked.first().first, u"Enable event rule: Follow up / close"_s);
        EXPECT_EQ(owner.asked.first().second,
                  u"New result version → Dana\nScope: Harbour / North\nRead the result.\nList the open points.\n"
                  u"Cooldown: 45 minutes. Up to 3 times per day."_s);
        if (!c.allow) {
            EXPECT_TRUE(isError(result));
            EXPECT_EQ(test::resultText(result), declined);
            EXPECT_EQ(stored(), initial.eventRules.value());
            continue;
        }
        ASSERT_FALSE(isError(result)) << test::resultText(result).toStdString();
        ASSERT_EQ(stored().size(), c.changeExisting ? 1 : 2);
        const OfficeEventRule saved = stored().last();
        EXPECT_TRUE(saved.enabled);
        EXPECT_EQ(saved.projectID, project);
        EXPECT_EQ(saved.kind, OfficeEventKind::resultPublished);
        EXPECT_EQ(saved.id == existing.id, c.changeExisting);
        const std::optional<OfficeEventRule> answered = answeredRule(result);
        ASSERT_TRUE(answered);
        EXPECT_EQ(answered->id, saved.id);
        EXPECT_TRUE(answered->enabled);
        EXPECT_EQ(answered->createdAt, clock.date());
    }
}

TEST_F(EventAutomationToolsTest, TheApprovalNamesWhatItCanWithoutStoreLookupsFailing)
{
    // A rule for all projects; and one whose agent is gone, which the owner may allow but the
    // store then refuses, so nothing is stored.
    const QUuid nobody = QUuid::createUuid();
    const struct {
        const char* name;
        QJsonObject fields;
        QString detail;
        QString message; // empty: saved
    } cases[] = {
        {"all projects",
         {{u"kind"_s, u"deadlineApproaching"_s}, {u"projectID"_s, QJsonValue::Null}},
         u"Project due within 24 hours → Dana\nScope: All projects in this office\nRead what was done and note "
         u"follow-ups.\nCooldown: 15 minutes. Up to 10 times per day."_s,
         {}},
        {"a removed agent",
         {{u"kind"_s, u"taskFailed"_s}, {u"agentID"_s, upper(nobody)}},
         u"Assignment failed or blocked → Agent\nScope: All projects in this office\nRead what was done and note "
         u"follow-ups.\nCooldown: 15 minutes. Up to 10 times per day."_s,
         u"Choose an available agent in a local office."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([](OfficeState& state) { state.eventRules.reset(); });
        FakeOwner owner;
        QJsonObject input = saveInput();
        for (auto field = c.fields.begin(); field != c.fields.end(); ++field)
            input.insert(field.key(), field.value());
        input.insert(u"enabled"_s, true);
        const QJsonObject result = call(director, u"save"_s, input, owner.approval());
        ASSERT_EQ(owner.asked.size(), 1);
        EXPECT_EQ(owner.asked.first().second, c.detail);
        if (c.message.isEmpty()) {
            EXPECT_FALSE(isError(result)) << test::resultText(result).toStdString();
            EXPECT_EQ(stored().size(), 1);
        } else {
            EXPECT_TRUE(isError(result));
            EXPECT_EQ(test::resultText(result), c.message);
            EXPECT_TRUE(stored().isEmpty());
        }
    }
}

TEST_F(EventAutomationToolsTest, AnApprovedNewRuleBeyondTheLimitIsNotStored)
{
    // The document is full: the approval is given, the store refuses, nothing changes.
    store->editState([&](OfficeState& state) {
        QList<OfficeEventRule> full;
        for (int i = 0; i < 200; ++i) {
            OfficeEventRule rule;
            rule.officeID = otherOffice;
            rule.agentID = stranger;
            rule.title = u"Rule %1"_s.arg(i);
            rule.prompt = u"Look."_s;
            full.append(rule);
        }
        state.eventRules = full;
    });
    const QList<OfficeEventRule> before = stored();
    FakeOwner owner;
    QJsonObject input = saveInput();
    input.insert(u"enabled"_s, true);
    const QJsonObject result = call(director, u"save"_s, input, owner.approval());
    EXPECT_EQ(owner.asked.size(), 1);
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(test::resultText(result), u"The event rule limit has been reached."_s);
    EXPECT_EQ(stored(), before);
}

TEST_F(EventAutomationToolsTest, AnAnswerToAnOutdatedQuestionStoresNothing)
{
    const OfficeEventRule existing = addRule(worker, office, u"Inbox"_s, [](OfficeEventRule& r) { r.enabled = true; });
    const auto editRule = [this](FunctionRef<void(OfficeEventRule&)> edit) {
        store->editState([&](OfficeState& state) { edit((*state.eventRules)[0]); });
    };
    const struct {
        const char* name;
        bool enabled;
        std::function<void()> meanwhile;
    } cases[] = {
        {"the director was paused", true, [this] { editDesk(director, [](Desk& d) { d.paused = true; }); }},
        {"the director was archived", true, [this] { editDesk(director, [](Desk& d) { d.archived = true; }); }},
        {"the director is no longer the director", true,
         [this] { editDesk(director, [](Desk& d) { d.kind = DeskKind::temporary; }); }},
        {"the director was removed", true,
         [this] {
             store->editState([&](OfficeState& state) { state.desks.removeIf([&](const Desk& d) { return d.id == director; }); });
         }},
        {"the rule was edited in the editor", true, [&] { editRule([](OfficeEventRule& r) { r.title = u"Edited"_s; }); }},
        {"the rule was paused in the editor", true, [&] { editRule([](OfficeEventRule& r) { r.enabled = false; }); }},
        {"the rule was deleted", true, [this] { store->editState([](OfficeState& state) { state.eventRules->clear(); }); }},
    };
    const OfficeState initial = store->state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) { state = initial; });
        QJsonObject input = saveInput();
        input.insert(u"id"_s, upper(existing.id));
        input.insert(u"enabled"_s, c.enabled);
        QList<OfficeEventRule> leftMeanwhile;
        FakeOwner owner;
        owner.meanwhile = [&] {
            c.meanwhile();
            leftMeanwhile = stored();
        };
        const QJsonObject result = call(director, u"save"_s, input, owner.approval());
        EXPECT_EQ(owner.asked.size(), 1);
        EXPECT_TRUE(isError(result));
        EXPECT_EQ(test::resultText(result), changedMeanwhile);
        EXPECT_EQ(stored(), leftMeanwhile);
    }
}

TEST_F(EventAutomationToolsTest, ARuleThatFiresWhileItsEnablingSaveWaitsIsNotOverwritten)
{
    // The owner takes a while; meanwhile the tick fires the rule: its job is queued, its receipt
    // written and its last firing time set. The approved save must not overwrite the rule that fired.
    const OfficeEventRule existing = addRule(worker, office, u"Inbox"_s, [&](OfficeEventRule& r) {
        r.enabled = true;
        r.lastFiredAt = Date{810'000'000};
    });
    FakeOwner owner;
    owner.meanwhile = [&] {
        clock.advance(60);
        const Date now = clock.date();
        const QString key = OfficeEventReceipt::occurrenceKey(existing.id, u"job:%1:1:done"_s.arg(json::uuidText(newID())));
        const QUuid fired = test::addJobTo(*store, worker, office, JobStatus::queued, [&](Job& job) {
            job.eventRuleID = existing.id;
            job.eventOccurrenceKey = key;
        });
        store->editState([&](OfficeState& state) {
            (*state.eventRules)[0].lastFiredAt = now;
            state.eventReceipts = QList<OfficeEventReceipt>{{key, existing.id, now, now, u"Parser"_s, fired}};
        });
    };
    QJsonObject input = saveInput();
    input.insert(u"id"_s, upper(existing.id));
    input.insert(u"prompt"_s, u"A better assignment."_s);
    input.insert(u"enabled"_s, true);
    const QJsonObject result = call(director, u"save"_s, input, owner.approval());

    ASSERT_EQ(owner.asked.size(), 1);
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(test::resultText(result), changedMeanwhile);
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().lastFiredAt, clock.date());
    EXPECT_EQ(stored().first().prompt, existing.prompt);
    EXPECT_EQ(store->state().eventReceipts.value_or(QList<OfficeEventReceipt>{}).size(), 1);
}

TEST_F(EventAutomationToolsTest, AStoreThatEndsDuringTheApprovalIsNotTouched)
{
    // The application quits while the owner is asked; the answer that comes after finds no store.
    FakeOwner owner;
    owner.meanwhile = [this] { store.reset(); };
    QJsonObject input = saveInput();
    input.insert(u"enabled"_s, true);
    const Desk caller = *store->desk(director);
    const auto finished = test::finish(EventAutomationTools::handle(
        QJsonObject{{u"operation"_s, u"save"_s}, {u"input"_s, input}}, *store, caller, owner.approval()));
    ASSERT_TRUE(finished.value);
    EXPECT_TRUE(isError(*finished.value));
    EXPECT_EQ(test::resultText(*finished.value), u"This agent run is no longer active."_s);
}

class EventRuleToolRoadTest : public test::RecordToolRoadTest<EventAutomationToolsTest> {
protected:
    QJsonObject enablingSave() const
    {
        QJsonObject input = saveInput();
        input.insert(u"enabled"_s, true);
        return QJsonObject{{u"operation"_s, u"save"_s}, {u"input"_s, input}};
    }
};

TEST_F(EventRuleToolRoadTest, ACancelledRunStoresNothing)
{
    const auto cancelled = test::begin(dispatch(u"lnh_event_rules"_s, enablingSave(), CancellationToken()));
    ASSERT_TRUE(test::waitUntil([&] { return reportedApproval().has_value(); }));
    EXPECT_EQ(reportedApproval()->title, u"Enable event rule: Review finished work"_s);
    EXPECT_FALSE(cancelled->done);
    run->cancel();
    ASSERT_TRUE(test::waitFor(cancelled));
    ASSERT_TRUE(cancelled->value);
    EXPECT_EQ(test::resultText(*cancelled->value), declined);
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(EventRuleToolRoadTest, TheOwnersAnswerDecides)
{
    for (const bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "allowed" : "declined");
        events.clear();
        const auto pending = test::begin(dispatch(u"lnh_event_rules"_s, enablingSave(), CancellationToken()));
        ASSERT_TRUE(test::waitUntil([&] { return reportedApproval().has_value(); }));
        ASSERT_TRUE(run->respond(reportedApproval()->id, allow).has_value());
        ASSERT_TRUE(test::waitFor(pending));
        ASSERT_TRUE(pending->value);
        EXPECT_EQ(isError(*pending->value), !allow) << test::resultText(*pending->value).toStdString();
        EXPECT_EQ(stored().size(), allow ? 1 : 0);
    }
    ASSERT_EQ(stored().size(), 1);
    EXPECT_TRUE(stored().first().enabled);
}

} // namespace
} // namespace lnh::event_automation_tools_test
