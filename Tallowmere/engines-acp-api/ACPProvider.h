#pragma once

// The engine for the agent tools that speak the Agent Client Protocol (Gemini, Antigravity, Grok
// Build). An ACP agent announces its models and reasoning levels only inside a session: the result
// of `session/new` lists them as configuration options or in a separate model list. The readers
// below find the model and thinking-level options of a session (or of an option change's answer)
// and the models it announces.

#include "model/ModelCatalogue.h"

#include <QJsonObject>
#include <QList>

#include <optional>
#include <utility>

namespace lnh {

struct ACPProvider {
    // The first option of `configOptions` whose category is "model" or whose id is "model".
    static std::optional<QJsonObject> modelOption(const QJsonObject& session);
    // The first option whose category is "thought_level", "thinking_level" or "reasoning_effort",
    // or whose id is "thinking_level" or "reasoning_effort".
    static std::optional<QJsonObject> effortOption(const QJsonObject& session);
    // The option's value entries, a group's items in its place (one level); none without an option.
    static QList<QJsonObject> optionValues(const std::optional<QJsonObject>& option);
    // The models the session announces, in order, without reasoning levels: each id once, none
    // that begins with "auto" or names an orchestrator, the current one marked default.
    static QList<AvailableModel> models(const QJsonObject& session);
    // The reasoning levels an option-change answer offers for the model it confirms: each value
    // entry with a text value, named by its name or its value, and the option's current value as
    // the default.
    static std::pair<QList<AvailableModel::Effort>, std::optional<QString>> probedEfforts(const QJsonObject& answer);
};

} // namespace lnh
