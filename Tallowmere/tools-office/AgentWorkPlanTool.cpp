#include "tools-office/AgentWorkPlanTool.h"

#include "engines/EngineRun.h"
#include "engines/RunProtocolEvents.h"
#include "model/Text.h"
#include "tools/ManagedTools.h"

#include <QJsonArray>
#include <QStringList>

namespace lnh::AgentWorkPlanTool {

namespace {

const QString refusal = QStringLiteral(
    "Provide explanation and 1–20 short steps with pending, inProgress or completed status. This tool only updates "
    "the current task’s visible plan.");
const QString updated = QStringLiteral(
    "Work plan updated in LNH. Step status is progress reporting, not verification of actions or tests.");

bool hasExactly(const QJsonObject& object, const QStringList& keys)
{
    if (object.size() != keys.size())
        return false;
    for (const QString& key : keys)
        if (!object.contains(key))
            return false;
    return true;
}

bool validStep(const QJsonValue& value)
{
    if (!value.isObject())
        return false;
    const QJsonObject entry = value.toObject();
    if (!hasExactly(entry, {QStringLiteral("step"), QStringLiteral("status")}))
        return false;
    const QJsonValue step = entry.value(QLatin1StringView("step"));
    const QJsonValue status = entry.value(QLatin1StringView("status"));
    if (!step.isString() || !status.isString())
        return false;
    const QString title = step.toString();
    if (text::isBlank(title) || text::exceedsCharacters(title, maxStepCharacters))
        return false;
    static const QStringList statuses{QStringLiteral("pending"), QStringLiteral("inProgress"),
                                      QStringLiteral("completed")};
    return statuses.contains(status.toString());
}

bool valid(const QJsonObject& arguments)
{
    if (!hasExactly(arguments, {QStringLiteral("explanation"), QStringLiteral("plan")}))
        return false;
    const QJsonValue explanation = arguments.value(QLatin1StringView("explanation"));
    if (!explanation.isString() || text::exceedsCharacters(explanation.toString(), maxExplanationCharacters))
        return false;
    const QJsonValue plan = arguments.value(QLatin1StringView("plan"));
    if (!plan.isArray())
        return false;
    const QJsonArray steps = plan.toArray();
    if (steps.isEmpty() || steps.size() > maxSteps)
        return false;
    for (const QJsonValue& step : steps)
        if (!validStep(step))
            return false;
    return true;
}

QJsonObject buildDefinition()
{
    const QJsonObject step{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("additionalProperties"), false},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("step"), QStringLiteral("status")}},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("step"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                                          {QStringLiteral("minLength"), 1},
                                                          {QStringLiteral("maxLength"), maxStepCharacters}}},
                     {QStringLiteral("status"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                  {QStringLiteral("enum"), QJsonArray{QStringLiteral("pending"), QStringLiteral("inProgress"),
                                                                      QStringLiteral("completed")}}}}}}};
    const QJsonObject schema{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("additionalProperties"), false},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("explanation"), QStringLiteral("plan")}},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("explanation"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                                                 {QStringLiteral("maxLength"), maxExplanationCharacters}}},
                     {QStringLiteral("plan"), QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                                                          {QStringLiteral("minItems"), 1},
                                                          {QStringLiteral("maxItems"), maxSteps},
                                                          {QStringLiteral("items"), step}}}}}};
    return QJsonObject{
        {QStringLiteral("name"), QStringLiteral("lnh_work_plan")},
        {QStringLiteral("description"),
         QStringLiteral("Show or update the current assignment's work plan directly in LNH. Available across providers. "
                        "Reports progress only; does not execute steps or change permissions.")},
        {QStringLiteral("inputSchema"), schema}};
}

} // namespace

const QJsonObject& definition()
{
    static const QJsonObject built = buildDefinition();
    return built;
}

QJsonObject handle(const QJsonObject& arguments, EngineRun* run)
{
    if (!run || run->cancelled() || !valid(arguments))
        return ManagedTools::error(refusal);
    std::optional<RunPlan> plan = RunProtocolEvents::plan(arguments);
    if (!plan)
        return ManagedTools::error(refusal);
    run->report(EngineEvent{EngineEvent::Plan{*plan}});
    return ManagedTools::text(updated);
}

} // namespace lnh::AgentWorkPlanTool
