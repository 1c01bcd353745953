#include "engines/RunProtocolEvents.h"

#include "model/JsonMembers.h"

#include <QJsonArray>

#include <cmath>

namespace lnh::RunProtocolEvents {

QString requestKey(const QJsonValue& id)
{
    if (id.isString())
        return QStringLiteral("string:") + id.toString();
    if (id.isDouble()) {
        const double number = id.toDouble();
        if (std::trunc(number) == number && std::abs(number) < 9.0e15)
            return QStringLiteral("number:") + QString::number(qint64(number));
        return QStringLiteral("number:") + QString::number(number, 'g', 17);
    }
    return QStringLiteral("invalid");
}

std::optional<RunPlan> plan(const QJsonObject& params)
{
    const QJsonValue entries = params.value(QLatin1StringView("plan"));
    if (!entries.isArray())
        return std::nullopt;
    RunPlan result;
    const QJsonArray array = entries.toArray();
    for (qsizetype position = 0; position < array.size(); ++position) {
        if (!array.at(position).isObject())
            return std::nullopt;
        const QJsonObject entry = array.at(position).toObject();
        const std::optional<QString> step = string(entry, "step");
        const std::optional<QString> status = string(entry, "status");
        if (step && status)
            result.steps.append(RunPlanStep{.id = position, .title = *step, .status = *status});
    }
    result.explanation = string(params, "explanation");
    result.updated = Date::now();
    return result;
}

QList<RunFileChange> changes(const QJsonObject& item)
{
    QList<RunFileChange> result;
    const std::optional<QString> itemID = string(item, "id");
    if (!itemID)
        return result;
    const QString status = string(item, "status").value_or(QString());
    for (const QJsonValue& value : item.value(QLatin1StringView("changes")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject change = value.toObject();
        // The kind is a plain text in some versions of the tool and {"type": ...} in others.
        std::optional<QString> kind = string(change, "kind");
        if (!kind)
            kind = string(object(change, "kind"), "type");
        result.append(RunFileChange{.itemID = *itemID,
                                    .path = string(change, "path").value_or(QString()),
                                    .kind = kind.value_or(QString()),
                                    .diff = string(change, "diff").value_or(QString()),
                                    .status = status});
    }
    return result;
}

} // namespace lnh::RunProtocolEvents
