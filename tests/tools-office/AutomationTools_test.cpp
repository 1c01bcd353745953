#include "tools-office/AutomationTools.h"

#include "base/FunctionRef.h"
#include "tools-office/RecordToolFixture.h"
#include "tools-office/ToolResults.h"
#include "tools/ManagedTools.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString notDirector = u"Ask the Managing Director to manage schedules."_s;
const QString notInOffice = u"Choose an automation from this office."_s;
const QString missingFields = u"Provide title, prompt, agentID and timeZoneID."_s;
const QString notExisting = u"Choose an existing schedule from this office."_s;
const QString badKind = u"Choose once, interval, daily or weekly."_s;
const QString badPolicy = u"Choose skip or runOnce."_s;
const QString declined = u"The automation was not enabled. No schedule changes were saved."_s;
const QString directorGone = u"The director is no longer available."_s;
const QString changedMeanwhile =
    u"This automation changed while approval was pending. Review the current schedule and try again."_s;
const QString automationSavedNote = u"Saved in Automations. Execution uses the target agent's fixed model and existing permissions."_s;
const QString timeOfDay = u"Choose a valid time of day."_s;

using test::FakeOwner;
using test::isError;
using test::upper;

class AutomationToolsTest : public test::RecordToolTest {
protected:
    // Stores an automation as the page would have left it.
    OfficeAutomation addAutomation(const QUuid& agentID, const QUuid& officeID, const QString& title,
                                   FunctionRef<void(OfficeAutomation&)> edit = {})
    {
        OfficeAutomation automation;
        automation.officeID = officeID;
        automation.agentID = agentID;
        automation.title = title;
        automation.prompt = u"Look at the inbox"_s;
        automation.timing = AutomationTiming::daily(8, 0);
        automation.timeZoneID = u"Europe/London"_s;
        automation.createdAt = Date::fromUnixSeconds(1'700'000'000);
        automation.evaluatedThrough = automation.createdAt;
        if (edit)
            edit(automation);
        storeRecord(&OfficeState::automations, automation);
        return automation;
    }

    QList<OfficeAutomation> stored() const { return storedRecords(&OfficeState::automations); }

    QJsonObject call(const QUuid& deskID, const QString& operation, const QJsonObject& input,
                     AutomationTools::Approval approval = {})
    {
        return answerOf(AutomationTools::handle, deskID, callArguments(operation, input), std::move(approval));
    }

    // A complete daily save for the worker at 07:30 in London, switched off.
    QJsonObject saveInput() const
    {
        return QJsonObject{
            {u"title"_s, u"Morning brief"_s},  {u"prompt"_s, u"Summarise the inbox."_s},
            {u"agentID"_s, upper(worker)},     {u"timeZoneID"_s, u"Europe/London"_s},
            {u"kind"_s, u"daily"_s},           {u"hour"_s, 7},
            {u"minute"_s, 30},
        };
    }

    void editDirector(const std::function<void(Desk&)>& edit) { editDesk(director, edit); }
};

TEST_F(AutomationToolsTest, TheDefinitionOffersThreeOperationsWithAnInputObject)
{
    const QJsonObject definition = AutomationTools::definition();
    EXPECT_EQ(definition.value(u"name"_s).toString(), u"lnh_automations"_s);
    EXPECT_TRUE(definition.value(u"description"_s).toString().startsWith(u"Manage visible office Automations."_s));
    const QJsonObject schema = definition.value(u"inputSchema"_s).toObject();
    EXPECT_EQ(schema.value(u"required"_s).toArray(), QJsonArray{u"operation"_s});
    EXPECT_EQ(schema.value(u"additionalProperties"_s), QJsonValue(false));
    const QJsonObject properties = schema.value(u"properties"_s).toObject();
    EXPECT_EQ(properties.keys(), (QStringList{u"input"_s, u"operation"_s}));
    EXPECT_EQ(properties.value(u"operation"_s).toObject().value(u"enum"_s).toArray(),
              (QJsonArray{u"list"_s, u"save"_s, u"remove"_s}));
    EXPECT_NO_THROW(ManagedTools::definitions({definition}));
}

TEST_F(AutomationToolsTest, ListShowsTheDirectorItsOfficeAndEveryoneElseOnlyTheirOwn)
{
    addAutomation(worker, office, u"Inbox"_s);
    addAutomation(director, office, u"Review"_s);
    addAutomation(stranger, otherOffice, u"Elsewhere"_s);

    const auto titles = [](const QJsonObject& result) {
        QStringList found;
        for (const QJsonValue& entry : QJsonDocument::fromJson(test::resultText(result).toUtf8()).array())
            found.append(entry.toObject().value(u"title"_s).toString());
        return found;
    };
    EXPECT_EQ(titles(call(director, u"list"_s, {})), (QStringList{u"Inbox"_s, u"Review"_s}));
    EXPECT_EQ(titles(call(worker, u"list"_s, {})), QStringList{u"Inbox"_s});
    EXPECT_EQ(titles(call(stranger, u"list"_s, {})), QStringList{u"Elsewhere"_s});

    // An agent without automations of its own, and an office without any, see an empty list.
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
    // Listing needs neither an operation input nor a working director.
    editDirector([](Desk& desk) { desk.paused = true; });
    EXPECT_EQ(titles(call(director, u"list"_s, {})).size(), 2);
    EXPECT_EQ(stored().size(), 3);
}

TEST_F(AutomationToolsTest, ListAnswersCompactSortedJsonWithEscapedSlashes)
{
    const OfficeAutomation automation = addAutomation(worker, office, u"Morning"_s, [](OfficeAutomation& a) {
        a.prompt = u"Read https://example.org/news"_s;
        a.timing = AutomationTiming::daily(7, 5);
        a.timeZoneID = u"America/New_York"_s;
        a.missedRunPolicy = AutomationMissedRunPolicy::runOnce;
        a.enabled = true;
    });
    const QString expected =
        uR"([{"agentID":"%1","enabled":true,"id":"%2","missedRunPolicy":"runOnce","prompt":"Read https:\/\/example.org\/news","timeZoneID":"America\/New_York","timing":"Every day · 07:05","title":"Morning"}])"_s
            .arg(upper(worker), upper(automation.id));
    EXPECT_EQ(test::resultText(call(worker, u"list"_s, {})), expected);
    // The escape is ordinary JSON: a reader gets the zone's name back.
    const QJsonArray read = QJsonDocument::fromJson(expected.toUtf8()).array();
    EXPECT_EQ(read.first().toObject().value(u"timeZoneID"_s).toString(), u"America/New_York"_s);
}

TEST_F(AutomationToolsTest, OnlyTheDirectorChangesAutomations)
{
    const OfficeAutomation existing = addAutomation(worker, office, u"Inbox"_s);
    Desk hired;
    hired.officeID = office;
    hired.name = u"Temp"_s;
    hired.kind = DeskKind::temporary;
    store->editState([&](OfficeState& state) { state.desks.append(hired); });
    FakeOwner owner;
    QJsonObject enabledSave = saveInput();
    enabledSave.insert(u"enabled"_s, true);

    for (const QUuid& desk : {worker, hired.id}) {
        for (const auto& [operation, input] : {std::pair{u"save"_s, enabledSave},
                                               std::pair{u"remove"_s, QJsonObject{{u"id"_s, upper(existing.id)}}},
                                               std::pair{u"rename"_s, QJsonObject{}}}) {
            SCOPED_TRACE(operation.toStdString());
            const QJsonObject result = call(desk, operation, input, owner.approval());
            EXPECT_TRUE(isError(result));
            EXPECT_EQ(test::resultText(result), notDirector);
        }
    }
    EXPECT_TRUE(owner.asked.isEmpty());
    EXPECT_EQ(stored(), QList<OfficeAutomation>{existing});
}

TEST_F(AutomationToolsTest, RemoveNeedsAnAutomationOfThisOffice)
{
    const OfficeAutomation mine = addAutomation(worker, office, u"Inbox"_s);
    const OfficeAutomation theirs = addAutomation(stranger, otherOffice, u"Elsewhere"_s);
    const struct {
        const char* name;
        QJsonObject input;
    } cases[] = {
        {"no id", {}},
        {"an id that is a number", {{u"id"_s, 7}}},
        {"an id that is no UUID", {{u"id"_s, u"inbox"_s}}},
        {"a UUID in braces", {{u"id"_s, mine.id.toString()}}},
        {"an unknown UUID", {{u"id"_s, upper(QUuid::createUuid())}}},
        {"another office's automation", {{u"id"_s, upper(theirs.id)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject result = call(director, u"remove"_s, c.input);
        EXPECT_TRUE(isError(result));
        EXPECT_EQ(test::resultText(result), notInOffice);
    }
    EXPECT_EQ(stored(), (QList<OfficeAutomation>{mine, theirs}));
}

TEST_F(AutomationToolsTest, RemoveDeletesWithoutAskingEvenForAPausedDirector)
{
    const OfficeAutomation enabled = addAutomation(worker, office, u"Inbox"_s, [](OfficeAutomation& a) { a.enabled = true; });
    const OfficeAutomation kept = addAutomation(worker, office, u"Kept"_s);
    editDirector([](Desk& desk) { desk.paused = true; });
    FakeOwner owner;

    // A lower-case id names the same automation; the answer gives it in upper case.
    const QJsonObject result =
        call(director, u"remove"_s, {{u"id"_s, enabled.id.toString(QUuid::WithoutBraces).toLower()}}, owner.approval());
    ASSERT_FALSE(isError(result)) << test::resultText(result).toStdString();
    EXPECT_EQ(test::resultText(result), uR"({"removed":"%1"})"_s.arg(upper(enabled.id)));
    EXPECT_TRUE(owner.asked.isEmpty());
    EXPECT_EQ(stored(), QList<OfficeAutomation>{kept});
}

TEST_F(AutomationToolsTest, SaveRefusesIncompleteOrInvalidInput)
{
    const OfficeAutomation mine = addAutomation(worker, office, u"Inbox"_s);
    const OfficeAutomation theirs = addAutomation(stranger, otherOffice, u"Elsewhere"_s);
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
    const QString atMessage = u"Provide an ISO8601 date with time-zone offset in at."_s;
    const QString startMessage = u"Provide an ISO8601 date with time-zone offset in start."_s;
    const auto once = with(u"kind"_s, u"once"_s);
    const auto interval = with(u"kind"_s, u"interval"_s);

    const struct {
        const char* name;
        std::function<void(QJsonObject&)> edit;
        QString message;
    } cases[] = {
        {"no title", without(u"title"_s), missingFields},
        {"a title that is a number", with(u"title"_s, 12), missingFields},
        {"no prompt", without(u"prompt"_s), missingFields},
        {"no agent", without(u"agentID"_s), missingFields},
        {"an agent that is no UUID", with(u"agentID"_s, u"Dana"_s), missingFields},
        {"no time zone", without(u"timeZoneID"_s), missingFields},
        {"missing fields come before an unknown id", all({without(u"title"_s), with(u"id"_s, u"x"_s)}), missingFields},
        {"another office's automation", with(u"id"_s, upper(theirs.id)), notExisting},
        {"an id that is a number", with(u"id"_s, 3), notExisting},
        {"an empty id", with(u"id"_s, u""_s), notExisting},
        {"a null id", with(u"id"_s, QJsonValue::Null), notExisting},
        {"an unknown id", with(u"id"_s, upper(QUuid::createUuid())), notExisting},
        {"no kind", without(u"kind"_s), badKind},
        {"an unknown kind", with(u"kind"_s, u"monthly"_s), badKind},
        {"the kind comes before the policy", all({with(u"kind"_s, u"hourly"_s), with(u"missedRunPolicy"_s, u"x"_s)}),
         badKind},
        {"once without at", once, atMessage},
        {"at with a space for the T", all({once, with(u"at"_s, u"2030-01-02 09:00:00Z"_s)}), atMessage},
        {"at without an offset", all({once, with(u"at"_s, u"2030-01-02T09:00:00"_s)}), atMessage},
        {"at with fractional seconds", all({once, with(u"at"_s, u"2030-01-02T09:00:00.5Z"_s)}), atMessage},
        {"at as a number", all({once, with(u"at"_s, 1'900'000'000)}), atMessage},
        {"interval without start", all({interval, with(u"intervalMinutes"_s, 60)}), startMessage},
        {"a start given to once does not count", all({once, with(u"start"_s, u"2030-01-02T09:00:00Z"_s)}), atMessage},
        {"an unknown policy", with(u"missedRunPolicy"_s, u"sometimes"_s), badPolicy},
        {"a daily save without hour", without(u"hour"_s), timeOfDay},
        {"an hour sent as text", with(u"hour"_s, u"7"_s), timeOfDay},
        {"a fractional minute", with(u"minute"_s, 30.5), timeOfDay},
        {"interval minutes sent as text",
         all({interval, with(u"intervalMinutes"_s, u"60"_s), with(u"start"_s, u"2030-01-02T09:00:00+01:00"_s)}),
         u"Choose an interval from 5 minutes to 7 days and a valid start date."_s},
        {"weekly without weekday", with(u"kind"_s, u"weekly"_s), u"Choose a weekday."_s},
        {"a title of 121 characters", with(u"title"_s, QString(121, u'a')), u"Give this automation a title of 1–120 characters on one line."_s},
        {"an unknown time zone", with(u"timeZoneID"_s, u"Mars/Olympus"_s), u"Choose a valid time zone."_s},
        {"an invalid record asks nothing even when enabled", all({with(u"enabled"_s, true), with(u"hour"_s, 24)}),
         timeOfDay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject input = saveInput();
        c.edit(input);
        FakeOwner owner;
        const QJsonObject result = call(director, u"save"_s, input, owner.approval());
        EXPECT_TRUE(isError(result));
        EXPECT_EQ(test::resultText(result), c.message);
        EXPECT_TRUE(owner.asked.isEmpty());
    }
    // An operation the tool does not know is answered like an incomplete save.
    EXPECT_EQ(test::resultText(call(director, u"update"_s, saveInput())), missingFields);
    EXPECT_EQ(stored(), (QList<OfficeAutomation>{mine, theirs}));
}

TEST_F(AutomationToolsTest, EnablingAsksTheOwnerOnceWithTheValidatedRecord)
{
    FakeOwner owner;
    QJsonObject input = saveInput();
    input.insert(u"title"_s, u"  Morning brief\n"_s);
    input.insert(u"prompt"_s, u"\nSummarise the inbox.  "_s);
    input.insert(u"missedRunPolicy"_s, u"runOnce"_s);
    input.insert(u"enabled"_s, true);
    input.insert(u"at"_s, u"not a date, and not read for a daily schedule"_s);

    const QJsonObject result = call(director, u"save"_s, input, owner.approval());
    ASSERT_EQ(owner.asked.size(), 1);
    EXPECT_EQ(owner.asked.first().first, u"Enable automation: Morning brief"_s);
    EXPECT_EQ(owner.asked.first().second,
              u"Agent: Dana\nEvery day · 07:30 · Europe/London\nCatch up once if the latest missed time was within 24 "
              u"hours. Older runs are skipped.\n\nAssignment:\nSummarise the inbox."_s);

    ASSERT_FALSE(isError(result)) << test::resultText(result).toStdString();
    ASSERT_EQ(stored().size(), 1);
    const OfficeAutomation saved = stored().first();
    EXPECT_EQ(test::resultText(result),
              uR"({"enabled":true,"id":"%1","note":"%2"})"_s.arg(upper(saved.id), automationSavedNote));
    EXPECT_EQ(saved.officeID, office);
    EXPECT_EQ(saved.agentID, worker);
    EXPECT_EQ(saved.title, u"Morning brief"_s);
    EXPECT_EQ(saved.prompt, u"Summarise the inbox."_s);
    EXPECT_EQ(saved.timing, AutomationTiming::daily(7, 30));
    EXPECT_EQ(saved.missedRunPolicy, AutomationMissedRunPolicy::runOnce);
    EXPECT_TRUE(saved.enabled);
}

TEST_F(AutomationToolsTest, EveryKindIsBuiltFromItsOwnFields)
{
    const struct {
        const char* name;
        QJsonObject fields;
        AutomationTiming timing;
    } cases[] = {
        {"once", {{u"kind"_s, u"once"_s}, {u"at"_s, u"2031-03-04T10:15:00+02:00"_s}, {u"hour"_s, 3}},
         AutomationTiming::once(Date::fromUnixSeconds(1930378500))},
        {"interval",
         {{u"kind"_s, u"interval"_s}, {u"intervalMinutes"_s, 90}, {u"start"_s, u"2031-03-04T08:15:00Z"_s}},
         AutomationTiming::interval(90, Date::fromUnixSeconds(1930378500))},
        {"weekly", {{u"kind"_s, u"weekly"_s}, {u"weekday"_s, 2}, {u"hour"_s, 9}, {u"minute"_s, 0}},
         AutomationTiming::weekly(2, 9, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject input = saveInput();
        for (auto field = c.fields.begin(); field != c.fields.end(); ++field)
            input.insert(field.key(), field.value());
        const QJsonObject result = call(director, u"save"_s, input);
        ASSERT_FALSE(isError(result)) << test::resultText(result).toStdString();
        const QUuid id = QUuid::fromString(test::resultPayload(result).value(u"id"_s).toString());
        const auto saved = std::find_if(stored().cbegin(), stored().cend(), [&](const OfficeAutomation& a) { return a.id == id; });
        ASSERT_NE(saved, stored().cend());
        EXPECT_EQ(saved->timing, c.timing);
        EXPECT_FALSE(saved->enabled);
    }
}

TEST_F(AutomationToolsTest, ASaveWithoutEnabledSwitchesOffWithoutAsking)
{
    const OfficeAutomation existing = addAutomation(worker, office, u"Inbox"_s, [](OfficeAutomation& a) { a.enabled = true; });
    const OfficeState initial = store->state();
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) { state = initial; });
        FakeOwner owner;
        QJsonObject input = saveInput();
        input.insert(u"id"_s, upper(existing.id));
        if (c.enabled)
            input.insert(u"enabled"_s, *c.enabled);

        const QJsonObject result = call(director, u"save"_s, input, owner.approval());
        ASSERT_FALSE(isError(result)) << test::resultText(result).toStdString();
        EXPECT_TRUE(owner.asked.isEmpty());
        EXPECT_EQ(test::resultText(result),
                  uR"({"enabled":false,"id":"%1","note":"%2"})"_s.arg(upper(existing.id), automationSavedNote));
        ASSERT_EQ(stored().size(), 1);
        EXPECT_EQ(stored().first().id, existing.id);
        EXPECT_FALSE(stored().first().enabled);
        EXPECT_EQ(stored().first().title, u"Morning brief"_s);
        // The store keeps the record's history, whatever the tool built.
        EXPECT_EQ(stored().first().createdAt, existing.createdAt);
    }
}

TEST_F(AutomationToolsTest, ArgumentsOfAnotherShape)
{
    const auto answer = [this](const QUuid& desk, const QJsonObject& arguments) {
        const auto finished = test::finish(AutomationTools::handle(arguments, *store, *store->desk(desk), {}));
        return finished.value.value_or(QJsonObject{});
    };
    addAutomation(worker, office, u"Inbox"_s);
    // An input that is not an object reads as an empty one; list needs none.
    const auto listed = [&](const QJsonObject& arguments) {
        return QJsonDocument::fromJson(test::resultText(answer(director, arguments)).toUtf8()).array().size();
    };
    EXPECT_EQ(listed({{u"operation"_s, u"list"_s}, {u"input"_s, u"all"_s}}), 1);
    EXPECT_EQ(listed({{u"operation"_s, u"list"_s}}), 1);
    EXPECT_EQ(test::resultText(answer(director, {{u"operation"_s, u"save"_s}, {u"input"_s, u"all"_s}})), missingFields);
    // Without a text operation nothing is listed: the director is told what a save needs, anyone
    // else that the director manages schedules.
    for (const QJsonObject& arguments : {QJsonObject{}, QJsonObject{{u"operation"_s, 1}}}) {
        EXPECT_EQ(test::resultText(answer(director, arguments)), missingFields);
        EXPECT_EQ(test::resultText(answer(worker, arguments)), notDirector);
    }
}

TEST_F(AutomationToolsTest, AStoreThatEndsDuringTheApprovalIsNotTouched)
{
    // The application quits while the owner is asked; the answer that comes after finds no store.
    FakeOwner owner;
    owner.meanwhile = [this] { store.reset(); };
    QJsonObject input = saveInput();
    input.insert(u"enabled"_s, true);
    const Desk caller = *store->desk(director);
    const auto finished = test::finish(AutomationTools::handle(
        QJsonObject{{u"operation"_s, u"save"_s}, {u"input"_s, input}}, *store, caller, owner.approval()));
    ASSERT_TRUE(finished.value);
    EXPECT_EQ(test::resultText(*finished.value), u"This agent run is no longer active."_s);
}

TEST_F(AutomationToolsTest, ADeclinedOrCancelledApprovalStoresNothing)
{
    const OfficeAutomation existing = addAutomation(worker, office, u"Inbox"_s);
    for (const bool changeExisting : {false, true}) {
        SCOPED_TRACE(changeExisting ? "an existing automation" : "a new automation");
        FakeOwner owner;
        owner.allow = false;
        QJsonObject input = saveInput();
        input.insert(u"enabled"_s, true);
        if (changeExisting)
            input.insert(u"id"_s, upper(existing.id));
        const QJsonObject result = call(director, u"save"_s, input, owner.approval());
        EXPECT_EQ(owner.asked.size(), 1);
        EXPECT_TRUE(isError(result));
        EXPECT_EQ(test::resultText(result), declined);
        EXPECT_EQ(stored(), QList<OfficeAutomation>{existing});
    }
}

TEST_F(AutomationToolsTest, AnAnswerToAnOutdatedQuestionStoresNothing)
{
    const auto removeAll = [this] { store->editState([](OfficeState& state) { state.automations.reset(); }); };
    const auto retitle = [this] {
        store->editState([](OfficeState& state) { (*state.automations)[0].title = u"Edited in the page"_s; });
    };
    const struct {
        const char* name;
        bool enabled;
        std::function<void()> meanwhile;
        QString message;
    } cases[] = {
        {"the director was paused", true, [this] { editDirector([](Desk& d) { d.paused = true; }); }, directorGone},
        {"the director was archived", true, [this] { editDirector([](Desk& d) { d.archived = true; }); }, directorGone},
        {"the director moved office", true, [this] { editDirector([&](Desk& d) { d.officeID = otherOffice; }); },
         directorGone},
        {"the director is no longer the director", true,
         [this] { editDirector([](Desk& d) { d.kind = DeskKind::temporary; }); }, directorGone},
        {"the director was removed", true,
         [this] {
             store->editState([&](OfficeState& state) {
                 state.desks.removeIf([&](const Desk& d) { return d.id == director; });
             });
         },
         directorGone},
        {"the automation was edited in the page", true, retitle, changedMeanwhile},
        {"the automation was deleted in the page", true, removeAll, changedMeanwhile},
        {"a paused director saves nothing even without approval", false,
         [this] { editDirector([](Desk& d) { d.paused = true; }); }, directorGone},
    };
    const OfficeAutomation existing = addAutomation(worker, office, u"Inbox"_s);
    const OfficeState initial = store->state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) { state = initial; });
        QJsonObject input = saveInput();
        input.insert(u"id"_s, upper(existing.id));
        input.insert(u"enabled"_s, c.enabled);
        QList<OfficeAutomation> leftByThePage;
        FakeOwner owner;
        owner.meanwhile = [&] {
            c.meanwhile();
            leftByThePage = stored();
        };
        if (!c.enabled)
            owner.meanwhile();

        const QJsonObject result = call(director, u"save"_s, input, owner.approval());
        EXPECT_EQ(owner.asked.size(), c.enabled ? 1 : 0);
        EXPECT_TRUE(isError(result));
        EXPECT_EQ(test::resultText(result), c.message);
        EXPECT_EQ(stored(), leftByThePage);
    }
}

TEST_F(AutomationToolsTest, AnApprovedSaveTheStoreRefusesStoresNothing)
{
    // The agent the automation would serve does not exist: the owner is told its id, and after the
    // approval the store's refusal ends the call.
    const QUuid nobody = QUuid::createUuid();
    FakeOwner owner;
    QJsonObject input = saveInput();
    input.insert(u"agentID"_s, nobody.toString(QUuid::WithoutBraces));
    input.insert(u"enabled"_s, true);

    const QJsonObject result = call(director, u"save"_s, input, owner.approval());
    ASSERT_EQ(owner.asked.size(), 1);
    EXPECT_TRUE(owner.asked.first().second.startsWith(u"Agent: "_s + upper(nobody) + u'\n'));
    EXPECT_TRUE(owner.asked.first().second.contains(
        u"\nContinue at the next scheduled time after this computer or office is available again.\n"_s));
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(test::resultText(result), u"Choose an existing agent in this local office."_s);
    EXPECT_TRUE(stored().isEmpty());
}

class AutomationToolRoadTest : public test::RecordToolRoadTest<AutomationToolsTest> {};

TEST_F(AutomationToolRoadTest, TheOwnersAnswerDecides)
{
    QJsonObject input = saveInput();
    input.insert(u"enabled"_s, true);
    const QJsonObject arguments{{u"operation"_s, u"save"_s}, {u"input"_s, input}};

    // The run is cancelled while the owner has not answered: nothing is stored.
    const auto cancelled = test::begin(dispatch(u"lnh_automations"_s, arguments, CancellationToken()));
    ASSERT_TRUE(test::waitUntil([&] { return reportedApproval().has_value(); }));
    EXPECT_EQ(reportedApproval()->title, u"Enable automation: Morning brief"_s);
    EXPECT_FALSE(cancelled->done);
    run->cancel();
    ASSERT_TRUE(test::waitFor(cancelled));
    ASSERT_TRUE(cancelled->value);
    EXPECT_EQ(test::resultText(*cancelled->value), declined);
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(AutomationToolRoadTest, AnAllowedSaveIsStored)
{
    QJsonObject input = saveInput();
    input.insert(u"enabled"_s, true);
    const auto pending = test::begin(
        dispatch(u"lnh_automations"_s, QJsonObject{{u"operation"_s, u"save"_s}, {u"input"_s, input}}, CancellationToken()));
    ASSERT_TRUE(test::waitUntil([&] { return reportedApproval().has_value(); }));
    ASSERT_TRUE(run->respond(reportedApproval()->id, true).has_value());
    ASSERT_TRUE(test::waitFor(pending));
    ASSERT_TRUE(pending->value);
    ASSERT_FALSE(isError(*pending->value)) << test::resultText(*pending->value).toStdString();
    ASSERT_EQ(stored().size(), 1);
    EXPECT_TRUE(stored().first().enabled);
    EXPECT_EQ(test::resultPayload(*pending->value).value(u"id"_s).toString(), upper(stored().first().id));
}

} // namespace
} // namespace lnh
