#include "engines/RunProtocolEvents.h"

#include "model/JsonMembers.h"

#include <QJsonArray>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace lnh::RunProtocolEvents {

QString requestKey(const QJsonValue& id)
{
    if (id.isString())
        return QStringLiteral("string:") + id.toString();
    // A boolean counts as the number 1 or 0, as JSON readers that know only numbers hand it over.
    if (id.isBool())
        return QStringLiteral("number:") + (id.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
    if (id.isDouble()) {
        const double number = id.toDouble();
        if (std::trunc(number) == number && std::abs(number) < 9.0e15)
            return QStringLiteral("number:") + QString::number(qint64(number));
        return QStringLiteral("number:") + QString::number(number, 'g', QLocale::FloatingPointShortest);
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
    // A list with anything but objects in it counts as no list at all.
    const QJsonArray entries = item.value(QLatin1StringView("changes")).toArray();
    if (std::any_of(entries.begin(), entries.end(), [](const QJsonValue& entry) { return !entry.isObject(); }))
        return result;
    // The item's status is every change's status; the entries carry none of their own.
    const QString status = string(item, "status").value_or(QStringLiteral("inProgress"));
    for (const QJsonValue& value : entries) {
        const QJsonObject change = value.toObject();
        const std::optional<QString> path = string(change, "path");
        if (!path)
            continue;
        // The kind is {"type": ...} in some versions of the tool and a plain text in others.
        std::optional<QString> kind = string(object(change, "kind"), "type");
        if (!kind)
            kind = string(change, "kind");
        result.append(RunFileChange{.itemID = *itemID,
                                    .path = *path,
                                    .kind = kind.value_or(QStringLiteral("update")),
                                    .diff = string(change, "diff").value_or(QString()),
                                    .status = status});
    }
    return result;
}

} // namespace lnh::RunProtocolEvents
