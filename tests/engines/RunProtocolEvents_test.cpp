#include "engines/RunProtocolEvents.h"

#include "support/ManualClock.h"
#include "support/Printers.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

RunPlanStep step(qint64 id, const QString& title, const QString& status)
{
    return RunPlanStep{.id = id, .title = title, .status = status};
}

TEST(RunProtocolEvents, PlansKeepEachUsableStepAtItsPosition)
{
    const test::ManualClock clock;
    struct Case {
        const char* name;
        const char* params;
        std::optional<RunPlan> plan; // `updated` is the clock's time
    };
    const auto plan = [](std::optional<QString> explanation, QList<RunPlanStep> steps) {
        return std::optional(RunPlan{.explanation = std::move(explanation), .steps = std::move(steps)});
    };
    const Case cases[] = {
        {"steps and explanation as sent",
         R"({"explanation": " Two steps ", "plan": [{"step": " Read ", "status": "Completed"},
                                                  {"step": "Fix", "status": "blocked"}]})",
         plan(u" Two steps "_s, {step(0, u" Read "_s, u"Completed"_s), step(1, u"Fix"_s, u"blocked"_s)})},
        {"a numeric step is skipped, the next keeps its position",
         R"({"plan": [{"step": "Read", "status": "completed"}, {"step": 3, "status": "pending"},
                      {"step": "Fix", "status": "inProgress"}]})",
         plan(std::nullopt, {step(0, u"Read"_s, u"completed"_s), step(2, u"Fix"_s, u"inProgress"_s)})},
        {"an entry without a status is skipped",
         R"({"plan": [{"step": "Read"}, {"step": "Fix", "status": "pending"}]})",
         plan(std::nullopt, {step(1, u"Fix"_s, u"pending"_s)})},
        {"an empty list is a plan without steps", R"({"plan": []})", plan(std::nullopt, {})},
        {"every entry skipped is a plan without steps", R"({"plan": [{}, {"step": null, "status": "pending"}]})",
         plan(std::nullopt, {})},
        {"a numeric explanation is unset", R"({"explanation": 4, "plan": []})", plan(std::nullopt, {})},
        {"an empty explanation stays", R"({"explanation": "", "plan": []})", plan(u""_s, {})},
        {"a text among the objects is no plan", R"({"plan": [{"step": "Read", "status": "pending"}, "Fix"]})",
         std::nullopt},
        {"a plan that is an object is no plan", R"({"plan": {"step": "Read", "status": "pending"}})", std::nullopt},
        {"no plan key", R"({"explanation": "Nothing"})", std::nullopt},
        {"a null plan", R"({"plan": null})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<RunPlan> expected = c.plan;
        if (expected)
            expected->updated = clock.date();
        EXPECT_EQ(RunProtocolEvents::plan(json(c.params)), expected);
    }
}

TEST(RunProtocolEvents, FileChangesTakeTheItemsIdentityAndStatus)
{
    struct Case {
        const char* name;
        const char* item;
        QList<RunFileChange> changes;
    };
    const auto change = [](const QString& path, const QString& kind, const QString& diff, const QString& status) {
        return RunFileChange{.itemID = u"f1"_s, .path = path, .kind = kind, .diff = diff, .status = status};
    };
    const Case cases[] = {
        {"kinds as an object and as a text, in entry order",
         R"({"id": "f1", "status": "completed", "changes": [
               {"path": "/w/b.cpp", "kind": {"type": "add"}, "diff": "+x"},
               {"path": "/w/a.cpp", "kind": "delete", "diff": "-y"}]})",
         {change(u"/w/b.cpp"_s, u"add"_s, u"+x"_s, u"completed"_s),
          change(u"/w/a.cpp"_s, u"delete"_s, u"-y"_s, u"completed"_s)}},
        {"an object kind without a text type and no diff",
         R"({"id": "f1", "status": "completed", "changes": [{"path": "/w/a.cpp", "kind": {"type": 2}}]})",
         {change(u"/w/a.cpp"_s, u"update"_s, u""_s, u"completed"_s)}},
        {"no kind at all", R"({"id": "f1", "status": "failed", "changes": [{"path": "/w/a.cpp", "diff": 7}]})",
         {change(u"/w/a.cpp"_s, u"update"_s, u""_s, u"failed"_s)}},
        {"no item status: every change is in progress",
         R"({"id": "f1", "changes": [{"path": "/w/a.cpp", "kind": "add"}, {"path": "/w/b.cpp", "status": "completed"}]})",
         {change(u"/w/a.cpp"_s, u"add"_s, u""_s, u"inProgress"_s),
          change(u"/w/b.cpp"_s, u"update"_s, u""_s, u"inProgress"_s)}},
        {"an entry without a text path is skipped",
         R"({"id": "f1", "status": "completed", "changes": [{"kind": "add"}, {"path": 3}, {"path": "/w/a.cpp"}]})",
         {change(u"/w/a.cpp"_s, u"update"_s, u""_s, u"completed"_s)}},
        {"changes but no text id", R"({"id": 5, "status": "completed", "changes": [{"path": "/w/a.cpp"}]})", {}},
        {"no id", R"({"changes": [{"path": "/w/a.cpp"}]})", {}},
        {"a text among the changes", R"({"id": "f1", "changes": [{"path": "/w/a.cpp"}, "/w/b.cpp"]})", {}},
        {"changes that are an object", R"({"id": "f1", "changes": {"path": "/w/a.cpp"}})", {}},
        {"no changes", R"({"id": "f1", "status": "completed"})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunProtocolEvents::changes(json(c.item)), c.changes);
    }
}

TEST(RunProtocolEvents, RequestKeysTellTextsFromNumbers)
{
    struct Case {
        const char* name;
        QJsonValue id;
        QString key;
    };
    const Case cases[] = {
        {"text", u"7"_s, u"string:7"_s},
        {"empty text", u""_s, u"string:"_s},
        {"whole number", 7, u"number:7"_s},
        {"negative number", -12, u"number:-12"_s},
        {"large whole number", 1234567890123.0, u"number:1234567890123"_s},
        {"fraction", 2.5, u"number:2.5"_s},
        {"true", true, u"number:1"_s},
        {"false", false, u"number:0"_s},
        {"null", QJsonValue(QJsonValue::Null), u"invalid"_s},
        {"missing", QJsonValue(QJsonValue::Undefined), u"invalid"_s},
        {"list", QJsonArray{1}, u"invalid"_s},
        {"object", QJsonObject{{u"id"_s, 1}}, u"invalid"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunProtocolEvents::requestKey(c.id), c.key);
    }
}

} // namespace
} // namespace lnh
