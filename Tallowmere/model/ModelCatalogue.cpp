#include "model/ModelCatalogue.h"

#include "model/Text.h"

#include <QJsonArray>

#include <algorithm>

namespace lnh {

bool AvailableModel::supportsEffort(const QString& effort) const
{
    return std::any_of(efforts.begin(), efforts.end(), [&](const Effort& e) { return e.reasoningEffort == effort; });
}

std::optional<AvailableModel> AvailableModel::codex(const QJsonObject& entry)
{
    if (entry.value(QLatin1StringView("hidden")) == QJsonValue(true))
        return std::nullopt;
    const QJsonValue model = entry.value(QLatin1StringView("model"));
    if (!model.isString() || model.toString().isEmpty())
        return std::nullopt;

    AvailableModel result;
    result.id = model.toString();
    const QJsonValue efforts = entry.value(QLatin1StringView("supportedReasoningEfforts"));
    const QJsonArray effortList = efforts.toArray();
    const bool allObjects = efforts.isArray()
        && std::all_of(effortList.begin(), effortList.end(), [](const QJsonValue& v) { return v.isObject(); });
    if (allObjects) {
        for (const QJsonValue& item : effortList) {
            const QJsonObject effort = item.toObject();
            const QJsonValue value = effort.value(QLatin1StringView("reasoningEffort"));
            if (!value.isString())
                continue;
            const QJsonValue description = effort.value(QLatin1StringView("description"));
            result.efforts.append({value.toString(), description.isString() ? description.toString() : QString()});
        }
    }
    const QJsonValue displayName = entry.value(QLatin1StringView("displayName"));
    result.name = displayName.isString() ? displayName.toString() : result.id;
    const QJsonValue description = entry.value(QLatin1StringView("description"));
    result.description = description.isString() ? description.toString() : QString();
    const QJsonValue defaultEffort = entry.value(QLatin1StringView("defaultReasoningEffort"));
    if (defaultEffort.isString())
        result.defaultEffort = defaultEffort.toString();
    const QJsonValue isDefault = entry.value(QLatin1StringView("isDefault"));
    result.isDefault = isDefault.isBool() && isDefault.toBool();
    return result;
}

QString TaskModelSelection::label() const
{
    QString label = model.isEmpty() ? kProviderDefaultLabel.toString() : model;
    if (reasoningEffort)
        label += QStringLiteral(" · ") + *reasoningEffort;
    return label;
}

namespace {

RunFailure unsupportedEffort()
{
    return RunFailure::blocked(QStringLiteral("The selected reasoning effort is not supported by this model."));
}

} // namespace

Expected<AgentModelConfiguration> AgentModelConfiguration::resolve(const std::optional<QString>& model,
                                                                   const std::optional<QString>& effort,
                                                                   const std::optional<QString>& reason,
                                                                   const QString& configured,
                                                                   const QList<AvailableModel>& available,
                                                                   Unnamed unnamed)
{
    const QString requestedModel = text::trimmed(model.value_or(QString()));
    const QString requestedEffort = text::trimmed(effort.value_or(QString()));
    const QString requestedReason = text::trimmed(reason.value_or(QString()));

    if (text::exceedsCharacters(requestedReason, 800))
        return std::unexpected(RunFailure::execution(QStringLiteral("The agent model explanation is too long.")));

    QString chosen;
    if (!requestedModel.isEmpty())
        chosen = requestedModel;
    else if (!configured.isEmpty())
        chosen = configured;
    else {
        const auto it = std::find_if(available.begin(), available.end(), [](const AvailableModel& m) { return m.isDefault; });
        if (it != available.end())
            chosen = it->id;
    }
    if (chosen.isEmpty() && unnamed == Unnamed::toolDefault && available.isEmpty()) {
        if (!requestedEffort.isEmpty())
            return std::unexpected(unsupportedEffort());
        return toolDefault();
    }
    if (chosen.isEmpty())
        return std::unexpected(RunFailure::blocked(QStringLiteral(
            "This agent has no fixed model yet. Refresh the subscription’s catalogue or choose a model in the agent’s "
            "configuration.")));

    const auto find = [&](const QString& id) {
        return std::find_if(available.begin(), available.end(), [&](const AvailableModel& m) { return m.id == id; });
    };
    if (!requestedModel.isEmpty() && find(requestedModel) == available.end())
        return std::unexpected(RunFailure::blocked(QStringLiteral(
            "The selected model is not in this subscription’s verified catalogue. Refresh accounts and choose a "
            "listed model.")));

    const AvailableModel* entry = nullptr;
    if (!available.isEmpty()) {
        const auto it = find(chosen);
        if (it == available.end())
            return std::unexpected(RunFailure::blocked(QStringLiteral(
                "This agent’s fixed model is no longer listed for its subscription. Edit the agent’s model explicitly "
                "to continue.")));
        entry = &*it;
    }

    std::optional<QString> resolvedEffort;
    if (!requestedEffort.isEmpty()) {
        if (!entry || !entry->supportsEffort(requestedEffort))
            return std::unexpected(unsupportedEffort());
        resolvedEffort = requestedEffort;
    } else if (entry && entry->defaultEffort && entry->supportsEffort(*entry->defaultEffort)) {
        resolvedEffort = entry->defaultEffort;
    }

    QString resolvedReason;
    if (available.isEmpty())
        resolvedReason = QStringLiteral("Catalogue unavailable; retaining the explicitly configured agent model.");
    else if (requestedReason.isEmpty())
        resolvedReason = QStringLiteral("Fixed model for this agent’s role.");
    else
        resolvedReason = requestedReason;

    return AgentModelConfiguration{chosen, resolvedEffort, resolvedReason};
}

AgentModelConfiguration AgentModelConfiguration::toolDefault()
{
    return {QString(), std::nullopt, QStringLiteral("Uses the provider tool’s default model; this account lists no models.")};
}

TaskModelSelection AgentModelConfiguration::snapshot(const Desk& desk)
{
    QString reason = QStringLiteral("Fixed agent configuration.");
    if (desk.modelReason)
        reason += u' ' + *desk.modelReason;
    return TaskModelSelection{desk.model, desk.reasoningEffort, reason, false};
}

int DirectorModelRecommendation::leadershipRank(const AvailableModel& model)
{
    const QString description = model.description.toLower();
    const auto mentions = [&](std::initializer_list<const char*> phrases) {
        return std::any_of(phrases.begin(), phrases.end(),
                           [&](const char* phrase) { return description.contains(QLatin1StringView(phrase)); });
    };
    if (mentions({"legacy", "previous generation", "deprecated"}))
        return 0;
    if (mentions({"most capable", "most intelligent", "most powerful", "most advanced"}))
        return 100;
    if (mentions({"flagship"}))
        return 90;
    const QString id = model.id.toLower();
    QString word;
    const auto isLeadWord = [](const QString& w) { return w == u"astra" || w == u"opus"; };
    for (QChar c : id) {
        if (c.isLetterOrNumber()) {
            word.append(c);
            continue;
        }
        if (isLeadWord(word))
            return 70;
        word.clear();
    }
    return isLeadWord(word) ? 70 : 0;
}

std::optional<QString> DirectorModelRecommendation::recommendedEffort(const AvailableModel& model)
{
    for (const char* preferred : {"high", "xhigh", "medium", "max", "low"}) {
        const QString effort = QLatin1StringView(preferred);
        if (model.supportsEffort(effort))
            return effort;
    }
    if (model.defaultEffort && model.supportsEffort(*model.defaultEffort))
        return model.defaultEffort;
    return std::nullopt;
}

std::optional<DirectorModelRecommendation> DirectorModelRecommendation::select(const QList<AvailableModel>& catalogue)
{
    QList<AvailableModel> candidates;
    for (const AvailableModel& model : catalogue) {
        if (!model.id.isEmpty())
            candidates.append(model);
    }
    if (candidates.isEmpty())
        return std::nullopt;

    QList<std::pair<int, AvailableModel>> ranked;
    for (const AvailableModel& model : candidates) {
        if (const int rank = leadershipRank(model); rank > 0)
            ranked.append({rank, model});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        if (a.second.isDefault != b.second.isDefault)
            return a.second.isDefault;
        return text::compareNumeric(a.second.id, b.second.id) > 0;
    });

    DirectorModelRecommendation result;
    if (!ranked.isEmpty()) {
        result.model = ranked.first().second;
        result.explanation = QStringLiteral(
            "Recommended for leadership using the provider’s capability description in this subscription’s verified "
            "catalogue.");
    } else {
        const auto it = std::find_if(candidates.begin(), candidates.end(), [](const AvailableModel& m) { return m.isDefault; });
        result.model = it != candidates.end() ? *it : candidates.first();
        result.explanation = QStringLiteral(
            "Provider-recommended model from this subscription’s verified catalogue; no flagship ranking was "
            "supplied.");
    }
    result.reasoningEffort = recommendedEffort(result.model);
    return result;
}

} // namespace lnh
