#include "engines-acp-api/ACPProvider.h"

#include <QJsonArray>
#include <QSet>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// A member read as text: only a string counts.
std::optional<QString> text(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// A member read as a list of objects; entries of another shape are left out.
QList<QJsonObject> objects(const QJsonObject& object, QLatin1StringView key)
{
    QList<QJsonObject> found;
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return found;
    for (const QJsonValue& entry : value.toArray()) {
        if (entry.isObject())
            found.append(entry.toObject());
    }
    return found;
}

std::optional<QJsonObject> option(const QJsonObject& session, const QSet<QString>& categories, const QSet<QString>& ids)
{
    for (const QJsonObject& candidate : objects(session, "configOptions"_L1)) {
        const std::optional<QString> category = text(candidate, "category"_L1);
        const std::optional<QString> id = text(candidate, "id"_L1);
        if ((category && categories.contains(*category)) || (id && ids.contains(*id)))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

std::optional<QJsonObject> ACPProvider::modelOption(const QJsonObject& session)
{
    return option(session, {u"model"_s}, {u"model"_s});
}

std::optional<QJsonObject> ACPProvider::effortOption(const QJsonObject& session)
{
    return option(session, {u"thought_level"_s, u"thinking_level"_s, u"reasoning_effort"_s},
                  {u"thinking_level"_s, u"reasoning_effort"_s});
}

QList<QJsonObject> ACPProvider::optionValues(const std::optional<QJsonObject>& option)
{
    QList<QJsonObject> values;
    if (!option)
        return values;
    for (const QJsonObject& entry : objects(*option, "options"_L1)) {
        if (entry.value("options"_L1).isArray())
            values.append(objects(entry, "options"_L1));
        else
            values.append(entry);
    }
    return values;
}

QList<AvailableModel> ACPProvider::models(const QJsonObject& session)
{
    const QJsonObject list = session.value("models"_L1).toObject();
    const std::optional<QJsonObject> choice = modelOption(session);
    std::optional<QString> current;
    QList<QJsonObject> entries;
    if (choice) {
        current = text(*choice, "currentValue"_L1);
        if (!current)
            current = text(list, "currentModelId"_L1);
        entries = optionValues(choice);
    } else {
        current = text(list, "currentModelId"_L1);
        entries = objects(list, "availableModels"_L1);
    }

    QList<AvailableModel> found;
    QSet<QString> seen;
    for (const QJsonObject& entry : entries) {
        std::optional<QString> id = text(entry, "value"_L1);
        if (!id)
            id = text(entry, "modelId"_L1);
        if (!id || id->isEmpty() || seen.contains(*id))
            continue;
        seen.insert(*id);
        const QString lower = id->toLower();
        if (lower.startsWith(u"auto"_s) || lower.contains(u"orchestrator"_s))
            continue;
        AvailableModel model;
        model.id = *id;
        model.name = text(entry, "name"_L1).value_or(*id);
        model.description = text(entry, "description"_L1).value_or(u"Reported by the connected CLI account."_s);
        model.isDefault = current && *current == *id;
        found.append(model);
    }
    return found;
}

std::pair<QList<AvailableModel::Effort>, std::optional<QString>> ACPProvider::probedEfforts(const QJsonObject& answer)
{
    const std::optional<QJsonObject> levels = effortOption(answer);
    QList<AvailableModel::Effort> offered;
    for (const QJsonObject& entry : optionValues(levels)) {
        const std::optional<QString> value = text(entry, "value"_L1);
        if (!value)
            continue;
        offered.append({*value, text(entry, "name"_L1).value_or(*value)});
    }
    return {offered, levels ? text(*levels, "currentValue"_L1) : std::nullopt};
}

} // namespace lnh
