#pragma once

// Verified model catalogues of accounts and the model choices of agents and tasks.

#include "model/Desk.h"
#include "model/Json.h"
#include "model/RunFailure.h"

namespace lnh {

struct AvailableModelEffort {
    QString reasoningEffort;
    QString description;
    bool operator==(const AvailableModelEffort&) const = default;
};
LNH_RECORD(AvailableModelEffort, reasoningEffort, description)

// One entry of a provider's model list for an account.
struct AvailableModel {
    using Effort = AvailableModelEffort;
    QString id;
    QString name;
    QString description;
    QList<Effort> efforts;
    std::optional<QString> defaultEffort;
    bool isDefault = false;
    bool operator==(const AvailableModel&) const = default;

    bool supportsEffort(const QString& effort) const;
    // Reads one entry of the Codex tool's model list; nothing for a hidden or unusable entry.
    static std::optional<AvailableModel> codex(const QJsonObject& entry);
};
LNH_RECORD(AvailableModel, id, name, description, efforts, defaultEffort, isDefault)

// What the owner reads where a model is named and there is none: the tool picks its own.
inline constexpr QStringView kProviderDefaultLabel = u"Provider default";

// The model chosen for one task.
struct TaskModelSelection {
    QString model; // empty: the provider's default
    std::optional<QString> reasoningEffort;
    QString reason;
    bool usesProviderDefault = false;
    bool operator==(const TaskModelSelection&) const = default;

    QString label() const;
};
LNH_RECORD(TaskModelSelection, model, reasoningEffort, reason, usesProviderDefault)

// The fixed model of an agent, as Desk.model, reasoningEffort and modelReason hold it.
struct AgentModelConfiguration {
    QString model;
    std::optional<QString> reasoningEffort;
    QString reason;
    bool operator==(const AgentModelConfiguration&) const = default;

    // What an agent runs on when neither a model nor a configured one is named and the catalogue
    // marks no default: `toolDefault` only for an account whose tool lists no models at all.
    enum class Unnamed { blocked, toolDefault };

    // Validates a requested model and effort against the account's catalogue and fills in what
    // was not given.
    static Expected<AgentModelConfiguration> resolve(const std::optional<QString>& model,
                                                     const std::optional<QString>& effort,
                                                     const std::optional<QString>& reason, const QString& configured,
                                                     const QList<AvailableModel>& available,
                                                     Unnamed unnamed = Unnamed::blocked);
    // No model: the run names none and the tool uses its own default.
    static AgentModelConfiguration toolDefault();
    static TaskModelSelection snapshot(const Desk& desk);
};

// The model proposed for a managing director.
struct DirectorModelRecommendation {
    AvailableModel model;
    std::optional<QString> reasoningEffort;
    QString explanation;
    bool operator==(const DirectorModelRecommendation&) const = default;

    static std::optional<DirectorModelRecommendation> select(const QList<AvailableModel>& catalogue);
    static std::optional<QString> recommendedEffort(const AvailableModel& model);
    // How suited the provider's own wording says a model is to lead: 0, 70, 90 or 100.
    static int leadershipRank(const AvailableModel& model);
};

} // namespace lnh
