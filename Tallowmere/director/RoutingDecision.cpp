#include "director/RoutingDecision.h"

#include "director/RoutingContext.h"
#include "model/EngineTypes.h"
#include "model/Text.h"

#include <QJsonArray>

#include <algorithm>

namespace lnh {

namespace {

QJsonObject string()
{
    static const QJsonObject schema{{QStringLiteral("type"), QStringLiteral("string")}};
    return schema;
}

QJsonArray sortedKeys(const QJsonObject& properties)
{
    QStringList keys = properties.keys();
    std::sort(keys.begin(), keys.end());
    return QJsonArray::fromStringList(keys);
}

// A closed object whose every property is required: optional values are expressed as types that
// admit null, so that strict structured-output modes accept the schema.
QJsonObject record(const QJsonObject& properties)
{
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("required"), sortedKeys(properties)},
        {QStringLiteral("additionalProperties"), false},
    };
}

QJsonObject arrayOf(const QJsonObject& items)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), items}};
}

template <class E>
QJsonObject enumeration()
{
    QJsonArray values;
    for (E value : allCases<E>())
        values.append(QString(rawValue(value)));
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("enum"), values}};
}

QJsonObject enumeration(const QStringList& values)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                       {QStringLiteral("enum"), QJsonArray::fromStringList(values)}};
}

QJsonObject nullableString()
{
    return QJsonObject{{QStringLiteral("type"), QJsonArray{QStringLiteral("string"), QStringLiteral("null")}}};
}

QJsonObject nullableUuid()
{
    return QJsonObject{{QStringLiteral("type"), QJsonArray{QStringLiteral("string"), QStringLiteral("null")}},
                       {QStringLiteral("format"), QStringLiteral("uuid")}};
}

QJsonObject boundedString(int minLength, int maxLength)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                       {QStringLiteral("minLength"), minLength},
                       {QStringLiteral("maxLength"), maxLength}};
}

QJsonObject hireSchema()
{
    return record(QJsonObject{
        {QStringLiteral("key"), string()},
        {QStringLiteral("name"), string()},
        {QStringLiteral("provider"), string()},
        {QStringLiteral("role"), string()},
        {QStringLiteral("access"), enumeration<Access>()},
        {QStringLiteral("temporary"), QJsonObject{{QStringLiteral("type"), QStringLiteral("boolean")}}},
        {QStringLiteral("department"), enumeration<Department>()},
        {QStringLiteral("officeTargets"), arrayOf(string())},
        {QStringLiteral("capabilities"), arrayOf(string())},
        {QStringLiteral("model"), string()},
        {QStringLiteral("reasoningEffort"), string()},
        {QStringLiteral("modelReason"), string()},
    });
}

QJsonObject assignmentSchema()
{
    return record(QJsonObject{
        {QStringLiteral("key"), string()},
        {QStringLiteral("target"), string()},
        {QStringLiteral("title"), string()},
        {QStringLiteral("prompt"), string()},
        {QStringLiteral("after"), string()},
        {QStringLiteral("projectID"), nullableUuid()},
        {QStringLiteral("resultID"), nullableUuid()},
        {QStringLiteral("workKind"), enumeration<StaffingWorkKind>()},
        {QStringLiteral("staffingReason"), boundedString(1, 1000)},
    });
}

QJsonObject managementSchema()
{
    return record(QJsonObject{
        {QStringLiteral("target"), string()},
        {QStringLiteral("action"), enumeration(RoutingDecision::Management::actions())},
        {QStringLiteral("name"), nullableString()},
        {QStringLiteral("provider"), nullableString()},
        {QStringLiteral("model"), nullableString()},
        {QStringLiteral("reasoningEffort"), nullableString()},
        {QStringLiteral("modelReason"), nullableString()},
    });
}

} // namespace

const QStringList& RoutingDecision::Management::actions()
{
    static const QStringList list{QStringLiteral("pause"),  QStringLiteral("resume"),    QStringLiteral("archive"),
                                  QStringLiteral("rename"), QStringLiteral("set_model"), QStringLiteral("set_account")};
    return list;
}

const QJsonObject& RoutingDecision::schema()
{
    static const QJsonObject built = record(QJsonObject{
        {QStringLiteral("message"), string()},
        {QStringLiteral("hires"), arrayOf(hireSchema())},
        {QStringLiteral("assignments"), arrayOf(assignmentSchema())},
        {QStringLiteral("memory"), string()},
        {QStringLiteral("management"), arrayOf(managementSchema())},
        {QStringLiteral("question"), string()},
    });
    return built;
}

QJsonObject RoutingDecision::schemaWithContinuity()
{
    QJsonObject result = schema();
    QJsonObject properties = result.value(QStringLiteral("properties")).toObject();
    properties.insert(QStringLiteral("continuity"), boundedString(1, 8000));
    result.insert(QStringLiteral("required"), sortedKeys(properties));
    result.insert(QStringLiteral("properties"), properties);
    return result;
}

QJsonObject RoutingContext::replySchema(bool withContinuity) const
{
    return withContinuity ? RoutingDecision::schemaWithContinuity() : RoutingDecision::schema();
}

Expected<RoutingDecision> RoutingDecision::decode(QStringView text)
{
    auto plan = decodeJson<RoutingDecision>(text::trimmed(text).toUtf8());
    if (!plan)
        return std::unexpected(RunFailure::execution(invalidPlanMessage));
    return std::move(*plan);
}

} // namespace lnh
