#include "director/RoutingDecision.h"
#include "support/Printers.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace lnh::routing_decision_test {

using namespace Qt::StringLiterals;

namespace {

const QString projectID = u"5B0C8E5A-2F8B-4C44-9E0B-3A1D7C9F0A11"_s;

QJsonObject hire()
{
    return QJsonObject{
        {u"key"_s, u"writer"_s},
        {u"name"_s, u"Morgan"_s},
        {u"provider"_s, u"claude"_s},
        {u"role"_s, u"Technical writer"_s},
        {u"access"_s, u"edit"_s},
        {u"temporary"_s, false},
        {u"department"_s, u"design"_s},
        {u"officeTargets"_s, QJsonArray{}},
        {u"capabilities"_s, QJsonArray{u"ext.figma"_s}},
        {u"model"_s, u"sonnet"_s},
        {u"reasoningEffort"_s, u"high"_s},
        {u"modelReason"_s, u"Long-form writing."_s},
    };
}

QJsonObject assignment()
{
    return QJsonObject{
        {u"key"_s, u"draft"_s},
        {u"target"_s, u"hire:writer"_s},
        {u"title"_s, u"Draft the guide"_s},
        {u"prompt"_s, u"Write the installation guide."_s},
        {u"after"_s, u""_s},
        {u"projectID"_s, projectID},
        {u"resultID"_s, QJsonValue::Null},
        {u"workKind"_s, u"design"_s},
        {u"staffingReason"_s, u"Morgan writes our documentation."_s},
    };
}

QJsonObject management()
{
    return QJsonObject{
        {u"target"_s, u"0E7C4A60-7C3B-4D1E-A7E4-2B9D5F6C8A90"_s},
        {u"action"_s, u"rename"_s},
        {u"name"_s, u"Robin"_s},
        {u"provider"_s, QJsonValue::Null},
        {u"model"_s, QJsonValue::Null},
        {u"reasoningEffort"_s, QJsonValue::Null},
        {u"modelReason"_s, QJsonValue::Null},
    };
}

QJsonObject plan()
{
    return QJsonObject{
        {u"message"_s, u"Morgan will draft the guide."_s},
        {u"hires"_s, QJsonArray{hire()}},
        {u"assignments"_s, QJsonArray{assignment()}},
        {u"memory"_s, u""_s},
        {u"management"_s, QJsonArray{management()}},
        {u"question"_s, u""_s},
        {u"continuity"_s, u"Guide drafting delegated to Morgan."_s},
    };
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Changes one value inside the plan: `path` names the top-level key and, for the arrays, the key
// of its first element.
QJsonObject with(QStringList path, const QJsonValue& value)
{
    QJsonObject object = plan();
    if (path.size() == 1) {
        if (value.isUndefined())
            object.remove(path[0]);
        else
            object.insert(path[0], value);
        return object;
    }
    QJsonArray items = object.value(path[0]).toArray();
    QJsonObject first = items.first().toObject();
    if (value.isUndefined())
        first.remove(path[1]);
    else
        first.insert(path[1], value);
    items[0] = first;
    object.insert(path[0], items);
    return object;
}

const QJsonValue absent = QJsonValue(QJsonValue::Undefined);

void expectRefused(const Expected<RoutingDecision>& decoded, const std::string& label)
{
    ASSERT_FALSE(decoded) << label;
    EXPECT_EQ(decoded.error(), RunFailure::execution(
                                   u"The orchestrator did not return a valid plan. Send the message again."_s))
        << label;
}

} // namespace

TEST(RoutingDecisionDecode, ReadsEveryFieldOfAPlan)
{
    const auto decoded = RoutingDecision::decode(compact(plan()));
    ASSERT_TRUE(decoded) << decoded.error().message().toStdString();
    const RoutingDecision& p = *decoded;
    EXPECT_EQ(p.message, u"Morgan will draft the guide."_s);
    ASSERT_EQ(p.hires.size(), 1);
    EXPECT_EQ(p.hires[0].access, Access::edit);
    EXPECT_EQ(p.hires[0].department, Department::design);
    EXPECT_EQ(p.hires[0].officeTargets, QStringList{});
    EXPECT_EQ(p.hires[0].capabilities, QStringList{u"ext.figma"_s});
    ASSERT_EQ(p.assignments.size(), 1);
    EXPECT_EQ(p.assignments[0].projectID, QUuid::fromString(projectID));
    EXPECT_EQ(p.assignments[0].resultID, std::nullopt);
    EXPECT_EQ(p.assignments[0].workKind, StaffingWorkKind::design);
    ASSERT_EQ(p.management.size(), 1);
    EXPECT_EQ(p.management[0].name, u"Robin"_s);
    EXPECT_EQ(p.management[0].provider, std::nullopt);
    EXPECT_EQ(p.continuity, u"Guide drafting delegated to Morgan."_s);
}

TEST(RoutingDecisionDecode, EncodedPlanReadsBackUnchangedAndOmitsAbsentOptionals)
{
    const RoutingDecision original = *RoutingDecision::decode(compact(plan()));
    EXPECT_EQ(RoutingDecision::decode(QString::fromUtf8(encodeJson(original))), original);

    RoutingDecision sparse;
    sparse.message = u"Done."_s;
    sparse.hires.append(RoutingDecision::Hire{.key = u"k"_s, .name = u"Alex"_s, .provider = u"codex"_s, .role = u"r"_s});
    sparse.assignments.append(RoutingDecision::Assignment{.key = u"a"_s, .target = u"hire:k"_s});
    sparse.management.append(RoutingDecision::Management{.target = u"t"_s, .action = u"pause"_s});
    const QJsonObject encoded = json::encodeRecord(sparse);
    EXPECT_EQ(encoded.keys(), (QStringList{u"assignments"_s, u"hires"_s, u"management"_s, u"memory"_s, u"message"_s,
                                           u"question"_s}));
    EXPECT_EQ(encoded[u"hires"_s][0].toObject().keys(),
              (QStringList{u"access"_s, u"key"_s, u"name"_s, u"provider"_s, u"role"_s, u"temporary"_s}));
    EXPECT_EQ(encoded[u"assignments"_s][0].toObject().keys(),
              (QStringList{u"after"_s, u"key"_s, u"prompt"_s, u"target"_s, u"title"_s}));
    EXPECT_EQ(encoded[u"management"_s][0].toObject().keys(), (QStringList{u"action"_s, u"target"_s}));
    EXPECT_EQ(RoutingDecision::decode(QString::fromUtf8(encodeJson(sparse))), sparse);
}

// Decoding checks shape and enumerated values only; everything here is left to the application
// of the plan, or is optional.
TEST(RoutingDecisionDecode, AcceptsWhatOnlyTheApplicationMayRefuse)
{
    QJsonArray nineHires;
    for (int i = 0; i < 9; ++i)
        nineHires.append(hire());
    QJsonObject bareHire = hire();
    for (const QString& key : {u"department"_s, u"officeTargets"_s, u"capabilities"_s, u"model"_s,
                               u"reasoningEffort"_s, u"modelReason"_s})
        bareHire.remove(key);
    QJsonObject bareAssignment = assignment();
    for (const QString& key : {u"projectID"_s, u"resultID"_s, u"workKind"_s, u"staffingReason"_s})
        bareAssignment.remove(key);

    struct Case {
        const char* label;
        QString text;
        void (*check)(const RoutingDecision&) = nullptr;
    };
    const Case cases[] = {
        {"white space and line breaks around the plan", u"\n  \t"_s + compact(plan()) + u"\r\n\n "_s,
         [](const RoutingDecision& p) { EXPECT_EQ(p.hires.size(), 1); }},
        {"empty question", compact(with({u"question"_s}, u""_s)),
         [](const RoutingDecision& p) { EXPECT_TRUE(p.question.isEmpty()); }},
        {"continuity null", compact(with({u"continuity"_s}, QJsonValue::Null)),
         [](const RoutingDecision& p) { EXPECT_EQ(p.continuity, std::nullopt); }},
        {"continuity absent", compact(with({u"continuity"_s}, absent)),
         [](const RoutingDecision& p) { EXPECT_EQ(p.continuity, std::nullopt); }},
        {"department null", compact(with({u"hires"_s, u"department"_s}, QJsonValue::Null)),
         [](const RoutingDecision& p) { EXPECT_EQ(p.hires[0].department, std::nullopt); }},
        {"hire with only its required keys", compact(with({u"hires"_s}, QJsonArray{bareHire})),
         [](const RoutingDecision& p) {
             EXPECT_EQ(p.hires[0].department, std::nullopt);
             EXPECT_EQ(p.hires[0].officeTargets, std::nullopt);
             EXPECT_EQ(p.hires[0].model, std::nullopt);
         }},
        {"assignment with only its required keys", compact(with({u"assignments"_s}, QJsonArray{bareAssignment})),
         [](const RoutingDecision& p) {
             EXPECT_EQ(p.assignments[0].workKind, std::nullopt);
             EXPECT_EQ(p.assignments[0].staffingReason, std::nullopt);
         }},
        {"projectID null", compact(with({u"assignments"_s, u"projectID"_s}, QJsonValue::Null)),
         [](const RoutingDecision& p) { EXPECT_EQ(p.assignments[0].projectID, std::nullopt); }},
        {"lower-case UUID", compact(with({u"assignments"_s, u"resultID"_s}, projectID.toLower())),
         [](const RoutingDecision& p) { EXPECT_EQ(p.assignments[0].resultID, QUuid::fromString(projectID)); }},
        {"empty staffing reason", compact(with({u"assignments"_s, u"staffingReason"_s}, u""_s)),
         [](const RoutingDecision& p) { EXPECT_EQ(p.assignments[0].staffingReason, u""_s); }},
        {"unknown management action", compact(with({u"management"_s, u"action"_s}, u"promote"_s)),
         [](const RoutingDecision& p) { EXPECT_EQ(p.management[0].action, u"promote"_s); }},
        {"management without its optional keys", compact(with({u"management"_s}, QJsonArray{QJsonObject{
                                                              {u"target"_s, u"x"_s}, {u"action"_s, u"archive"_s}}})),
         [](const RoutingDecision& p) { EXPECT_EQ(p.management[0].name, std::nullopt); }},
        {"nine hires", compact(with({u"hires"_s}, nineHires)),
         [](const RoutingDecision& p) { EXPECT_EQ(p.hires.size(), 9); }},
        {"unknown keys at every level",
         compact(with({u"extra"_s}, QJsonObject{{u"nested"_s, QJsonArray{1, true}}})).replace(
             u"\"key\":\"draft\""_s, u"\"key\":\"draft\",\"priority\":3"_s),
         [](const RoutingDecision& p) { EXPECT_EQ(p.assignments[0].key, u"draft"_s); }},
        {"empty lists", compact(QJsonObject{{u"message"_s, u"Hi"_s}, {u"hires"_s, QJsonArray{}},
                                            {u"assignments"_s, QJsonArray{}}, {u"memory"_s, u""_s},
                                            {u"management"_s, QJsonArray{}}, {u"question"_s, u""_s}}),
         [](const RoutingDecision& p) { EXPECT_TRUE(p.hires.isEmpty() && p.assignments.isEmpty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto decoded = RoutingDecision::decode(c.text);
        ASSERT_TRUE(decoded) << c.text.toStdString();
        c.check(*decoded);
    }
}

TEST(RoutingDecisionDecode, RefusesEveryMalformedReplyWithTheSameMessage)
{
    const QString valid = compact(plan());
    struct Case {
        const char* label;
        QString text;
    };
    const Case cases[] = {
        {"empty reply", u""_s},
        {"only white space", u" \n\t "_s},
        {"Markdown code fence", u"```json\n"_s + valid + u"\n```"_s},
        {"prose before", u"Here is the plan: "_s + valid},
        {"prose after", valid + u" Let me know."_s},
        {"two objects", valid + valid},
        {"an array", u"["_s + valid + u"]"_s},
        {"truncated", valid.chopped(1)},
        {"message missing", compact(with({u"message"_s}, absent))},
        {"question missing", compact(with({u"question"_s}, absent))},
        {"memory null", compact(with({u"memory"_s}, QJsonValue::Null))},
        {"hires not an array", compact(with({u"hires"_s}, hire()))},
        {"management missing", compact(with({u"management"_s}, absent))},
        {"message a number", compact(with({u"message"_s}, 7))},
        {"continuity a number", compact(with({u"continuity"_s}, 1))},
        {"hire without temporary", compact(with({u"hires"_s, u"temporary"_s}, absent))},
        {"temporary as text", compact(with({u"hires"_s, u"temporary"_s}, u"false"_s))},
        {"access outside review and edit", compact(with({u"hires"_s, u"access"_s}, u"admin"_s))},
        {"access in another case", compact(with({u"hires"_s, u"access"_s}, u"Edit"_s))},
        {"department outside the five", compact(with({u"hires"_s, u"department"_s}, u"marketing"_s))},
        {"office target null", compact(with({u"hires"_s, u"officeTargets"_s}, QJsonArray{QJsonValue::Null}))},
        {"assignment without after", compact(with({u"assignments"_s, u"after"_s}, absent))},
        {"assignment target null", compact(with({u"assignments"_s, u"target"_s}, QJsonValue::Null))},
        {"projectID not a UUID", compact(with({u"assignments"_s, u"projectID"_s}, u"website"_s))},
        {"resultID in braces", compact(with({u"assignments"_s, u"resultID"_s}, QString(u"{"_s + projectID + u"}"_s)))},
        {"unknown work kind", compact(with({u"assignments"_s, u"workKind"_s}, u"marketing"_s))},
        {"management target missing", compact(with({u"management"_s, u"target"_s}, absent))},
        {"management name a number", compact(with({u"management"_s, u"name"_s}, 5))},
    };
    for (const Case& c : cases)
        expectRefused(RoutingDecision::decode(c.text), c.label);
}

TEST(RoutingDecisionSchema, IsTheClosedPlanSchema)
{
    const auto parse = [](const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); };
    const QJsonObject expected = parse(R"({
      "type": "object", "additionalProperties": false,
      "required": ["assignments", "hires", "management", "memory", "message", "question"],
      "properties": {
        "message": {"type": "string"},
        "memory": {"type": "string"},
        "question": {"type": "string"},
        "hires": {"type": "array", "items": {
          "type": "object", "additionalProperties": false,
          "required": ["access", "capabilities", "department", "key", "model", "modelReason", "name",
                       "officeTargets", "provider", "reasoningEffort", "role", "temporary"],
          "properties": {
            "key": {"type": "string"}, "name": {"type": "string"}, "provider": {"type": "string"},
            "role": {"type": "string"},
            "access": {"type": "string", "enum": ["review", "edit"]},
            "temporary": {"type": "boolean"},
            "department": {"type": "string", "enum": ["engineering", "design", "quality", "operations", "research"]},
            "officeTargets": {"type": "array", "items": {"type": "string"}},
            "capabilities": {"type": "array", "items": {"type": "string"}},
            "model": {"type": "string"}, "reasoningEffort": {"type": "string"}, "modelReason": {"type": "string"}}}},
        "assignments": {"type": "array", "items": {
          "type": "object", "additionalProperties": false,
          "required": ["after", "key", "projectID", "prompt", "resultID", "staffingReason", "target", "title",
                       "workKind"],
          "properties": {
            "key": {"type": "string"}, "target": {"type": "string"}, "title": {"type": "string"},
            "prompt": {"type": "string"}, "after": {"type": "string"},
            "projectID": {"type": ["string", "null"], "format": "uuid"},
            "resultID": {"type": ["string", "null"], "format": "uuid"},
            "workKind": {"type": "string",
                         "enum": ["operations", "research", "engineering", "design", "quality", "general"]},
            "staffingReason": {"type": "string", "minLength": 1, "maxLength": 1000}}}},
        "management": {"type": "array", "items": {
          "type": "object", "additionalProperties": false,
          "required": ["action", "model", "modelReason", "name", "provider", "reasoningEffort", "target"],
          "properties": {
            "target": {"type": "string"},
            "action": {"type": "string",
                       "enum": ["pause", "resume", "archive", "rename", "set_model", "set_account"]},
            "name": {"type": ["string", "null"]}, "provider": {"type": ["string", "null"]},
            "model": {"type": ["string", "null"]}, "reasoningEffort": {"type": ["string", "null"]},
            "modelReason": {"type": ["string", "null"]}}}}}})");
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(RoutingDecision::schema(), expected);
    // Providers read the bounds as JSON integers.
    EXPECT_TRUE(compact(RoutingDecision::schema()).contains(u"\"maxLength\":1000,\"minLength\":1,"_s));
}

TEST(RoutingDecisionSchema, WithContinuityAddsOnlyTheRequiredNote)
{
    QJsonObject expected = RoutingDecision::schema();
    QJsonObject properties = expected[u"properties"_s].toObject();
    properties.insert(u"continuity"_s,
                      QJsonObject{{u"type"_s, u"string"_s}, {u"minLength"_s, 1}, {u"maxLength"_s, 8000}});
    expected.insert(u"properties"_s, properties);
    expected.insert(u"required"_s, QJsonArray{u"assignments"_s, u"continuity"_s, u"hires"_s, u"management"_s,
                                              u"memory"_s, u"message"_s, u"question"_s});

    EXPECT_EQ(RoutingDecision::schemaWithContinuity(), expected);
    // Built from a copy: the plain schema keeps its six properties.
    EXPECT_EQ(RoutingDecision::schema()[u"required"_s].toArray().size(), 6);
    EXPECT_FALSE(RoutingDecision::schema()[u"properties"_s].toObject().contains(u"continuity"_s));
}

} // namespace lnh::routing_decision_test
